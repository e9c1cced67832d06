// The fixture of the memory tests: each case starts from a fresh host state
// with a sentinel last error.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "memory/memory.h"
#include "platform/control.h"
#include "support/support.h"

namespace velmora::test {

// The region record of `address`, each field overwritten by the query.
inline MEMORY_BASIC_INFORMATION query(const void* address) {
    MEMORY_BASIC_INFORMATION info;
    std::memset(&info, 0xCC, sizeof info);
    EXPECT_EQ(VirtualQuery(address, &info, sizeof info), sizeof info);
    return info;
}

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        velmora_control_reset_host();
        SetLastError(UNTOUCHED);
    }
    static HANDLE heap() { return kernel32::GetProcessHeap(); }
};

}  // namespace velmora::test
