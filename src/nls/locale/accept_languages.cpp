// GetAcceptLanguagesW: the user's AcceptLanguage value when it fits, else the default
// locale's ISO names as a language tag (en-us).
#include "base/heap_block.h"
#include "base/hresult.h"
#include "nls/locale/locale_info.h"
#include "nls/nls.h"

namespace velmora::nls {

namespace {

constexpr DWORD MINIMUM_BLOCK_UNITS = 20;
constexpr WCHAR INTERNET_KEY[] = u"Software\\Microsoft\\Internet Explorer\\International";

// ISO 639 and ISO 3166 names of the default locale joined by '-', lowercased.
DWORD default_tag(WCHAR (&tag)[32]) {
    const BYTE* r = default_locale_record();
    pool_text language = record_string(r, field::ISO639);
    pool_text country = record_string(r, field::ISO3166);
    WCHAR mixed[32];
    DWORD n = 0;
    for (DWORD i = 0; i < language.length && n < 30; ++i) mixed[n++] = language.text[i];
    mixed[n++] = u'-';
    for (DWORD i = 0; i < country.length && n < 31; ++i) mixed[n++] = country.text[i];
    // Mapped with its length, so the terminator is ours to add.
    int lowered = LCMapStringEx(u"en-US", LCMAP_LOWERCASE, mixed, static_cast<int>(n), tag, 31, nullptr, nullptr, 0);
    const DWORD length = lowered > 0 ? static_cast<DWORD>(lowered) : 0;
    tag[length] = 0;
    return length;
}

}  // namespace

}  // namespace velmora::nls

namespace nls = velmora::nls;

VELMORA_API HRESULT WINAPI GetAcceptLanguagesW(LPWSTR languages, DWORD* length) {
    if (!languages || !length || *length == 0) return E_FAIL;
    const auto room = static_cast<LONG>(*length);
    if (room < 0) return E_OUTOFMEMORY;
    velmora::base::heap_block block;
    const DWORD units = static_cast<DWORD>(room) > nls::MINIMUM_BLOCK_UNITS ? static_cast<DWORD>(room)
                                                                            : nls::MINIMUM_BLOCK_UNITS;
    auto* value = block.allocate_units<WCHAR>(units);
    if (!value) return E_OUTOFMEMORY;
    DWORD bytes = units * sizeof(WCHAR);
    if (nls::read_user_string(nls::INTERNET_KEY, u"AcceptLanguage", value, &bytes) == ERROR_SUCCESS &&
        bytes % 2 == 0 && bytes >= 2 && bytes <= units * sizeof(WCHAR) && value[bytes / 2 - 1] == 0 &&
        bytes / 2 - 1 < static_cast<DWORD>(room)) {
        const DWORD text = bytes / 2 - 1;
        nls::offered_copy(languages, value, bytes);
        *length = text;
        return S_OK;
    }
    WCHAR tag[32];
    const DWORD text = nls::default_tag(tag);
    const DWORD copied = static_cast<DWORD>(room) < text + 1 ? static_cast<DWORD>(room) : text + 1;
    nls::offered_copy(languages, tag, copied * sizeof(WCHAR));
    if (text >= static_cast<DWORD>(room)) {
        *length = 0;
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    *length = text;
    return S_OK;
}
