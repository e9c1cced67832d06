// `velmora error`: the text of an error code (a Win32 error, an HRESULT or, with
// --status, an NT status) from the system message table, or a message of one's
// own formatted with inserts, as FormatMessageW formats them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/native.h"
#include "frame/frame.h"
#include "memory/memory.h"
#include "message/message.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/numbers.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

// Turns an error code, or a message given on the command line, into text with FormatMessageW.
// run_error checks the options, picks the message source, lays the remaining operands out as an
// insert array and sends the result through print_text to standard output. A code without a
// message gets the text of error 317 on standard error instead. Bad usage exits with 2, a failed
// lookup or format with 1.
int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora error [--status] [--width N] CODE [INSERT...]\n"
                 "       velmora error --format TEXT [--width N] [INSERT...]\n\n"
                 "Prints the system message text of CODE (decimal, or hexadecimal after 0x; an HRESULT\n"
                 "0x8007xxxx gives the text of its Win32 error), with the inserts %%1, %%2... filled in.\n\n"
                 "  --status        CODE is an NT status: translate it with RtlNtStatusToDosError first\n"
                 "  --format TEXT   format TEXT instead of a system message\n"
                 "  --width N       reflow to lines of at most N characters (1-254; 255: one line)\n\n"
                 "Inserts are strings: a message of one's own names them as %%1 or %%1!s! (with a width or\n"
                 "precision: %%1!-10s!). An unknown code prints the text of 317 and exits with status 1.\n");
    return code;
}

// Each byte becomes one UTF-16 unit; UTF-8 sequences are not decoded. Reading through unsigned
// char keeps high bytes positive: 0xE9 becomes 0x00E9, where a signed char would be extended to
// 0xFFE9.
std::u16string widen(const char* s) {
    std::u16string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p != 0; ++p) out.push_back(*p);
    return out;
}

// Units from 0x80 up are written as '?', so a surrogate pair gives two of them. A line feed is
// added only when the text does not already end in one, and empty text prints an empty line.
void print_text(const char16_t* text, DWORD length) {
    std::string out;
    for (DWORD i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c == u'\r') continue;  // the tool writes Linux line ends
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    if (out.empty() || out.back() != '\n') out.push_back('\n');
    std::fputs(out.c_str(), stdout);
}

int run_error(int argc, char** argv) {
    bool status = false;
    const char* format = nullptr;
    const char* width_text = nullptr;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv,
                          {{nullptr, "--status", &status},
                           {nullptr, "--format", nullptr, &format},
                           {nullptr, "--width", nullptr, &width_text}},
                          operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    unsigned long long width = 0;
    // The width travels in the low byte of the FormatMessageW flags, so 255 is the most that fits:
    // 256 would set the bit of FORMAT_MESSAGE_ALLOCATE_BUFFER. Zero is refused because there it
    // means that no width was asked for, which is what leaving the option out gives.
    if (width_text != nullptr && (!parse_number(width_text, 255, &width) || width == 0)) {
        std::fprintf(stderr, "velmora error: --width wants a number from 1 to 255\n");
        return 2;
    }
    if (format == nullptr && operands.empty()) {
        std::fprintf(stderr, "velmora error: which code? (see velmora error --help)\n");
        return 2;
    }
    DWORD flags = FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER | static_cast<DWORD>(width);
    DWORD code = 0;
    std::u16string message;
    std::size_t first_insert = 0;
    if (format != nullptr) {
        message = widen(format);
        flags |= FORMAT_MESSAGE_FROM_STRING;
    } else {
        unsigned long long value = 0;
        if (!parse_number(operands[0], 0xFFFFFFFF, &value)) {
            std::fprintf(stderr, "velmora error: '%s' is not a code (decimal or 0x hexadecimal)\n", operands[0]);
            return 2;
        }
        code = static_cast<DWORD>(value);
        // From here on the code is a Win32 error, so the lookup and the fallback text below both
        // use the translated number. With --format this branch is not reached and --status has no
        // effect.
        if (status) code = RtlNtStatusToDosError(static_cast<NTSTATUS>(code));
        flags |= FORMAT_MESSAGE_FROM_SYSTEM;
        first_insert = 1;
    }
    std::vector<std::u16string> inserts;
    // All inserts are stored before any pointer to them is taken. Growing the vector moves its
    // strings, and a short string keeps its characters inside the object, so a pointer taken
    // during this loop could dangle.
    for (std::size_t i = first_insert; i < operands.size(); ++i) inserts.push_back(widen(operands[i]));
    // Every insert the message may name: the given ones, then empty texts.
    std::vector<ULONG_PTR> arguments(99 + 2, reinterpret_cast<ULONG_PTR>(u""));
    for (std::size_t i = 0; i < inserts.size() && i < arguments.size(); ++i) {
        arguments[i] = reinterpret_cast<ULONG_PTR>(inserts[i].c_str());
    }
    LPWSTR text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is really the address of a pointer
    // that receives the allocation, hence the cast; LocalFree releases it after printing.
    // FORMAT_MESSAGE_ARGUMENT_ARRAY likewise makes the last argument an array of ULONG_PTR in
    // spite of its va_list type.
    const DWORD n = FormatMessageW(flags, format != nullptr ? message.c_str() : nullptr, code, 0,
                                   reinterpret_cast<LPWSTR>(&text),
                                   0, reinterpret_cast<va_list*>(arguments.data()));
    if (n == 0 && format == nullptr && GetLastError() == ERROR_MR_MID_NOT_FOUND) {
        // The table's own text for a missing message, about this code.
        char hex[16];
        // The number is passed as uppercase hexadecimal text without a prefix: code 1000000
        // becomes "F4240".
        std::snprintf(hex, sizeof hex, "%X", code);
        const std::u16string id = widen(hex);
        const ULONG_PTR missing[] = {reinterpret_cast<ULONG_PTR>(id.c_str()),
                                     reinterpret_cast<ULONG_PTR>(u"the system message table")};
        char16_t line[128];
        const DWORD m = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                                       ERROR_MR_MID_NOT_FOUND, 0, line, 128,
                                       reinterpret_cast<va_list*>(const_cast<ULONG_PTR*>(missing)));
        std::string out;
        for (DWORD i = 0; i < m; ++i) {
            if (line[i] != u'\r') out.push_back(static_cast<char>(line[i]));
        }
        std::fprintf(stderr, "velmora error: %s", out.c_str());
        return 1;
    }
    if (n == 0) {
        std::fprintf(stderr, "velmora error: %s\n", error_text(GetLastError()).c_str());
        return 1;
    }
    print_text(text, n);
    LocalFree(text);
    return 0;
}

}  // namespace

VELMORA_COMMAND("error", "print the text of an error code, or format a message with inserts", run_error);
