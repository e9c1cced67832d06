/* velmora: modules. Loading modules and images read as data files, module handles and file
 * names, the process's DLL directories, and the native loader's thin wrappers. A data-file
 * handle is the base of the library's own mapping of the file plus 1 (file layout) or 2 (an
 * image-layout copy). */
#ifndef VELMORA_MODULE_H
#define VELMORA_MODULE_H

#include <velmora/records.h>
#include <velmora/types.h>

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001u
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800u
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000u
#define LOAD_LIBRARY_SEARCH_SYSTEM32_NO_FORWARDER 0x00004000u

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x1u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x2u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4u

/* The exception DelayLoadFailureHook raises. */
#define DELAYLOAD_FAILURE_EXCEPTION 0x80000100u

typedef void* DLL_DIRECTORY_COOKIE;
typedef void* FARPROC;

typedef struct CFG_CALL_TARGET_INFO {
    ULONG_PTR Offset;
    ULONG_PTR Flags;
} CFG_CALL_TARGET_INFO, *PCFG_CALL_TARGET_INFO;
VELMORA_LAYOUT(sizeof(CFG_CALL_TARGET_INFO) == 16);

/* Delay-loaded imports: one descriptor per DLL (RVAs from the importing image's base). */
typedef struct IMAGE_DELAYLOAD_DESCRIPTOR {
    DWORD Attributes; /* 1: the fields are RVAs */
    DWORD DllNameRVA;
    DWORD ModuleHandleRVA;
    DWORD ImportAddressTableRVA;
    DWORD ImportNameTableRVA;
    DWORD BoundImportAddressTableRVA;
    DWORD UnloadInformationTableRVA;
    DWORD TimeDateStamp;
} IMAGE_DELAYLOAD_DESCRIPTOR, *PIMAGE_DELAYLOAD_DESCRIPTOR;
typedef const IMAGE_DELAYLOAD_DESCRIPTOR* PCIMAGE_DELAYLOAD_DESCRIPTOR;
VELMORA_LAYOUT(sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) == 32);

typedef struct DELAYLOAD_PROC_DESCRIPTOR {
    ULONG ImportDescribedByName;
    VELMORA_EXTENSION union {
        LPCSTR Name;
        ULONG Ordinal;
    } Description;
} DELAYLOAD_PROC_DESCRIPTOR;

typedef struct DELAYLOAD_INFO {
    ULONG Size;
    PCIMAGE_DELAYLOAD_DESCRIPTOR DelayloadDescriptor;
    ULONG_PTR* ThunkAddress;
    LPCSTR TargetDllName;
    DELAYLOAD_PROC_DESCRIPTOR TargetApiDescriptor;
    PVOID TargetModuleBase;
    PVOID Unused;
    ULONG LastError;
} DELAYLOAD_INFO, *PDELAYLOAD_INFO;
VELMORA_LAYOUT(sizeof(DELAYLOAD_INFO) == 72 && offsetof(DELAYLOAD_INFO, TargetApiDescriptor) == 32 &&
               offsetof(DELAYLOAD_INFO, TargetModuleBase) == 48 && offsetof(DELAYLOAD_INFO, LastError) == 64);

/* Failure hook reasons: the DLL did not load, or the routine is not in it. */
#define DELAYLOAD_FAILURE_DLL_LOAD 3u
#define DELAYLOAD_FAILURE_PROC 4u

typedef PVOID(WINAPI* PDELAYLOAD_FAILURE_DLL_CALLBACK)(ULONG reason, PDELAYLOAD_INFO info);
typedef PVOID(WINAPI* PDELAYLOAD_FAILURE_SYSTEM_ROUTINE)(LPCSTR dll, LPCSTR procedure);

struct ACTCTX_SECTION_KEYED_DATA;

VELMORA_API HMODULE WINAPI LoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags);
VELMORA_API HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags);
VELMORA_API HMODULE WINAPI LoadLibraryW(LPCWSTR name);
VELMORA_API HMODULE WINAPI LoadLibraryA(LPCSTR name);
VELMORA_API BOOL WINAPI FreeLibrary(HMODULE module);
VELMORA_API void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exit_code);

VELMORA_API BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
VELMORA_API BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);
VELMORA_API HMODULE WINAPI GetModuleHandleW(LPCWSTR name);
VELMORA_API HMODULE WINAPI GetModuleHandleA(LPCSTR name);
VELMORA_API DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size);
VELMORA_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size);
VELMORA_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
VELMORA_API PVOID WINAPI ResolveDelayLoadedAPI(PVOID parent, PCIMAGE_DELAYLOAD_DESCRIPTOR descriptor,
                                               PDELAYLOAD_FAILURE_DLL_CALLBACK dll_hook,
                                               PDELAYLOAD_FAILURE_SYSTEM_ROUTINE system_hook, ULONG_PTR* thunk,
                                               ULONG flags);

VELMORA_API DLL_DIRECTORY_COOKIE WINAPI AddDllDirectory(LPCWSTR directory);
VELMORA_API BOOL WINAPI RemoveDllDirectory(DLL_DIRECTORY_COOKIE cookie);
VELMORA_API BOOL WINAPI SetDllDirectoryW(LPCWSTR directory);
VELMORA_API BOOL WINAPI SetDllDirectoryA(LPCSTR directory);

VELMORA_API BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);
VELMORA_API BOOL WINAPI FindActCtxSectionStringW(DWORD flags, const GUID* extension, ULONG section, LPCWSTR name,
                                                 struct ACTCTX_SECTION_KEYED_DATA* data);
VELMORA_API BOOL WINAPI QueryActCtxW(DWORD flags, HANDLE context, PVOID subinstance, ULONG info_class, PVOID buffer,
                                     SIZE_T size, SIZE_T* written);
VELMORA_API BOOL WINAPI IsApiSetImplemented(LPCSTR contract);
VELMORA_API BOOL WINAPI SetProcessValidCallTargets(HANDLE process, PVOID base, SIZE_T size, ULONG count,
                                                   PCFG_CALL_TARGET_INFO targets);

#endif /* VELMORA_MODULE_H */
