// The fixture of the synchronization tests: each case starts with a sentinel
// last error, and closes the handles it registers.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/errors.h"
#include "base/runtime.h"
#include "base/status.h"
#include "frame/frame.h"
#include "sync/sync.h"

namespace velmora::test {

inline constexpr DWORD UNTOUCHED = 0xE0E0E0E0;
inline constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;

inline HANDLE handle_of(ULONG_PTR value) { return reinterpret_cast<HANDLE>(value); }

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
