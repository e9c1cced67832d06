// Counted strings: wrapping NUL-terminated strings, and freeing allocated ones.
#include "base/native.h"
#include "base/status.h"

namespace {

// Longest lengths a counted string can describe with room for its terminator.
constexpr size_t MAX_UNICODE_BYTES = 0xFFFC;
// Each limit plus its terminator must still fit a 16-bit MaximumLength: 0xFFFC + 2 = 0xFFFE for
// wide text, 0xFFFE + 1 = 0xFFFF for single bytes.
constexpr size_t MAX_ANSI_BYTES = 0xFFFE;

// Returns bytes without the terminator, so three units give 6. The full size_t lets callers
// compare with the limit before wrap() narrows it.
size_t unicode_bytes(PCWSTR s) {
    size_t units = 0;
    while (s[units] != 0) ++units;
    return units * sizeof(WCHAR);
}

size_t ansi_bytes(PCSTR s) {
    size_t bytes = 0;
    while (s[bytes] != 0) ++bytes;
    return bytes;
}

// Stores src without copying, so the text must outlive dst. A null src gets MaximumLength 0, while
// an empty string still counts its terminator. Callers clamp or refuse long input first, because
// the USHORT casts drop high bits.
template <typename Str, typename Char>
void wrap(Str* dst, Char* src, size_t bytes, size_t terminator) {
    dst->Length = static_cast<USHORT>(bytes);
    dst->MaximumLength = static_cast<USHORT>(src == nullptr ? 0 : bytes + terminator);
    dst->Buffer = src;
}

template <typename Str>
void free_buffer(Str* s) {
    // Buffer must be a process heap block. Clearing the fields afterwards makes a second call stop
    // here.
    if (s == nullptr || s->Buffer == nullptr) return;
    RtlFreeHeap(RtlGetCurrentPeb()->ProcessHeap, 0, s->Buffer);
    s->Buffer = nullptr;
    s->Length = 0;
    s->MaximumLength = 0;
}

}  // namespace

// A longer string is described up to the limit.
NTDLL_API void NTAPI RtlInitUnicodeString(PUNICODE_STRING dst, PCWSTR src) {
    size_t bytes = src == nullptr ? 0 : unicode_bytes(src);
    if (bytes > MAX_UNICODE_BYTES) bytes = MAX_UNICODE_BYTES;
    wrap(dst, const_cast<PWSTR>(src), bytes, sizeof(WCHAR));
}

NTDLL_API NTSTATUS NTAPI RtlInitUnicodeStringEx(PUNICODE_STRING dst, PCWSTR src) {
    const size_t bytes = src == nullptr ? 0 : unicode_bytes(src);
    // A string over the limit is refused, not shortened, and dst is left empty with a null buffer.
    if (bytes > MAX_UNICODE_BYTES) {
        wrap(dst, static_cast<PWSTR>(nullptr), 0, 0);
        return STATUS_NAME_TOO_LONG;
    }
    wrap(dst, const_cast<PWSTR>(src), bytes, sizeof(WCHAR));
    return STATUS_SUCCESS;
}

NTDLL_API void NTAPI RtlInitAnsiString(PANSI_STRING dst, PCSTR src) {
    size_t bytes = src == nullptr ? 0 : ansi_bytes(src);
    if (bytes > MAX_ANSI_BYTES) bytes = MAX_ANSI_BYTES;
    wrap(dst, const_cast<PSTR>(src), bytes, 1);
}

NTDLL_API NTSTATUS NTAPI RtlInitAnsiStringEx(PANSI_STRING dst, PCSTR src) {
    const size_t bytes = src == nullptr ? 0 : ansi_bytes(src);
    if (bytes > MAX_ANSI_BYTES) {
        wrap(dst, static_cast<PSTR>(nullptr), 0, 0);
        return STATUS_NAME_TOO_LONG;
    }
    wrap(dst, const_cast<PSTR>(src), bytes, 1);
    return STATUS_SUCCESS;
}

NTDLL_API void NTAPI RtlFreeUnicodeString(PUNICODE_STRING s) { free_buffer(s); }

NTDLL_API void NTAPI RtlFreeAnsiString(PANSI_STRING s) { free_buffer(s); }
