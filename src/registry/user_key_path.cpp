// ZorvindRtlFormatCurrentUserKeyPath: "\Registry\User\" and the current
// user's SID as text, the key HKEY_CURRENT_USER names.
#include "base/runtime.h"
#include "registry/registry_internal.h"
#include "registry/user_key_path.h"
#include "security/security.h"

using namespace velmora;

namespace velmora::registry {
namespace {

constexpr WCHAR USER_PREFIX[] = u"\\Registry\\User\\";
constexpr ULONG PREFIX_UNITS = 15;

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

}  // namespace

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
    security::token_user_buffer user;
    const NTSTATUS status = security::query_token_user(user);
    if (!NT_SUCCESS(status)) return status;
    return registry::format_user_key_path(static_cast<const BYTE*>(user.sid()), out);
}
