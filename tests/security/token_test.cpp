// Tokens: the information classes in their published layouts, the rights each handle
// was granted, duplication, impersonation round trips, privilege checks, and the calls
// that would change a token.
#include <thread>

#include "security_fixture.h"

namespace velmora::test {
namespace {

using Tokens = SecurityTest;

HANDLE process_token(DWORD access) {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(CURRENT_PROCESS, access, &token));
    return token;
}

TEST_F(Tokens, TheProcessTokenIsTheMachineUsersAndStable) {
    sid_bytes user = user_sid();
    const std::string text = sid_text(user.get());
    EXPECT_EQ(text.rfind("S-1-5-21-", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 5), "-1001");
    EXPECT_EQ(user.bytes[1], 5);
    velmora_control_reset_host();  // a new process token: the same user
    sid_bytes again = user_sid();
    EXPECT_EQ(sid_text(again.get()), text);

    sid_bytes other = sid_of("S-1-5-21-7-8-9-1234");
    ASSERT_TRUE(velmora_control_set_token_user(other.get()));
    EXPECT_EQ(sid_text(user_sid().get()), "S-1-5-21-7-8-9-1234");
}

TEST_F(Tokens, UserAndGroupsPointIntoTheCallersBuffer) {
    HANDLE token = process_token(TOKEN_QUERY);
    alignas(8) unsigned char buffer[1024];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    EXPECT_EQ(size, 16u + 28u);
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer);
    EXPECT_EQ(user->User.Sid, buffer + 16);
    EXPECT_EQ(user->User.Attributes, 0u);

    ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &size));
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
    ASSERT_EQ(groups->GroupCount, 7u);
    const struct {
        const char* sid;
        DWORD attributes;
    } expected[] = {{"S-1-1-0", 7},  {"S-1-5-32-545", 7}, {"S-1-5-32-544", 0xF}, {"S-1-5-4", 7},
                    {"S-1-5-11", 7}, {nullptr, 0xC0000007}, {"S-1-16-12288", 0x60}};
    unsigned char* next_sid = buffer + 8 + 7 * 16;
    for (DWORD i = 0; i < 7; ++i) {
        EXPECT_EQ(groups->Groups[i].Attributes, expected[i].attributes) << i;
        EXPECT_EQ(groups->Groups[i].Sid, next_sid) << i;  // SIDs follow the array in order
        if (expected[i].sid != nullptr) { EXPECT_EQ(sid_text(groups->Groups[i].Sid), expected[i].sid) << i; }
        next_sid += GetLengthSid(groups->Groups[i].Sid);
    }
    EXPECT_EQ(sid_text(groups->Groups[5].Sid).rfind("S-1-5-5-0-", 0), 0u);
    EXPECT_EQ(size, static_cast<DWORD>(next_sid - buffer));
    CloseHandle(token);
}

TEST_F(Tokens, PrivilegesHaveOnlyTheDefaultOnesEnabled) {
    HANDLE token = process_token(TOKEN_QUERY);
    alignas(8) unsigned char buffer[1024];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer, sizeof buffer, &size));
    const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer);
    EXPECT_EQ(size, 4 + 12 * list->PrivilegeCount);
    bool change_notify = false, security = false;
    for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& p = list->Privileges[i];
        EXPECT_EQ(p.Luid.HighPart, 0);
        const bool on = p.Luid.LowPart == SE_CHANGE_NOTIFY_PRIVILEGE || p.Luid.LowPart == SE_IMPERSONATE_PRIVILEGE ||
                        p.Luid.LowPart == 30;
        EXPECT_EQ(p.Attributes, on ? 3u : 0u) << p.Luid.LowPart;
        change_notify |= p.Luid.LowPart == SE_CHANGE_NOTIFY_PRIVILEGE;
        security |= p.Luid.LowPart == SE_SECURITY_PRIVILEGE;
    }
    EXPECT_TRUE(change_notify);
    EXPECT_TRUE(security);
    CloseHandle(token);
}

TEST_F(Tokens, EveryClassAnswersItsSizeToAShortBuffer) {
    HANDLE primary = process_token(TOKEN_QUERY);
    HANDLE impersonation = impersonation_token();
    const TOKEN_INFORMATION_CLASS classes[] = {TokenUser,    TokenGroups, TokenPrivileges,         TokenOwner,
                                               TokenPrimaryGroup, TokenDefaultDacl, TokenType,
                                               TokenImpersonationLevel, TokenRestrictedSids, TokenSessionId,
                                               TokenElevation};
    for (HANDLE token : {primary, impersonation}) {
        for (TOKEN_INFORMATION_CLASS c : classes) {
            if (c == TokenImpersonationLevel && token == primary) continue;
            ULONG needed = 0;
            EXPECT_EQ(NtQueryInformationToken(token, c, nullptr, 0, &needed), STATUS_BUFFER_TOO_SMALL) << c;
            ASSERT_GT(needed, 0u) << c;
            std::vector<unsigned char> buffer(needed + 8, 0xCC);
            ULONG again = 0;
            EXPECT_EQ(NtQueryInformationToken(token, c, buffer.data(), needed - 1, &again), STATUS_BUFFER_TOO_SMALL)
                << c;
            EXPECT_EQ(again, needed) << c;
            EXPECT_EQ(buffer[0], 0xCC) << c;
            EXPECT_EQ(NtQueryInformationToken(token, c, buffer.data(), needed, &again), STATUS_SUCCESS) << c;
            EXPECT_EQ(buffer[needed], 0xCC) << c;  // nothing past what it asked for
        }
    }
    ULONG needed = 0;
    DWORD value = 0;
    EXPECT_EQ(NtQueryInformationToken(primary, TokenSource, &value, 4, &needed), STATUS_INVALID_INFO_CLASS);
    EXPECT_EQ(NtQueryInformationToken(primary, static_cast<TOKEN_INFORMATION_CLASS>(31), &value, 4, &needed),
              STATUS_INVALID_INFO_CLASS);
    EXPECT_EQ(NtQueryInformationToken(primary, TokenImpersonationLevel, &value, 4, &needed),
              STATUS_INVALID_INFO_CLASS);
    ASSERT_EQ(NtQueryInformationToken(primary, TokenType, &value, 4, &needed), STATUS_SUCCESS);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(NtQueryInformationToken(impersonation, TokenType, &value, 4, &needed), STATUS_SUCCESS);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(NtQueryInformationToken(impersonation, TokenImpersonationLevel, &value, 4, &needed), STATUS_SUCCESS);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(NtQueryInformationToken(primary, TokenSessionId, &value, 4, &needed), STATUS_SUCCESS);
    EXPECT_EQ(value, NtCurrentTeb()->ProcessEnvironmentBlock->SessionId);
    ASSERT_EQ(NtQueryInformationToken(primary, TokenElevation, &value, 4, &needed), STATUS_SUCCESS);
    EXPECT_EQ(value, 1u);
    CloseHandle(primary);
    CloseHandle(impersonation);
}

TEST_F(Tokens, OwnerPrimaryGroupAndDefaultDacl) {
    HANDLE token = process_token(TOKEN_QUERY);
    alignas(8) unsigned char buffer[512];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &size));
    EXPECT_EQ(*reinterpret_cast<void**>(buffer), buffer + 8);
    EXPECT_EQ(sid_text(buffer + 8), sid_text(user_sid().get()));
    ASSERT_TRUE(GetTokenInformation(token, TokenPrimaryGroup, buffer, sizeof buffer, &size));
    const std::string group = sid_text(buffer + 8);
    EXPECT_EQ(group.substr(group.size() - 4), "-513");
    ASSERT_TRUE(GetTokenInformation(token, TokenDefaultDacl, buffer, sizeof buffer, &size));
    auto* dacl = *reinterpret_cast<PACL*>(buffer);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(dacl), buffer + 8);
    EXPECT_TRUE(RtlValidAcl(dacl));
    EXPECT_EQ(dacl->AceCount, 3);
    EXPECT_EQ(size, 8u + dacl->AclSize);
    CloseHandle(token);
}

struct rights_case {
    const char* name;
    ACCESS_MASK granted;
    NTSTATUS (*operation)(HANDLE token);
    NTSTATUS status;
};

NTSTATUS query(HANDLE token) {
    DWORD type;
    ULONG size;
    return NtQueryInformationToken(token, TokenType, &type, sizeof type, &size);
}
NTSTATUS duplicate(HANDLE token) {
    HANDLE copy = nullptr;
    const NTSTATUS s = NtDuplicateToken(token, TOKEN_QUERY, nullptr, FALSE, TokenPrimary, &copy);
    if (copy != nullptr) NtClose(copy);
    return s;
}
NTSTATUS privilege_check(HANDLE token) {
    PRIVILEGE_SET set{1, 0, {{{SE_CHANGE_NOTIFY_PRIVILEGE, 0}, 0}}};
    BOOLEAN result;
    return NtPrivilegeCheck(token, &set, &result);
}
NTSTATUS set_on_thread(HANDLE token) {
    const NTSTATUS s = NtSetInformationThread(CURRENT_THREAD, 5, &token, sizeof token);
    HANDLE none = nullptr;
    NtSetInformationThread(CURRENT_THREAD, 5, &none, sizeof none);
    return s;
}

TEST_F(Tokens, EveryHandleIsHeldToTheRightsItWasGranted) {
    const rights_case cases[] = {
        {"query with query", TOKEN_QUERY, query, STATUS_SUCCESS},
        {"query without", TOKEN_ALL_ACCESS & ~TOKEN_QUERY, query, STATUS_ACCESS_DENIED},
        {"query with generic read", GENERIC_READ, query, STATUS_SUCCESS},
        {"query with generic write", GENERIC_WRITE, query, STATUS_ACCESS_DENIED},
        {"query with maximum allowed", 0x02000000, query, STATUS_SUCCESS},
        {"duplicate with duplicate", TOKEN_DUPLICATE, duplicate, STATUS_SUCCESS},
        {"duplicate with query", TOKEN_QUERY, duplicate, STATUS_ACCESS_DENIED},
        {"duplicate with generic all", GENERIC_ALL, duplicate, STATUS_SUCCESS},
        {"privilege check with query", TOKEN_QUERY, privilege_check, STATUS_SUCCESS},
        {"privilege check with impersonate", TOKEN_IMPERSONATE, privilege_check, STATUS_ACCESS_DENIED},
        {"set on thread with impersonate", TOKEN_IMPERSONATE, set_on_thread, STATUS_SUCCESS},
        {"set on thread with query", TOKEN_QUERY, set_on_thread, STATUS_ACCESS_DENIED},
        {"set on thread with generic execute", GENERIC_EXECUTE, set_on_thread, STATUS_ACCESS_DENIED},
    };
    HANDLE source = impersonation_token();
    for (const rights_case& c : cases) {
        HANDLE token = nullptr;
        ASSERT_TRUE(DuplicateTokenEx(source, c.granted, nullptr, SecurityImpersonation, TokenImpersonation, &token))
            << c.name;
        EXPECT_EQ(c.operation(token), c.status) << c.name;
        CloseHandle(token);
    }
    // The thread needs THREAD_SET_THREAD_TOKEN (0x80).
    HANDLE thread = nullptr;
    ASSERT_EQ(NtDuplicateObject(CURRENT_PROCESS, CURRENT_THREAD, CURRENT_PROCESS, &thread, 0x40, 0, 0),
              STATUS_SUCCESS);
    EXPECT_EQ(NtSetInformationThread(thread, 5, &source, sizeof source), STATUS_ACCESS_DENIED);
    NtClose(thread);
    EXPECT_EQ(query(CURRENT_PROCESS), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(query(reinterpret_cast<HANDLE>(0x7FF0)), STATUS_INVALID_HANDLE);
    CloseHandle(source);
}

TEST_F(Tokens, DuplicationFollowsTheLevelRules) {
    HANDLE process = process_token(TOKEN_DUPLICATE);
    constexpr int PRIMARY = -1;  // the source is the process token
    struct {
        const char* name;
        int source_level;
        DWORD level;
        TOKEN_TYPE type;
        NTSTATUS status;
    } cases[] = {
        {"primary to anonymous", PRIMARY, SecurityAnonymous, TokenImpersonation,
         STATUS_SUCCESS},
        {"primary to primary", PRIMARY, SecurityAnonymous, TokenPrimary,
         STATUS_SUCCESS},
        {"impersonation lowered", SecurityImpersonation, SecurityIdentification, TokenImpersonation, STATUS_SUCCESS},
        {"impersonation kept", SecurityImpersonation, SecurityImpersonation, TokenImpersonation, STATUS_SUCCESS},
        {"impersonation raised", SecurityIdentification, SecurityImpersonation, TokenImpersonation,
         STATUS_BAD_IMPERSONATION_LEVEL},
        {"identification made primary", SecurityIdentification, SecurityAnonymous, TokenPrimary,
         STATUS_BAD_IMPERSONATION_LEVEL},
        {"impersonation made primary", SecurityImpersonation, SecurityAnonymous, TokenPrimary, STATUS_SUCCESS},
        {"type 3", SecurityImpersonation, SecurityImpersonation, static_cast<TOKEN_TYPE>(3), STATUS_INVALID_PARAMETER},
        {"level 4", SecurityImpersonation, 4, TokenImpersonation, STATUS_INVALID_PARAMETER},
    };
    for (auto& c : cases) {
        HANDLE source = c.source_level == PRIMARY
                            ? process
                            : impersonation_token(static_cast<SECURITY_IMPERSONATION_LEVEL>(c.source_level));
        SECURITY_QUALITY_OF_SERVICE qos{12, SecurityAnonymous, 0, FALSE};
        std::memcpy(&qos.ImpersonationLevel, &c.level, sizeof c.level);
        OBJECT_ATTRIBUTES attributes{sizeof attributes, nullptr, nullptr, 0, nullptr, &qos};
        HANDLE copy = nullptr;
        EXPECT_EQ(NtDuplicateToken(source, TOKEN_QUERY, &attributes, FALSE, c.type, &copy), c.status) << c.name;
        if (copy != nullptr) {
            DWORD type = 0;
            ULONG size;
            EXPECT_EQ(NtQueryInformationToken(copy, TokenType, &type, 4, &size), STATUS_SUCCESS);
            EXPECT_EQ(type, static_cast<DWORD>(c.type)) << c.name;
            NtClose(copy);
        }
        if (source != process) NtClose(source);
    }
    CloseHandle(process);
}

TEST_F(Tokens, DuplicateKeepsTheInheritFlagAndRefusesADescriptor) {
    HANDLE process = process_token(TOKEN_DUPLICATE | TOKEN_QUERY);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateTokenEx(process, TOKEN_QUERY, &inherit, SecurityImpersonation, TokenPrimary, &copy));
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(copy, &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    CloseHandle(copy);
    alignas(8) unsigned char sd[40];
    ASSERT_TRUE(InitializeSecurityDescriptor(sd, 1));
    SECURITY_ATTRIBUTES with_descriptor{sizeof with_descriptor, sd, FALSE};
    EXPECT_FALSE(
        DuplicateTokenEx(process, TOKEN_QUERY, &with_descriptor, SecurityImpersonation, TokenPrimary, &copy));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // Access 0 keeps the source handle's rights.
    ASSERT_EQ(NtDuplicateToken(process, 0, nullptr, FALSE, TokenPrimary, &copy), STATUS_SUCCESS);
    EXPECT_EQ(duplicate(copy), STATUS_SUCCESS);
    NtClose(copy);
    CloseHandle(process);
}

TEST_F(Tokens, ImpersonationIsTheThreadsOwnAndOutlivesItsHandle) {
    HANDLE thread_token = nullptr;
    EXPECT_FALSE(OpenThreadToken(CURRENT_THREAD, TOKEN_QUERY, TRUE, &thread_token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    ASSERT_TRUE(OpenThreadToken(CURRENT_THREAD, TOKEN_QUERY, TRUE, &thread_token));
    DWORD type = 0, size = 0;
    ASSERT_TRUE(GetTokenInformation(thread_token, TokenType, &type, sizeof type, &size));
    EXPECT_EQ(type, 2u);
    CloseHandle(thread_token);
    // Another thread sees none.
    DWORD other_error = 0;
    std::thread([&] {
        HANDLE t = nullptr;
        OpenThreadToken(CURRENT_THREAD, TOKEN_QUERY, TRUE, &t);
        other_error = GetLastError();
    }).join();
    EXPECT_EQ(other_error, ERROR_NO_TOKEN);
    // The token the thread holds outlives every handle to it.
    HANDLE copy = impersonation_token(SecurityIdentification);
    ASSERT_TRUE(SetThreadToken(nullptr, copy));
    CloseHandle(copy);
    ASSERT_TRUE(OpenThreadToken(CURRENT_THREAD, TOKEN_QUERY, TRUE, &thread_token));
    DWORD level = 0;
    ASSERT_TRUE(GetTokenInformation(thread_token, TokenImpersonationLevel, &level, sizeof level, &size));
    EXPECT_EQ(level, 1u);
    CloseHandle(thread_token);
    ASSERT_TRUE(RevertToSelf());
    EXPECT_FALSE(OpenThreadToken(CURRENT_THREAD, TOKEN_QUERY, TRUE, &thread_token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
}

TEST_F(Tokens, SettingATokenOnAThreadChecksItsKind) {
    HANDLE primary = process_token(TOKEN_ALL_ACCESS);
    EXPECT_FALSE(SetThreadToken(nullptr, primary));
    EXPECT_EQ(GetLastError(), ERROR_BAD_TOKEN_TYPE);
    HANDLE token = impersonation_token();
    EXPECT_EQ(NtSetInformationThread(CURRENT_THREAD, 5, &token, 4), STATUS_INFO_LENGTH_MISMATCH);
    EXPECT_EQ(NtSetInformationThread(CURRENT_THREAD, 6, &token, 8), STATUS_INVALID_INFO_CLASS);
    HANDLE anonymous = impersonation_token(SecurityAnonymous);
    ASSERT_TRUE(SetThreadToken(nullptr, anonymous));
    HANDLE opened = nullptr;
    EXPECT_FALSE(OpenThreadToken(CURRENT_THREAD, TOKEN_QUERY, TRUE, &opened));
    EXPECT_EQ(GetLastError(), ERROR_CANT_OPEN_ANONYMOUS);
    // A thread's handle names it from another thread.
    HANDLE self = nullptr;
    ASSERT_EQ(NtDuplicateObject(CURRENT_PROCESS, CURRENT_THREAD, CURRENT_PROCESS, &self, 0x1FFFFF, 0, 0),
              STATUS_SUCCESS);
    BOOL set = FALSE;
    std::thread([&] { set = SetThreadToken(&self, token); }).join();
    EXPECT_TRUE(set);
    ASSERT_TRUE(OpenThreadToken(CURRENT_THREAD, TOKEN_QUERY, TRUE, &opened));
    for (HANDLE h : {primary, token, anonymous, opened, self}) CloseHandle(h);
}

TEST_F(Tokens, ImpersonateLoggedOnUserTakesBothTypes) {
    HANDLE primary = process_token(TOKEN_QUERY | TOKEN_DUPLICATE);
    ASSERT_TRUE(ImpersonateLoggedOnUser(primary));
    HANDLE opened = nullptr;
    ASSERT_TRUE(OpenThreadToken(CURRENT_THREAD, TOKEN_QUERY, TRUE, &opened));
    DWORD level = 0, size = 0;
    ASSERT_TRUE(GetTokenInformation(opened, TokenImpersonationLevel, &level, sizeof level, &size));
    EXPECT_EQ(level, 2u);
    CloseHandle(opened);
    HANDLE identification = impersonation_token(SecurityIdentification);
    EXPECT_FALSE(ImpersonateLoggedOnUser(identification));
    EXPECT_EQ(GetLastError(), ERROR_BAD_IMPERSONATION_LEVEL);
    HANDLE delegation = impersonation_token(SecurityDelegation);
    EXPECT_TRUE(ImpersonateLoggedOnUser(delegation));
    HANDLE query_only = process_token(TOKEN_QUERY);
    EXPECT_FALSE(ImpersonateLoggedOnUser(query_only));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    for (HANDLE h : {primary, identification, delegation, query_only}) CloseHandle(h);
}

TEST_F(Tokens, PrivilegeCheckNeedsImpersonationAndMarksTheUsedOnes) {
    HANDLE primary = process_token(TOKEN_QUERY);
    PRIVILEGE_SET set{1, 0, {{{SE_CHANGE_NOTIFY_PRIVILEGE, 0}, 0}}};
    BOOL result = 7;
    EXPECT_FALSE(PrivilegeCheck(primary, &set, &result));
    EXPECT_EQ(GetLastError(), ERROR_NO_IMPERSONATION_TOKEN);
    HANDLE token = impersonation_token();
    struct {
        const char* name;
        DWORD first, second, control;
        BOOL result;
        DWORD first_attributes, second_attributes;
    } cases[] = {
        {"enabled, any", SE_CHANGE_NOTIFY_PRIVILEGE, SE_SECURITY_PRIVILEGE, 0, TRUE, SE_PRIVILEGE_USED_FOR_ACCESS, 0},
        {"enabled, all necessary", SE_CHANGE_NOTIFY_PRIVILEGE, SE_SECURITY_PRIVILEGE, PRIVILEGE_SET_ALL_NECESSARY,
         FALSE, SE_PRIVILEGE_USED_FOR_ACCESS, 0},
        {"both enabled, all", SE_CHANGE_NOTIFY_PRIVILEGE, SE_IMPERSONATE_PRIVILEGE, PRIVILEGE_SET_ALL_NECESSARY, TRUE,
         SE_PRIVILEGE_USED_FOR_ACCESS, SE_PRIVILEGE_USED_FOR_ACCESS},
        {"disabled and unknown", SE_SECURITY_PRIVILEGE, 2, 0, FALSE, 0, 0},
    };
    for (auto& c : cases) {
        alignas(4) unsigned char buffer[8 + 24];
        auto* s = reinterpret_cast<PRIVILEGE_SET*>(buffer);
        s->PrivilegeCount = 2;
        s->Control = c.control;
        s->Privilege[0] = {{c.first, 0}, 0};
        (&s->Privilege[0])[1] = {{c.second, 0}, 0};
        result = 7;
        ASSERT_TRUE(PrivilegeCheck(token, s, &result)) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(s->Privilege[0].Attributes, c.first_attributes) << c.name;
        EXPECT_EQ((&s->Privilege[0])[1].Attributes, c.second_attributes) << c.name;
    }
    CloseHandle(primary);
    CloseHandle(token);
}

TEST_F(Tokens, ChangesToATokenAreRefused) {
    HANDLE token = process_token(TOKEN_ALL_ACCESS);
    TOKEN_PRIVILEGES privileges{1, {{{SE_SECURITY_PRIVILEGE, 0}, SE_PRIVILEGE_ENABLED}}};
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    DWORD session = 0;
    EXPECT_FALSE(SetTokenInformation(token, TokenSessionId, &session, sizeof session));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE no_query = process_token(TOKEN_DUPLICATE);
    EXPECT_FALSE(SetTokenInformation(no_query, TokenSessionId, &session, sizeof session));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(AdjustTokenPrivileges(nullptr, FALSE, &privileges, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    BOOLEAN was = 0;
    EXPECT_EQ(RtlAdjustPrivilege(SE_SECURITY_PRIVILEGE, TRUE, FALSE, &was), STATUS_ACCESS_DENIED);
    EXPECT_EQ(RtlAdjustPrivilege(SE_SECURITY_PRIVILEGE, TRUE, TRUE, &was), STATUS_NO_TOKEN);
    // Nothing changed: SeSecurityPrivilege is still disabled.
    alignas(8) unsigned char buffer[1024];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer, sizeof buffer, &size));
    const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer);
    for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& p = list->Privileges[i];
        if (p.Luid.LowPart == SE_SECURITY_PRIVILEGE) { EXPECT_EQ(p.Attributes, 0u); }
    }
    CloseHandle(token);
    CloseHandle(no_query);
}

TEST_F(Tokens, RestrictedTokensAreRecognised) {
    HANDLE plain = process_token(TOKEN_QUERY);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(IsTokenRestricted(plain));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    sid_bytes world = sid_of("S-1-1-0");
    const void* restricted[] = {world.get()};
    HANDLE token = nullptr;
    ASSERT_EQ(velmora_control_make_token(restricted, 1, nullptr, 0, &token), STATUS_SUCCESS);
    EXPECT_TRUE(IsTokenRestricted(token));
    HANDLE no_query = process_token(TOKEN_DUPLICATE);
    EXPECT_FALSE(IsTokenRestricted(no_query));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    for (HANDLE h : {plain, token, no_query}) CloseHandle(h);
}

TEST_F(Tokens, SecurityAttributesAreAnEmptySet) {
    HANDLE token = process_token(TOKEN_QUERY);
    alignas(8) unsigned char buffer[24];
    std::memset(buffer, 0xCC, sizeof buffer);
    ULONG needed = 0;
    EXPECT_EQ(NtQuerySecurityAttributesToken(token, nullptr, 0, buffer, 15, &needed), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(needed, 16u);
    ASSERT_EQ(NtQuerySecurityAttributesToken(token, nullptr, 0, buffer, sizeof buffer, &needed), STATUS_SUCCESS);
    const unsigned char empty[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer, empty, 16), 0);
    EXPECT_EQ(buffer[16], 0xCC);
    EXPECT_EQ(NtQuerySecurityAttributesToken(token, nullptr, 1, buffer, sizeof buffer, &needed),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(NtQuerySecurityAttributesToken(token, nullptr, 0, buffer, sizeof buffer, nullptr),
              STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(NtQuerySecurityAttributesToken(token, nullptr, 0, nullptr, sizeof buffer, &needed),
              STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(NtQuerySecurityAttributesToken(nullptr, nullptr, 0, buffer, sizeof buffer, &needed),
              STATUS_INVALID_HANDLE);
    CloseHandle(token);
}

}  // namespace
}  // namespace velmora::test
