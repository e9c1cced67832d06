// CreateWellKnownSid and IsWellKnownSid over the library's well-known SID table.
//
// The table is read-only data in the platform's order: a 32-bit type, then the SID in a
// 68-byte slot (room for 15 sub-authorities). A type may appear once; IsWellKnownSid takes
// the first equal entry of its type. The domain-relative types 38 to 50 are built from the
// caller's domain SID by appending one RID.
#include <initializer_list>

#include "base/errors.h"
#include "frame/status.h"
#include "security/security.h"

namespace velmora::security {
namespace {

struct well_known_entry {
    DWORD type;
    BYTE sid[SECURITY_MAX_SID_SIZE];
};
static_assert(sizeof(well_known_entry) == 72);

constexpr well_known_entry entry(DWORD type, BYTE authority, std::initializer_list<DWORD> subs) {
    well_known_entry e{type, {}};
    e.sid[0] = SID_REVISION;
    e.sid[1] = static_cast<BYTE>(subs.size());
    e.sid[7] = authority;
    int at = 8;
    for (DWORD sub : subs) {
        for (int b = 0; b < 4; ++b) e.sid[at++] = static_cast<BYTE>(sub >> (8 * b));
    }
    return e;
}

constexpr well_known_entry WELL_KNOWN_SIDS[] = {
    entry(0, 0, {0}),         entry(1, 1, {0}),         entry(2, 2, {0}),         entry(3, 3, {0}),
    entry(4, 3, {1}),         entry(5, 3, {2}),         entry(6, 3, {3}),         entry(7, 5, {}),
    entry(8, 5, {1}),         entry(9, 5, {2}),         entry(10, 5, {3}),        entry(11, 5, {4}),
    entry(12, 5, {6}),        entry(13, 5, {7}),        entry(14, 5, {8}),        entry(15, 5, {9}),
    entry(16, 5, {10}),       entry(17, 5, {11}),       entry(18, 5, {12}),       entry(19, 5, {13}),
    entry(20, 5, {14}),       entry(21, 5, {5, 0, 0}),  entry(22, 5, {18}),       entry(23, 5, {19}),
    entry(24, 5, {20}),       entry(25, 5, {32}),       entry(26, 5, {32, 544}),  entry(27, 5, {32, 545}),
    entry(28, 5, {32, 546}),  entry(29, 5, {32, 547}),  entry(30, 5, {32, 548}),  entry(31, 5, {32, 549}),
    entry(32, 5, {32, 550}),  entry(33, 5, {32, 551}),  entry(34, 5, {32, 552}),  entry(35, 5, {32, 554}),
    entry(36, 5, {32, 555}),  entry(37, 5, {32, 556}),  entry(51, 5, {64, 10}),   entry(52, 5, {64, 21}),
    entry(53, 5, {64, 14}),   entry(54, 5, {15}),       entry(55, 5, {1000}),     entry(56, 5, {32, 557}),
    entry(57, 5, {32, 558}),  entry(58, 5, {32, 559}),  entry(59, 5, {32, 560}),  entry(60, 5, {32, 561}),
    entry(61, 5, {32, 562}),  entry(66, 16, {4096}),    entry(67, 16, {8192}),    entry(68, 16, {12288}),
    entry(69, 16, {16384}),   entry(71, 3, {4}),        entry(84, 15, {2, 1}),    entry(111, 5, {32, 581}),
};
static_assert(sizeof WELL_KNOWN_SIDS / sizeof WELL_KNOWN_SIDS[0] == 56);

// RIDs of the domain-relative types 38 to 50.
constexpr DWORD DOMAIN_FIRST_TYPE = 38;
constexpr DWORD DOMAIN_RIDS[] = {500, 501, 502, 512, 513, 514, 515, 516, 517, 518, 519, 520, 553};

const well_known_entry* find_type(WELL_KNOWN_SID_TYPE type) {
    for (const well_known_entry& e : WELL_KNOWN_SIDS) {
        if (e.type == static_cast<DWORD>(type)) return &e;
    }
    return nullptr;
}

// Stores n and copies the n bytes of `source` when the caller's size allows it.
BOOL hand_out(const void* source, DWORD n, PSID sid, DWORD* size) {
    if (*size < n) {
        *size = n;
        return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    }
    if (sid == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    __builtin_memcpy(sid, source, n);
    *size = n;
    return TRUE;
}

}  // namespace

bool well_known_sid_at(ULONG index, DWORD* type, PSID* sid) {
    if (index >= sizeof WELL_KNOWN_SIDS / sizeof WELL_KNOWN_SIDS[0]) return false;
    *type = WELL_KNOWN_SIDS[index].type;
    *sid = const_cast<BYTE*>(WELL_KNOWN_SIDS[index].sid);
    return true;
}

}  // namespace velmora::security

using namespace velmora;

VELMORA_API BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domain, PSID sid, DWORD* size) {
    if (size == nullptr || (domain != nullptr && !RtlValidSid(domain))) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    if (const security::well_known_entry* e = security::find_type(type)) {
        auto* table_sid = const_cast<BYTE*>(e->sid);
        return security::hand_out(table_sid, RtlLengthSid(table_sid), sid, size);
    }
    const auto relative = static_cast<DWORD>(type) - security::DOMAIN_FIRST_TYPE;
    if (domain == nullptr || relative >= sizeof security::DOMAIN_RIDS / sizeof(DWORD) ||
        *RtlSubAuthorityCountSid(domain) >= SID_MAX_SUB_AUTHORITIES) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    const UCHAR count = *RtlSubAuthorityCountSid(domain);
    alignas(4) BYTE built[SECURITY_MAX_SID_SIZE];
    RtlCopySid(sizeof built, built, domain);
    *RtlSubAuthorityCountSid(built) = static_cast<UCHAR>(count + 1);
    *RtlSubAuthoritySid(built, count) = security::DOMAIN_RIDS[relative];
    if (!security::hand_out(built, RtlLengthSid(built), sid, size)) return FALSE;
    frame::set_last_error(ERROR_SUCCESS);
    return TRUE;
}

VELMORA_API BOOL WINAPI IsWellKnownSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
    for (const security::well_known_entry& e : security::WELL_KNOWN_SIDS) {
        if (e.type != static_cast<DWORD>(type)) continue;
        const BOOL equal = EqualSid(sid, const_cast<BYTE*>(e.sid));
        if (equal) return TRUE;
    }
    return FALSE;
}
