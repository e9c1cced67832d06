// Records of activation-context lookups, in the platform's x64 layouts: the keyed data a section
// string lookup fills, and the detailed assembly information of a context's assembly.
#pragma once

#include <cstddef>

#include "base/records.h"
#include "base/types.h"

inline constexpr ULONG FIND_ACTCTX_SECTION_KEY_RETURN_HACTCTX = 0x1;
inline constexpr ULONG ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION = 2;
inline constexpr ULONG AssemblyDetailedInformationInActivationContext = 3;
inline constexpr ULONG CompatibilityInformationInActivationContext = 6;
inline constexpr NTSTATUS STATUS_SXS_CANT_GEN_ACTCTX = static_cast<NTSTATUS>(0xC0150002);
inline constexpr NTSTATUS STATUS_SXS_KEY_NOT_FOUND = static_cast<NTSTATUS>(0xC0150008);

struct ACTCTX_SECTION_KEYED_DATA_ASSEMBLY_METADATA {
    PVOID lpInformation;
    PVOID lpSectionBase;
    ULONG ulSectionLength;
    PVOID lpSectionGlobalDataBase;
    ULONG ulSectionGlobalDataLength;
};

struct ACTCTX_SECTION_KEYED_DATA {
    ULONG cbSize;
    ULONG ulDataFormatVersion;
    PVOID lpData;
    ULONG ulLength;
    PVOID lpSectionGlobalData;
    ULONG ulSectionGlobalDataLength;
    PVOID lpSectionBase;
    ULONG ulSectionTotalLength;
    HANDLE hActCtx;
    ULONG ulAssemblyRosterIndex;
    ULONG ulFlags;
    ACTCTX_SECTION_KEYED_DATA_ASSEMBLY_METADATA AssemblyMetadata;
};
static_assert(sizeof(ACTCTX_SECTION_KEYED_DATA) == 112 && offsetof(ACTCTX_SECTION_KEYED_DATA, lpData) == 8 &&
              offsetof(ACTCTX_SECTION_KEYED_DATA, ulLength) == 16 &&
              offsetof(ACTCTX_SECTION_KEYED_DATA, lpSectionBase) == 40 &&
              offsetof(ACTCTX_SECTION_KEYED_DATA, hActCtx) == 56 &&
              offsetof(ACTCTX_SECTION_KEYED_DATA, ulAssemblyRosterIndex) == 64 &&
              offsetof(ACTCTX_SECTION_KEYED_DATA, ulFlags) == 68 &&
              offsetof(ACTCTX_SECTION_KEYED_DATA, AssemblyMetadata) == 72);

struct ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION {
    DWORD ulFlags;
    DWORD ulEncodedAssemblyIdentityLength;  // lengths in bytes, terminators excluded
    DWORD ulManifestPathType;
    DWORD ulManifestPathLength;
    LARGE_INTEGER liManifestLastWriteTime;
    DWORD ulPolicyPathType;
    DWORD ulPolicyPathLength;
    LARGE_INTEGER liPolicyLastWriteTime;
    DWORD ulMetadataSatelliteRosterIndex;
    DWORD ulManifestVersionMajor;
    DWORD ulManifestVersionMinor;
    DWORD ulPolicyVersionMajor;
    DWORD ulPolicyVersionMinor;
    DWORD ulAssemblyDirectoryNameLength;
    PCWSTR lpAssemblyEncodedAssemblyIdentity;
    PCWSTR lpAssemblyManifestPath;
    PCWSTR lpAssemblyPolicyPath;
    PCWSTR lpAssemblyDirectoryName;
    DWORD ulFileCount;
};
static_assert(sizeof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION) == 104 &&
              offsetof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION, ulManifestPathLength) == 12 &&
              offsetof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION, liManifestLastWriteTime) == 16 &&
              offsetof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION, ulAssemblyDirectoryNameLength) == 60 &&
              offsetof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION, lpAssemblyEncodedAssemblyIdentity) == 64 &&
              offsetof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION, lpAssemblyManifestPath) == 72 &&
              offsetof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION, lpAssemblyDirectoryName) == 88 &&
              offsetof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION, ulFileCount) == 96);

// Compatibility information (class 6): a count, then one element per declaration.
inline constexpr ULONG ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS = 1;
struct COMPATIBILITY_CONTEXT_ELEMENT {
    GUID Id;
    ULONG Type;
    ULONGLONG MaxVersionTested;
};
struct ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION {
    DWORD ElementCount;
    COMPATIBILITY_CONTEXT_ELEMENT Elements[1];
};
static_assert(sizeof(COMPATIBILITY_CONTEXT_ELEMENT) == 32 && offsetof(COMPATIBILITY_CONTEXT_ELEMENT, Type) == 16 &&
              offsetof(COMPATIBILITY_CONTEXT_ELEMENT, MaxVersionTested) == 24);
static_assert(offsetof(ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION, Elements) == 8);
