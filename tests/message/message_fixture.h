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
#include "support/support.h"

namespace velmora::test {

inline ULONG_PTR text_argument(const char16_t* s) { return reinterpret_cast<ULONG_PTR>(s); }
inline ULONG_PTR text_argument(const char* s) { return reinterpret_cast<ULONG_PTR>(s); }

inline VELMORA_VA_LIST* as_array(const ULONG_PTR* values) {
    return reinterpret_cast<VELMORA_VA_LIST*>(const_cast<ULONG_PTR*>(values));
}

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override { SetLastError(UNTOUCHED); }
};

}  // namespace velmora::test
