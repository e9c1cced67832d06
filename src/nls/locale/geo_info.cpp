// The geo table: GetGeoInfoW, EnumSystemGeoID and GetUserGeoID. Records are kept in
// identifier order and found by binary search.
#include <cstring>

#include "frame/status.h"
#include "nls/data/geo_layout.h"
#include "nls/locale/locale_info.h"
#include "nls/nls.h"

namespace velmora::nls {

namespace {

constexpr GEOID WORLD = 39070;
constexpr GEOID UNITED_STATES = 244;
constexpr WCHAR GEO_KEY[] = u"Control Panel\\International\\Geo";
// The geo settings are read with at most this many bytes.
constexpr DWORD GEO_VALUE_BYTES = 80;
constexpr DWORD GEO_TEXT_UNITS = 64;

struct geo_table {
    const BYTE* records;
    DWORD count;
};

geo_table geo_records() {
    const BYTE* b = block(block_id::geo);
    return {b + read_u32(b + geo_header::RECORDS), read_u32(b + geo_header::RECORD_COUNT)};
}

const BYTE* geo_record_at(const geo_table& t, DWORD i) { return t.records + static_cast<SIZE_T>(i) * geo_field::SIZE; }

const BYTE* find_geo(GEOID id) {
    geo_table t = geo_records();
    std::int32_t lo = 0, hi = static_cast<std::int32_t>(t.count) - 1;
    while (lo <= hi) {
        std::int32_t mid = (lo + hi) / 2;
        const BYTE* r = geo_record_at(t, static_cast<DWORD>(mid));
        auto v = static_cast<GEOID>(read_u32(r + geo_field::ID));
        if (v == id) return r;
        if (id < v) hi = mid - 1;
        else lo = mid + 1;
    }
    return nullptr;
}

// A NUL-padded text field of `units` units.
DWORD geo_text(const BYTE* record, DWORD offset, DWORD units, WCHAR* out) {
    DWORD n = 0;
    for (; n < units; ++n) {
        WCHAR c = read_u16(record + offset + 2 * n);
        if (c == 0) break;
        out[n] = c;
    }
    return n;
}

WCHAR ascii_lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 0x20) : c; }

// The English country name of the first locale whose geographic identifier is `id`, in name
// index order without the invariant and the aliases.
bool friendly_name(GEOID id, pool_text* name) {
    const DWORD count = locale_table().name_count;
    for (DWORD i = 0; i < count; ++i) {
        if (name_entry_name(i).length == 0 || (name_entry_lcid(i) & LCID_ALIAS_BIT)) continue;
        const BYTE* r = locale_record(name_entry_record(i));
        if (r && static_cast<GEOID>(record_u32(r, field::GEO_IDENTIFIER)) == id) {
            *name = record_string(r, field::ENGLISH_COUNTRY);
            return true;
        }
    }
    return false;
}

enum class geo_answer { text, empty, failed };

// The text of one geo type into `out`; `empty` for the types that answer 0 without an error.
geo_answer geo_value(const BYTE* r, GEOID id, GEOTYPE type, LANGID language, WCHAR* out, DWORD* units) {
    const bool nation = read_u32(r + geo_field::CLASS) == GEOCLASS_NATION;
    switch (type) {
    case GEO_NATION:
        if (!nation) return geo_answer::empty;
        *units = print_decimal(static_cast<DWORD>(id), 1, out);
        return geo_answer::text;
    case GEO_LATITUDE: *units = geo_text(r, geo_field::LATITUDE, geo_field::COORDINATE_UNITS, out); return geo_answer::text;
    case GEO_LONGITUDE:
        *units = geo_text(r, geo_field::LONGITUDE, geo_field::COORDINATE_UNITS, out);
        return geo_answer::text;
    case GEO_ISO2: *units = geo_text(r, geo_field::ISO2, geo_field::ISO_UNITS, out); return geo_answer::text;
    case GEO_ISO3: *units = geo_text(r, geo_field::ISO3, geo_field::ISO_UNITS, out); return geo_answer::text;
    case GEO_RFC1766: {
        WCHAR language_name[16];
        int n = GetLocaleInfoW(language, LOCALE_SISO639LANGNAME, language_name, 16);
        if (n == 0) return geo_answer::failed;
        DWORD at = 0;
        for (int i = 0; i + 1 < n; ++i) out[at++] = ascii_lower(language_name[i]);
        out[at++] = u'-';
        DWORD code = geo_text(r, geo_field::ISO2, geo_field::ISO_UNITS, out + at);
        for (DWORD i = 0; i < code; ++i) out[at + i] = ascii_lower(out[at + i]);
        *units = at + code;
        return geo_answer::text;
    }
    case GEO_LCID: *units = print_hex(language, 8, true, out); return geo_answer::text;
    case GEO_FRIENDLYNAME: {
        pool_text name;
        if (!friendly_name(id, &name) || name.length > GEO_TEXT_UNITS) return geo_answer::empty;
        std::memcpy(out, name.text, name.length * sizeof(WCHAR));
        *units = name.length;
        return geo_answer::text;
    }
    case GEO_OFFICIALNAME: frame::set_last_error(ERROR_CALL_NOT_IMPLEMENTED); return geo_answer::failed;
    case GEO_TIMEZONES:
    case GEO_OFFICIALLANGUAGES: return geo_answer::empty;
    case GEO_ISO_UN_NUMBER: *units = print_decimal(read_u16(r + geo_field::NUMERIC), 3, out); return geo_answer::text;
    case GEO_PARENT: *units = print_decimal(read_u32(r + geo_field::PARENT), 1, out); return geo_answer::text;
    case GEO_DIALINGCODE: *units = print_decimal(read_u16(r + geo_field::DIALING_CODE), 1, out); return geo_answer::text;
    case GEO_CURRENCYCODE:
        *units = geo_text(r, geo_field::CURRENCY, geo_field::CURRENCY_UNITS, out);
        return geo_answer::text;
    case GEO_CURRENCYSYMBOL:
        *units = geo_text(r, geo_field::CURRENCY_SYMBOL, geo_field::CURRENCY_SYMBOL_UNITS, out);
        return geo_answer::text;
    case GEO_NAME:
        *units = nation ? geo_text(r, geo_field::ISO2, geo_field::ISO_UNITS, out)
                        : print_decimal(read_u16(r + geo_field::NUMERIC), 3, out);
        return geo_answer::text;
    default:  // GEO_ID
        *units = print_decimal(static_cast<DWORD>(id), 1, out);
        return geo_answer::text;
    }
}

bool is_blank(WCHAR c) { return c == u' ' || (c >= 0x9 && c <= 0xD); }

// The geo setting `value` as a number: blanks, a sign, at least one digit and nothing more.
GEOID read_geo_setting(const WCHAR* value, GEOID fallback) {
    WCHAR text[GEO_VALUE_BYTES / 2];
    DWORD bytes = GEO_VALUE_BYTES;
    if (read_user_string(GEO_KEY, value, text, &bytes) != ERROR_SUCCESS) return fallback;
    if (bytes < 2 || bytes % 2 != 0 || text[bytes / 2 - 1] != 0) return fallback;
    const DWORD units = bytes / 2 - 1;
    DWORD first = 0;
    while (first < units && is_blank(text[first])) ++first;
    if (first < units && (text[first] == u'+' || text[first] == u'-')) ++first;
    if (first == units) return fallback;
    LONG number = 0;
    if (!parse_override_number(text, units, &number)) return fallback;
    return number;
}

}  // namespace

}  // namespace velmora::nls

namespace nls = velmora::nls;
using velmora::frame::fail_with;

VELMORA_API int WINAPI GetGeoInfoW(GEOID geo, GEOTYPE type, LPWSTR data, int length, LANGID language) {
    const BYTE* record = nls::find_geo(geo);
    if (!record) return fail_with(ERROR_INVALID_PARAMETER);
    if (length < 0 || (!data && length != 0)) return fail_with(ERROR_INVALID_PARAMETER);
    if (type < GEO_NATION || type > GEO_ID) return fail_with(ERROR_INVALID_FLAGS);
    if (language == 0) language = static_cast<LANGID>(nls::DEFAULT_LOCALE_LCID);
    WCHAR text[nls::GEO_TEXT_UNITS + 16];
    DWORD units = 0;
    switch (nls::geo_value(record, geo, type, language, text, &units)) {
    case nls::geo_answer::failed:
    case nls::geo_answer::empty: return 0;
    case nls::geo_answer::text: break;
    }
    return nls::put_text(text, units, data, length);
}

VELMORA_API BOOL WINAPI EnumSystemGeoID(GEOCLASS geo_class, GEOID parent, GEO_ENUMPROC callback) {
    if (!callback) return fail_with(ERROR_INVALID_PARAMETER);
    if (geo_class != GEOCLASS_ALL && geo_class != GEOCLASS_REGION && geo_class != GEOCLASS_NATION)
        return fail_with(ERROR_INVALID_FLAGS);
    const nls::geo_table t = nls::geo_records();
    for (DWORD i = 0; i < t.count; ++i) {
        const BYTE* r = nls::geo_record_at(t, i);
        if (geo_class != GEOCLASS_ALL && nls::read_u32(r + velmora::nls::geo_field::CLASS) != geo_class) continue;
        if (parent != 0 && static_cast<GEOID>(nls::read_u32(r + velmora::nls::geo_field::PARENT)) != parent) continue;
        if (!callback(static_cast<GEOID>(nls::read_u32(r + velmora::nls::geo_field::ID)))) break;
    }
    return TRUE;
}

VELMORA_API GEOID WINAPI GetUserGeoID(GEOCLASS geo_class) {
    if (geo_class == GEOCLASS_REGION) return nls::read_geo_setting(u"Region", nls::WORLD);
    if (geo_class == GEOCLASS_NATION) return nls::read_geo_setting(u"Nation", nls::UNITED_STATES);
    return GEOID_NOT_AVAILABLE;
}
