// RtlUTF8ToUnicodeN and RtlUnicodeToUTF8N over the library's own UTF-8 converter, which the
// stand-in links too (nls/code_page/code_page_utf8.cpp): the two layers answer each input alike.
// Each ill-formed UTF-8 subsequence (a maximal subpart in the Unicode sense) and each unpaired
// surrogate becomes U+FFFD and the answer STATUS_SOME_NOT_MAPPED. A null destination asks for
// the size; output that does not fit stops before the first character that does not, with
// STATUS_BUFFER_TOO_SMALL and the bytes written so far.
#include "base/native.h"
#include "base/status.h"
#include "nls/code_page/code_page_utf8.h"

NTDLL_API NTSTATUS NTAPI RtlUTF8ToUnicodeN(PWSTR dst, ULONG dst_bytes, PULONG written_bytes, PCSTR src,
                                           ULONG src_bytes) {
    if (dst == nullptr && written_bytes == nullptr) return STATUS_INVALID_PARAMETER;
    if (src == nullptr) return STATUS_INVALID_PARAMETER_4;
    const velmora::nls::utf8_result r =
        velmora::nls::utf8_to_utf16(reinterpret_cast<const BYTE*>(src), src_bytes, dst, dst_bytes / 2);
    if (written_bytes != nullptr) *written_bytes = static_cast<ULONG>(2 * r.count);
    return r.status;
}

NTDLL_API NTSTATUS NTAPI RtlUnicodeToUTF8N(PSTR dst, ULONG dst_bytes, PULONG written_bytes, PCWSTR src,
                                           ULONG src_bytes) {
    if (dst == nullptr && written_bytes == nullptr) return STATUS_INVALID_PARAMETER;
    if (src == nullptr) return STATUS_INVALID_PARAMETER_4;
    const velmora::nls::utf8_result r =
        velmora::nls::utf16_to_utf8(src, src_bytes / 2, reinterpret_cast<BYTE*>(dst), dst_bytes);
    if (written_bytes != nullptr) *written_bytes = static_cast<ULONG>(r.count);
    return r.status;
}
