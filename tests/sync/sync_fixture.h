// The fixture of the synchronization tests: each case starts with a sentinel
// last error, and closes the handles it registers.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/errors.h"
#include "base/runtime.h"
#include "base/status.h"
#include "base/teb.h"
#include "frame/frame.h"
#include "support/support.h"
#include "sync/sync.h"

namespace velmora::test {

inline constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;

inline HANDLE handle_of(ULONG_PTR value) { return reinterpret_cast<HANDLE>(value); }

// The thread's last status, which only some of the ways of reporting a failure
// write: mark it, call, then see whether it is still the mark.
inline constexpr NTSTATUS STATUS_SENTINEL = 0x0EEEEEEE;
inline void mark_last_status() { NtCurrentTeb()->LastStatusValue = STATUS_SENTINEL; }
inline NTSTATUS last_status() { return NtCurrentTeb()->LastStatusValue; }

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override { SetLastError(UNTOUCHED); }
    void TearDown() override {
        for (HANDLE h : handles_) kernel32::CloseHandle(h);
    }
    // Keeps `h` (when not null) for closing after the case.
    HANDLE keep(HANDLE h) {
        if (h != nullptr) handles_.push_back(h);
        return h;
    }

private:
    std::vector<HANDLE> handles_;
};

}  // namespace velmora::test
