// AccessCheck and CheckTokenMembership: the written cases with their codes, then
// properties over generated DACLs rather than restated steps, and the restricted and
// deny-only evaluations.
#include <random>

#include "security_fixture.h"

namespace velmora::test {
namespace {

// The fields are read, write, execute and all, in that order. Generic-all, 0x1F, is also what a
// maximum-allowed request yields when there is no DACL. The API takes a non-const pointer, hence
// the casts where it is passed.
constexpr GENERIC_MAPPING MAPPING{0x1, 0x2, 0x4, 0x1F};

// The descriptor holds pointers into the fixture's own `owner`, `group` and `dacl`, so a test can
// change the outcome by editing those members. It starts without a DACL, and check() reduces one
// AccessCheck call to a single number.
class AccessChecks : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        token = impersonation_token();
        user = user_sid();
        ASSERT_TRUE(InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION));
        // The owner and group are stored straight into the absolute form of the descriptor, which
        // keeps pointers and not copies, so both members must outlive each check.
        auto* d = reinterpret_cast<SECURITY_DESCRIPTOR*>(sd);
        d->Owner = owner.get();
        d->Group = group.get();
        // The DACL is initialised but not attached. The difference matters: no DACL grants what is
        // asked, while an attached empty one allows nothing, so each test calls use_dacl() when it
        // wants the list to count.
        ASSERT_TRUE(InitializeAcl(dacl.get(), sizeof dacl.bytes, ACL_REVISION));
    }
    void TearDown() override {
        CloseHandle(token);
        SecurityTest::TearDown();
    }
    void use_dacl() { ASSERT_TRUE(SetSecurityDescriptorDacl(sd, TRUE, dacl.get(), FALSE)); }

    // The check's answer: the granted mask when the status is TRUE, else -1.
    long long check(DWORD desired, HANDLE with = nullptr) {
        // 20 bytes is a PRIVILEGE_SET with one entry: a 4-byte count, 4 bytes of control flags and
        // a 12-byte LUID with attributes.
        alignas(4) unsigned char privileges[20];
        // The odd starting values of `granted` and `status` make it visible that the call
        // overwrites both, including the 0 mask on a denial.
        DWORD length = sizeof privileges, granted = 0xDEAD;
        BOOL status = 7;
        // A denial is still a successful call: the return value says that the check could be made,
        // and `status` carries its answer.
        EXPECT_TRUE(AccessCheck(sd, with ? with : token, desired, const_cast<GENERIC_MAPPING*>(&MAPPING),
                                reinterpret_cast<PPRIVILEGE_SET>(privileges), &length, &granted, &status));
        EXPECT_EQ(length, 20u);
        if (!status) {
            EXPECT_EQ(granted, 0u);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            // The wider return type keeps -1 apart from every possible 32-bit mask.
            return -1;
        }
        return granted;
    }

    HANDLE token = nullptr;
    sid_bytes user;
    // S-1-5-18 is the local system account. With it as owner the test user gains no owner's
    // rights, unless a test changes the owner.
    sid_bytes owner = sid_of("S-1-5-18");
    sid_bytes group = sid_of("S-1-5-18");
    // 40 bytes is the absolute descriptor on a 64-bit platform: 4 bytes of header fields, 4 of
    // padding and four 8-byte pointers, which need the alignment.
    alignas(8) unsigned char sd[40];
    acl_buffer dacl;
};

TEST_F(AccessChecks, WithoutADaclTheDesiredAccessIsGranted) {
    EXPECT_EQ(check(0x3), 0x3);
    EXPECT_EQ(check(0x02000000), 0x1Fu);  // maximum allowed: the mapping's generic-all
    ASSERT_TRUE(SetSecurityDescriptorDacl(sd, TRUE, nullptr, FALSE));  // a null DACL is none
    // 0x40 lies outside the mapping's 0x1F and is granted all the same, because without a DACL an
    // explicit request is returned as asked. A request for nothing is denied even then.
    EXPECT_EQ(check(0x40), 0x40);
    EXPECT_EQ(check(0), -1);
}

TEST_F(AccessChecks, AnAllowedAceGrantsOnlyItsBits) {
    ASSERT_TRUE(AddAccessAllowedAce(dacl.get(), ACL_REVISION, 0x1, user.get()));
    use_dacl();
    // There is no partial grant: 0x2 is not allowed, so the whole request for 0x3 fails. Only a
    // maximum-allowed request returns just the part that is available.
    EXPECT_EQ(check(0x3), -1);
    EXPECT_EQ(check(0x1), 0x1);
    EXPECT_EQ(check(0x02000000), 0x1);
}

TEST_F(AccessChecks, TheOwnerHasReadControlAndWriteDac) {
    // The attached DACL is empty, so whatever is granted below comes from ownership alone:
    // READ_CONTROL 0x20000 and WRITE_DAC 0x40000, together 0x60000. The specific right 0x1 is not
    // part of that.
    owner = user;
    use_dacl();
    EXPECT_EQ(check(0x20000), 0x20000);
    EXPECT_EQ(check(0x02000000), 0x60000);
    EXPECT_EQ(check(0x1), -1);
}

// The calls share one set of arguments, and each fault is put right before the next is introduced,
// so every error has a single cause.
TEST_F(AccessChecks, ErrorsInTheirOrder) {
    alignas(4) unsigned char privileges[20];
    DWORD length = 20, granted = 0;
    BOOL status = FALSE;
    auto* mapping = const_cast<GENERIC_MAPPING*>(&MAPPING);
    auto* set = reinterpret_cast<PPRIVILEGE_SET>(privileges);
    EXPECT_FALSE(AccessCheck(nullptr, token, 1, mapping, set, &length, &granted, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(AccessCheck(sd, token, 1, mapping, set, &length, &granted, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Generic bits have to be mapped by the caller beforehand; the mapping passed in does not make
    // them acceptable.
    EXPECT_FALSE(AccessCheck(sd, token, GENERIC_READ, mapping, set, &length, &granted, &status));
    EXPECT_EQ(GetLastError(), ERROR_GENERIC_NOT_MAPPED);
    HANDLE primary = nullptr;
    // A process's token is a primary one, and the check takes only impersonation tokens.
    ASSERT_TRUE(OpenProcessToken(CURRENT_PROCESS, TOKEN_QUERY, &primary));
    EXPECT_FALSE(AccessCheck(sd, primary, 1, mapping, set, &length, &granted, &status));
    EXPECT_EQ(GetLastError(), ERROR_NO_IMPERSONATION_TOKEN);
    CloseHandle(primary);
    EXPECT_FALSE(AccessCheck(sd, nullptr, 1, mapping, set, &length, &granted, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // One byte too few is refused, and the call writes the needed 20 back, so the later calls have
    // a valid length again.
    length = 19;
    EXPECT_FALSE(AccessCheck(sd, token, 1, mapping, set, &length, &granted, &status));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 20u);
    auto* d = reinterpret_cast<SECURITY_DESCRIPTOR*>(sd);
    d->Group = nullptr;
    EXPECT_FALSE(AccessCheck(sd, token, 1, mapping, set, &length, &granted, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
    d->Group = group.get();
    d->Owner = nullptr;
    EXPECT_FALSE(AccessCheck(sd, token, 1, mapping, set, &length, &granted, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
    d->Owner = owner.get();
    // The DACL is attached only now; until here its contents played no part. Revision 1 is below
    // the lowest valid one, 2.
    use_dacl();
    dacl.get()->AclRevision = 1;
    EXPECT_FALSE(AccessCheck(sd, token, 1, mapping, set, &length, &granted, &status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ACL);
    dacl.get()->AclRevision = 2;
    // An audit ACE is no access ACE; an inherit-only one is skipped before its type is read.
    ASSERT_TRUE(AddAccessAllowedAceEx(dacl.get(), ACL_REVISION, INHERIT_ONLY_ACE, 1, user.get()));
    // The ACL header takes 8 bytes, so byte 8 is the type of the first ACE and byte 9 its flags.
    // While the inherit-only flag stands, the entry is passed over and the list acts as empty.
    // Clearing byte 9 makes the check reach the unsupported type.
    dacl.bytes[8] = SYSTEM_AUDIT_ACE_TYPE;
    EXPECT_EQ(check(1), -1);
    dacl.bytes[9] = 0;
    EXPECT_FALSE(AccessCheck(sd, token, 1, mapping, set, &length, &granted, &status));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// Random DACLs over SIDs inside and outside the token.
void add_random_ace(std::mt19937& random, PACL acl, const std::vector<sid_bytes>& sids) {
    sid_bytes sid = sids[random() % sids.size()];
    // The mask keeps the five specific bits of MAPPING, 0x1F, and the five standard rights,
    // 0x1F0000. It leaves out the generic and maximum-allowed bits, which have meanings of their
    // own in a request.
    const DWORD mask = random() & 0x1F001F;
    if (random() % 2) {
        ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, mask, sid.get()));
    } else {
        ASSERT_TRUE(AddAccessDeniedAce(acl, ACL_REVISION, mask, sid.get()));
    }
}

TEST_F(AccessChecks, PropertiesOverRandomDacls) {
    // The fixed seed makes the same DACLs come up on every run, so a failing round can be
    // repeated.
    std::mt19937 random(24);
    std::vector<sid_bytes> sids = {user, sid_of("S-1-1-0"), sid_of("S-1-5-32-544"), sid_of("S-1-5-32-545"),
                                         sid_of("S-1-5-7"), sid_of("S-1-5-21-9-9-9-500")};
    sid_bytes outside = sid_of("S-1-5-21-9-9-9-500");
    // Attaching once is enough: the rounds rebuild and restore the list in the same buffer, to
    // which the descriptor points.
    use_dacl();
    for (int round = 0; round < 300; ++round) {
        ASSERT_TRUE(InitializeAcl(dacl.get(), sizeof dacl.bytes, ACL_REVISION));
        const int count = static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) add_random_ace(random, dacl.get(), sids);
        const long long before = check(0x02000000);
        // A maximum-allowed request that yields nothing is reported as a denial, -1, and counts
        // here as an empty mask.
        const DWORD before_mask = before < 0 ? 0 : static_cast<DWORD>(before);
        // Each property adds one ACE to the same starting list, so this copy is put back before
        // the next is tried.
        acl_buffer saved = dacl;

        const DWORD mask = random() & 0x1F001F;
        ASSERT_TRUE(AddAccessAllowedAce(dacl.get(), ACL_REVISION, mask, sids[random() % sids.size()].get()));
        const long long allowed = check(0x02000000);
        // Bits granted before and missing now must be none. For example, 0x5 before and 0x7 after
        // gives 0x5 & ~0x7 = 0.
        EXPECT_EQ(before_mask & ~static_cast<DWORD>(allowed < 0 ? 0 : allowed), 0u) << "an allowed ACE reduced";
        dacl = saved;
        ASSERT_TRUE(AddAccessDeniedAce(dacl.get(), ACL_REVISION, mask, sids[random() % sids.size()].get()));
        const long long denied = check(0x02000000);
        // This is the reverse test: bits granted now that were not granted before. The new ACE
        // stands last, so earlier grants may survive it, and the property asks only that nothing
        // is gained.
        EXPECT_EQ(static_cast<DWORD>(denied < 0 ? 0 : denied) & ~before_mask, 0u) << "a denied ACE widened";
        dacl = saved;
        ASSERT_TRUE(AddAccessDeniedAce(dacl.get(), ACL_REVISION, 0x1F001F, outside.get()));
        EXPECT_EQ(check(0x02000000), before) << "an ACE for a SID outside the token";
        dacl = saved;
        // The entry names the user and carries the full mask, so it would change the answer if the
        // inherit-only flag were ignored.
        ASSERT_TRUE(AddAccessAllowedAceEx(dacl.get(), ACL_REVISION, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE, 0x1F001F,
                                          user.get()));
        EXPECT_EQ(check(0x02000000), before) << "an inherit-only ACE";
        dacl = saved;
        // Every subset of the maximum grant is granted, and nothing outside it.
        const DWORD subset = before_mask & static_cast<DWORD>(random());
        // An empty subset is left out because a request for 0 is denied.
        if (subset != 0) { EXPECT_EQ(check(subset), subset); }
        const DWORD beyond = ~before_mask & 0x1F001F;
        // A single bit outside the maximum must sink the whole request, even when it is joined
        // with bits that would be granted.
        if (beyond != 0) { EXPECT_EQ(check(beyond | subset), -1); }
    }
}

TEST_F(AccessChecks, RestrictedSidsLimitWhatIsGranted) {
    ASSERT_TRUE(AddAccessAllowedAce(dacl.get(), ACL_REVISION, 0x3, user.get()));
    sid_bytes world = sid_of("S-1-1-0");
    ASSERT_TRUE(AddAccessAllowedAce(dacl.get(), ACL_REVISION, 0x1, world.get()));
    use_dacl();
    const void* restricted[] = {world.get()};
    HANDLE primary = nullptr, restricted_token = nullptr;
    ASSERT_EQ(velmora_control_make_token(restricted, 1, nullptr, 0, &primary), STATUS_SUCCESS);
    // The control call makes a primary token, which AccessCheck refuses, so an impersonation copy
    // is taken for the checks.
    ASSERT_TRUE(DuplicateToken(primary, SecurityImpersonation, &restricted_token));
    EXPECT_EQ(check(0x3), 0x3);                       // the plain token
    EXPECT_EQ(check(0x3, restricted_token), -1);      // Everyone is allowed only 0x1
    EXPECT_EQ(check(0x1, restricted_token), 0x1);
    // The DACL is evaluated once for the token's ordinary SIDs, giving 0x3, and once for the
    // restricted SIDs, giving 0x1. Only bits granted by both remain: 0x3 & 0x1 = 0x1.
    EXPECT_EQ(check(0x02000000, restricted_token), 0x1);
    CloseHandle(primary);
    CloseHandle(restricted_token);
}

TEST_F(AccessChecks, DeniedAcesApplyToDenyOnlyGroups) {
    sid_bytes admins = sid_of("S-1-5-32-544");
    ASSERT_TRUE(AddAccessDeniedAce(dacl.get(), ACL_REVISION, 0x2, admins.get()));
    ASSERT_TRUE(AddAccessAllowedAce(dacl.get(), ACL_REVISION, 0x7, admins.get()));
    // The user's own ACE would grant 0x2 if the denial above were skipped for a deny-only group,
    // so the filtered token's result of 0x1 proves that the denial was applied.
    ASSERT_TRUE(AddAccessAllowedAce(dacl.get(), ACL_REVISION, 0x3, user.get()));
    use_dacl();
    const void* deny_only[] = {admins.get()};
    HANDLE primary = nullptr, filtered = nullptr;
    ASSERT_EQ(velmora_control_make_token(nullptr, 0, deny_only, 1, &primary), STATUS_SUCCESS);
    ASSERT_TRUE(DuplicateToken(primary, SecurityImpersonation, &filtered));
    EXPECT_EQ(check(0x02000000), 0x5);            // enabled Administrators: denied 0x2, allowed the rest
    EXPECT_EQ(check(0x02000000, filtered), 0x1);  // deny-only: the denial holds, the grant does not
    EXPECT_EQ(check(0x2, filtered), -1);
    // Starting from TRUE shows that the call stores FALSE for a deny-only group.
    BOOL member = TRUE;
    ASSERT_TRUE(CheckTokenMembership(filtered, admins.get(), &member));
    EXPECT_FALSE(member);
    CloseHandle(primary);
    CloseHandle(filtered);
}

TEST_F(AccessChecks, MembershipReadsOnlyEnabledGroups) {
    BOOL member = FALSE;
    sid_bytes admins = sid_of("S-1-5-32-544");
    // With a null token the call takes the thread's token if there is one and otherwise the
    // process's; the two cases are tried before and after ImpersonateSelf.
    SetLastError(UNTOUCHED);
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins.get(), &member));  // no thread token: the process's
    EXPECT_TRUE(member);
    sid_bytes label = sid_of("S-1-16-12288");  // a group, but not an enabled one
    ASSERT_TRUE(CheckTokenMembership(nullptr, label.get(), &member));
    EXPECT_FALSE(member);
    ASSERT_TRUE(CheckTokenMembership(token, user.get(), &member));  // never the user
    EXPECT_FALSE(member);
    ASSERT_TRUE(CheckTokenMembership(token, admins.get(), &member));
    EXPECT_TRUE(member);
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));  // the thread's token is read
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins.get(), &member));
    EXPECT_TRUE(member);

    HANDLE primary = nullptr;
    ASSERT_TRUE(OpenProcessToken(CURRENT_PROCESS, TOKEN_QUERY, &primary));
    // The answer is preset to TRUE so that the check below can show it is cleared even when the
    // call fails.
    member = TRUE;
    EXPECT_FALSE(CheckTokenMembership(primary, admins.get(), &member));
    EXPECT_EQ(GetLastError(), ERROR_NO_IMPERSONATION_TOKEN);
    EXPECT_FALSE(member);
    CloseHandle(primary);
    EXPECT_FALSE(CheckTokenMembership(token, admins.get(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    sid_bytes bad = admins;
    // The first byte of a SID is its revision, which must be 1, so this copy is malformed while
    // `admins` stays valid.
    bad.bytes[0] = 2;
    const struct {
        const char* name;
        DWORD flags;
        PSID sid;
        bool null_member;
        BOOL result;
    } ex[] = {{"flags 0", 0, admins.get(), false, TRUE},
              {"app container flag", CTMF_INCLUDE_APPCONTAINER, admins.get(), false, TRUE},
              {"flags 2", 2, admins.get(), false, FALSE},
              {"invalid SID", 0, bad.get(), false, FALSE},
              {"null result", 0, admins.get(), true, FALSE}};
    for (auto& c : ex) {
        SetLastError(UNTOUCHED);
        EXPECT_EQ(CheckTokenMembershipEx(token, c.sid, c.flags, c.null_member ? nullptr : &member), c.result)
            << c.name;
        // The failing rows share one error, and the last error is looked at only for them, since a
        // successful call need not set it.
        if (!c.result) { EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.name; }
    }
}

}  // namespace
}  // namespace velmora::test
