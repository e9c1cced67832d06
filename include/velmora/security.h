/* velmora: security. SIDs and the well-known SID table, ACLs and access entries,
 * security descriptors, tokens and impersonation, the access check and token
 * membership, file and kernel-object security, with the records they pass in the
 * platform's published x64 layout. */
#ifndef VELMORA_SECURITY_H
#define VELMORA_SECURITY_H

#include <velmora/memory.h>
#include <velmora/records.h>
#include <velmora/types.h>

/* ---- SIDs ---------------------------------------------------------------- */

typedef void* PSID;
typedef DWORD* PDWORD;
typedef UCHAR* PUCHAR;
typedef BOOLEAN* PBOOLEAN;

/* The identifier authority: 48 bits, big-endian. */
typedef struct SID_IDENTIFIER_AUTHORITY {
    /* Most significant byte first, whatever the machine's order: authority 5 is stored as 0, 0, 0,
       0, 0, 5. */
    BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;
/* An array of bytes needs no alignment, which lets it sit at offset 2 of a SID with no padding
   before it. */
VELMORA_LAYOUT(sizeof(SID_IDENTIFIER_AUTHORITY) == 6);

/* 8 + 4 * SubAuthorityCount bytes; SubAuthority runs on past its declared one. */
typedef struct SID {
    BYTE Revision;
    /* Decides the length of the record, so it must be right before anything copies, compares or
       measures the SID. */
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    /* Declared with one element but used as a run of SubAuthorityCount. S-1-5-32-544 has two, 32
       and 544, and takes 8 + 4 * 2 = 16 bytes, more than sizeof(SID). */
    DWORD SubAuthority[1];
} SID;
VELMORA_LAYOUT(sizeof(SID) == 12 && offsetof(SID, IdentifierAuthority) == 2 && offsetof(SID, SubAuthority) == 8);

#define SID_REVISION 1u
#define SID_MAX_SUB_AUTHORITIES 15u
/* The largest SID: 8 + 4 * 15 = 68 bytes. A buffer of this size holds any valid SID. */
#define SECURITY_MAX_SID_SIZE 68u

typedef struct SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES, *PSID_AND_ATTRIBUTES;
/* A pointer and a DWORD take 12 bytes; 4 of tail padding keep the next pointer of an array
   aligned. */
VELMORA_LAYOUT(sizeof(SID_AND_ATTRIBUTES) == 16 && offsetof(SID_AND_ATTRIBUTES, Attributes) == 8);

/* Well-known SID types of CreateWellKnownSid and IsWellKnownSid: 0-37, 51-61, 66-69,
 * 71, 84 and 111 name a SID of the table; 38-50 are relative to a domain SID. */
typedef int WELL_KNOWN_SID_TYPE;
#define WinNullSid 0
#define WinWorldSid 1
#define WinLocalSystemSid 22
#define WinBuiltinAdministratorsSid 26
#define WinBuiltinUsersSid 27
/* This type and the next, 38 and 42, fall in the domain-relative range 38-50, so
   CreateWellKnownSid needs its `domain` argument for them. */
#define WinAccountAdministratorSid 38
#define WinAccountDomainUsersSid 42

/* ---- ACLs and access entries --------------------------------------------- */

typedef struct ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    /* Bytes of the whole ACL buffer: this header, the entries and the unused room after them.
       Being a WORD, it limits an ACL to 65535 bytes. */
    WORD AclSize;
    /* Entries follow the header back to back and differ in size, so reaching entry n means
       stepping over the n before it. */
    WORD AceCount;
    WORD Sbz2;
} ACL, *PACL;
VELMORA_LAYOUT(sizeof(ACL) == 8 && offsetof(ACL, AclSize) == 2 && offsetof(ACL, AceCount) == 4);

#define ACL_REVISION 2u
/* The revision that goes with object entries; plain allowed and denied entries need no more than
   ACL_REVISION. */
#define ACL_REVISION_DS 4u
/* The range runs from 2 to 4 and so admits 3, which has no name here. */
#define MIN_ACL_REVISION 2u
#define MAX_ACL_REVISION 4u
/* As `start_index` of AddAce it stands for the end of the list. */
#define MAXDWORD 0xFFFFFFFFu

typedef struct ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    /* Bytes of the whole entry, SID included. Adding it to the entry's address gives the next
       entry, so a zero or wrong size derails every later step of a walk. */
    WORD AceSize;
} ACE_HEADER, *PACE_HEADER;
VELMORA_LAYOUT(sizeof(ACE_HEADER) == 4 && offsetof(ACE_HEADER, AceSize) == 2);

/* Allowed, denied and mandatory-label entries share one layout: the SID starts at SidStart. */
typedef struct ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    /* The first DWORD of the SID itself, not a pointer: take its address to get a PSID. An entry
       is 8 bytes plus the SID, so the 12-byte S-1-1-0 makes AceSize 20, not sizeof + 12 = 24. */
    DWORD SidStart;
} ACCESS_ALLOWED_ACE, *PACCESS_ALLOWED_ACE;
typedef ACCESS_ALLOWED_ACE ACCESS_DENIED_ACE;
typedef ACCESS_ALLOWED_ACE SYSTEM_MANDATORY_LABEL_ACE;
VELMORA_LAYOUT(sizeof(ACCESS_ALLOWED_ACE) == 12 && offsetof(ACCESS_ALLOWED_ACE, Mask) == 4 &&
               offsetof(ACCESS_ALLOWED_ACE, SidStart) == 8);

#define ACCESS_ALLOWED_ACE_TYPE 0x0u
#define ACCESS_DENIED_ACE_TYPE 0x1u
#define SYSTEM_AUDIT_ACE_TYPE 0x2u
/* Object entries put flags and optional GUIDs between the mask and the SID, so SidStart of the
   shared layout does not find their SID. */
#define ACCESS_ALLOWED_OBJECT_ACE_TYPE 0x5u
/* Kept in the SACL, with the integrity level as its SID and the policy bits below in its Mask. */
#define SYSTEM_MANDATORY_LABEL_ACE_TYPE 0x11u

#define OBJECT_INHERIT_ACE 0x1u
#define CONTAINER_INHERIT_ACE 0x2u
/* The child gets the entry but does not hand it on to its own children. */
#define NO_PROPAGATE_INHERIT_ACE 0x4u
/* The entry is there for children to inherit and is skipped in checks on the object that carries
   it. */
#define INHERIT_ONLY_ACE 0x8u
#define INHERITED_ACE 0x10u
/* The five flags above together: 0x1 + 0x2 + 0x4 + 0x8 + 0x10 = 0x1F. The two audit flags below
   lie outside it. */
#define VALID_INHERIT_FLAGS 0x1Fu
#define SUCCESSFUL_ACCESS_ACE_FLAG 0x40u
#define FAILED_ACCESS_ACE_FLAG 0x80u

#define SYSTEM_MANDATORY_LABEL_NO_WRITE_UP 0x1u
#define SYSTEM_MANDATORY_LABEL_NO_READ_UP 0x2u
#define SYSTEM_MANDATORY_LABEL_NO_EXECUTE_UP 0x4u

/* Picks the record GetAclInformation fills, and with it the least `length` the caller must pass. */
typedef enum ACL_INFORMATION_CLASS { AclRevisionInformation = 1, AclSizeInformation = 2 } ACL_INFORMATION_CLASS;

typedef struct ACL_REVISION_INFORMATION {
    DWORD AclRevision;
} ACL_REVISION_INFORMATION;
typedef struct ACL_SIZE_INFORMATION {
    DWORD AceCount;
    /* The header plus the entries. A 64-byte ACL holding one 20-byte entry has 8 + 20 = 28 in use
       and 36 free. */
    DWORD AclBytesInUse;
    DWORD AclBytesFree;
} ACL_SIZE_INFORMATION;
VELMORA_LAYOUT(sizeof(ACL_REVISION_INFORMATION) == 4 && sizeof(ACL_SIZE_INFORMATION) == 12);

/* ---- Security descriptors ------------------------------------------------ */

typedef void* PSECURITY_DESCRIPTOR;
typedef WORD SECURITY_DESCRIPTOR_CONTROL;
typedef DWORD SECURITY_INFORMATION;

/* Absolute form: the parts by pointer. */
typedef struct SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    PSID Owner;
    PSID Group;
    /* Sacl comes before Dacl, so positional initialisers have to follow that order. */
    PACL Sacl;
    /* Read together with SE_DACL_PRESENT. Present but null grants everyone full access, while a
       present ACL with no entries grants nobody anything; swapping the two reverses the meaning. */
    PACL Dacl;
} SECURITY_DESCRIPTOR;
/* 1 + 1 + 2 bytes and 4 of padding bring the first pointer to 8; four pointers of 8 then end at
   40. */
VELMORA_LAYOUT(sizeof(SECURITY_DESCRIPTOR) == 40 && offsetof(SECURITY_DESCRIPTOR, Control) == 2 &&
               offsetof(SECURITY_DESCRIPTOR, Owner) == 8 && offsetof(SECURITY_DESCRIPTOR, Group) == 16 &&
               offsetof(SECURITY_DESCRIPTOR, Sacl) == 24 && offsetof(SECURITY_DESCRIPTOR, Dacl) == 32);

/* Self-relative form (control bit SE_SELF_RELATIVE): the parts by offset from the start, 0 for none. */
typedef struct SECURITY_DESCRIPTOR_RELATIVE {
    BYTE Revision;
    BYTE Sbz1;
    /* At offset 2 in both forms, so it can be read before knowing which form a descriptor has. */
    SECURITY_DESCRIPTOR_CONTROL Control;
    /* An offset in bytes from the start of the descriptor. The block can be copied or moved whole,
       since nothing in it depends on its address. */
    DWORD Owner;
    DWORD Group;
    DWORD Sacl;
    DWORD Dacl;
} SECURITY_DESCRIPTOR_RELATIVE;
/* A 4-byte head and four 4-byte offsets make 20, half the size of the absolute form. The owner is
   at 4 here but at 8 there, so a cast to the wrong form reads garbage. */
VELMORA_LAYOUT(sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 20 && offsetof(SECURITY_DESCRIPTOR_RELATIVE, Owner) == 4 &&
               offsetof(SECURITY_DESCRIPTOR_RELATIVE, Dacl) == 16);

#define SECURITY_DESCRIPTOR_REVISION 1u
/* The size of the absolute form; a self-relative header is shorter, so this is no lower bound for
   one. */
#define SECURITY_DESCRIPTOR_MIN_LENGTH 40u
#define SE_OWNER_DEFAULTED 0x0001u
#define SE_GROUP_DEFAULTED 0x0002u
/* Without this bit the Dacl member has no meaning, whatever it holds. */
#define SE_DACL_PRESENT 0x0004u
#define SE_DACL_DEFAULTED 0x0008u
#define SE_SACL_PRESENT 0x0010u
#define SE_SACL_DEFAULTED 0x0020u
/* Tells the two layouts apart and has to be tested before the owner, group or ACLs are reached. */
#define SE_SELF_RELATIVE 0x8000u

#define OWNER_SECURITY_INFORMATION 0x1u
#define GROUP_SECURITY_INFORMATION 0x2u
#define DACL_SECURITY_INFORMATION 0x4u
#define SACL_SECURITY_INFORMATION 0x8u
/* Asks for the integrity label entry apart from the audit entries, although both live in the SACL. */
#define LABEL_SECURITY_INFORMATION 0x10u

/* Rights of the access mask that only security uses (the generic ones are in types.h). */
#define ACCESS_SYSTEM_SECURITY 0x01000000u

/* For one kind of object, the specific rights each generic right stands for. AccessCheck takes it
   as `mapping`. */
typedef struct GENERIC_MAPPING {
    ACCESS_MASK GenericRead;
    ACCESS_MASK GenericWrite;
    ACCESS_MASK GenericExecute;
    ACCESS_MASK GenericAll;
} GENERIC_MAPPING, *PGENERIC_MAPPING;
VELMORA_LAYOUT(sizeof(GENERIC_MAPPING) == 16 && offsetof(GENERIC_MAPPING, GenericAll) == 12);

typedef enum SE_OBJECT_TYPE {
    SE_UNKNOWN_OBJECT_TYPE = 0,
    SE_FILE_OBJECT = 1,
    SE_SERVICE = 2,
    SE_PRINTER = 3,
    SE_REGISTRY_KEY = 4,
    SE_LMSHARE = 5,
    SE_KERNEL_OBJECT = 6,
    SE_WINDOW_OBJECT = 7,
    SE_DS_OBJECT = 8,
    SE_DS_OBJECT_ALL = 9,
    SE_PROVIDER_DEFINED_OBJECT = 10,
    SE_WMIGUID_OBJECT = 11,
    /* The last two name the 32-bit and 64-bit registry views, where SE_REGISTRY_KEY leaves the
       view unstated. */
    SE_REGISTRY_WOW64_32KEY = 12,
    SE_REGISTRY_WOW64_64KEY = 13
} SE_OBJECT_TYPE;

/* ---- Privileges ---------------------------------------------------------- */

/* LUID (memory.h) is only 4-byte aligned, as the privilege records lay it out. */
typedef struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
} LUID_AND_ATTRIBUTES;
typedef struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    /* PrivilegeCount entries follow, not one: a buffer for n needs 4 + 12 * n bytes, so 40 for
       three. */
    LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;
typedef struct PRIVILEGE_SET {
    DWORD PrivilegeCount;
    /* PRIVILEGE_SET_ALL_NECESSARY here demands every listed privilege; without it one held
       privilege is enough. */
    DWORD Control;
    LUID_AND_ATTRIBUTES Privilege[1];
} PRIVILEGE_SET, *PPRIVILEGE_SET;
/* With an 8-byte aligned LUID the pair would grow from 12 to 16 bytes, and every entry after the
   first would be misplaced. */
VELMORA_LAYOUT(sizeof(LUID) == 8 && VELMORA_ALIGNOF(LUID) == 4 && sizeof(LUID_AND_ATTRIBUTES) == 12);
VELMORA_LAYOUT(sizeof(TOKEN_PRIVILEGES) == 16 && offsetof(TOKEN_PRIVILEGES, Privileges) == 4);
VELMORA_LAYOUT(sizeof(PRIVILEGE_SET) == 20 && offsetof(PRIVILEGE_SET, Privilege) == 8);

#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x00000001u
#define SE_PRIVILEGE_ENABLED 0x00000002u
/* Stronger than clearing SE_PRIVILEGE_ENABLED: a removed privilege cannot be enabled again in that
   token. */
#define SE_PRIVILEGE_REMOVED 0x00000004u
#define SE_PRIVILEGE_USED_FOR_ACCESS 0x80000000u
#define PRIVILEGE_SET_ALL_NECESSARY 1u

/* Privilege values (the low part of the LUID) the library and the stand-in name. */
#define SE_SECURITY_PRIVILEGE 8u
#define SE_BACKUP_PRIVILEGE 17u
#define SE_RESTORE_PRIVILEGE 18u
#define SE_SHUTDOWN_PRIVILEGE 19u
#define SE_CHANGE_NOTIFY_PRIVILEGE 23u
#define SE_IMPERSONATE_PRIVILEGE 29u

/* ---- Tokens -------------------------------------------------------------- */

#define TOKEN_ASSIGN_PRIMARY 0x0001u
#define TOKEN_DUPLICATE 0x0002u
#define TOKEN_IMPERSONATE 0x0004u
#define TOKEN_QUERY 0x0008u
#define TOKEN_QUERY_SOURCE 0x0010u
#define TOKEN_ADJUST_PRIVILEGES 0x0020u
#define TOKEN_ADJUST_GROUPS 0x0040u
#define TOKEN_ADJUST_DEFAULT 0x0080u
#define TOKEN_ADJUST_SESSIONID 0x0100u
/* 0xF0000 for the standard rights and 0x1FF for the nine token rights above. */
#define TOKEN_ALL_ACCESS 0x000F01FFu
#define TOKEN_READ 0x00020008u
/* 0x20000 with the privilege, group and default adjustments, 0x20 + 0x40 + 0x80.
   TOKEN_ADJUST_SESSIONID is not part of it. */
#define TOKEN_WRITE 0x000200E0u
#define TOKEN_EXECUTE 0x00020000u

typedef enum TOKEN_TYPE { TokenPrimary = 1, TokenImpersonation = 2 } TOKEN_TYPE;

/* The values rise with what the server may do, so levels can be compared by order. */
typedef enum SECURITY_IMPERSONATION_LEVEL {
    SecurityAnonymous = 0,
    SecurityIdentification = 1,
    SecurityImpersonation = 2,
    SecurityDelegation = 3
} SECURITY_IMPERSONATION_LEVEL;

typedef enum TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups = 2,
    TokenPrivileges = 3,
    TokenOwner = 4,
    TokenPrimaryGroup = 5,
    TokenDefaultDacl = 6,
    TokenSource = 7,
    TokenType = 8,
    TokenImpersonationLevel = 9,
    TokenStatistics = 10,
    TokenRestrictedSids = 11,
    TokenSessionId = 12,
    /* The numbering jumps from 12 to 20, so the class cannot index a dense table. */
    TokenElevation = 20
} TOKEN_INFORMATION_CLASS;

/* The SID lies in the same buffer, behind this record, and Sid points at it. Copying just the
   record leaves a pointer into the old buffer. The other token records that hold pointers work
   alike. */
typedef struct TOKEN_USER {
    SID_AND_ATTRIBUTES User;
} TOKEN_USER;
typedef struct TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
} TOKEN_GROUPS, *PTOKEN_GROUPS;
typedef struct TOKEN_OWNER {
    PSID Owner;
} TOKEN_OWNER;
typedef struct TOKEN_PRIMARY_GROUP {
    PSID PrimaryGroup;
} TOKEN_PRIMARY_GROUP;
typedef struct TOKEN_DEFAULT_DACL {
    PACL DefaultDacl;
} TOKEN_DEFAULT_DACL;
typedef struct TOKEN_ELEVATION {
    DWORD TokenIsElevated;
} TOKEN_ELEVATION;
/* GroupCount is followed by 4 bytes of padding, so n groups take 8 + 16 * n bytes before their
   SIDs. */
VELMORA_LAYOUT(sizeof(TOKEN_USER) == 16 && sizeof(TOKEN_GROUPS) == 24 && offsetof(TOKEN_GROUPS, Groups) == 8);
VELMORA_LAYOUT(sizeof(TOKEN_OWNER) == 8 && sizeof(TOKEN_PRIMARY_GROUP) == 8 && sizeof(TOKEN_DEFAULT_DACL) == 8);

/* Group attributes. */
#define SE_GROUP_MANDATORY 0x00000001u
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002u
#define SE_GROUP_ENABLED 0x00000004u
#define SE_GROUP_OWNER 0x00000008u
/* The group still matches denied entries but no longer matches allowed ones, so it can take access
   away and not give it. */
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010u
#define SE_GROUP_INTEGRITY 0x00000020u
#define SE_GROUP_INTEGRITY_ENABLED 0x00000040u
#define SE_GROUP_RESOURCE 0x20000000u
/* Two bits together. Test with (attributes & mask) == mask, since a nonzero AND could come from
   one of them alone. */
#define SE_GROUP_LOGON_ID 0xC0000000u

#define SECURITY_STATIC_TRACKING 0u
#define SECURITY_DYNAMIC_TRACKING 1u

typedef struct SECURITY_QUALITY_OF_SERVICE {
    DWORD Length;
    SECURITY_IMPERSONATION_LEVEL ImpersonationLevel;
    BYTE ContextTrackingMode;
    BOOLEAN EffectiveOnly;
} SECURITY_QUALITY_OF_SERVICE;
/* 4 + 4 + 1 + 1 and 2 of tail padding make 12, the value expected in Length. */
VELMORA_LAYOUT(sizeof(SECURITY_QUALITY_OF_SERVICE) == 12 &&
               offsetof(SECURITY_QUALITY_OF_SERVICE, ContextTrackingMode) == 8);

/* What NtQuerySecurityAttributesToken hands out: a version and a list of claims. */
typedef struct CLAIM_SECURITY_ATTRIBUTES_INFORMATION {
    WORD Version;
    WORD Reserved;
    DWORD AttributeCount;
    PVOID pAttributeV1;
} CLAIM_SECURITY_ATTRIBUTES_INFORMATION;
VELMORA_LAYOUT(sizeof(CLAIM_SECURITY_ATTRIBUTES_INFORMATION) == 16);

typedef enum NT_PRODUCT_TYPE { NtProductWinNt = 1, NtProductLanManNt = 2, NtProductServer = 3 } NT_PRODUCT_TYPE;

#define CTMF_INCLUDE_APPCONTAINER 0x1u

/* Declared at file scope because a struct first named inside a C prototype is local to that
   prototype and would match no caller's type. The incomplete type is enough for a pointer. */
struct IO_STATUS_BLOCK;

/* ---- Exports ------------------------------------------------------------- */

/* SIDs. */
VELMORA_API BOOL WINAPI InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE count);
/* `length` is the capacity of `destination` in bytes, and the destination comes before the source. */
VELMORA_API BOOL WINAPI CopySid(DWORD length, PSID destination, PSID source);
/* There are eight slots for sub-authorities, fewer than the 15 a SID can hold; `count` tells how
   many are used. The SID is released with FreeSid. */
VELMORA_API BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0,
                                                 DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5,
                                                 DWORD sub6, DWORD sub7, PSID* sid);
VELMORA_API PVOID WINAPI FreeSid(PSID sid);
VELMORA_API BOOL WINAPI EqualSid(PSID sid1, PSID sid2);
VELMORA_API BOOL WINAPI IsValidSid(PSID sid);
VELMORA_API DWORD WINAPI GetLengthSid(PSID sid);
VELMORA_API DWORD WINAPI GetSidLengthRequired(UCHAR count);
VELMORA_API PSID_IDENTIFIER_AUTHORITY WINAPI GetSidIdentifierAuthority(PSID sid);
/* Returns a pointer into the SID, so a write through it changes the SID. The index starts at 0 and
   must stay below the sub-authority count. */
VELMORA_API PDWORD WINAPI GetSidSubAuthority(PSID sid, DWORD index);
VELMORA_API PUCHAR WINAPI GetSidSubAuthorityCount(PSID sid);
/* `size` goes in as the capacity of `sid` in bytes and comes back as the length;
   SECURITY_MAX_SID_SIZE is enough for any type. */
VELMORA_API BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domain, PSID sid, DWORD* size);
VELMORA_API BOOL WINAPI IsWellKnownSid(PSID sid, WELL_KNOWN_SID_TYPE type);
/* The count sub-authorities follow as DWORDs, each in its own argument slot. */
VELMORA_API NTSTATUS WINAPI RtlInitializeSidEx(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, UCHAR count, ...);

/* ACLs. */
VELMORA_API BOOL WINAPI InitializeAcl(PACL acl, DWORD length, DWORD revision);
/* `ace_list` holds complete entries back to back and `list_length` is their total in bytes, not a
   count. */
VELMORA_API BOOL WINAPI AddAce(PACL acl, DWORD revision, DWORD start_index, LPVOID ace_list, DWORD list_length);
VELMORA_API BOOL WINAPI DeleteAce(PACL acl, DWORD index);
/* Hands out a pointer into the ACL, not a copy. DeleteAce or an insertion moves the entries behind
   it, so fetch the pointer again after an edit. */
VELMORA_API BOOL WINAPI GetAce(PACL acl, DWORD index, LPVOID* ace);
VELMORA_API BOOL WINAPI GetAclInformation(PACL acl, LPVOID information, DWORD length,
                                          ACL_INFORMATION_CLASS information_class);
VELMORA_API BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid);
VELMORA_API BOOL WINAPI AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid);
VELMORA_API BOOL WINAPI AddAccessDeniedAce(PACL acl, DWORD revision, DWORD mask, PSID sid);
VELMORA_API BOOL WINAPI AddMandatoryAce(PACL acl, DWORD revision, DWORD flags, DWORD policy, PSID label);

/* Security descriptors. */
VELMORA_API BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
/* The descriptor must be in absolute form and keeps the `dacl` pointer, so the ACL has to outlive
   it. `present` FALSE and a null `dacl` are different requests. */
VELMORA_API BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                                                  BOOL defaulted);
VELMORA_API BOOL WINAPI SetSecurityDescriptorSacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL sacl,
                                                  BOOL defaulted);
VELMORA_API BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl,
                                                  LPBOOL defaulted);
VELMORA_API BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted);

/* File and object security. */
VELMORA_API BOOL WINAPI GetFileSecurityW(LPCWSTR path, SECURITY_INFORMATION information,
                                         PSECURITY_DESCRIPTOR descriptor, DWORD length, LPDWORD needed);
VELMORA_API BOOL WINAPI SetFileSecurityW(LPCWSTR path, SECURITY_INFORMATION information,
                                         PSECURITY_DESCRIPTOR descriptor);
VELMORA_API BOOL WINAPI SetKernelObjectSecurity(HANDLE handle, SECURITY_INFORMATION information,
                                                PSECURITY_DESCRIPTOR descriptor);
/* Returns the error code itself. The parts point into `descriptor`, which is the one block to
   free, with LocalFree, once they are no longer used. */
VELMORA_API DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR name, SE_OBJECT_TYPE object_type,
                                               SECURITY_INFORMATION information, PSID* owner, PSID* group,
                                               PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);
VELMORA_API NTSTATUS NTAPI NtQuerySecurityObject(HANDLE handle, SECURITY_INFORMATION information,
                                                 PSECURITY_DESCRIPTOR descriptor, ULONG length, PULONG needed);
VELMORA_API NTSTATUS NTAPI NtQueryEaFile(HANDLE file, struct IO_STATUS_BLOCK* io, PVOID buffer, ULONG length,
                                         BOOLEAN single_entry, PVOID ea_list, ULONG ea_list_length,
                                         PULONG ea_index, BOOLEAN restart_scan);

/* Tokens and impersonation. */
VELMORA_API BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
VELMORA_API BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD access, BOOL open_as_self, PHANDLE token);
/* The size varies with the SIDs inside, so callers ask first with no buffer, read `returned`,
   allocate and call again. */
VELMORA_API BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class,
                                            LPVOID information, DWORD length, PDWORD returned);
VELMORA_API BOOL WINAPI SetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS information_class,
                                            LPVOID information, DWORD length);
/* Success does not mean every privilege was changed: the last error is ERROR_NOT_ALL_ASSIGNED when
   the token lacks some of them. */
VELMORA_API BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disable_all, PTOKEN_PRIVILEGES new_state,
                                              DWORD length, PTOKEN_PRIVILEGES previous_state, PDWORD returned);
VELMORA_API BOOL WINAPI DuplicateToken(HANDLE token, SECURITY_IMPERSONATION_LEVEL level, PHANDLE duplicate);
VELMORA_API BOOL WINAPI DuplicateTokenEx(HANDLE token, DWORD access, LPSECURITY_ATTRIBUTES attributes,
                                         SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, PHANDLE duplicate);
/* Takes a pointer to the thread handle, with null for the calling thread. A null `token` ends the
   impersonation. */
VELMORA_API BOOL WINAPI SetThreadToken(PHANDLE thread, HANDLE token);
VELMORA_API BOOL WINAPI RevertToSelf(void);
VELMORA_API BOOL WINAPI ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level);
VELMORA_API BOOL WINAPI ImpersonateLoggedOnUser(HANDLE token);
VELMORA_API BOOL WINAPI IsTokenRestricted(HANDLE token);
VELMORA_API BOOL WINAPI PrivilegeCheck(HANDLE token, PPRIVILEGE_SET required, LPBOOL result);
VELMORA_API NTSTATUS NTAPI RtlImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level);
/* `privilege` is the bare number, such as SE_BACKUP_PRIVILEGE 17, not a LUID. `thread` chooses the
   impersonation token over the process token. */
VELMORA_API NTSTATUS NTAPI RtlAdjustPrivilege(ULONG privilege, BOOLEAN enable, BOOLEAN thread, PBOOLEAN was_enabled);
VELMORA_API NTSTATUS NTAPI NtQuerySecurityAttributesToken(HANDLE token, PCUNICODE_STRING attributes, ULONG count,
                                                          PVOID buffer, ULONG length, PULONG needed);

/* The access check and membership. */
VELMORA_API BOOL WINAPI CheckTokenMembership(HANDLE token, PSID sid, PBOOL is_member);
VELMORA_API BOOL WINAPI CheckTokenMembershipEx(HANDLE token, PSID sid, DWORD flags, PBOOL is_member);
/* Two answers: the return value says whether the check could be made, `status` whether access was
   granted. Test both. Generic bits in `desired` have to be mapped to specific ones beforehand. */
VELMORA_API BOOL WINAPI AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE token, DWORD desired,
                                    PGENERIC_MAPPING mapping, PPRIVILEGE_SET privileges, LPDWORD privileges_length,
                                    LPDWORD granted, LPBOOL status);

/* System product type, and the ANSI bounded copy. */
VELMORA_API BOOLEAN NTAPI RtlGetNtProductType(NT_PRODUCT_TYPE* type);
/* `max_length` includes the terminator, so 4 copies at most three characters of the source. */
VELMORA_API LPSTR WINAPI lstrcpynA(LPSTR destination, LPCSTR source, int max_length);

#endif /* VELMORA_SECURITY_H */
