// A process-heap block owned by one scope: freed on every exit path unless its
// owner hands it on with release().
//
// Typical use:
//
//     base::heap_block buffer;
//     WCHAR* text = buffer.allocate_units<WCHAR>(length + 1);
//     if (text == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
//     ...                                    // every return frees it
//     return buffer.release();               // or hand it to the caller
#pragma once

#include "base/runtime.h"
#include "base/types.h"

namespace velmora::base {

struct heap_block {
    void* data = nullptr;

    heap_block() = default;
    explicit heap_block(SIZE_T bytes, DWORD flags = 0) { allocate(bytes, flags); }
    heap_block(const heap_block&) = delete;
    heap_block& operator=(const heap_block&) = delete;
    ~heap_block() { reset(); }

    // Replaces the block with one of `bytes` (HeapAlloc flags as given); null
    // when the heap refuses it.
    void* allocate(SIZE_T bytes, DWORD flags = 0) {
        reset();
        data = kernel32::HeapAlloc(kernel32::GetProcessHeap(), flags, bytes);
        return data;
    }

    // The same for `count` elements of T; a count whose size overflows is
    // refused like a block the heap cannot give.
    template <typename T>
    T* allocate_units(unsigned long long count, DWORD flags = 0) {
        reset();
        if (count > ~SIZE_T{0} / sizeof(T)) return nullptr;
        return static_cast<T*>(allocate(static_cast<SIZE_T>(count) * sizeof(T), flags));
    }

    // Frees the block (if any) now.
    void reset() {
        if (data != nullptr) kernel32::HeapFree(kernel32::GetProcessHeap(), 0, data);
        data = nullptr;
    }

    // Hands the block to the caller, who frees it with HeapFree.
    void* release() {
        void* block = data;
        data = nullptr;
        return block;
    }

    template <typename T>
    T* as() const {
        return static_cast<T*>(data);
    }
    explicit operator bool() const { return data != nullptr; }
};

}  // namespace velmora::base
