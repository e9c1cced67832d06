// RtlGUIDFromString and RtlStringFromGUID: a GUID and its text,
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
#include "base/native.h"
#include "base/status.h"
#include "base/teb.h"

namespace {

// Converts between a GUID and its fixed text of 38 units. Parsing checks length and punctuation
// first, then reads each group of digits at its fixed offset through the hex helpers, which take
// either letter case. Formatting runs the other way into a buffer from the process heap, with
// upper-case digits. The text shows Data1 to Data3 as numbers, high digit first, and Data4 as
// single bytes in memory order.
int hex_digit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits at text[at]; false on any other unit.
bool read_hex(const WCHAR* text, int at, int digits, std::uint32_t* out) {
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = hex_digit(text[at + i]);
        if (d < 0) return false;
        // Each digit moves the earlier ones up four bits: "1A" gives 1, then 0x1A. Eight digits,
        // the most asked for here, just fill the 32 bits.
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    *out = v;
    return true;
}

}  // namespace

NTDLL_API NTSTATUS NTAPI RtlGUIDFromString(PCUNICODE_STRING text, GUID* guid) {
    // Exactly 38 units: braces, 8-4-4-4-12 digits and the four dashes.
    if (!text || !text->Buffer || text->Length != 38 * sizeof(WCHAR)) return STATUS_INVALID_PARAMETER;
    const WCHAR* s = text->Buffer;
    if (s[0] != u'{' || s[37] != u'}' || s[9] != u'-' || s[14] != u'-' || s[19] != u'-' || s[24] != u'-')
        return STATUS_INVALID_PARAMETER;
    std::uint32_t d1, d2, d3, b;
    if (!read_hex(s, 1, 8, &d1) || !read_hex(s, 10, 4, &d2) || !read_hex(s, 15, 4, &d3))
        return STATUS_INVALID_PARAMETER;
    BYTE d4[8];
    // Offsets of the two-digit pairs of Data4; the step from 22 to 25 skips the dash at 24.
    static constexpr int DATA4_AT[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!read_hex(s, DATA4_AT[i], 2, &b)) return STATUS_INVALID_PARAMETER;
        d4[i] = static_cast<BYTE>(b);
    }
    // The output is written only once the whole text has parsed, so a bad string leaves *guid
    // unchanged.
    guid->Data1 = d1;
    guid->Data2 = static_cast<WORD>(d2);
    guid->Data3 = static_cast<WORD>(d3);
    for (int i = 0; i < 8; ++i) guid->Data4[i] = d4[i];
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI RtlStringFromGUID(const GUID* guid, PUNICODE_STRING text) {
    constexpr USHORT TEXT_BYTES = 38 * sizeof(WCHAR);
    if (guid == nullptr || text == nullptr) return STATUS_INVALID_PARAMETER;
    // The string handed back owns this heap block, so the caller has to free it. The extra unit
    // holds the terminator.
    auto* units = static_cast<WCHAR*>(RtlAllocateHeap(NtCurrentPeb()->ProcessHeap, 0, TEXT_BYTES + sizeof(WCHAR)));
    if (units == nullptr) return STATUS_NO_MEMORY;
    constexpr char16_t HEX[] = u"0123456789ABCDEF";
    int at = 0;
    auto put = [&](std::uint32_t value, int digits) {
        // Takes the highest digit first: with 4 digits the shifts are 12, 8, 4 and 0, and leading
        // zeros are kept.
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) units[at++] = HEX[(value >> shift) & 0xF];
    };
    units[at++] = u'{';
    put(guid->Data1, 8);
    units[at++] = u'-';
    put(guid->Data2, 4);
    units[at++] = u'-';
    put(guid->Data3, 4);
    units[at++] = u'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) units[at++] = u'-';
        put(guid->Data4[i], 2);
    }
    units[at++] = u'}';
    units[at] = 0;
    text->Buffer = units;
    // Length leaves out the terminator and MaximumLength counts it: 76 and 78 bytes.
    text->Length = TEXT_BYTES;
    text->MaximumLength = TEXT_BYTES + sizeof(WCHAR);
    return STATUS_SUCCESS;
}
