// The copy, fill, compare and length routines velmora.dll imports from ntdll.dll
// (the compiler emits calls to them), in the platform's convention. Named
// ntdll_<name> so that they never stand in for the C library's own.
#include <cstring>

#include "base/native.h"

NTDLL_API void* NTAPI ntdll_memcpy(void* destination, const void* source, SIZE_T bytes) {
    return std::memcpy(destination, source, bytes);
}

NTDLL_API void* NTAPI ntdll_memmove(void* destination, const void* source, SIZE_T bytes) {
    return std::memmove(destination, source, bytes);
}

NTDLL_API void* NTAPI ntdll_memset(void* destination, int value, SIZE_T bytes) {
    return std::memset(destination, value, bytes);
}

NTDLL_API int NTAPI ntdll_memcmp(const void* a, const void* b, SIZE_T bytes) { return std::memcmp(a, b, bytes); }

NTDLL_API SIZE_T NTAPI ntdll_strlen(const char* s) { return std::strlen(s); }
