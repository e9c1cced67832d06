// The fixture of the memory tests: each case starts from a fresh host state
// with a sentinel last error.
#pragma once

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "memory/memory.h"
#include "platform/control.h"
#include "support/support.h"

namespace velmora::test {

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        velmora_control_reset_host();
        SetLastError(UNTOUCHED);
    }
    static HANDLE heap() { return kernel32::GetProcessHeap(); }
};

}  // namespace velmora::test
