// RtlNormalizeString over ICU's normalizers. ICU passes lone surrogates through, so they are
// found first and refused with their index; ASCII text is the same in every form and is copied.
#include <atomic>
#include <vector>

#include <unicode/unorm2.h>

#include "base/native.h"
#include "platform/native/unicode_output.h"

namespace {

using velmora::platform::put_unicode_result;
using velmora::platform::unicode_source_length;

enum normal_form { NFC, NFD, NFKC, NFKD, INSTANCE_COUNT };

std::atomic<const UNormalizer2*> instances[INSTANCE_COUNT];

// The instance of a form, fetched once; a thread that loses the race uses the winner's.
const UNormalizer2* normalizer(normal_form which) {
    const UNormalizer2* n = instances[which].load(std::memory_order_acquire);
    if (n) return n;
    UErrorCode status = U_ZERO_ERROR;
    switch (which) {
    case NFC: n = unorm2_getNFCInstance(&status); break;
    case NFD: n = unorm2_getNFDInstance(&status); break;
    case NFKC: n = unorm2_getNFKCInstance(&status); break;
    default: n = unorm2_getNFKDInstance(&status); break;
    }
    if (U_FAILURE(status)) return nullptr;
    const UNormalizer2* expected = nullptr;
    if (!instances[which].compare_exchange_strong(expected, n, std::memory_order_acq_rel)) return expected;
    return n;
}

bool instance_of_form(ULONG form, normal_form* which) {
    switch (form) {
    case 1: *which = NFC; return true;
    case 2: *which = NFD; return true;
    case 5: *which = NFKC; return true;
    case 6: *which = NFKD; return true;
    default: return false;
    }
}

// Index of the first lone surrogate, or -1. Text without surrogates, the usual case, is told by
// one pass the compiler vectorizes.
LONG lone_surrogate(PCWSTR s, LONG n) {
    unsigned surrogates = 0;  // a sum, which vectorizes where an "or" of flags does not
    for (LONG i = 0; i < n; ++i) surrogates += static_cast<WCHAR>(s[i] - 0xD800) < 0x800 ? 1u : 0u;
    if (!surrogates) return -1;
    for (LONG i = 0; i < n; ++i) {
        const WCHAR u = s[i];
        if (u < 0xD800 || u > 0xDFFF) continue;
        if (u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

bool all_ascii(PCWSTR s, LONG n) {
    WCHAR any = 0;
    for (LONG i = 0; i < n; ++i) any |= s[i];
    return any < 0x80;
}

}  // namespace

NTDLL_API NTSTATUS NTAPI RtlNormalizeString(ULONG form, PCWSTR source, LONG source_length, PWSTR destination,
                                            PLONG destination_length) {
    if (!source || source_length < -1 || !destination_length || *destination_length < 0 ||
        (!destination && *destination_length))
        return STATUS_INVALID_PARAMETER;
    normal_form which;
    if (!instance_of_form(form, &which)) return STATUS_OBJECT_NAME_NOT_FOUND;
    const LONG n = unicode_source_length(source, source_length);
    if (all_ascii(source, n)) return put_unicode_result(source, n, destination, destination_length);
    const LONG bad = lone_surrogate(source, n);
    if (bad >= 0) {
        *destination_length = bad;
        return STATUS_NO_UNICODE_TRANSLATION;
    }
    const UNormalizer2* norm = normalizer(which);
    if (!norm) return STATUS_NO_MEMORY;
    const LONG capacity = *destination_length;
    UErrorCode status = U_ZERO_ERROR;
    if (capacity > 0) {
        // Straight into the caller's buffer when it is large enough.
        int32_t length = unorm2_normalize(norm, reinterpret_cast<const UChar*>(source), n,
                                          reinterpret_cast<UChar*>(destination), capacity, &status);
        if (U_SUCCESS(status)) {  // an exact fit only warns that no terminator was added
            *destination_length = length;
            return STATUS_SUCCESS;
        }
        if (status != U_BUFFER_OVERFLOW_ERROR) return STATUS_INVALID_PARAMETER;
        *destination_length = length;
        return STATUS_BUFFER_TOO_SMALL;
    }
    int32_t length = unorm2_normalize(norm, reinterpret_cast<const UChar*>(source), n, nullptr, 0, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return STATUS_INVALID_PARAMETER;
    *destination_length = length;
    return STATUS_SUCCESS;
}
