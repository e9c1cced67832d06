// ACLs and security descriptors: the published layouts byte by byte, the revisions, the
// alignment and the statuses of the wrappers.
#include "security_fixture.h"

namespace velmora::test {
namespace {

using Acls = SecurityTest;

WORD word_at(const unsigned char* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD dword_at(const unsigned char* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST_F(Acls, InitializeAclWritesTheHeader) {
    acl_buffer acl;
    std::memset(acl.bytes, 0xCC, sizeof acl.bytes);
    ASSERT_TRUE(InitializeAcl(acl.get(), 64, ACL_REVISION));
    const unsigned char expected[8] = {2, 0, 64, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(acl.bytes, expected, 8), 0);
    EXPECT_EQ(acl.bytes[8], 0xCC);  // nothing past the header

    struct {
        const char* name;
        DWORD length, revision, error;
    } cases[] = {
        {"shorter than the header", 7, 2, ERROR_INSUFFICIENT_BUFFER},
        {"revision 1", 64, 1, ERROR_INVALID_PARAMETER},
        {"revision 5", 64, 5, ERROR_INVALID_PARAMETER},
        {"larger than 16 bits", 0x10000, 2, ERROR_INVALID_PARAMETER},
    };
    for (auto& c : cases) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(InitializeAcl(acl.get(), c.length, c.revision)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    ASSERT_TRUE(InitializeAcl(acl.get(), 66, ACL_REVISION_DS));
    EXPECT_EQ(acl.get()->AclSize, 64);  // kept to 4-byte multiples, inside the caller's bytes
    EXPECT_EQ(acl.get()->AclRevision, 4);
}

TEST_F(Acls, AccessEntriesFollowThePublishedLayout) {
    acl_buffer acl;
    ASSERT_TRUE(InitializeAcl(acl.get(), 256, ACL_REVISION));
    sid_bytes admins = sid_of("S-1-5-32-544");
    sid_bytes world = sid_of("S-1-1-0");
    ASSERT_TRUE(AddAccessAllowedAce(acl.get(), ACL_REVISION, 0x120089, admins.get()));
    ASSERT_TRUE(AddAccessDeniedAce(acl.get(), ACL_REVISION, 0x2, world.get()));
    ASSERT_TRUE(AddAccessAllowedAceEx(acl.get(), ACL_REVISION, CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE, 0x1,
                                      world.get()));
    sid_bytes label = sid_of("S-1-16-12288");
    ASSERT_TRUE(AddMandatoryAce(acl.get(), ACL_REVISION, 0, SYSTEM_MANDATORY_LABEL_NO_WRITE_UP, label.get()));
    const unsigned char* p = acl.bytes;
    EXPECT_EQ(word_at(p + 4), 4);  // AceCount
    const unsigned char first[] = {0, 0, 24, 0, 0x89, 0x00, 0x12, 0x00};
    EXPECT_EQ(std::memcmp(p + 8, first, sizeof first), 0);
    EXPECT_EQ(std::memcmp(p + 16, admins.bytes, 16), 0);
    const unsigned char second[] = {1, 0, 20, 0, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(p + 32, second, sizeof second), 0);
    const unsigned char third[] = {0, 0x0A, 20, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(p + 52, third, sizeof third), 0);
    const unsigned char fourth[] = {0x11, 0, 20, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(p + 72, fourth, sizeof fourth), 0);

    ACL_SIZE_INFORMATION size{};
    ASSERT_TRUE(GetAclInformation(acl.get(), &size, sizeof size, AclSizeInformation));
    EXPECT_EQ(size.AceCount, 4u);
    EXPECT_EQ(size.AclBytesInUse, 92u);
    EXPECT_EQ(size.AclBytesFree, 256u - 92u);
    ACL_REVISION_INFORMATION revision{};
    ASSERT_TRUE(GetAclInformation(acl.get(), &revision, sizeof revision, AclRevisionInformation));
    EXPECT_EQ(revision.AclRevision, 2u);
    EXPECT_FALSE(GetAclInformation(acl.get(), &size, sizeof size - 1, AclSizeInformation));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(GetAclInformation(acl.get(), &size, sizeof size, static_cast<ACL_INFORMATION_CLASS>(3)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Acls, AddingRefusesWhatDoesNotFitOrIsInvalid) {
    acl_buffer acl;
    sid_bytes world = sid_of("S-1-1-0");
    sid_bytes bad = world;
    bad.bytes[0] = 3;
    ASSERT_TRUE(InitializeAcl(acl.get(), 8 + 20, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl.get(), ACL_REVISION, 1, world.get()));
    struct {
        const char* name;
        DWORD revision, flags;
        PSID sid;
        DWORD error;
    } cases[] = {
        {"no room left", ACL_REVISION, 0, world.get(), ERROR_ALLOTTED_SPACE_EXCEEDED},
        {"invalid SID", ACL_REVISION, 0, bad.get(), ERROR_INVALID_SID},
        {"unknown revision", 5, 0, world.get(), ERROR_UNKNOWN_REVISION},
        {"flags outside the set", ACL_REVISION, 0x20, world.get(), ERROR_INVALID_PARAMETER},
    };
    for (auto& c : cases) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(AddAccessAllowedAceEx(acl.get(), c.revision, c.flags, 1, c.sid)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        EXPECT_EQ(acl.get()->AceCount, 1) << c.name;  // nothing lost
    }
    acl.get()->AclRevision = 9;
    EXPECT_FALSE(AddAccessAllowedAce(acl.get(), ACL_REVISION, 1, world.get()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ACL);
    acl_buffer label;
    ASSERT_TRUE(InitializeAcl(label.get(), 64, ACL_REVISION));
    EXPECT_FALSE(AddMandatoryAce(label.get(), ACL_REVISION, 0, 8, world.get()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Acls, AHigherRevisionRaisesTheAcl) {
    acl_buffer acl;
    sid_bytes world = sid_of("S-1-1-0");
    ASSERT_TRUE(InitializeAcl(acl.get(), 128, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl.get(), ACL_REVISION_DS, 1, world.get()));
    EXPECT_EQ(acl.get()->AclRevision, 4);
    ASSERT_TRUE(AddAccessAllowedAce(acl.get(), ACL_REVISION, 1, world.get()));
    EXPECT_EQ(acl.get()->AclRevision, 4);  // never lowered
}

TEST_F(Acls, AddAceInsertsAtTheIndexAndDeleteAceCloses) {
    acl_buffer acl, source;
    sid_bytes a = sid_of("S-1-5-18"), b = sid_of("S-1-5-19"), c = sid_of("S-1-5-20");
    ASSERT_TRUE(InitializeAcl(acl.get(), 256, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl.get(), ACL_REVISION, 1, a.get()));
    ASSERT_TRUE(AddAccessAllowedAce(acl.get(), ACL_REVISION, 2, c.get()));
    ASSERT_TRUE(InitializeAcl(source.get(), 64, ACL_REVISION));
    ASSERT_TRUE(AddAccessDeniedAce(source.get(), ACL_REVISION, 4, b.get()));
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(source.get(), 0, &ace));
    ASSERT_TRUE(AddAce(acl.get(), ACL_REVISION, 1, ace, 20));
    const char* order[] = {"S-1-5-18", "S-1-5-19", "S-1-5-20"};
    for (DWORD i = 0; i < 3; ++i) {
        ASSERT_TRUE(GetAce(acl.get(), i, &ace));
        EXPECT_EQ(sid_text(static_cast<unsigned char*>(ace) + 8), order[i]);
    }
    ASSERT_TRUE(AddAce(acl.get(), ACL_REVISION, MAXDWORD, ace, 20));  // the end
    ASSERT_TRUE(GetAce(acl.get(), 3, &ace));
    EXPECT_EQ(sid_text(static_cast<unsigned char*>(ace) + 8), "S-1-5-20");
    ASSERT_TRUE(DeleteAce(acl.get(), 0));
    ASSERT_TRUE(GetAce(acl.get(), 0, &ace));
    EXPECT_EQ(sid_text(static_cast<unsigned char*>(ace) + 8), "S-1-5-19");
    EXPECT_EQ(acl.get()->AceCount, 3);

    EXPECT_FALSE(GetAce(acl.get(), 3, &ace));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(DeleteAce(acl.get(), 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    unsigned char broken[20];
    std::memcpy(broken, ace, 20);
    broken[2] = 18;  // not a multiple of 4
    EXPECT_FALSE(AddAce(acl.get(), ACL_REVISION, 0, broken, 20));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    unsigned char object_ace[20];
    std::memcpy(object_ace, ace, 20);
    object_ace[0] = ACCESS_ALLOWED_OBJECT_ACE_TYPE;
    EXPECT_FALSE(AddAce(acl.get(), ACL_REVISION, 0, object_ace, 20));
    EXPECT_EQ(GetLastError(), ERROR_REVISION_MISMATCH);
    EXPECT_FALSE(AddAce(acl.get(), 1, 0, ace, 20));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_REVISION);
    EXPECT_EQ(acl.get()->AceCount, 3);
}

TEST_F(Acls, ValidAclChecksEveryAceInsideTheStatedSize) {
    acl_buffer acl;
    sid_bytes world = sid_of("S-1-1-0");
    ASSERT_TRUE(InitializeAcl(acl.get(), 64, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl.get(), ACL_REVISION, 1, world.get()));
    EXPECT_TRUE(RtlValidAcl(acl.get()));
    struct {
        const char* name;
        int offset;
        unsigned char value;
    } corruptions[] = {
        {"ACE count past the end", 4, 9},   {"ACL size below its ACEs", 2, 24}, {"ACL size unaligned", 2, 62},
        {"ACE size 0", 10, 0},              {"ACE size past the ACL", 10, 64},  {"SID count past the ACE", 17, 3},
        {"SID revision", 16, 2},            {"ACL revision 1", 0, 1},
    };
    for (auto& c : corruptions) {
        acl_buffer copy = acl;
        copy.bytes[c.offset] = c.value;
        EXPECT_FALSE(RtlValidAcl(copy.get())) << c.name;
    }
}

TEST_F(Acls, DescriptorsAbsoluteAndSelfRelative) {
    alignas(8) unsigned char sd[64];
    std::memset(sd, 0xCC, sizeof sd);
    ASSERT_TRUE(InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(sd[i], i == 0 ? 1 : 0) << i;
    EXPECT_EQ(sd[40], 0xCC);
    EXPECT_FALSE(InitializeSecurityDescriptor(sd, 2));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_REVISION);

    acl_buffer acl;
    ASSERT_TRUE(InitializeAcl(acl.get(), 32, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(sd, TRUE, acl.get(), TRUE));
    EXPECT_EQ(word_at(sd + 2), SE_DACL_PRESENT | SE_DACL_DEFAULTED);
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_TRUE(defaulted);
    EXPECT_EQ(dacl, acl.get());
    ASSERT_TRUE(SetSecurityDescriptorSacl(sd, TRUE, nullptr, FALSE));
    EXPECT_EQ(word_at(sd + 2), SE_DACL_PRESENT | SE_DACL_DEFAULTED | SE_SACL_PRESENT);
    ASSERT_TRUE(SetSecurityDescriptorDacl(sd, FALSE, nullptr, FALSE));
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, nullptr));
    EXPECT_FALSE(present);
    PSID owner = &owner;
    ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &owner, nullptr));
    EXPECT_EQ(owner, nullptr);

    // A self-relative one: parts by offset, and it cannot be changed.
    alignas(4) unsigned char relative[20 + 12];
    sid_bytes world = sid_of("S-1-1-0");
    const unsigned char head[20] = {1, 0, 0x01, 0x80, 20, 0, 0, 0};
    std::memcpy(relative, head, 20);
    std::memcpy(relative + 20, world.bytes, 12);
    defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(relative, &owner, &defaulted));
    EXPECT_EQ(owner, relative + 20);
    EXPECT_TRUE(defaulted);
    EXPECT_TRUE(RtlValidSecurityDescriptor(relative));
    EXPECT_FALSE(SetSecurityDescriptorDacl(relative, TRUE, nullptr, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
    // Parts lie on 4-byte boundaries, as the platform lays them out.
    alignas(4) unsigned char unaligned[24 + 12] = {};
    std::memcpy(unaligned, head, 20);
    unaligned[4] = 22;
    std::memcpy(unaligned + 22, world.bytes, 12);
    EXPECT_FALSE(RtlValidSecurityDescriptor(unaligned));
    relative[0] = 2;
    EXPECT_FALSE(GetSecurityDescriptorOwner(relative, &owner, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_REVISION);
    EXPECT_FALSE(RtlValidSecurityDescriptor(relative));
    EXPECT_EQ(dword_at(relative + 4), 20u);
}

}  // namespace
}  // namespace velmora::test
