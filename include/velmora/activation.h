/* velmora: activation contexts. A context made from an application manifest redirects the
 * DLLs it lists and declares the systems the application supports; activating one makes it
 * the calling thread's until the matching deactivation. */
#ifndef VELMORA_ACTIVATION_H
#define VELMORA_ACTIVATION_H

#include <velmora/records.h>
#include <velmora/types.h>

#define ACTCTX_FLAG_PROCESSOR_ARCHITECTURE_VALID 0x001u
#define ACTCTX_FLAG_LANGID_VALID 0x002u
#define ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID 0x004u
#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x008u
#define ACTCTX_FLAG_SET_PROCESS_DEFAULT 0x010u
#define ACTCTX_FLAG_APPLICATION_NAME_VALID 0x020u
#define ACTCTX_FLAG_SOURCE_IS_ASSEMBLYREF 0x040u
#define ACTCTX_FLAG_HMODULE_VALID 0x080u

#define DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION 0x1u

typedef struct ACTCTXW {
    ULONG cbSize;
    DWORD dwFlags;
    LPCWSTR lpSource;
    USHORT wProcessorArchitecture;
    LANGID wLangId;
    LPCWSTR lpAssemblyDirectory;
    LPCWSTR lpResourceName;
    LPCWSTR lpApplicationName;
    HMODULE hModule;
} ACTCTXW, *PACTCTXW;
typedef const ACTCTXW* PCACTCTXW;
VELMORA_LAYOUT(sizeof(ACTCTXW) == 56 && offsetof(ACTCTXW, lpSource) == 8 &&
               offsetof(ACTCTXW, wProcessorArchitecture) == 16 && offsetof(ACTCTXW, wLangId) == 18 &&
               offsetof(ACTCTXW, lpAssemblyDirectory) == 24 && offsetof(ACTCTXW, lpResourceName) == 32 &&
               offsetof(ACTCTXW, lpApplicationName) == 40 && offsetof(ACTCTXW, hModule) == 48);

VELMORA_API HANDLE WINAPI CreateActCtxW(PCACTCTXW context);
VELMORA_API BOOL WINAPI ActivateActCtx(HANDLE context, ULONG_PTR* cookie);
VELMORA_API BOOL WINAPI DeactivateActCtx(DWORD flags, ULONG_PTR cookie);
VELMORA_API BOOL WINAPI GetCurrentActCtx(HANDLE* context);
VELMORA_API void WINAPI AddRefActCtx(HANDLE context);
VELMORA_API void WINAPI ReleaseActCtx(HANDLE context);

#endif /* VELMORA_ACTIVATION_H */
