// CompareStringOrdinal: code unit order through the native layer, optionally without case.
#include "base/errors.h"
#include "base/native.h"
#include "frame/frame.h"
#include "nls/collation/collation_internal.h"
#include "nls/nls.h"

using namespace velmora;
using namespace velmora::nls;

VELMORA_API int WINAPI CompareStringOrdinal(LPCWSTR string1, int length1, LPCWSTR string2, int length2,
                                            BOOL ignore_case) {
    if (!string1 || !string2) return frame::fail_with(ERROR_INVALID_PARAMETER);
    auto measure = [](LPCWSTR s, int length) { return length >= 0 ? static_cast<SIZE_T>(length) : base::wide_length(s); };
    LONG order = RtlCompareUnicodeStrings(string1, measure(string1, length1), string2, measure(string2, length2),
                                          static_cast<BOOLEAN>(ignore_case & 0xFF));
    return order < 0 ? CSTR_LESS_THAN : order == 0 ? CSTR_EQUAL : CSTR_GREATER_THAN;
}
