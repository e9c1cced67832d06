// Preferred UI languages of the process, the user and the machine, and EnumUILanguagesW.
// A language list holds up to five locale records; the process list is guarded by the
// language lock, the user and machine lists are read from the registry on every use.
#include "base/native.h"
#include "frame/status.h"
#include "nls/locale/locale_info.h"
#include "nls/nls.h"

namespace velmora::nls {

namespace {

constexpr DWORD LIST_LIMIT = 5;
constexpr DWORD NAME_LIMIT = 84;
// The user's and the machine's lists are read with at most this many bytes.
constexpr DWORD LIST_VALUE_BYTES = 852;

struct language_list {
    DWORD count;
    WORD records[LIST_LIMIT];
};

constinit RTL_SRWLOCK language_lock = {nullptr};
constinit language_list process_languages = {};

bool add_record(language_list* list, DWORD record) {
    for (DWORD i = 0; i < list->count; ++i) {
        if (list->records[i] == record) return false;
    }
    if (list->count == LIST_LIMIT) return false;
    list->records[list->count++] = static_cast<WORD>(record);
    return true;
}

bool hex_digit(WCHAR c, DWORD* v) {
    if (c >= u'0' && c <= u'9') *v = c - u'0';
    else if (c >= u'a' && c <= u'f') *v = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') *v = c - u'A' + 10;
    else return false;
    return true;
}

// The record of one entry of a multi-string, or false when it names no locale.
bool entry_record(const WCHAR* entry, DWORD length, bool by_id, DWORD* record) {
    if (by_id) {
        if (length != 4) return false;
        DWORD id = 0;
        for (DWORD i = 0; i < 4; ++i) {
            DWORD v;
            if (!hex_digit(entry[i], &v)) return false;
            id = id << 4 | v;
        }
        if (id == 0) return false;
        const BYTE* e = find_lcid_entry(id);
        if (!e) return false;
        *record = read_u16(e + lcid_index_entry::RECORD);
        return true;
    }
    if (length > NAME_LIMIT) return false;
    locale_match m;
    if (!find_locale_by_name(entry, &m)) return false;
    *record = m.record_index;
    return true;
}

// Parses a multi-string of names (or four-digit identifiers) until its empty string, keeping
// each locale once and stopping at five.
void parse_languages(const WCHAR* multi, bool by_id, language_list* list) {
    list->count = 0;
    if (!multi) return;
    for (const WCHAR* p = multi; *p && list->count < LIST_LIMIT;) {
        DWORD length = 0;
        while (p[length]) ++length;
        DWORD record;
        if (entry_record(p, length, by_id, &record)) add_record(list, record);
        p += length + 1;
    }
}

bool has_entries(const WCHAR* multi) { return multi && *multi; }

void add_default(language_list* list) {
    locale_match m;
    if (find_locale_by_name(nullptr, &m)) add_record(list, m.record_index);
}

// The user's (or the machine's) list of names, with en-US added when it lacks it.
void registry_languages(bool machine, language_list* list) {
    WCHAR value[LIST_VALUE_BYTES / 2];
    DWORD bytes = LIST_VALUE_BYTES;
    list->count = 0;
    LONG r = read_user_string(machine ? u"Control Panel\\Desktop\\MuiCached" : u"Control Panel\\Desktop",
                              machine ? u"MachinePreferredUILanguages" : u"PreferredUILanguages", value, &bytes,
                              REG_MULTI_SZ);
    if (r == ERROR_SUCCESS && bytes >= 4 && bytes % 2 == 0 && value[bytes / 2 - 1] == 0 && value[bytes / 2 - 2] == 0)
        parse_languages(value, false, list);
    add_default(list);
}

// The output rule of the Get functions.
BOOL write_languages(const language_list& list, bool by_id, PULONG count, PZZWSTR buffer, PULONG length) {
    if (!length || (!buffer && *length != 0)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    DWORD needed = 1;
    for (DWORD i = 0; i < list.count; ++i)
        needed += by_id ? 5 : record_string(locale_record(list.records[i]), field::NAME).length + 1;
    if (list.count == 0) needed = 2;
    const ULONG room = *length;
    *length = needed;
    if (!buffer) {
        if (count) *count = list.count;
        return TRUE;
    }
    if (room < needed) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    DWORD at = 0;
    for (DWORD i = 0; i < list.count; ++i) {
        const BYTE* r = locale_record(list.records[i]);
        if (by_id) {
            at += print_hex(record_u16(r, field::LANGUAGE), 4, true, buffer + at);
        } else {
            pool_text name = record_string(r, field::NAME);
            offered_copy(buffer + at, name.text, name.length * sizeof(WCHAR));
            at += name.length;
        }
        buffer[at++] = 0;
    }
    if (list.count == 0) buffer[at++] = 0;
    buffer[at] = 0;
    if (count) *count = list.count;
    return TRUE;
}

bool is_id_or_name(DWORD flags) { return flags == 0 || flags == MUI_LANGUAGE_ID || flags == MUI_LANGUAGE_NAME; }

BOOL preferred_from_registry(bool machine, DWORD flags, PULONG count, PZZWSTR buffer, PULONG length) {
    constexpr DWORD ALLOWED = MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME | MUI_MACHINE_LANGUAGE_SETTINGS;
    if ((flags & ~ALLOWED) || (flags & (MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME)) == (MUI_LANGUAGE_ID | MUI_LANGUAGE_NAME))
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    language_list list;
    registry_languages(machine, &list);
    return write_languages(list, (flags & MUI_LANGUAGE_ID) != 0, count, buffer, length);
}

}  // namespace

}  // namespace velmora::nls

namespace nls = velmora::nls;
using velmora::frame::fail_with;

VELMORA_API BOOL WINAPI SetProcessPreferredUILanguages(DWORD flags, PCZZWSTR languages, PULONG count) {
    if (!nls::is_id_or_name(flags)) return fail_with(ERROR_INVALID_PARAMETER);
    nls::language_list list;
    nls::parse_languages(languages, flags == MUI_LANGUAGE_ID, &list);
    if (nls::has_entries(languages) && list.count == 0) return fail_with(ERROR_GEN_FAILURE);
    RtlAcquireSRWLockExclusive(&nls::language_lock);
    nls::process_languages = list;
    RtlReleaseSRWLockExclusive(&nls::language_lock);
    if (count && list.count) *count = list.count;
    return TRUE;
}

VELMORA_API BOOL WINAPI GetProcessPreferredUILanguages(DWORD flags, PULONG count, PZZWSTR buffer, PULONG length) {
    if (!nls::is_id_or_name(flags)) return fail_with(ERROR_INVALID_PARAMETER);
    RtlAcquireSRWLockShared(&nls::language_lock);
    const nls::language_list list = nls::process_languages;
    RtlReleaseSRWLockShared(&nls::language_lock);
    return nls::write_languages(list, flags == MUI_LANGUAGE_ID, count, buffer, length);
}

VELMORA_API BOOL WINAPI GetUserPreferredUILanguages(DWORD flags, PULONG count, PZZWSTR buffer, PULONG length) {
    return nls::preferred_from_registry(false, flags, count, buffer, length);
}

VELMORA_API BOOL WINAPI GetSystemPreferredUILanguages(DWORD flags, PULONG count, PZZWSTR buffer, PULONG length) {
    return nls::preferred_from_registry(true, flags, count, buffer, length);
}

VELMORA_API BOOL WINAPI EnumUILanguagesW(UILANGUAGE_ENUMPROCW callback, DWORD flags, LONG_PTR parameter) {
    if (!callback) return fail_with(ERROR_INVALID_PARAMETER);
    if (flags != MUI_LANGUAGE_ID && flags != MUI_LANGUAGE_NAME) return fail_with(ERROR_INVALID_FLAGS);
    const DWORD count = nls::locale_table().name_count;
    WCHAR text[nls::ENUMERATION_UNITS];
    for (DWORD i = 0; i < count; ++i) {
        const LCID lcid = nls::name_entry_lcid(i);
        const nls::pool_text name = nls::name_entry_name(i);
        if (name.length == 0 || (lcid & (nls::LCID_ALIAS_BIT | 0xF0000))) continue;
        const BYTE* record = nls::locale_record(nls::name_entry_record(i));
        if (!record || !nls::is_specific(record)) continue;
        if (flags == MUI_LANGUAGE_NAME) {
            if (name.length >= nls::ENUMERATION_UNITS) continue;
            nls::offered_copy(text, name.text, (name.length + 1) * sizeof(WCHAR));
        } else {
            if (lcid == nls::LOCALE_CUSTOM_UNSPECIFIED_LCID) continue;
            text[nls::print_hex(lcid, 4, false, text)] = 0;
        }
        if (!callback(text, parameter)) break;
    }
    return TRUE;
}
