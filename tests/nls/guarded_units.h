// A buffer of UTF-16 units that ends at an inaccessible page, so a write past its length faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

#include "base/types.h"

namespace velmora::test {

class GuardedUnits {
public:
    explicit GuardedUnits(size_t units) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        span_ = (units * sizeof(WCHAR) + page_ - 1) / page_ * page_ + page_;
        base_ = static_cast<char*>(mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + span_ - page_, page_, PROT_NONE);
        units_ = reinterpret_cast<WCHAR*>(base_ + span_ - page_) - units;
        for (size_t i = 0; i < units; ++i) units_[i] = 0xEEEE;
    }
    ~GuardedUnits() { munmap(base_, span_); }
    GuardedUnits(const GuardedUnits&) = delete;
    GuardedUnits& operator=(const GuardedUnits&) = delete;

    WCHAR* get() { return units_; }

private:
    size_t page_ = 0;
    size_t span_ = 0;
    char* base_ = nullptr;
    WCHAR* units_ = nullptr;
};

}  // namespace velmora::test
