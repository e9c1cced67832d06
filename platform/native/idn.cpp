// RtlIdnToAscii, RtlIdnToUnicode and RtlIdnToNameprepUnicode over ICU: UTS #46 processing,
// non-transitional, with the bidi and joiner checks; RFC 3491 nameprep through usprep. ICU has no
// mode that admits unassigned code points in UTS #46 processing, so IDN_ALLOW_UNASSIGNED is
// accepted there and unassigned code points are still refused. Raw Punycode (and the local part
// of an e-mail address) goes through our own RFC 3492 code. Flag bits beyond the four defined
// ones give STATUS_INVALID_PARAMETER: no status translates to an invalid-flags error.
#include <atomic>
#include <string>

#include <unicode/uidna.h>
#include <unicode/usprep.h>

#include "base/native.h"
#include "platform/native/punycode.h"
#include "platform/native/unicode_output.h"

namespace {

using namespace velmora::platform;

constexpr ULONG ALLOW_UNASSIGNED = 0x1;
constexpr ULONG USE_STD3_ASCII_RULES = 0x2;
constexpr ULONG EMAIL_ADDRESS = 0x4;
constexpr ULONG RAW_PUNYCODE = 0x8;
constexpr ULONG IDN_FLAGS = ALLOW_UNASSIGNED | USE_STD3_ASCII_RULES | EMAIL_ADDRESS | RAW_PUNYCODE;
constexpr ULONG NAMEPREP_FLAGS = ALLOW_UNASSIGNED | USE_STD3_ASCII_RULES;

std::atomic<UIDNA*> uts46[2];  // without and with the STD3 rules
std::atomic<UStringPrepProfile*> nameprep_profile;

// The processor for the flags, opened once; a thread that loses the race closes its own.
const UIDNA* processor(bool std3) {
    UIDNA* p = uts46[std3].load(std::memory_order_acquire);
    if (p) return p;
    uint32_t options = UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE | UIDNA_CHECK_BIDI |
                       UIDNA_CHECK_CONTEXTJ;
    if (std3) options |= UIDNA_USE_STD3_RULES;
    UErrorCode status = U_ZERO_ERROR;
    p = uidna_openUTS46(options, &status);
    if (U_FAILURE(status)) return nullptr;
    UIDNA* expected = nullptr;
    if (!uts46[std3].compare_exchange_strong(expected, p, std::memory_order_acq_rel)) {
        uidna_close(p);
        return expected;
    }
    return p;
}

const UStringPrepProfile* nameprep() {
    UStringPrepProfile* p = nameprep_profile.load(std::memory_order_acquire);
    if (p) return p;
    UErrorCode status = U_ZERO_ERROR;
    p = usprep_openByType(USPREP_RFC3491_NAMEPREP, &status);
    if (U_FAILURE(status)) return nullptr;
    UStringPrepProfile* expected = nullptr;
    if (!nameprep_profile.compare_exchange_strong(expected, p, std::memory_order_acq_rel)) {
        usprep_close(p);
        return expected;
    }
    return p;
}

struct idn_request {
    const char16_t* text;  // the source without a counted terminator
    size_t length;
    bool terminated;       // the source length was -1: the result carries and counts a terminator
};

NTSTATUS read_request(ULONG flags, ULONG allowed, PCWSTR source, LONG source_length, PWSTR destination,
                      PLONG destination_length, idn_request* r) {
    if (!source || source_length < -1 || source_length == 0 || !destination_length || *destination_length < 0 ||
        (!destination && *destination_length))
        return STATUS_INVALID_PARAMETER;
    if (flags & ~allowed) return STATUS_INVALID_PARAMETER;
    const LONG n = unicode_source_length(source, source_length);
    r->terminated = source_length == -1;
    r->text = reinterpret_cast<const char16_t*>(source);
    r->length = static_cast<size_t>(n - (r->terminated ? 1 : 0));
    return STATUS_SUCCESS;
}

// The result, with the counted terminator when the source had one.
NTSTATUS put(const char16_t* text, size_t length, const idn_request& r, PWSTR destination, PLONG destination_length) {
    const auto total = static_cast<LONG>(length + (r.terminated ? 1 : 0));
    const LONG capacity = *destination_length;
    NTSTATUS status = put_unicode_result(reinterpret_cast<const WCHAR*>(text), static_cast<LONG>(length), destination,
                                         destination_length);
    *destination_length = total;
    if (status != STATUS_SUCCESS || capacity == 0) return status;
    if (total > capacity) return STATUS_BUFFER_TOO_SMALL;
    if (r.terminated) destination[length] = 0;
    return STATUS_SUCCESS;
}

NTSTATUS put(const std::u16string& text, const idn_request& r, PWSTR destination, PLONG destination_length) {
    return put(text.data(), text.size(), r, destination, destination_length);
}

// A name of letters, digits, hyphens and dots whose labels are 1-63 units, none starting or
// ending with '-' or holding "--" at the third unit (which ACE and reserved labels do), and at
// most 253 units in all: UTS #46 leaves it as it is but for case, so ICU is not asked.
bool plain_ascii_name(const char16_t* s, size_t n) {
    if (n == 0 || n > 253) return false;
    size_t label = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || s[i] == u'.') {
            const size_t length = i - label;
            if (length == 0 || length > 63 || s[label] == u'-' || s[i - 1] == u'-') return false;
            if (length >= 4 && s[label + 2] == u'-' && s[label + 3] == u'-') return false;
            label = i + 1;
            continue;
        }
        const char16_t u = s[i] | 0x20;
        if (!((u >= u'a' && u <= u'z') || (s[i] >= u'0' && s[i] <= u'9') || s[i] == u'-')) return false;
    }
    return true;
}

NTSTATUS put_lowercase(const idn_request& r, PWSTR destination, PLONG destination_length) {
    char16_t lower[253];
    for (size_t i = 0; i < r.length; ++i) {
        const char16_t u = r.text[i];
        lower[i] = (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + 32) : u;
    }
    return put(lower, r.length, r, destination, destination_length);
}

std::u32string code_points(const std::u16string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        out.push_back(c);
    }
    return out;
}

std::u16string units(const std::u32string& s) {
    std::u16string out;
    for (char32_t c : s) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return out;
}

bool has_ace_prefix(const std::u16string& label) {
    return label.size() >= 4 && (label[0] | 0x20) == u'x' && (label[1] | 0x20) == u'n' && label[2] == u'-' &&
           label[3] == u'-';
}

// Raw Punycode of a dotted text, label by label: labels with non-ASCII units become "xn--" and
// their Punycode; to Unicode, labels with the prefix are decoded.
bool raw_labels(const std::u16string& in, bool to_ascii, std::u16string* out) {
    out->clear();
    size_t start = 0;
    for (;;) {
        const size_t dot = in.find(u'.', start);
        const std::u16string label = in.substr(start, dot == std::u16string::npos ? std::u16string::npos : dot - start);
        if (to_ascii) {
            bool ascii = true;
            for (char16_t u : label) ascii = ascii && u < 0x80;
            std::u16string encoded;
            if (ascii) {
                *out += label;
            } else {
                if (!punycode_encode(code_points(label), &encoded)) return false;
                *out += u"xn--" + encoded;
            }
        } else if (has_ace_prefix(label)) {
            std::u32string decoded;
            if (!punycode_decode(label.substr(4), &decoded)) return false;
            *out += units(decoded);
        } else {
            *out += label;
        }
        if (dot == std::u16string::npos) return true;
        out->push_back(u'.');
        start = dot + 1;
    }
}

bool uts46_name(const std::u16string& in, bool to_ascii, bool std3, std::u16string* out) {
    const UIDNA* idna = processor(std3);
    if (!idna) return false;
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    auto run = [&](UChar* dest, int32_t capacity) {
        return to_ascii ? uidna_nameToASCII(idna, in.data(), static_cast<int32_t>(in.size()), dest, capacity, &info, &status)
                        : uidna_nameToUnicode(idna, in.data(), static_cast<int32_t>(in.size()), dest, capacity, &info, &status);
    };
    // One pass into room for the usual growth, a second only when that was short.
    out->resize(in.size() * 4 + 64);
    int32_t length = run(out->data(), static_cast<int32_t>(out->size()));
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out->resize(static_cast<size_t>(length));
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        length = run(out->data(), length);
    }
    out->resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return U_SUCCESS(status) && info.errors == 0;
}

NTSTATUS convert(bool to_ascii, ULONG flags, PCWSTR source, LONG source_length, PWSTR destination,
                 PLONG destination_length) {
    idn_request r;
    NTSTATUS status = read_request(flags, IDN_FLAGS, source, source_length, destination, destination_length, &r);
    if (status != STATUS_SUCCESS) return status;
    const bool std3 = flags & USE_STD3_ASCII_RULES;
    if (!(flags & (RAW_PUNYCODE | EMAIL_ADDRESS)) && plain_ascii_name(r.text, r.length))
        return put_lowercase(r, destination, destination_length);
    const std::u16string text(r.text, r.length);
    std::u16string out;
    bool ok;
    if (flags & RAW_PUNYCODE) {
        ok = raw_labels(text, to_ascii, &out);
    } else if (flags & EMAIL_ADDRESS) {
        const size_t at = text.rfind(u'@');
        std::u16string local, domain;
        if (at == std::u16string::npos) {
            ok = uts46_name(text, to_ascii, std3, &out);
        } else {
            ok = raw_labels(text.substr(0, at), to_ascii, &local) &&
                 uts46_name(text.substr(at + 1), to_ascii, std3, &domain);
            out = local + u"@" + domain;
        }
    } else {
        ok = uts46_name(text, to_ascii, std3, &out);
    }
    if (!ok) return STATUS_INVALID_IDN_NORMALIZATION;
    return put(out, r, destination, destination_length);
}

// The STD3 ASCII rules on a prepared name: ASCII units are letters, digits, '-' and '.', and no
// label starts or ends with '-'.
bool std3_ascii(const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        if (u >= 0x80 || u == u'.') continue;
        const bool ldh = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-';
        if (!ldh) return false;
        if (u == u'-' && (i == 0 || s[i - 1] == u'.' || i + 1 == s.size() || s[i + 1] == u'.')) return false;
    }
    return true;
}

}  // namespace

NTDLL_API NTSTATUS NTAPI RtlIdnToAscii(ULONG flags, PCWSTR source, LONG source_length, PWSTR destination,
                                       PLONG destination_length) {
    return convert(true, flags, source, source_length, destination, destination_length);
}

NTDLL_API NTSTATUS NTAPI RtlIdnToUnicode(ULONG flags, PCWSTR source, LONG source_length, PWSTR destination,
                                         PLONG destination_length) {
    return convert(false, flags, source, source_length, destination, destination_length);
}

NTDLL_API NTSTATUS NTAPI RtlIdnToNameprepUnicode(ULONG flags, PCWSTR source, LONG source_length,
                                                 PWSTR destination, PLONG destination_length) {
    idn_request r;
    NTSTATUS status = read_request(flags, NAMEPREP_FLAGS, source, source_length, destination, destination_length, &r);
    if (status != STATUS_SUCCESS) return status;
    const UStringPrepProfile* profile = nameprep();
    if (!profile) return STATUS_NO_MEMORY;
    const int32_t options = (flags & ALLOW_UNASSIGNED) ? USPREP_ALLOW_UNASSIGNED : USPREP_DEFAULT;
    UErrorCode icu = U_ZERO_ERROR;
    UParseError parse;
    int32_t length = usprep_prepare(profile, r.text, static_cast<int32_t>(r.length), nullptr, 0, options, &parse, &icu);
    if (icu != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(icu)) return STATUS_INVALID_IDN_NORMALIZATION;
    std::u16string out(static_cast<size_t>(length), 0);
    icu = U_ZERO_ERROR;
    usprep_prepare(profile, r.text, static_cast<int32_t>(r.length), out.data(), length, options, &parse, &icu);
    if (U_FAILURE(icu)) return STATUS_INVALID_IDN_NORMALIZATION;
    if ((flags & USE_STD3_ASCII_RULES) && !std3_ascii(out)) return STATUS_INVALID_IDN_NORMALIZATION;
    return put(out, r, destination, destination_length);
}
