// IsTextUnicode: guesses whether a buffer holds UTF-16 text from its first units.
#include <cstring>

#include "nls/nls.h"

VELMORA_API BOOL WINAPI IsTextUnicode(const void* buffer, int size, INT* result) {
    const INT requested = result != nullptr ? *result : 0xFFFF;
    if (size <= 1 || buffer == nullptr) {  // nothing to examine
        if (result != nullptr) *result = 0;
        return FALSE;
    }
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    auto unit_at = [bytes](int i) {
        WCHAR u;
        std::memcpy(&u, bytes + 2 * i, sizeof u);  // the buffer need not be aligned
        return u;
    };

    // The length and signature flags are found whether requested or not.
    INT found = 0;
    if (size & 1) found |= IS_TEXT_UNICODE_ODD_LENGTH;
    if (unit_at(0) == 0xFEFF) found |= IS_TEXT_UNICODE_SIGNATURE;
    if (unit_at(0) == 0xFFFE) found |= IS_TEXT_UNICODE_REVERSE_SIGNATURE;

    if (bytes[size - 1] == 0) --size;
    const int n = size >= 2 ? (size / 2 < 256 ? size / 2 : 256) : 0;
    int below_256 = 0;
    bool null_bytes = false, controls = false, reverse_controls = false;
    for (int i = 0; i < n; ++i) {
        const WCHAR u = unit_at(i);
        if (u < 0x100) ++below_256;
        if (u < 0x100 || (u & 0xFF) == 0) null_bytes = true;
        if (u == 0x0000 || u == 0x0009 || u == 0x000A || u == 0x000D || u == 0x0020 || u == 0x3000) controls = true;
        if (u == 0x0000 || u == 0x0900 || u == 0x0A00 || u == 0x0D00 || u == 0x2000) reverse_controls = true;
    }
    if ((requested & IS_TEXT_UNICODE_STATISTICS) && n > 0 && below_256 > n / 2) found |= IS_TEXT_UNICODE_STATISTICS;
    if ((requested & IS_TEXT_UNICODE_NULL_BYTES) && null_bytes) found |= IS_TEXT_UNICODE_NULL_BYTES;
    if ((requested & IS_TEXT_UNICODE_CONTROLS) && controls) found |= IS_TEXT_UNICODE_CONTROLS;
    if ((requested & IS_TEXT_UNICODE_REVERSE_CONTROLS) && reverse_controls)
        found |= IS_TEXT_UNICODE_REVERSE_CONTROLS;

    found &= requested;
    if (result != nullptr) *result = found;
    if (found & 0xFF0) return FALSE;
    return (found & (0xF | IS_TEXT_UNICODE_NULL_BYTES)) != 0;
}
