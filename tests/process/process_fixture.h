// The fixture of the thread and process tests: a fresh host (call counters
// zeroed) and a sentinel last error before each case, and the handles a case
// keeps closed after it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "frame/frame.h"
#include "host/services.h"
#include "platform/control.h"
#include "process/process.h"
#include "support/support.h"

namespace velmora::test {

inline constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;

inline HANDLE handle_of(ULONG_PTR value) { return reinterpret_cast<HANDLE>(value); }
inline std::uint64_t calls(std::uint64_t service) { return velmora_control_host_call_count(service); }

// Handles above 32 bits that name neither pseudo handle.
inline const HANDLE WIDE_HANDLES[] = {handle_of(0x100000004), handle_of(0xFFFFFFFF00000004),
                                      handle_of(0x8000000000000000)};

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        velmora_control_reset_host();
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        for (HANDLE h : handles_) kernel32::CloseHandle(h);
    }
    HANDLE keep(HANDLE h) {
        if (h != nullptr) handles_.push_back(h);
        return h;
    }
    // A handle to the same object with only `access`.
    HANDLE duplicate(HANDLE source, ACCESS_MASK access) {
        HANDLE copy = nullptr;
        const HANDLE self = kernel32::GetCurrentProcess();
        EXPECT_EQ(NtDuplicateObject(self, source, self, &copy, access, 0, 0), 0);
        return keep(copy);
    }

private:
    std::vector<HANDLE> handles_;
};

}  // namespace velmora::test
