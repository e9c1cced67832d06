// Tokens from many threads at once (run under the tsan preset): threads impersonate and
// revert while others query tokens, check access and check membership. Each thread must see
// only its own impersonation, and every answer must stay the same throughout.
#include <atomic>
#include <thread>
#include <vector>

#include "security_fixture.h"

namespace velmora::test {
namespace {

using Concurrency = SecurityTest;

TEST_F(Concurrency, ImpersonationAndQueriesRunTogether) {
    HANDLE shared = impersonation_token(SecurityIdentification);
    sid_bytes admins = sid_of("S-1-5-32-544");
    sid_bytes user = user_sid();
    alignas(8) unsigned char sd[40];
    ASSERT_TRUE(InitializeSecurityDescriptor(sd, 1));
    reinterpret_cast<SECURITY_DESCRIPTOR*>(sd)->Owner = user.get();
    reinterpret_cast<SECURITY_DESCRIPTOR*>(sd)->Group = user.get();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (!ImpersonateSelf(SecurityImpersonation)) ++wrong;
                HANDLE mine = nullptr;
                DWORD level = 0, size = 0;
                if (!OpenThreadToken(CURRENT_THREAD, TOKEN_QUERY, TRUE, &mine) ||
                    !GetTokenInformation(mine, TokenImpersonationLevel, &level, sizeof level, &size) || level != 2) {
                    ++wrong;
                }
                CloseHandle(mine);
                if (!SetThreadToken(nullptr, shared)) ++wrong;
                if (!RevertToSelf()) ++wrong;
            }
        });
        threads.emplace_back([&] {
            const GENERIC_MAPPING mapping{1, 2, 4, 7};
            for (int i = 0; i < 200; ++i) {
                BOOL member = FALSE;
                if (!CheckTokenMembership(shared, admins.get(), &member) || !member) ++wrong;
                alignas(4) unsigned char privileges[20];
                DWORD length = sizeof privileges, granted = 0;
                BOOL status = FALSE;
                if (!AccessCheck(sd, shared, 0x02000000, const_cast<GENERIC_MAPPING*>(&mapping),
                                 reinterpret_cast<PPRIVILEGE_SET>(privileges), &length, &granted, &status) ||
                    !status || granted != 0x60007) {
                    ++wrong;
                }
                HANDLE opened = nullptr;  // this thread never impersonates
                if (OpenThreadToken(CURRENT_THREAD, TOKEN_QUERY, TRUE, &opened)) ++wrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    CloseHandle(shared);
}

TEST_F(Concurrency, AThreadsTokenIsDroppedWhenItExits) {
    HANDLE token = impersonation_token();
    HANDLE thread_handle = nullptr;
    std::thread([&] {
        EXPECT_TRUE(SetThreadToken(nullptr, token));
        EXPECT_EQ(NtDuplicateObject(CURRENT_PROCESS, CURRENT_THREAD, CURRENT_PROCESS, &thread_handle, 0x1FFFFF, 0, 0),
                  STATUS_SUCCESS);
    }).join();
    // The thread is gone: its token went with it, and no token can be set on it.
    HANDLE opened = nullptr;
    EXPECT_EQ(NtOpenThreadToken(thread_handle, TOKEN_QUERY, TRUE, &opened), STATUS_NO_TOKEN);
    EXPECT_EQ(NtSetInformationThread(thread_handle, 5, &token, sizeof token), STATUS_THREAD_IS_TERMINATING);
    CloseHandle(thread_handle);
    CloseHandle(token);
}

}  // namespace
}  // namespace velmora::test
