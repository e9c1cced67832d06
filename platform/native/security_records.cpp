// The native layer's SID, ACL and security descriptor routines over the published layouts.
//
// ACLs: revisions 2 to 4; the size and every ACE are multiples of 4; an ACE list is valid
// when each ACE lies inside the stated AclSize and each SID inside its ACE. Object ACEs
// (types 5 to 8) need revision 4, which the ACL's revision or the one given with them must
// reach. Adding an ACE of a higher revision raises the ACL's. Index 0xFFFFFFFF, or any
// index past the last ACE, means the end. Descriptors are absolute (40 bytes, parts by
// pointer) or self-relative (20 bytes, parts by offset, control bit 0x8000); only absolute
// ones change, and every part lies on a 4-byte boundary.
#include <cstring>
#include <initializer_list>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/security_records.h"

namespace velmora::platform {

bool sid_fits(const void* p, ULONG room) {
    if (p == nullptr || room < SID_HEADER_BYTES) return false;
    const auto* sid = static_cast<const SID*>(p);
    return sid->Revision == SID_REVISION && sid->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES &&
           sid_length(sid) <= room;
}

namespace {

constexpr BYTE SYSTEM_ALARM_ACE_TYPE = 3;
constexpr BYTE ACCESS_MIN_MS_OBJECT_ACE_TYPE = 5;
constexpr BYTE ACCESS_MAX_MS_OBJECT_ACE_TYPE = 8;
constexpr BYTE COMPOUND_ACE_TYPE = 4;
constexpr ULONG VALID_ACE_FLAGS = VALID_INHERIT_FLAGS | SUCCESSFUL_ACCESS_ACE_FLAG | FAILED_ACCESS_ACE_FLAG;
constexpr ULONG MANDATORY_POLICY_BITS = 0x7;

// ACE types whose body is a mask followed by one SID.
bool carries_sid(BYTE type) {
    return type <= SYSTEM_ALARM_ACE_TYPE || type == SYSTEM_MANDATORY_LABEL_ACE_TYPE;
}

// The revision an ACE of `type` needs at least.
ULONG revision_needed(BYTE type) {
    if (type >= ACCESS_MIN_MS_OBJECT_ACE_TYPE && type <= ACCESS_MAX_MS_OBJECT_ACE_TYPE) return ACL_REVISION_DS;
    if (type == COMPOUND_ACE_TYPE) return 3;
    return MIN_ACL_REVISION;
}

// One ACE at `p` with `room` bytes left: its size, or 0 when it is malformed.
ULONG ace_size(const unsigned char* p, ULONG room) {
    if (room < ACE_HEADER_BYTES) return 0;
    ACE_HEADER header;
    std::memcpy(&header, p, sizeof header);
    if (header.AceSize < ACE_HEADER_BYTES || (header.AceSize & 3) != 0 || header.AceSize > room) return 0;
    if (carries_sid(header.AceType)) {
        if (header.AceSize < ACCESS_ACE_HEAD_BYTES + SID_HEADER_BYTES) return 0;
        if (!sid_fits(p + ACCESS_ACE_HEAD_BYTES, header.AceSize - ACCESS_ACE_HEAD_BYTES)) return 0;
    }
    return header.AceSize;
}

bool revision_valid(ULONG revision) { return revision >= MIN_ACL_REVISION && revision <= MAX_ACL_REVISION; }

// The ACE at `index` (index == AceCount gives the first free byte); null when malformed.
unsigned char* ace_at(const ACL* acl, ULONG index) {
    if (acl == nullptr || !revision_valid(acl->AclRevision)) return nullptr;
    if (acl->AclSize < sizeof(ACL) || (acl->AclSize & 3) != 0 || index > acl->AceCount) return nullptr;
    auto* base = reinterpret_cast<unsigned char*>(const_cast<ACL*>(acl));
    ULONG at = sizeof(ACL);
    for (ULONG i = 0; i < index; ++i) {
        const ULONG size = ace_size(base + at, acl->AclSize - at);
        if (size == 0 || revision_needed(base[at]) > acl->AclRevision) return nullptr;
        at += size;
    }
    return base + at;
}

// Inserts `length` bytes holding `count` ACEs at ACE `index` (past the end appends),
// raising the ACL's revision to `revision`. Status of a full ACL: `full`.
NTSTATUS insert_aces(PACL acl, ULONG revision, ULONG index, const void* aces, ULONG length, ULONG count,
                     NTSTATUS full) {
    unsigned char* end = first_free_ace(acl);
    if (end == nullptr) return STATUS_INVALID_ACL;
    auto* base = reinterpret_cast<unsigned char*>(acl);
    const ULONG used = static_cast<ULONG>(end - base);
    if (length > acl->AclSize - used || acl->AceCount + count > 0xFFFF) return full;
    unsigned char* at = index >= acl->AceCount ? end : ace_at(acl, index);
    std::memmove(at + length, at, static_cast<std::size_t>(end - at));
    std::memcpy(at, aces, length);
    acl->AceCount = static_cast<WORD>(acl->AceCount + count);
    if (revision > acl->AclRevision) acl->AclRevision = static_cast<BYTE>(revision);
    return STATUS_SUCCESS;
}

// An allowed, denied or mandatory ACE for `sid` at the end of `acl`.
NTSTATUS add_sid_ace(PACL acl, ULONG revision, ULONG flags, BYTE type, ACCESS_MASK mask, PSID sid) {
    if (!revision_valid(revision)) return STATUS_UNKNOWN_REVISION;
    if (first_free_ace(acl) == nullptr) return STATUS_INVALID_ACL;
    if (!RtlValidSid(sid)) return STATUS_INVALID_SID;
    if ((flags & ~VALID_ACE_FLAGS) != 0) return STATUS_INVALID_PARAMETER;
    const ULONG size = ACCESS_ACE_HEAD_BYTES + RtlLengthSid(sid);
    alignas(4) unsigned char ace[ACCESS_ACE_HEAD_BYTES + SECURITY_MAX_SID_SIZE];
    const ACE_HEADER header{type, static_cast<BYTE>(flags), static_cast<WORD>(size)};
    std::memcpy(ace, &header, sizeof header);
    std::memcpy(ace + ACE_HEADER_BYTES, &mask, sizeof mask);
    std::memcpy(ace + ACCESS_ACE_HEAD_BYTES, sid, RtlLengthSid(sid));
    return insert_aces(acl, revision, MAXDWORD, ace, size, 1, STATUS_ALLOTTED_SPACE_EXCEEDED);
}

// Descriptor parts, in the order of their fields.
enum class descriptor_part { owner, group, sacl, dacl };

void* part_of(PSECURITY_DESCRIPTOR descriptor, descriptor_part part) {
    const auto* head = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
    const auto index = static_cast<int>(part);
    if (head->Control & SE_SELF_RELATIVE) {
        DWORD offset;
        std::memcpy(&offset, reinterpret_cast<const unsigned char*>(head) + 4 + 4 * index, sizeof offset);
        return offset == 0 ? nullptr : static_cast<unsigned char*>(descriptor) + offset;
    }
    void* pointer;
    std::memcpy(&pointer, static_cast<const unsigned char*>(descriptor) + 8 + 8 * index, sizeof pointer);
    return pointer;
}

NTSTATUS set_acl(PSECURITY_DESCRIPTOR descriptor, descriptor_part part, BOOLEAN present, PACL acl, BOOLEAN defaulted,
                 SECURITY_DESCRIPTOR_CONTROL present_bit, SECURITY_DESCRIPTOR_CONTROL defaulted_bit) {
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return STATUS_UNKNOWN_REVISION;
    if (sd->Control & SE_SELF_RELATIVE) return STATUS_INVALID_SECURITY_DESCR;
    PACL& field = part == descriptor_part::dacl ? sd->Dacl : sd->Sacl;
    if (!present) {
        sd->Control = static_cast<WORD>(sd->Control & ~present_bit);
        return STATUS_SUCCESS;
    }
    sd->Control = static_cast<WORD>(sd->Control | present_bit);
    field = acl;
    sd->Control = static_cast<WORD>(defaulted ? sd->Control | defaulted_bit : sd->Control & ~defaulted_bit);
    return STATUS_SUCCESS;
}

NTSTATUS get_sid_part(PSECURITY_DESCRIPTOR descriptor, descriptor_part part, PSID* sid, PBOOLEAN defaulted,
                      SECURITY_DESCRIPTOR_CONTROL defaulted_bit) {
    const auto* sd = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
    if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return STATUS_UNKNOWN_REVISION;
    *sid = part_of(descriptor, part);
    *defaulted = (sd->Control & defaulted_bit) != 0;
    return STATUS_SUCCESS;
}

}  // namespace

unsigned char* first_free_ace(const ACL* acl) { return acl == nullptr ? nullptr : ace_at(acl, acl->AceCount); }

}  // namespace velmora::platform

using namespace velmora::platform;

// ---- SIDs -------------------------------------------------------------------

NTDLL_API ULONG NTAPI RtlLengthRequiredSid(ULONG count) { return SID_HEADER_BYTES + 4 * count; }

NTDLL_API NTSTATUS NTAPI RtlInitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, UCHAR count) {
    if (count > SID_MAX_SUB_AUTHORITIES) return STATUS_INVALID_PARAMETER;
    auto* s = static_cast<SID*>(sid);
    s->Revision = SID_REVISION;
    s->SubAuthorityCount = count;
    s->IdentifierAuthority = *authority;
    return STATUS_SUCCESS;
}

NTDLL_API BOOLEAN NTAPI RtlValidSid(PSID sid) {
    const auto* s = static_cast<const SID*>(sid);
    return s != nullptr && s->Revision == SID_REVISION && s->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

NTDLL_API ULONG NTAPI RtlLengthSid(PSID sid) { return sid_length(static_cast<const SID*>(sid)); }

NTDLL_API BOOLEAN NTAPI RtlEqualSid(PSID sid1, PSID sid2) {
    const auto* a = static_cast<const SID*>(sid1);
    const auto* b = static_cast<const SID*>(sid2);
    if (a->Revision != b->Revision || a->SubAuthorityCount != b->SubAuthorityCount) return FALSE;
    return std::memcmp(a, b, sid_length(a)) == 0;
}

NTDLL_API NTSTATUS NTAPI RtlCopySid(ULONG length, PSID destination, PSID source) {
    const ULONG needed = RtlLengthSid(source);
    if (length < needed) return STATUS_BUFFER_TOO_SMALL;
    std::memmove(destination, source, needed);
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI RtlAllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, UCHAR count, ULONG sub0,
                                                     ULONG sub1, ULONG sub2, ULONG sub3, ULONG sub4, ULONG sub5,
                                                     ULONG sub6, ULONG sub7, PSID* sid) {
    if (sid == nullptr) return STATUS_INVALID_PARAMETER;
    if (count > 8) return STATUS_INVALID_SID;
    auto* s = static_cast<SID*>(RtlAllocateHeap(RtlGetCurrentPeb()->ProcessHeap, 0, RtlLengthRequiredSid(count)));
    if (s == nullptr) return STATUS_NO_MEMORY;
    RtlInitializeSid(s, authority, count);
    const ULONG subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    std::memcpy(s->SubAuthority, subs, 4u * count);
    *sid = s;
    return STATUS_SUCCESS;
}

NTDLL_API PVOID NTAPI RtlFreeSid(PSID sid) {
    return RtlFreeHeap(RtlGetCurrentPeb()->ProcessHeap, 0, sid) ? nullptr : sid;
}

NTDLL_API PSID_IDENTIFIER_AUTHORITY NTAPI RtlIdentifierAuthoritySid(PSID sid) {
    return &static_cast<SID*>(sid)->IdentifierAuthority;
}

NTDLL_API PULONG NTAPI RtlSubAuthoritySid(PSID sid, ULONG index) {
    return &static_cast<SID*>(sid)->SubAuthority[index];
}

NTDLL_API PUCHAR NTAPI RtlSubAuthorityCountSid(PSID sid) { return &static_cast<SID*>(sid)->SubAuthorityCount; }

// ---- ACLs -------------------------------------------------------------------

NTDLL_API NTSTATUS NTAPI RtlCreateAcl(PACL acl, ULONG length, ULONG revision) {
    if (length < sizeof(ACL)) return STATUS_BUFFER_TOO_SMALL;
    if (!revision_valid(revision) || length > 0xFFFF) return STATUS_INVALID_PARAMETER;
    acl->AclRevision = static_cast<BYTE>(revision);
    acl->Sbz1 = 0;
    acl->AclSize = static_cast<WORD>(length & ~3u);  // never past the caller's bytes
    acl->AceCount = 0;
    acl->Sbz2 = 0;
    return STATUS_SUCCESS;
}

NTDLL_API BOOLEAN NTAPI RtlValidAcl(PACL acl) { return first_free_ace(acl) != nullptr; }

NTDLL_API NTSTATUS NTAPI RtlAddAce(PACL acl, ULONG revision, ULONG start_index, PVOID ace_list, ULONG list_length) {
    if (!revision_valid(revision)) return STATUS_UNKNOWN_REVISION;
    if (first_free_ace(acl) == nullptr) return STATUS_INVALID_PARAMETER;
    const auto* list = static_cast<const unsigned char*>(ace_list);
    ULONG count = 0;
    const ULONG effective = revision > acl->AclRevision ? revision : acl->AclRevision;
    for (ULONG at = 0; at < list_length; ++count) {
        const ULONG size = ace_size(list + at, list_length - at);
        if (size == 0) return STATUS_INVALID_PARAMETER;
        if (revision_needed(list[at]) > effective) return STATUS_REVISION_MISMATCH;
        at += size;
    }
    return insert_aces(acl, revision, start_index, list, list_length, count, STATUS_BUFFER_TOO_SMALL);
}

NTDLL_API NTSTATUS NTAPI RtlDeleteAce(PACL acl, ULONG index) {
    unsigned char* end = first_free_ace(acl);
    if (end == nullptr || index >= acl->AceCount) return STATUS_INVALID_PARAMETER;
    unsigned char* at = ace_at(acl, index);
    WORD size;
    std::memcpy(&size, at + 2, sizeof size);
    std::memmove(at, at + size, static_cast<std::size_t>(end - at - size));
    std::memset(end - size, 0, size);
    acl->AceCount = static_cast<WORD>(acl->AceCount - 1);
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI RtlGetAce(PACL acl, ULONG index, PVOID* ace) {
    if (first_free_ace(acl) == nullptr || index >= acl->AceCount) return STATUS_INVALID_PARAMETER;
    *ace = ace_at(acl, index);
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI RtlQueryInformationAcl(PACL acl, PVOID information, ULONG length,
                                                ACL_INFORMATION_CLASS information_class) {
    const unsigned char* end = first_free_ace(acl);
    if (end == nullptr) return STATUS_INVALID_PARAMETER;
    switch (information_class) {
    case AclRevisionInformation: {
        if (length < sizeof(ACL_REVISION_INFORMATION)) return STATUS_BUFFER_TOO_SMALL;
        const ACL_REVISION_INFORMATION out{acl->AclRevision};
        std::memcpy(information, &out, sizeof out);
        return STATUS_SUCCESS;
    }
    case AclSizeInformation: {
        if (length < sizeof(ACL_SIZE_INFORMATION)) return STATUS_BUFFER_TOO_SMALL;
        const auto used = static_cast<DWORD>(end - reinterpret_cast<const unsigned char*>(acl));
        const ACL_SIZE_INFORMATION out{acl->AceCount, used, acl->AclSize - used};
        std::memcpy(information, &out, sizeof out);
        return STATUS_SUCCESS;
    }
    default: return STATUS_INVALID_INFO_CLASS;
    }
}

NTDLL_API NTSTATUS NTAPI RtlAddAccessAllowedAce(PACL acl, ULONG revision, ACCESS_MASK mask, PSID sid) {
    return add_sid_ace(acl, revision, 0, ACCESS_ALLOWED_ACE_TYPE, mask, sid);
}

NTDLL_API NTSTATUS NTAPI RtlAddAccessAllowedAceEx(PACL acl, ULONG revision, ULONG flags, ACCESS_MASK mask, PSID sid) {
    return add_sid_ace(acl, revision, flags, ACCESS_ALLOWED_ACE_TYPE, mask, sid);
}

NTDLL_API NTSTATUS NTAPI RtlAddAccessDeniedAceEx(PACL acl, ULONG revision, ULONG flags, ACCESS_MASK mask, PSID sid) {
    return add_sid_ace(acl, revision, flags, ACCESS_DENIED_ACE_TYPE, mask, sid);
}

NTDLL_API NTSTATUS NTAPI RtlAddMandatoryAce(PACL acl, ULONG revision, ULONG flags, PSID label, UCHAR ace_type,
                                            ACCESS_MASK policy) {
    if (ace_type != SYSTEM_MANDATORY_LABEL_ACE_TYPE || (policy & ~MANDATORY_POLICY_BITS) != 0) {
        return STATUS_INVALID_PARAMETER;
    }
    return add_sid_ace(acl, revision, flags, SYSTEM_MANDATORY_LABEL_ACE_TYPE, policy, label);
}

// ---- Security descriptors ---------------------------------------------------

NTDLL_API NTSTATUS NTAPI RtlCreateSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, ULONG revision) {
    if (revision != SECURITY_DESCRIPTOR_REVISION) return STATUS_UNKNOWN_REVISION;
    std::memset(descriptor, 0, sizeof(SECURITY_DESCRIPTOR));
    static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision = SECURITY_DESCRIPTOR_REVISION;
    return STATUS_SUCCESS;
}

NTDLL_API BOOLEAN NTAPI RtlValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    const auto* sd = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
    if (sd == nullptr || sd->Revision != SECURITY_DESCRIPTOR_REVISION) return FALSE;
    // Every part is 4-aligned, as the platform lays them out.
    for (const descriptor_part part :
         {descriptor_part::owner, descriptor_part::group, descriptor_part::sacl, descriptor_part::dacl}) {
        if ((reinterpret_cast<ULONG_PTR>(part_of(descriptor, part)) & 3) != 0) return FALSE;
    }
    for (const descriptor_part part : {descriptor_part::owner, descriptor_part::group}) {
        const void* sid = part_of(descriptor, part);
        if (sid != nullptr && !RtlValidSid(const_cast<void*>(sid))) return FALSE;
    }
    if (sd->Control & SE_DACL_PRESENT) {
        auto* dacl = static_cast<PACL>(part_of(descriptor, descriptor_part::dacl));
        if (dacl != nullptr && !RtlValidAcl(dacl)) return FALSE;
    }
    if (sd->Control & SE_SACL_PRESENT) {
        auto* sacl = static_cast<PACL>(part_of(descriptor, descriptor_part::sacl));
        if (sacl != nullptr && !RtlValidAcl(sacl)) return FALSE;
    }
    return TRUE;
}

NTDLL_API NTSTATUS NTAPI RtlSetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present, PACL dacl,
                                                      BOOLEAN defaulted) {
    return set_acl(descriptor, descriptor_part::dacl, present, dacl, defaulted, SE_DACL_PRESENT, SE_DACL_DEFAULTED);
}

NTDLL_API NTSTATUS NTAPI RtlSetSaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present, PACL sacl,
                                                      BOOLEAN defaulted) {
    return set_acl(descriptor, descriptor_part::sacl, present, sacl, defaulted, SE_SACL_PRESENT, SE_SACL_DEFAULTED);
}

NTDLL_API NTSTATUS NTAPI RtlGetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PBOOLEAN present, PACL* dacl,
                                                      PBOOLEAN defaulted) {
    const auto* sd = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
    if (sd->Revision != SECURITY_DESCRIPTOR_REVISION) return STATUS_UNKNOWN_REVISION;
    *present = (sd->Control & SE_DACL_PRESENT) != 0;
    if (!*present) return STATUS_SUCCESS;
    *dacl = static_cast<PACL>(part_of(descriptor, descriptor_part::dacl));
    *defaulted = (sd->Control & SE_DACL_DEFAULTED) != 0;
    return STATUS_SUCCESS;
}

NTDLL_API NTSTATUS NTAPI RtlGetOwnerSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID* owner,
                                                       PBOOLEAN defaulted) {
    return get_sid_part(descriptor, descriptor_part::owner, owner, defaulted, SE_OWNER_DEFAULTED);
}

NTDLL_API NTSTATUS NTAPI RtlGetGroupSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID* group,
                                                       PBOOLEAN defaulted) {
    return get_sid_part(descriptor, descriptor_part::group, group, defaulted, SE_GROUP_DEFAULTED);
}
