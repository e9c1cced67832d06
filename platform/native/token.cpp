// Tokens: the process token, thread impersonation, NtOpenProcessToken, NtOpenThreadToken,
// NtQueryInformationToken, NtDuplicateToken, NtSetInformationThread (class 5) and
// NtPrivilegeCheck, with the control API's user and restricted tokens.
//
// The process token is primary and holds what the platform gives an elevated local user:
// the user S-1-5-21-a-b-c-1001, where a, b and c come from the machine identity so that
// the SID is the same on every run; the groups with their published attribute bits; the
// privileges of such a token with only the enabled-by-default ones enabled. The control API
// can replace the user, which makes a new process token for later opens.
//
// A thread's impersonation token is held in a table by thread id with a reference of its
// own, so it outlives the handle it was set from and is dropped when the thread exits.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

#include "base/native.h"
#include "base/status.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/native/futex.h"
#include "platform/native/handle_table.h"
#include "platform/native/thread_registry.h"
#include "platform/native/token.h"
#include "platform/native/wait.h"
#include "platform/platform_internal.h"

namespace velmora::platform {
namespace {

constexpr ACCESS_MASK THREAD_SET_THREAD_TOKEN = 0x80;
constexpr ULONG USER_RID = 1001;
constexpr ULONG DOMAIN_USERS_RID = 513;
constexpr DWORD GROUP_DEFAULT = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
constexpr DWORD GROUP_LABEL = SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED;
constexpr DWORD PRIVILEGE_ON = SE_PRIVILEGE_ENABLED_BY_DEFAULT | SE_PRIVILEGE_ENABLED;

constexpr kind_operations token_ops{
    u"Token", {TOKEN_READ, TOKEN_WRITE, TOKEN_EXECUTE, TOKEN_ALL_ACCESS}, nullptr, nullptr};

// The privileges of an elevated local user's token, by value; `on` when enabled by default.
struct privilege_row {
    ULONG value;
    bool on;
};
constexpr privilege_row ELEVATED_PRIVILEGES[] = {
    {5, false},  {8, false},  {9, false},  {10, false}, {11, false}, {12, false}, {13, false}, {14, false},
    {15, false}, {17, false}, {18, false}, {19, false}, {20, false}, {22, false}, {23, true},  {24, false},
    {25, false}, {28, false}, {29, true},  {30, true},  {33, false}, {34, false}, {35, false}, {36, false},
};

void set_sid(token_sid& out, BYTE authority, std::initializer_list<ULONG> subs, DWORD attributes) {
    std::memset(&out, 0, sizeof out);
    auto* sid = reinterpret_cast<SID*>(out.sid);
    sid->Revision = SID_REVISION;
    sid->SubAuthorityCount = static_cast<BYTE>(subs.size());
    sid->IdentifierAuthority.Value[5] = authority;
    ULONG i = 0;
    for (ULONG sub : subs) sid->SubAuthority[i++] = sub;
    out.attributes = attributes;
}

// Three 32-bit values from the machine's identity, each an FNV-1a fold (seeded by its
// position) of /etc/machine-id, or of the host name where there is no machine id.
void machine_domain(ULONG out[3]) {
    char text[64] = {};
    std::FILE* f = std::fopen("/etc/machine-id", "r");
    if (f == nullptr) f = std::fopen("/var/lib/dbus/machine-id", "r");
    std::size_t n = 0;
    if (f != nullptr) {
        n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
    }
    if (n < 24) {
        gethostname(text, sizeof text - 1);
        n = std::strlen(text);
    }
    for (int part = 0; part < 3; ++part) {
        ULONG h = 2166136261u ^ static_cast<ULONG>(part);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
        out[part] = h;
    }
}

void build_default_dacl(token_object* t) {
    auto* dacl = reinterpret_cast<PACL>(t->default_dacl);
    token_sid system;
    set_sid(system, 5, {18}, 0);
    RtlCreateAcl(dacl, TOKEN_DACL_BYTES, ACL_REVISION);
    RtlAddAccessAllowedAce(dacl, ACL_REVISION, GENERIC_ALL, t->user.sid);
    RtlAddAccessAllowedAce(dacl, ACL_REVISION, GENERIC_ALL, system.sid);
    for (ULONG i = 0; i < t->group_count; ++i) {
        if (t->groups[i].attributes & SE_GROUP_LOGON_ID) {
            RtlAddAccessAllowedAce(dacl, ACL_REVISION, GENERIC_READ | GENERIC_EXECUTE, t->groups[i].sid);
        }
    }
}

token_object* new_token() {
    auto* t = static_cast<token_object*>(std::calloc(1, sizeof(token_object)));
    if (t != nullptr) init_object(&t->header, object_kind::token, 0);
    return t;
}

// A fresh primary token for `user` (null: the machine's user 1001).
token_object* make_process_token(const void* user) {
    token_object* t = new_token();
    if (t == nullptr) return nullptr;
    ULONG domain[3];
    machine_domain(domain);
    t->type = TokenPrimary;
    t->level = SecurityAnonymous;
    t->session_id = RtlGetCurrentPeb()->SessionId;
    t->elevated = true;
    if (user != nullptr) {
        std::memcpy(t->user.sid, user, RtlLengthSid(const_cast<void*>(user)));
    } else {
        set_sid(t->user, 5, {21, domain[0], domain[1], domain[2], USER_RID}, 0);
    }
    set_sid(t->primary_group, 5, {21, domain[0], domain[1], domain[2], DOMAIN_USERS_RID}, 0);
    const auto logon = static_cast<ULONG>(getsid(0));
    token_sid* g = t->groups;
    set_sid(*g++, 1, {0}, GROUP_DEFAULT);                                   // Everyone
    set_sid(*g++, 5, {32, 545}, GROUP_DEFAULT);                             // Users
    set_sid(*g++, 5, {32, 544}, GROUP_DEFAULT | SE_GROUP_OWNER);            // Administrators
    set_sid(*g++, 5, {4}, GROUP_DEFAULT);                                   // INTERACTIVE
    set_sid(*g++, 5, {11}, GROUP_DEFAULT);                                  // Authenticated Users
    set_sid(*g++, 5, {5, 0, logon}, GROUP_DEFAULT | SE_GROUP_LOGON_ID);     // this logon session
    set_sid(*g++, 16, {0x3000}, GROUP_LABEL);                               // High integrity
    t->group_count = static_cast<ULONG>(g - t->groups);
    for (const privilege_row& row : ELEVATED_PRIVILEGES) {
        t->privileges[t->privilege_count++] = {{row.value, 0}, row.on ? PRIVILEGE_ON : 0};
    }
    build_default_dacl(t);
    return t;
}

// ---------------------------------------------------------------------------
// The process token and the impersonation table.

constinit internal_lock token_lock;  // guards the two below
constinit token_object* the_process_token = nullptr;

std::unordered_map<DWORD, token_object*>& impersonation() {
    static auto* table = new std::unordered_map<DWORD, token_object*>;
    return *table;
}

// The process token with a new reference, made on first use.
token_object* process_token() {
    internal_lock_guard guard(token_lock);
    if (the_process_token == nullptr) the_process_token = make_process_token(nullptr);
    if (the_process_token != nullptr) reference_object(&the_process_token->header);
    return the_process_token;
}

// Thread `tid`'s impersonation token with a new reference, or null.
token_object* thread_token(DWORD tid) {
    internal_lock_guard guard(token_lock);
    auto it = impersonation().find(tid);
    if (it == impersonation().end()) return nullptr;
    reference_object(&it->second->header);
    return it->second;
}

void replace_process_token(token_object* token) {
    token_object* old;
    {
        internal_lock_guard guard(token_lock);
        old = the_process_token;
        the_process_token = token;
    }
    if (old != nullptr) release_object(&old->header);
}

void drop_thread_token(thread_record* record) {
    token_object* old = nullptr;
    {
        internal_lock_guard guard(token_lock);
        auto it = impersonation().find(record->tid);
        if (it == impersonation().end()) return;
        old = it->second;
        impersonation().erase(it);
    }
    release_object(&old->header);
}

void reset_tokens() { replace_process_token(nullptr); }

VELMORA_SETUP(SETUP_OBJECTS + 5) void set_up_tokens() {
    register_kind(object_kind::token, token_ops);
    register_thread_exit_hook(drop_thread_token);
    register_reset_hook(reset_tokens);
}

// ---------------------------------------------------------------------------
// Handles and queries.

struct token_reference {
    token_object* token = nullptr;
    ~token_reference() {
        if (token != nullptr) release_object(&token->header);
    }
};

NTSTATUS reference_token(HANDLE handle, ACCESS_MASK desired, token_reference& out, ACCESS_MASK* granted = nullptr) {
    object_header* object;
    const NTSTATUS status = reference_handle(handle, object_kind::token, desired, &object, granted);
    if (status == STATUS_SUCCESS) out.token = reinterpret_cast<token_object*>(object);
    return status;
}

NTSTATUS hand_out(token_object* token, ACCESS_MASK access, ULONG attributes, PHANDLE handle) {
    return insert_handle(&token->header, map_generic_access(object_kind::token, access), attributes,
                         handle_range::native, handle);
}

// The thread object behind `handle`, checked for `desired`.
NTSTATUS reference_thread(HANDLE handle, ACCESS_MASK desired, thread_object_record** thread) {
    object_header* object;
    const NTSTATUS status = reference_handle(handle, object_kind::thread, desired, &object);
    if (status == STATUS_SUCCESS) *thread = reinterpret_cast<thread_object_record*>(object);
    return status;
}

// Writes a SID list (groups or restricted SIDs) as TOKEN_GROUPS, SIDs after the array.
ULONG sid_list_size(const token_sid* list, ULONG count) {
    ULONG size = 8 + count * sizeof(SID_AND_ATTRIBUTES);
    for (ULONG i = 0; i < count; ++i) size += RtlLengthSid(const_cast<unsigned char*>(list[i].sid));
    return size;
}

void write_sid_list(unsigned char* out, const token_sid* list, ULONG count) {
    std::memset(out, 0, 8);
    std::memcpy(out, &count, 4);
    unsigned char* sid_at = out + 8 + count * sizeof(SID_AND_ATTRIBUTES);
    for (ULONG i = 0; i < count; ++i) {
        const ULONG length = RtlLengthSid(const_cast<unsigned char*>(list[i].sid));
        std::memcpy(sid_at, list[i].sid, length);
        SID_AND_ATTRIBUTES entry{sid_at, list[i].attributes};
        std::memcpy(out + 8 + i * sizeof entry, &entry, sizeof entry);
        sid_at += length;
    }
}

// A record of one pointer followed by what it points to (owner, primary group, default DACL).
void write_pointer_record(unsigned char* out, const void* item, ULONG length) {
    void* at = out + 8;
    std::memcpy(out, &at, sizeof at);
    std::memcpy(out + 8, item, length);
}

ULONG acl_size(const token_object* t) { return reinterpret_cast<const ACL*>(t->default_dacl)->AclSize; }

// Bytes class `c` of `t` takes; 0 for a class not answered.
ULONG information_size(const token_object* t, TOKEN_INFORMATION_CLASS c) {
    auto sid_bytes = [](const token_sid& s) { return RtlLengthSid(const_cast<unsigned char*>(s.sid)); };
    switch (c) {
    case TokenUser: return sizeof(TOKEN_USER) + sid_bytes(t->user);
    case TokenGroups: return sid_list_size(t->groups, t->group_count);
    case TokenPrivileges: return 4 + t->privilege_count * sizeof(LUID_AND_ATTRIBUTES);
    case TokenOwner: return 8 + sid_bytes(t->user);
    case TokenPrimaryGroup: return 8 + sid_bytes(t->primary_group);
    case TokenDefaultDacl: return 8 + acl_size(t);
    case TokenRestrictedSids: return sid_list_size(t->restricted, t->restricted_count);
    case TokenImpersonationLevel: return t->type == TokenImpersonation ? 4 : 0;
    case TokenType:
    case TokenSessionId:
    case TokenElevation: return 4;
    default: return 0;
    }
}

void write_information(const token_object* t, TOKEN_INFORMATION_CLASS c, unsigned char* out) {
    auto sid_bytes = [](const token_sid& s) { return RtlLengthSid(const_cast<unsigned char*>(s.sid)); };
    auto put = [out](DWORD value) { std::memcpy(out, &value, 4); };
    switch (c) {
    case TokenUser: {
        const TOKEN_USER head{{out + sizeof(TOKEN_USER), t->user.attributes}};
        std::memcpy(out, &head, sizeof head);
        std::memcpy(out + sizeof head, t->user.sid, sid_bytes(t->user));
        return;
    }
    case TokenGroups: return write_sid_list(out, t->groups, t->group_count);
    case TokenRestrictedSids: return write_sid_list(out, t->restricted, t->restricted_count);
    case TokenPrivileges:
        put(t->privilege_count);
        std::memcpy(out + 4, t->privileges, t->privilege_count * sizeof(LUID_AND_ATTRIBUTES));
        return;
    case TokenOwner: return write_pointer_record(out, t->user.sid, sid_bytes(t->user));
    case TokenPrimaryGroup: return write_pointer_record(out, t->primary_group.sid, sid_bytes(t->primary_group));
    case TokenDefaultDacl: return write_pointer_record(out, t->default_dacl, acl_size(t));
    case TokenType: return put(t->type);
    case TokenImpersonationLevel: return put(t->level);
    case TokenSessionId: return put(t->session_id);
    case TokenElevation: return put(t->elevated ? 1 : 0);
    default: return;
    }
}

bool holds_enabled(const token_object* t, const LUID& luid) {
    for (ULONG i = 0; i < t->privilege_count; ++i) {
        const LUID_AND_ATTRIBUTES& p = t->privileges[i];
        if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart) {
            return (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    return false;
}

// Keeps only the enabled groups and privileges, as an effective-only copy does.
void keep_effective(token_object* t) {
    ULONG kept = 0;
    for (ULONG i = 0; i < t->group_count; ++i) {
        if (t->groups[i].attributes & SE_GROUP_ENABLED) t->groups[kept++] = t->groups[i];
    }
    t->group_count = kept;
    kept = 0;
    for (ULONG i = 0; i < t->privilege_count; ++i) {
        if (t->privileges[i].Attributes & SE_PRIVILEGE_ENABLED) t->privileges[kept++] = t->privileges[i];
    }
    t->privilege_count = kept;
}

token_object* copy_token(const token_object* source) {
    token_object* t = new_token();
    if (t == nullptr) return nullptr;
    // Everything after the header; the copy keeps its own reference counts.
    constexpr std::size_t HEAD = sizeof(object_header);
    std::memcpy(reinterpret_cast<unsigned char*>(t) + HEAD, reinterpret_cast<const unsigned char*>(source) + HEAD,
                sizeof(token_object) - HEAD);
    return t;
}

// Where a duplicate may go: an impersonation token is never raised above its level, and
// becomes primary only from the impersonation level up.
NTSTATUS check_duplicate_level(const token_object* source, TOKEN_TYPE type, SECURITY_IMPERSONATION_LEVEL level) {
    if (source->type != TokenImpersonation) return STATUS_SUCCESS;
    if (type == TokenImpersonation && level > source->level) return STATUS_BAD_IMPERSONATION_LEVEL;
    if (type == TokenPrimary && source->level < SecurityImpersonation) return STATUS_BAD_IMPERSONATION_LEVEL;
    return STATUS_SUCCESS;
}

// The calling thread's effective token with a new reference, or null.
token_object* caller_token() {
    token_object* t = thread_token(current_thread()->tid);
    return t != nullptr ? t : process_token();
}

}  // namespace

bool caller_privilege_enabled(ULONG value) {
    token_object* t = caller_token();
    if (t == nullptr) return false;
    const bool enabled = holds_enabled(t, LUID{value, 0});
    release_object(&t->header);
    return enabled;
}

bool caller_token_user(unsigned char* sid) {
    token_object* t = caller_token();
    if (t == nullptr) return false;
    std::memcpy(sid, t->user.sid, RtlLengthSid(t->user.sid));
    release_object(&t->header);
    return true;
}

}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API NTSTATUS NTAPI NtOpenProcessToken(HANDLE process, ACCESS_MASK access, PHANDLE token) {
    if (token == nullptr) return STATUS_ACCESS_VIOLATION;
    object_header* object;
    NTSTATUS status = reference_handle(process, object_kind::process, PROCESS_QUERY_LIMITED_INFORMATION, &object);
    if (status != STATUS_SUCCESS) return status;
    release_object(object);  // every process of the host runs as the same user
    token_object* t = process_token();
    if (t == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    status = hand_out(t, access, 0, token);
    release_object(&t->header);
    return status;
}

NTDLL_API NTSTATUS NTAPI NtOpenThreadToken(HANDLE thread, ACCESS_MASK access, BOOLEAN, PHANDLE token) {
    if (token == nullptr) return STATUS_ACCESS_VIOLATION;
    thread_object_record* object;
    NTSTATUS status = reference_thread(thread, THREAD_QUERY_LIMITED_INFORMATION, &object);
    if (status != STATUS_SUCCESS) return status;
    token_object* t = thread_token(object->tid);
    release_object(&object->header);
    if (t == nullptr) return STATUS_NO_TOKEN;
    status = t->level == SecurityAnonymous ? STATUS_CANT_OPEN_ANONYMOUS : hand_out(t, access, 0, token);
    release_object(&t->header);
    return status;
}

NTDLL_API NTSTATUS NTAPI NtQueryInformationToken(HANDLE token, TOKEN_INFORMATION_CLASS information_class,
                                                 PVOID information, ULONG length, PULONG returned) {
    token_reference ref;
    if (NTSTATUS status = reference_token(token, TOKEN_QUERY, ref); status != STATUS_SUCCESS) return status;
    const ULONG needed = information_size(ref.token, information_class);
    if (needed == 0) return STATUS_INVALID_INFO_CLASS;
    if (returned == nullptr) return STATUS_ACCESS_VIOLATION;
    *returned = needed;
    if (information == nullptr || length < needed) return STATUS_BUFFER_TOO_SMALL;
    write_information(ref.token, information_class, static_cast<unsigned char*>(information));
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI NtDuplicateToken(HANDLE token, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                          BOOLEAN effective_only, TOKEN_TYPE type, PHANDLE duplicate) {
    if (duplicate == nullptr) return STATUS_ACCESS_VIOLATION;
    token_reference ref;
    ACCESS_MASK source_access = 0;
    if (NTSTATUS status = reference_token(token, TOKEN_DUPLICATE, ref, &source_access); status != STATUS_SUCCESS) {
        return status;
    }
    // Descriptors are refused at every creation in this runtime, a token's too.
    if (attributes != nullptr && attributes->SecurityDescriptor != nullptr) return STATUS_NOT_SUPPORTED;
    if (type != TokenPrimary && type != TokenImpersonation) return STATUS_INVALID_PARAMETER;
    const auto* qos = attributes != nullptr
                          ? static_cast<const SECURITY_QUALITY_OF_SERVICE*>(attributes->SecurityQualityOfService)
                          : nullptr;
    SECURITY_IMPERSONATION_LEVEL level = ref.token->type == TokenImpersonation ? ref.token->level : SecurityAnonymous;
    if (qos != nullptr) {
        DWORD asked;  // read as a number: a caller's value may lie outside the enumeration
        std::memcpy(&asked, &qos->ImpersonationLevel, sizeof asked);
        if (asked > SecurityDelegation) return STATUS_INVALID_PARAMETER;
        level = static_cast<SECURITY_IMPERSONATION_LEVEL>(asked);
    }
    if (NTSTATUS status = check_duplicate_level(ref.token, type, level); status != STATUS_SUCCESS) return status;
    token_object* copy = copy_token(ref.token);
    if (copy == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    copy->type = type;
    copy->level = type == TokenImpersonation ? level : SecurityAnonymous;
    if (effective_only) keep_effective(copy);
    const ULONG inherit = attributes != nullptr ? attributes->Attributes & OBJ_INHERIT : 0;
    const NTSTATUS status = access == 0 ? insert_handle(&copy->header, source_access, inherit, handle_range::native,
                                                        duplicate)
                                        : hand_out(copy, access, inherit, duplicate);
    release_object(&copy->header);
    return status;
}

// NtSetInformationThread's impersonation class (thread_information.cpp hands it here).
NTSTATUS velmora::platform::set_thread_impersonation_token(HANDLE thread, PVOID information, ULONG length) {
    if (length != sizeof(HANDLE)) return STATUS_INFO_LENGTH_MISMATCH;
    if (information == nullptr) return STATUS_ACCESS_VIOLATION;
    thread_object_record* object;
    NTSTATUS status = reference_thread(thread, THREAD_SET_THREAD_TOKEN, &object);
    if (status != STATUS_SUCCESS) return status;
    const DWORD tid = object->tid;
    HANDLE handle;
    std::memcpy(&handle, information, sizeof handle);
    token_object* t = nullptr;
    if (handle != nullptr) {
        token_reference ref;
        status = reference_token(handle, TOKEN_IMPERSONATE, ref);
        if (status == STATUS_SUCCESS && ref.token->type != TokenImpersonation) status = STATUS_BAD_TOKEN_TYPE;
        if (status != STATUS_SUCCESS) {
            release_object(&object->header);
            return status;
        }
        t = ref.token;
        ref.token = nullptr;  // the thread's reference from here on
    }
    token_object* old = nullptr;
    {
        internal_lock_guard guard(token_lock);
        bool alive;
        {
            wait_lock_guard wait_guard;
            alive = object->record != nullptr;
        }
        if (!alive) {
            status = STATUS_THREAD_IS_TERMINATING;
        } else if (auto it = impersonation().find(tid); it != impersonation().end()) {
            old = it->second;
            if (t != nullptr) {
                it->second = t;
            } else {
                impersonation().erase(it);
            }
        } else if (t != nullptr) {
            impersonation().emplace(tid, t);
        }
    }
    if (status != STATUS_SUCCESS && t != nullptr) release_object(&t->header);
    if (old != nullptr) release_object(&old->header);
    release_object(&object->header);
    return status;
}

NTDLL_API NTSTATUS NTAPI NtPrivilegeCheck(HANDLE token, PPRIVILEGE_SET required, PBOOLEAN result) {
    token_reference ref;
    if (NTSTATUS status = reference_token(token, TOKEN_QUERY, ref); status != STATUS_SUCCESS) return status;
    if (ref.token->type != TokenImpersonation) return STATUS_NO_IMPERSONATION_TOKEN;
    if (required == nullptr || result == nullptr) return STATUS_ACCESS_VIOLATION;
    ULONG held = 0;
    for (ULONG i = 0; i < required->PrivilegeCount; ++i) {
        LUID_AND_ATTRIBUTES& p = required->Privilege[i];
        if (holds_enabled(ref.token, p.Luid)) {
            p.Attributes |= SE_PRIVILEGE_USED_FOR_ACCESS;
            ++held;
        }
    }
    const bool all = (required->Control & PRIVILEGE_SET_ALL_NECESSARY) != 0;
    *result = all ? held == required->PrivilegeCount : held > 0 || required->PrivilegeCount == 0;
    return STATUS_SUCCESS;
}

VELMORA_CONTROL_API bool velmora_control_set_token_user(const void* sid) {
    if (sid != nullptr && !RtlValidSid(const_cast<void*>(sid))) return false;
    token_object* t = make_process_token(sid);
    if (t == nullptr) return false;
    replace_process_token(t);
    return true;
}

VELMORA_CONTROL_API std::int32_t velmora_control_make_token(const void* const* restricted,
                                                            std::uint32_t restricted_count,
                                                            const void* const* deny_only,
                                                            std::uint32_t deny_only_count, void** handle) {
    if (handle == nullptr || restricted_count > TOKEN_MAX_RESTRICTED) return STATUS_INVALID_PARAMETER;
    token_object* source = process_token();
    if (source == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    token_object* t = copy_token(source);
    release_object(&source->header);
    if (t == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    for (std::uint32_t i = 0; i < restricted_count; ++i) {
        void* sid = const_cast<void*>(restricted[i]);
        if (!RtlValidSid(sid)) {
            release_object(&t->header);
            return STATUS_INVALID_SID;
        }
        std::memcpy(t->restricted[i].sid, sid, RtlLengthSid(sid));
        t->restricted[i].attributes = GROUP_DEFAULT;
    }
    t->restricted_count = restricted_count;
    for (std::uint32_t i = 0; i < deny_only_count; ++i) {
        for (ULONG g = 0; g < t->group_count; ++g) {
            if (RtlEqualSid(t->groups[g].sid, const_cast<void*>(deny_only[i]))) {
                t->groups[g].attributes = SE_GROUP_USE_FOR_DENY_ONLY;
            }
        }
    }
    const NTSTATUS status = insert_handle(&t->header, TOKEN_ALL_ACCESS, 0, handle_range::native, handle);
    release_object(&t->header);
    return status;
}
