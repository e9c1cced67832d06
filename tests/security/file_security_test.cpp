// File and object security: the synthetic descriptor byte by byte, GetNamedSecurityInfoW's
// block, the refused changes with their codes, and the buffer probe of the native-layer
// emulations over stack, heap, static, no-access, guard, read-only, wrapping and null buffers.
#include <velmora/memory.h>
#include <velmora/sync.h>

#include "security_fixture.h"

namespace velmora::test {
namespace {

class FileSecurity : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        CloseHandle(f);
    }
    void TearDown() override {
        DeleteFileW(path);
        SecurityTest::TearDown();
    }
    const char16_t* path = u"C:\\security-file.txt";
};

unsigned char static_buffer[256];

TEST_F(FileSecurity, TheOwnerDescriptorIsTheHeaderAndTheUser) {
    sid_bytes user = user_sid();
    alignas(4) unsigned char buffer[128];
    std::memset(buffer, 0xCC, sizeof buffer);
    DWORD needed = 0;
    ASSERT_TRUE(GetFileSecurityW(path, OWNER_SECURITY_INFORMATION, buffer, sizeof buffer, &needed));
    EXPECT_EQ(needed, 20 + user.size());
    const unsigned char head[20] = {1, 0, 0x00, 0x80, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer, head, 20), 0);
    EXPECT_EQ(std::memcmp(buffer + 20, user.bytes, user.size()), 0);
    EXPECT_EQ(buffer[needed], 0xCC);
    ASSERT_TRUE(GetFileSecurityW(path, 0, buffer, sizeof buffer, &needed));
    EXPECT_EQ(needed, 20u);
    EXPECT_EQ(buffer[4], 0);  // no owner offset

    struct {
        const char* name;
        const char16_t* path;
        SECURITY_INFORMATION information;
        DWORD length;
        bool null_needed;
        DWORD error;
    } cases[] = {
        {"DACL information", path, DACL_SECURITY_INFORMATION, sizeof buffer, false, ERROR_NOT_SUPPORTED},
        {"group information", path, GROUP_SECURITY_INFORMATION, sizeof buffer, false, ERROR_NOT_SUPPORTED},
        {"short buffer", path, OWNER_SECURITY_INFORMATION, 20, false, ERROR_INSUFFICIENT_BUFFER},
        {"missing file", u"C:\\no-such-file", OWNER_SECURITY_INFORMATION, sizeof buffer, false, ERROR_FILE_NOT_FOUND},
        {"null path", nullptr, OWNER_SECURITY_INFORMATION, sizeof buffer, false, ERROR_INVALID_PARAMETER},
        {"null needed", path, OWNER_SECURITY_INFORMATION, sizeof buffer, true, ERROR_INVALID_PARAMETER},
    };
    for (auto& c : cases) {
        needed = 0;
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetFileSecurityW(c.path, c.information, buffer, c.length, c.null_needed ? nullptr : &needed))
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    needed = 0;
    EXPECT_FALSE(GetFileSecurityW(path, OWNER_SECURITY_INFORMATION, buffer, 20, &needed));
    EXPECT_EQ(needed, 20 + user.size());
}

TEST_F(FileSecurity, TheImpersonatedUserIsTheOwner) {
    sid_bytes other = sid_of("S-1-5-21-4-5-6-1001");
    HANDLE token = impersonation_token();  // the machine's user
    ASSERT_TRUE(velmora_control_set_token_user(other.get()));
    ASSERT_TRUE(SetThreadToken(nullptr, token));
    alignas(4) unsigned char buffer[128];
    DWORD needed = 0;
    ASSERT_TRUE(GetFileSecurityW(path, OWNER_SECURITY_INFORMATION, buffer, sizeof buffer, &needed));
    EXPECT_NE(sid_text(buffer + 20), "S-1-5-21-4-5-6-1001");
    RevertToSelf();
    ASSERT_TRUE(GetFileSecurityW(path, OWNER_SECURITY_INFORMATION, buffer, sizeof buffer, &needed));
    EXPECT_EQ(sid_text(buffer + 20), "S-1-5-21-4-5-6-1001");
    CloseHandle(token);
}

TEST_F(FileSecurity, NamedSecurityInfoHandsOutOneBlock) {
    PSID owner = &owner, group = &group;
    PACL dacl = reinterpret_cast<PACL>(&dacl), sacl = reinterpret_cast<PACL>(&sacl);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, &group, &dacl, &sacl,
                                    &descriptor),
              0u);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(owner, static_cast<unsigned char*>(descriptor) + 20);
    EXPECT_EQ(sid_text(owner), sid_text(user_sid().get()));
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(dacl, nullptr);
    EXPECT_EQ(sacl, nullptr);
    EXPECT_EQ(LocalFree(descriptor), nullptr);
    owner = &owner;
    ASSERT_EQ(GetNamedSecurityInfoW(path, SE_FILE_OBJECT, 0, &owner, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(owner, nullptr);

    struct {
        const char* name;
        const char16_t* path;
        SE_OBJECT_TYPE type;
        SECURITY_INFORMATION information;
        bool owner_pointer, descriptor_pointer;
        DWORD result;
    } cases[] = {
        {"null name", nullptr, SE_FILE_OBJECT, 1, true, true, ERROR_INVALID_PARAMETER},
        {"no pointer at all", path, SE_FILE_OBJECT, 0, false, false, ERROR_INVALID_PARAMETER},
        {"owner asked without its pointer", path, SE_FILE_OBJECT, 4, true, false, ERROR_INVALID_PARAMETER},
        {"a registry key", path, SE_REGISTRY_KEY, 1, true, true, ERROR_NOT_SUPPORTED},
        {"missing file", u"C:\\missing", SE_FILE_OBJECT, 1, true, true, ERROR_FILE_NOT_FOUND},
        {"group information", path, SE_FILE_OBJECT, 2, true, true, ERROR_NOT_SUPPORTED},
    };
    for (auto& c : cases) {
        descriptor = nullptr;
        EXPECT_EQ(GetNamedSecurityInfoW(c.path, c.type, c.information, c.owner_pointer ? &owner : nullptr, nullptr,
                                        nullptr, nullptr, c.descriptor_pointer ? &descriptor : nullptr),
                  c.result)
            << c.name;
        EXPECT_EQ(descriptor, nullptr) << c.name;
    }
}

TEST_F(FileSecurity, ChangesAreCheckedThenRefused) {
    alignas(8) unsigned char sd[40];
    ASSERT_TRUE(InitializeSecurityDescriptor(sd, 1));
    sid_bytes world = sid_of("S-1-1-0");
    auto* d = reinterpret_cast<SECURITY_DESCRIPTOR*>(sd);
    alignas(8) unsigned char malformed[40];
    std::memcpy(malformed, sd, 40);
    malformed[0] = 2;
    struct {
        const char* name;
        const char16_t* path;
        SECURITY_INFORMATION information;
        void* descriptor;
        DWORD error;
    } cases[] = {
        {"valid descriptor", path, DACL_SECURITY_INFORMATION, sd, ERROR_NOT_SUPPORTED},
        {"malformed descriptor", path, DACL_SECURITY_INFORMATION, malformed, ERROR_INVALID_SECURITY_DESCR},
        {"owner asked, none given", path, OWNER_SECURITY_INFORMATION, sd, ERROR_INVALID_SECURITY_DESCR},
        {"SACL without SeSecurityPrivilege", path, SACL_SECURITY_INFORMATION, sd, ERROR_PRIVILEGE_NOT_HELD},
        {"missing file", u"C:\\missing", DACL_SECURITY_INFORMATION, sd, ERROR_FILE_NOT_FOUND},
        {"null descriptor", path, DACL_SECURITY_INFORMATION, nullptr, ERROR_NOACCESS},
    };
    for (auto& c : cases) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(SetFileSecurityW(c.path, c.information, c.descriptor)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    d->Owner = world.get();
    EXPECT_FALSE(SetFileSecurityW(path, OWNER_SECURITY_INFORMATION, sd));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct {
        const char* name;
        HANDLE handle;
        DWORD error;
    } handles[] = {{"an event", event, ERROR_NOT_SUPPORTED},
                   {"the current process", CURRENT_PROCESS, ERROR_NOT_SUPPORTED},
                   {"the current thread", CURRENT_THREAD, ERROR_NOT_SUPPORTED},
                   {"no handle", reinterpret_cast<HANDLE>(0x7FF0), ERROR_INVALID_HANDLE}};
    for (auto& c : handles) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(SetKernelObjectSecurity(c.handle, DACL_SECURITY_INFORMATION, sd)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    CloseHandle(event);
}

TEST_F(FileSecurity, QuerySecurityObjectProbesItsBuffers) {
    const SIZE_T page = 0x1000;
    auto* noaccess = static_cast<unsigned char*>(VirtualAlloc(nullptr, page, MEM_COMMIT, PAGE_NOACCESS));
    auto* guard = static_cast<unsigned char*>(VirtualAlloc(nullptr, page, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD));
    auto* readonly = static_cast<unsigned char*>(VirtualAlloc(nullptr, page, MEM_COMMIT, PAGE_READONLY));
    auto* two = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_TRUE(noaccess && guard && readonly && two);
    ASSERT_NE(VirtualAlloc(two, page, MEM_COMMIT, PAGE_READWRITE), nullptr);  // the second page stays reserved
    alignas(4) unsigned char stack[128];
    auto* heap = static_cast<unsigned char*>(HeapAlloc(GetProcessHeap(), 0, 128));
    struct {
        const char* name;
        void* needed;
        void* buffer;
        ULONG length;
        NTSTATUS status;
    } cases[] = {
        {"stack", stack, stack + 8, 100, STATUS_SUCCESS},
        {"heap", heap, heap + 8, 100, STATUS_SUCCESS},
        {"static", static_buffer, static_buffer + 8, 100, STATUS_SUCCESS},
        {"null needed", nullptr, stack + 8, 100, STATUS_ACCESS_VIOLATION},
        {"no-access needed", noaccess, stack + 8, 100, STATUS_ACCESS_VIOLATION},
        {"guard page buffer", stack, guard, 100, STATUS_ACCESS_VIOLATION},
        {"read-only buffer", stack, readonly, 100, STATUS_ACCESS_VIOLATION},
        {"read-only needed", readonly, stack + 8, 100, STATUS_ACCESS_VIOLATION},
        {"buffer into a reserved page", stack, two + page - 50, 100, STATUS_ACCESS_VIOLATION},
        {"buffer inside the committed page", stack, two + page - 100, 100, STATUS_SUCCESS},
        {"wrapping buffer", stack, reinterpret_cast<void*>(~ULONG_PTR{0} - 16), 100, STATUS_ACCESS_VIOLATION},
        {"null buffer, no length", stack, nullptr, 0, STATUS_BUFFER_TOO_SMALL},
        {"null buffer with a length", stack, nullptr, 100, STATUS_ACCESS_VIOLATION},
    };
    for (auto& c : cases) {
        EXPECT_EQ(NtQuerySecurityObject(CURRENT_PROCESS, OWNER_SECURITY_INFORMATION, c.buffer, c.length,
                                        static_cast<PULONG>(c.needed)),
                  c.status)
            << c.name;
    }
    ULONG needed = 0;
    SetLastError(UNTOUCHED);
    EXPECT_EQ(NtQuerySecurityObject(reinterpret_cast<HANDLE>(0x7FF0), 1, stack, sizeof stack, &needed),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), UNTOUCHED);  // a native-layer answer: the last error is left alone
    EXPECT_EQ(NtQuerySecurityObject(CURRENT_THREAD, 4, stack, sizeof stack, &needed), STATUS_NOT_SUPPORTED);

    // The setter reads its descriptor through the same probe.
    alignas(8) unsigned char sd[40];
    ASSERT_TRUE(InitializeSecurityDescriptor(sd, 1));
    std::memcpy(two + page - 20, sd, 20);
    EXPECT_FALSE(SetKernelObjectSecurity(CURRENT_THREAD, DACL_SECURITY_INFORMATION, two + page - 20));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);  // absolute: 40 bytes, half of them unreadable
    EXPECT_FALSE(SetKernelObjectSecurity(CURRENT_THREAD, DACL_SECURITY_INFORMATION, noaccess));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_FALSE(SetKernelObjectSecurity(CURRENT_THREAD, DACL_SECURITY_INFORMATION, readonly));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);  // readable, but revision 0

    HeapFree(GetProcessHeap(), 0, heap);
    for (void* p : {static_cast<void*>(noaccess), static_cast<void*>(guard), static_cast<void*>(readonly),
                    static_cast<void*>(two)}) {
        VirtualFree(p, 0, MEM_RELEASE);
    }
}

TEST_F(FileSecurity, ExtendedAttributesAreNeverThere) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    IO_STATUS_BLOCK io;
    std::memset(&io, 0xCC, sizeof io);
    unsigned char buffer[64];
    EXPECT_EQ(NtQueryEaFile(file, &io, buffer, sizeof buffer, FALSE, nullptr, 0, nullptr, TRUE), STATUS_NO_EAS_ON_FILE);
    EXPECT_EQ(io.Status, STATUS_NO_EAS_ON_FILE);
    EXPECT_EQ(io.Information, 0u);
    EXPECT_EQ(NtQueryEaFile(reinterpret_cast<HANDLE>(0x7FF0), &io, buffer, sizeof buffer, FALSE, nullptr, 0, nullptr,
                            TRUE),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(io.Status, STATUS_INVALID_HANDLE);
    EXPECT_EQ(NtQueryEaFile(file, nullptr, buffer, sizeof buffer, FALSE, nullptr, 0, nullptr, TRUE),
              STATUS_ACCESS_VIOLATION);
    CloseHandle(file);
}

}  // namespace
}  // namespace velmora::test
