// The fixture of the message tests: a sentinel last error before each case, and
// helpers that format in array mode and compare UTF-16 text as UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/status.h"
#include "frame/frame.h"
#include "memory/memory.h"
#include "message/message.h"
#include "message/message_internal.h"

namespace velmora::test {

inline constexpr DWORD UNTOUCHED = 0xE0E0E0E0;

inline std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

inline std::u16string wide(const std::string& s) {
    std::u16string out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

inline ULONG_PTR text_argument(const char16_t* s) { return reinterpret_cast<ULONG_PTR>(s); }
inline ULONG_PTR text_argument(const char* s) { return reinterpret_cast<ULONG_PTR>(s); }

inline va_list* as_array(const ULONG_PTR* values) {
    return reinterpret_cast<va_list*>(const_cast<ULONG_PTR*>(values));
}

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override { SetLastError(UNTOUCHED); }
};

}  // namespace velmora::test
