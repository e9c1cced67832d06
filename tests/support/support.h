// What the test folders share: the last-error sentinel, ASCII text helpers for
// readable tables, SIDs in S-notation, and a restorer of what tests change in the
// process parameters by hand.
#pragma once

#include <cstring>
#include <string>

#include "base/teb.h"
#include "base/types.h"

namespace velmora::test {

// A value no export sets: "the last error was left alone".
inline constexpr DWORD UNTOUCHED = 0xE0E0E0E0;

// UTF-16 text from bytes taken as Latin-1 (ASCII in most tables), for readable tables.
inline std::u16string w(const std::string& s) {
    std::u16string out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

// UTF-16 text shown as ASCII, '?' for every other unit: for messages and comparisons with tables.
inline std::string narrow(const char16_t* s, size_t units) {
    std::string out;
    for (size_t i = 0; i < units; ++i) out.push_back(s[i] < 0x80 ? static_cast<char>(s[i]) : '?');
    return out;
}
inline std::string narrow(const std::u16string& s) { return narrow(s.data(), s.size()); }
inline std::string narrow(const char16_t* s) {
    return s != nullptr ? narrow(s, std::char_traits<char16_t>::length(s)) : "(null)";
}

// A UTF-16 unit as "U+00E9": the name of a table row keyed by one unit.
inline std::string unit_name(char16_t unit) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out = "U+";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(DIGITS[(unit >> shift) & 0xF]);
    return out;
}

// UTF-16 text for a trace: ASCII units as themselves, every other one as <U+XXXX>.
inline std::string text_name(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
        else out += "<" + unit_name(c) + ">";
    }
    return out;
}

// The S-notation of a binary SID (decimal authority: every SID here is below 2^32).
inline std::string sid_text(const void* sid) {
    const auto* b = static_cast<const unsigned char*>(sid);
    unsigned long long authority = 0;
    for (int i = 2; i < 8; ++i) authority = authority << 8 | b[i];
    std::string out = "S-" + std::to_string(b[0]) + "-" + std::to_string(authority);
    for (int i = 0; i < b[1]; ++i) {
        unsigned v = 0;
        std::memcpy(&v, b + 8 + 4 * i, 4);
        out += "-" + std::to_string(v);
    }
    return out;
}

// Puts back, when it goes out of scope, the process parameters that tests set
// by hand: the standard handles, the image path name, and the current
// directory record with the text in its buffer.
class process_parameters_restorer {
public:
    process_parameters_restorer()
        : parameters_(NtCurrentPeb()->ProcessParameters),
          input_(parameters_->StandardInput),
          output_(parameters_->StandardOutput),
          error_(parameters_->StandardError),
          image_(parameters_->ImagePathName),
          directory_(parameters_->CurrentDirectory) {
        const UNICODE_STRING& text = directory_.DosPath;
        if (text.Buffer != nullptr) directory_text_.assign(text.Buffer, text.MaximumLength / sizeof(char16_t));
    }
    process_parameters_restorer(const process_parameters_restorer&) = delete;
    process_parameters_restorer& operator=(const process_parameters_restorer&) = delete;
    ~process_parameters_restorer() {
        parameters_->StandardInput = input_;
        parameters_->StandardOutput = output_;
        parameters_->StandardError = error_;
        parameters_->ImagePathName = image_;
        parameters_->CurrentDirectory = directory_;
        if (directory_.DosPath.Buffer != nullptr) {
            std::memcpy(directory_.DosPath.Buffer, directory_text_.data(), directory_text_.size() * sizeof(char16_t));
        }
    }

    RTL_USER_PROCESS_PARAMETERS* get() const { return parameters_; }
    RTL_USER_PROCESS_PARAMETERS* operator->() const { return parameters_; }

private:
    RTL_USER_PROCESS_PARAMETERS* parameters_;
    HANDLE input_;
    HANDLE output_;
    HANDLE error_;
    UNICODE_STRING image_;
    CURDIR directory_;
    std::u16string directory_text_;
};

}  // namespace velmora::test
