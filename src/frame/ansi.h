// How ANSI exports convert their string arguments to UTF-16 and their wide
// twins' results back. ANSI text is always in the ANSI code page.
//
// Each converted string is a small guard that frees what it owns on every exit
// path. Typical uses:
//
//     // per-thread form (first string) and its second string
//     const UNICODE_STRING* from = frame::ansi_to_thread_string(lpExisting);
//     if (!from) return FALSE;                       // the last error is set
//     frame::heap_unicode_string to;
//     if (!to.convert(lpNew)) return FALSE;
//     return MoveFileExW(from->Buffer, to.get(), flags);
//
//     // heap form
//     frame::heap_wide_string name;
//     if (!name.convert(lpFileName)) return 0;
//
//     // result of a wide call into a local buffer of 260 units
//     return frame::ansi_result_of(buffer, size, [](WCHAR* wide, DWORD units) {
//         return GetCurrentDirectoryW(units, wide);
//     });
#pragma once

#include "base/heap_block.h"
#include "base/native.h"
#include "base/records.h"
#include "base/runtime.h"
#include "base/types.h"

namespace velmora::frame {

// Units of the local buffer that ANSI exports give their wide twin.
inline constexpr DWORD WIDE_RESULT_UNITS = 260;

// Per-thread form: converts `s` (wrapped with RtlInitAnsiStringEx) into the
// calling thread's static string, without allocating. Returns that string, or
// null with the last error set: 206 when the text does not fit, any other
// failing status by form 1. Valid until the thread's next such conversion.
const UNICODE_STRING* ansi_to_thread_string(const char* s);

// A string converted by RtlAnsiStringToUnicodeString into a process-heap buffer
// of its own: the second string argument of a per-thread-form export. convert()
// fails as ansi_to_thread_string does; the buffer is freed with the guard.
struct heap_unicode_string {
    UNICODE_STRING string{};

    heap_unicode_string() = default;
    heap_unicode_string(const heap_unicode_string&) = delete;
    heap_unicode_string& operator=(const heap_unicode_string&) = delete;
    ~heap_unicode_string() { release(); }

    bool convert(const char* s);
    const WCHAR* get() const { return string.Buffer; }
    void release() {
        if (string.Buffer != nullptr) kernel32::HeapFree(kernel32::GetProcessHeap(), 0, string.Buffer);
        string = {};
    }
};

// Heap form: L = MultiByteToWideChar(CP_ACP, 0, s, -1, null, 0) units with the
// terminator, a process-heap buffer of 2*L bytes, the text converted into it.
// convert() fails with the converter's last error, or 8 when the allocation
// fails. `units` is L.
struct heap_wide_string {
    base::heap_block block;
    DWORD units = 0;

    bool convert(const char* s);
    WCHAR* get() const { return block.as<WCHAR>(); }
    void release() {
        block.reset();
        units = 0;
    }
};

// Allocating form: RtlCreateUnicodeStringFromAsciiz into a new counted string,
// released with RtlFreeUnicodeString. convert() fails with 8.
struct created_unicode_string {
    UNICODE_STRING string{};

    created_unicode_string() = default;
    created_unicode_string(const created_unicode_string&) = delete;
    created_unicode_string& operator=(const created_unicode_string&) = delete;
    ~created_unicode_string() { release(); }

    bool convert(const char* s);
    const WCHAR* get() const { return string.Buffer; }
    void release() {
        if (string.Buffer != nullptr) RtlFreeUnicodeString(&string);
        string = {};
    }
};

// Wide result back to ANSI, for a caller's buffer of `size` bytes:
// L = WideCharToMultiByte(CP_ACP, 0, wide, -1, null, 0, null, null) bytes with
// the terminator. L - 1 >= size or a null buffer returns L (the size needed);
// otherwise the text is converted into `buffer` and L - 1 returned (0 when that
// conversion fails, with its last error). A failing measurement returns 0.
DWORD wide_result_to_ansi(const WCHAR* wide, char* buffer, DWORD size);

// The same after a wide call that returned `wide_length` into a local buffer:
// 0 (the wide call failed, its last error stands) returns 0; a length of
// `limit` or more (the local buffer could not hold the answer) fails with 206;
// otherwise wide_result_to_ansi. `limit` is WIDE_RESULT_UNITS, or one more for
// a local buffer that also has room for the terminator.
DWORD ansi_result(DWORD wide_length, DWORD limit, const WCHAR* wide, char* buffer, DWORD size);

// An ANSI twin's whole result step: runs wide_call(local, Units), which fills a
// local buffer of Units and returns the wide export's length, then converts as
// ansi_result with the limit Units. Units is WIDE_RESULT_UNITS, or one more
// where the wide export needs room for the terminator beyond a full path.
template <DWORD Units = WIDE_RESULT_UNITS, typename WideCall>
inline DWORD ansi_result_of(char* buffer, DWORD size, WideCall wide_call) {
    WCHAR wide[Units];
    const DWORD length = wide_call(wide, Units);
    return ansi_result(length, Units, wide, buffer, size);
}

// Truncating variant for fixed ANSI outputs of `size` bytes (260 for the
// temporary file name): converts the longest prefix of the terminated `wide`
// whose ANSI form fits in size - 1 bytes, never splitting a surrogate pair,
// writes the terminator, and returns the bytes written including it. `size`
// must be at least 1.
DWORD wide_to_ansi_truncated(const WCHAR* wide, char* buffer, DWORD size);

}  // namespace velmora::frame
