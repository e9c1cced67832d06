// The native layer's ANSI conversions over the 950 table: RtlMultiByteToUnicodeN,
// RtlUnicodeToMultiByteN, RtlUnicodeToMultiByteSize, RtlAnsiStringToUnicodeString,
// RtlUnicodeStringToAnsiString, RtlCreateUnicodeStringFromAsciiz.
#include <cstring>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/code_page_table.h"

namespace velmora::platform {
namespace {

// Converts text between UTF-16 and the ANSI code page by table lookup. The helpers work in pairs:
// unicode_units and ansi_bytes measure a result, to_unicode and to_ansi write it. The
// counted-string calls measure first, check the limits, then allocate or test the destination, and
// convert last, so their output is never cut short. The N calls skip measuring and stop when the
// caller's buffer is full.
constexpr std::size_t MAX_COUNTED_BYTES = 0xFFFF;

// Units that `n` ANSI bytes convert to: a lead byte with a byte after it is one.
std::size_t unicode_units(const nls::code_page_table& cp, const unsigned char* s, std::size_t n) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < n; ++units) i += cp.is_lead(s[i]) && i + 1 < n ? 2 : 1;
    return units;
}

// Converts at most `room` units; returns the units written.
std::size_t to_unicode(const nls::code_page_table& cp, const unsigned char* s, std::size_t n, char16_t* d,
                       std::size_t room) {
    std::size_t i = 0, o = 0;
    while (i < n && o < room) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            d[o++] = b;
            ++i;
        } else if (cp.is_lead(b) && i + 1 < n) {
            d[o++] = cp.pair_unit(b, s[i + 1]);
            i += 2;
        } else {
            d[o++] = cp.multibyte[b];
            ++i;
        }
    }
    return o;
}

std::size_t ansi_bytes(const nls::code_page_table& cp, const char16_t* s, std::size_t n) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < n; ++i) bytes += cp.char_of(s[i]) >= 0x100 ? 2 : 1;
    return bytes;
}

// Converts while the next character fits in `room` bytes; returns the bytes written.
std::size_t to_ansi(const nls::code_page_table& cp, const char16_t* s, std::size_t n, char* d, std::size_t room) {
    std::size_t o = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t c = cp.char_of(s[i]);
        if (c < 0x100) {
            if (o == room) break;
            d[o++] = static_cast<char>(c);
        } else {
            if (room - o < 2) break;
            d[o++] = static_cast<char>(c >> 8);
            d[o++] = static_cast<char>(c);
        }
    }
    return o;
}

void* process_heap() { return NtCurrentPeb()->ProcessHeap; }

}  // namespace
}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API NTSTATUS NTAPI RtlMultiByteToUnicodeN(PWSTR dst, ULONG dst_bytes, PULONG written_bytes, PCSTR src,
                                                ULONG src_bytes) {
    // Halving rounds down, so an odd last destination byte stays unused. No terminator is added.
    const std::size_t units = to_unicode(ansi_code_page(), reinterpret_cast<const unsigned char*>(src), src_bytes,
                                         dst, dst_bytes / 2);
    // Truncated output still returns success; this count is the caller's only sign of how much was
    // written.
    if (written_bytes != nullptr) *written_bytes = static_cast<ULONG>(2 * units);
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI RtlUnicodeToMultiByteN(PSTR dst, ULONG dst_bytes, PULONG written_bytes, PCWSTR src,
                                                ULONG src_bytes) {
    const std::size_t bytes = to_ansi(ansi_code_page(), src, src_bytes / 2, dst, dst_bytes);
    if (written_bytes != nullptr) *written_bytes = static_cast<ULONG>(bytes);
    return STATUS_SUCCESS;
}

// The size leaves out any terminator, so a caller that wants one must add a byte.
NTDLL_API NTSTATUS NTAPI RtlUnicodeToMultiByteSize(PULONG size_bytes, PCWSTR src, ULONG src_bytes) {
    *size_bytes = static_cast<ULONG>(ansi_bytes(ansi_code_page(), src, src_bytes / 2));
    return STATUS_SUCCESS;
}

// The text with its terminator must fit a counted string. Without allocation it
// must fit the destination's buffer, or nothing is written and the answer is
// STATUS_BUFFER_OVERFLOW; with allocation the buffer comes from the process heap.
NTDLL_API NTSTATUS NTAPI RtlAnsiStringToUnicodeString(PUNICODE_STRING dst, PCANSI_STRING src, BOOLEAN allocate) {
    const velmora::nls::code_page_table cp = ansi_code_page();
    const auto* s = reinterpret_cast<const unsigned char*>(src->Buffer);
    const std::size_t units = unicode_units(cp, s, src->Length);
    const std::size_t bytes = 2 * units + 2;
    if (bytes > MAX_COUNTED_BYTES) return STATUS_INVALID_PARAMETER_2;
    if (allocate) {
        auto* buffer = static_cast<WCHAR*>(RtlAllocateHeap(process_heap(), 0, bytes));
        if (buffer == nullptr) return STATUS_NO_MEMORY;
        dst->Buffer = buffer;
        dst->MaximumLength = static_cast<USHORT>(bytes);
    } else if (bytes > dst->MaximumLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    to_unicode(cp, s, src->Length, dst->Buffer, units);
    dst->Buffer[units] = 0;
    dst->Length = static_cast<USHORT>(2 * units);
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI RtlUnicodeStringToAnsiString(PANSI_STRING dst, PCUNICODE_STRING src, BOOLEAN allocate) {
    const velmora::nls::code_page_table cp = ansi_code_page();
    const std::size_t units = src->Length / 2;
    const std::size_t length = ansi_bytes(cp, src->Buffer, units);
    if (length + 1 > MAX_COUNTED_BYTES) return STATUS_INVALID_PARAMETER_2;
    if (allocate) {
        auto* buffer = static_cast<char*>(RtlAllocateHeap(process_heap(), 0, length + 1));
        if (buffer == nullptr) return STATUS_NO_MEMORY;
        dst->Buffer = buffer;
        dst->MaximumLength = static_cast<USHORT>(length + 1);
    } else if (length + 1 > dst->MaximumLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    to_ansi(cp, src->Buffer, units, dst->Buffer, length);
    dst->Buffer[length] = 0;
    dst->Length = static_cast<USHORT>(length);
    return STATUS_SUCCESS;
}

NTDLL_API BOOLEAN NTAPI RtlCreateUnicodeStringFromAsciiz(PUNICODE_STRING dst, PCSTR src) {
    // A null source becomes an empty string: with length 0 its pointer is never read, and the
    // result is an allocated lone terminator.
    const std::size_t length = src != nullptr ? std::strlen(src) : 0;
    // Keeps length + 1 within a USHORT. The tighter limit on converted units is applied by the
    // call below, whose failure also comes back as FALSE.
    if (length >= MAX_COUNTED_BYTES) return FALSE;
    ANSI_STRING ansi{static_cast<USHORT>(length), static_cast<USHORT>(length + 1), const_cast<char*>(src)};
    return NT_SUCCESS(RtlAnsiStringToUnicodeString(dst, &ansi, TRUE));
}
