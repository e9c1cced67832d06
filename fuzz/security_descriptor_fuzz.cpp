// ACLs and self-relative security descriptors over arbitrary bytes. The first byte picks
// the form; the rest is the record, in a heap block of exactly its size. The harness keeps
// every stated size inside the input (an ACL's AclSize, a SID's count, a descriptor's
// offsets, aligned to 4 as the platform's are), so that AddressSanitizer catches any read
// beyond what a record states, whatever the validation accepted. The stand-in's record routines are built in, instrumented.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/native.h"
#include "security/security.h"

namespace {

const HANDLE CURRENT_PROCESS = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

HANDLE fuzz_token() {
    static HANDLE token = [] {
        HANDLE process = nullptr, copy = nullptr;
        OpenProcessToken(CURRENT_PROCESS, TOKEN_DUPLICATE, &process);
        DuplicateTokenEx(process, TOKEN_QUERY, nullptr, SecurityImpersonation, TokenImpersonation, &copy);
        NtClose(process);
        return copy;
    }();
    return token;
}

// Clamps the ACL at `at` to the `room` bytes left; false when not even a header fits.
bool clamp_acl(unsigned char* at, std::size_t room) {
    if (room < sizeof(ACL)) return false;
    WORD size;
    std::memcpy(&size, at + 2, 2);
    if (size > room) size = static_cast<WORD>(room);
    std::memcpy(at + 2, &size, 2);
    return true;
}

// Clamps the SID at `at` to the room left; false when its header does not fit.
bool clamp_sid(unsigned char* at, std::size_t room) {
    if (room < 8) return false;
    if (8u + 4u * at[1] > room) at[1] = static_cast<unsigned char>((room - 8) / 4);
    return true;
}

bool stated_sizes_inside(unsigned char* sd, std::size_t size) {
    for (int part = 0; part < 4; ++part) {
        DWORD offset;
        std::memcpy(&offset, sd + 4 + 4 * part, 4);
        if (offset == 0) continue;
        // Past the header, inside the input and 4-aligned, as every descriptor the platform builds is.
        if (size <= 20) {
            offset = 0;
        } else {
            offset = (20 + offset % static_cast<DWORD>(size - 20)) & ~3u;
        }
        const std::size_t room = size - offset;
        const bool fits = offset != 0 && (part < 2 ? clamp_sid(sd + offset, room) : clamp_acl(sd + offset, room));
        if (!fits) offset = 0;
        std::memcpy(sd + 4 + 4 * part, &offset, 4);
    }
    // Parts may overlap, so one clamp can undo another: check them all once more.
    for (int part = 0; part < 4; ++part) {
        DWORD offset;
        std::memcpy(&offset, sd + 4 + 4 * part, 4);
        if (offset == 0) continue;
        const unsigned char* at = sd + offset;
        const std::size_t room = size - offset;
        if (part < 2 ? 8u + 4u * at[1] > room : (at[2] | at[3] << 8) > room) return false;
    }
    return true;
}

void walk_aces(PACL acl) {
    if (acl == nullptr) return;
    RtlValidAcl(acl);
    ACL_SIZE_INFORMATION information;
    GetAclInformation(acl, &information, sizeof information, AclSizeInformation);
    for (DWORD i = 0; i <= acl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(acl, i, &ace) && ace != nullptr) {
            const auto* header = static_cast<const ACE_HEADER*>(ace);
            volatile BYTE type = header->AceType;
            (void)type;
        }
    }
}

void check_access(PSECURITY_DESCRIPTOR sd) {
    GENERIC_MAPPING mapping{1, 2, 4, 7};
    alignas(4) unsigned char privileges[20];
    DWORD length = sizeof privileges, granted = 0;
    BOOL status = FALSE;
    AccessCheck(sd, fuzz_token(), 0x02000000, &mapping, reinterpret_cast<PPRIVILEGE_SET>(privileges), &length,
                &granted, &status);
    AccessCheck(sd, fuzz_token(), 0x3, &mapping, reinterpret_cast<PPRIVILEGE_SET>(privileges), &length, &granted,
                &status);
}

void fuzz_acl(unsigned char* acl, std::size_t size) {
    if (!clamp_acl(acl, size)) return;
    walk_aces(reinterpret_cast<PACL>(acl));
    // The same DACL in an absolute descriptor with an owner and a group.
    alignas(4) unsigned char owner[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    SECURITY_DESCRIPTOR sd{};
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl), FALSE);
    sd.Owner = owner;
    sd.Group = owner;
    check_access(&sd);
}

void fuzz_descriptor(unsigned char* sd, std::size_t size) {
    if (size < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) return;
    sd[3] |= 0x80;  // self-relative: the parts by offset
    if (!stated_sizes_inside(sd, size)) return;
    RtlValidSecurityDescriptor(sd);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    GetSecurityDescriptorOwner(sd, &owner, &defaulted);
    if (GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) && present) walk_aces(dacl);
    check_access(sd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 0xFFFF) return 0;
    std::vector<unsigned char> record(data + 1, data + size);  // exactly the record's bytes
    if (record.empty()) return 0;
    if (data[0] & 1) {
        fuzz_descriptor(record.data(), record.size());
    } else {
        fuzz_acl(record.data(), record.size());
    }
    return 0;
}
