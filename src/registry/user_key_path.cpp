// ZorvindRtlFormatCurrentUserKeyPath: "\Registry\User\" and the current
// user's SID as text, the key HKEY_CURRENT_USER names.
#include "base/runtime.h"
#include "registry/registry_internal.h"
#include "registry/user_key_path.h"

using namespace velmora;

namespace velmora::registry {
namespace {

constexpr WCHAR USER_PREFIX[] = u"\\Registry\\User\\";
constexpr ULONG PREFIX_UNITS = 15;
constexpr NTSTATUS STATUS_NO_TOKEN = static_cast<NTSTATUS>(0xC000007C);

// Appends `value` in decimal.
void append_decimal(WCHAR* text, ULONG* units, unsigned long long value) {
    WCHAR digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<WCHAR>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) text[(*units)++] = digits[--count];
}

// Reads SID text "S-R-A-s1-s2..." into the record layout.
bool parse_sid(const WCHAR* text, ULONG units, BYTE* sid) {
    if (units < 4 || text[0] != u'S' || text[1] != u'-') return false;
    unsigned long long fields[2 + SID_MAX_SUB_AUTHORITIES];
    ULONG count = 0, at = 2;
    while (at <= units && count < 2 + SID_MAX_SUB_AUTHORITIES) {
        unsigned long long value = 0;
        ULONG start = at;
        while (at < units && text[at] >= u'0' && text[at] <= u'9') value = value * 10 + (text[at++] - u'0');
        if (at == start || value > 0xFFFFFFFFull) return false;
        fields[count++] = value;
        if (at == units) break;
        if (text[at++] != u'-') return false;
    }
    if (at != units || count < 2 || fields[0] > 0xFF) return false;
    sid[0] = static_cast<BYTE>(fields[0]);
    sid[1] = static_cast<BYTE>(count - 2);
    sid[2] = sid[3] = 0;
    for (int i = 0; i < 4; ++i) sid[4 + i] = static_cast<BYTE>(fields[1] >> (8 * (3 - i)));
    for (ULONG i = 2; i < count; ++i)
        for (int b = 0; b < 4; ++b) sid[8 + 4 * (i - 2) + b] = static_cast<BYTE>(fields[i] >> (8 * b));
    return true;
}

}  // namespace

NTSTATUS current_user_sid(BYTE* sid) {
    // Until the token query lands, the user is the stand-in's one user: the SID that
    // names its key below HKEY_USERS (the first subkey there in the form "S-...").
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        DWORD units = 256;
        LONG r = RegEnumKeyExW(HKEY_USERS, index, name, &units, nullptr, nullptr, nullptr, nullptr);
        if (r != ERROR_SUCCESS) return STATUS_NO_TOKEN;
        if (parse_sid(name, units, sid)) return STATUS_SUCCESS;
    }
}

NTSTATUS format_user_key_path(const BYTE* sid, UNICODE_STRING* out) {
    WCHAR text[16 + 11 * (2 + SID_MAX_SUB_AUTHORITIES)];
    ULONG units = 0;
    text[units++] = u'S';
    text[units++] = u'-';
    append_decimal(text, &units, sid[0]);
    text[units++] = u'-';
    append_decimal(text, &units, (ULONG{sid[4]} << 24) | (ULONG{sid[5]} << 16) | (ULONG{sid[6]} << 8) | sid[7]);
    for (BYTE i = 0; i < sid[1] && i < SID_MAX_SUB_AUTHORITIES; ++i) {
        const BYTE* p = sid + 8 + 4 * i;
        text[units++] = u'-';
        append_decimal(text, &units, ULONG{p[0]} | (ULONG{p[1]} << 8) | (ULONG{p[2]} << 16) | (ULONG{p[3]} << 24));
    }
    const ULONG text_bytes = 2 * units;
    auto* buffer = static_cast<WCHAR*>(kernel32::HeapAlloc(kernel32::GetProcessHeap(), 0, text_bytes + 32));
    if (buffer == nullptr) return STATUS_NO_MEMORY;
    for (ULONG i = 0; i < PREFIX_UNITS; ++i) buffer[i] = USER_PREFIX[i];
    for (ULONG i = 0; i < units; ++i) buffer[PREFIX_UNITS + i] = text[i];
    buffer[PREFIX_UNITS + units] = 0;
    out->Buffer = buffer;
    out->Length = static_cast<USHORT>(2 * PREFIX_UNITS + text_bytes);
    out->MaximumLength = static_cast<USHORT>(out->Length + 2);
    return STATUS_SUCCESS;
}

}  // namespace velmora::registry

extern "C" NTSTATUS NTAPI ZorvindRtlFormatCurrentUserKeyPath(PUNICODE_STRING out) {
    BYTE sid[registry::USER_SID_BYTES];
    NTSTATUS status = registry::current_user_sid(sid);
    if (!NT_SUCCESS(status)) return status;
    return registry::format_user_key_path(sid, out);
}
