// What the library imports from the runtime's kernel32.dll and advapi32.dll.
//
// velmora exports many of these names itself (most as forwarders, some with its
// own code), so an import must never bind to the library's own export. Every
// runtime import is therefore declared in namespace velmora::kernel32 or
// velmora::advapi32 with the symbol "kernel32_<name>" or "advapi32_<name>":
//  - native build: the stand-in defines those symbols;
//  - pe build: the import libraries are made from our lists with entries
//    "kernel32_<name> == <name>", so the symbol imports <name> from the DLL.
// Native-layer imports that collide with an export use "ntdll_<name>" the same way.
#pragma once

#include <velmora/process.h>  // CREATE_SUSPENDED, STARTUPINFOW, PROCESS_INFORMATION
#include <velmora/registry.h>

#include "base/records.h"
#include "base/types.h"

// Gives the library C++ declarations for the heap, lock, thread, environment, module, file and
// registry routines it takes from the two runtime DLLs. The namespace steers C++ lookup only,
// while the label that the macro attaches to each declaration decides which symbol the linker
// binds. Nothing here has a body or keeps state, so OVERLAPPED can stay an incomplete type: it is
// only passed by pointer. The two groups report errors differently: the kernel32 calls mostly
// signal failure through a special return value plus the thread's last error, while the registry
// calls return the error code itself.
struct OVERLAPPED;  // base/file_records.h

// Both arguments are stringized and the adjacent literals join, so (kernel32, HeapFree) yields the
// symbol "kernel32_HeapFree". The label replaces the mangled C++ name, and the compiler does not
// check it against the declared function, so a mismatch shows up only at link time or as a call to
// the wrong routine.
#define VELMORA_RUNTIME_IMPORT(dll, name) __asm__(#dll "_" #name) __attribute__((visibility("default")))

namespace velmora::kernel32 {

HANDLE WINAPI GetProcessHeap() VELMORA_RUNTIME_IMPORT(kernel32, GetProcessHeap);
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) VELMORA_RUNTIME_IMPORT(kernel32, HeapAlloc);
// On failure this returns null and leaves the old block allocated, so keep the old pointer until
// the result has been checked.
LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes)
    VELMORA_RUNTIME_IMPORT(kernel32, HeapReAlloc);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block) VELMORA_RUNTIME_IMPORT(kernel32, HeapFree);
// Failure is reported as (SIZE_T)-1, not 0, because 0 is a valid block size.
SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID block) VELMORA_RUNTIME_IMPORT(kernel32, HeapSize);
BOOL WINAPI HeapValidate(HANDLE heap, DWORD flags, LPCVOID block) VELMORA_RUNTIME_IMPORT(kernel32, HeapValidate);
// A maximum of 0 makes the heap growable; any other value fixes its upper limit.
HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initial, SIZE_T maximum) VELMORA_RUNTIME_IMPORT(kernel32, HeapCreate);
BOOL WINAPI HeapDestroy(HANDLE heap) VELMORA_RUNTIME_IMPORT(kernel32, HeapDestroy);

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) VELMORA_RUNTIME_IMPORT(kernel32, EnterCriticalSection);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) VELMORA_RUNTIME_IMPORT(kernel32, LeaveCriticalSection);

BOOL WINAPI CloseHandle(HANDLE handle) VELMORA_RUNTIME_IMPORT(kernel32, CloseHandle);
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds)
    VELMORA_RUNTIME_IMPORT(kernel32, WaitForSingleObject);
// With alertable set, the wait can end because a queued APC ran, before the object is signalled. A
// caller that needs the object must check the result and wait again.
DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable)
    VELMORA_RUNTIME_IMPORT(kernel32, WaitForSingleObjectEx);

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);
using PAPCFUNC = void(WINAPI*)(ULONG_PTR data);
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x10000;
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD flags, LPDWORD thread_id)
    VELMORA_RUNTIME_IMPORT(kernel32, CreateThread);
[[noreturn]] void WINAPI ExitThread(DWORD code) VELMORA_RUNTIME_IMPORT(kernel32, ExitThread);
DWORD WINAPI QueueUserAPC(PAPCFUNC function, HANDLE thread, ULONG_PTR data)
    VELMORA_RUNTIME_IMPORT(kernel32, QueueUserAPC);
// Suspension counts: SuspendThread serves the calling thread only; ResumeThread any thread.
DWORD WINAPI SuspendThread(HANDLE thread) VELMORA_RUNTIME_IMPORT(kernel32, SuspendThread);
DWORD WINAPI ResumeThread(HANDLE thread) VELMORA_RUNTIME_IMPORT(kernel32, ResumeThread);
BOOL WINAPI CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                           LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                           LPVOID environment, LPCWSTR current_directory, LPSTARTUPINFOW startup_info,
                           LPPROCESS_INFORMATION process_information) VELMORA_RUNTIME_IMPORT(kernel32, CreateProcessW);
BOOL WINAPI CreateProcessAsUserW(HANDLE token, LPCWSTR application_name, LPWSTR command_line,
                                 LPSECURITY_ATTRIBUTES process_attributes, LPSECURITY_ATTRIBUTES thread_attributes,
                                 BOOL inherit_handles, DWORD creation_flags, LPVOID environment,
                                 LPCWSTR current_directory, LPSTARTUPINFOW startup_info,
                                 LPPROCESS_INFORMATION process_information)
    VELMORA_RUNTIME_IMPORT(kernel32, CreateProcessAsUserW);

// Fiber-local storage: each thread's values live in its block's FlsData; a slot's
// callback runs for every non-null value when the slot is freed or the thread exits.
DWORD WINAPI FlsAlloc(PFLS_CALLBACK_FUNCTION callback) VELMORA_RUNTIME_IMPORT(kernel32, FlsAlloc);
BOOL WINAPI FlsFree(DWORD index) VELMORA_RUNTIME_IMPORT(kernel32, FlsFree);
PVOID WINAPI FlsGetValue(DWORD index) VELMORA_RUNTIME_IMPORT(kernel32, FlsGetValue);
BOOL WINAPI FlsSetValue(DWORD index, PVOID data) VELMORA_RUNTIME_IMPORT(kernel32, FlsSetValue);

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
    VELMORA_RUNTIME_IMPORT(kernel32, GetEnvironmentVariableW);
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size)
    VELMORA_RUNTIME_IMPORT(kernel32, ExpandEnvironmentStringsW);
LPWCH WINAPI GetEnvironmentStringsW() VELMORA_RUNTIME_IMPORT(kernel32, GetEnvironmentStringsW);
BOOL WINAPI FreeEnvironmentStringsW(LPWCH block) VELMORA_RUNTIME_IMPORT(kernel32, FreeEnvironmentStringsW);
BOOL WINAPI SetEnvironmentStringsW(LPWCH block) VELMORA_RUNTIME_IMPORT(kernel32, SetEnvironmentStringsW);
LPWSTR WINAPI GetCommandLineW() VELMORA_RUNTIME_IMPORT(kernel32, GetCommandLineW);

HMODULE WINAPI GetModuleHandleW(LPCWSTR name) VELMORA_RUNTIME_IMPORT(kernel32, GetModuleHandleW);
BOOL WINAPI FreeLibrary(HMODULE module) VELMORA_RUNTIME_IMPORT(kernel32, FreeLibrary);
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
    VELMORA_RUNTIME_IMPORT(kernel32, GetModuleFileNameW);

HANDLE WINAPI GetCurrentProcess() VELMORA_RUNTIME_IMPORT(kernel32, GetCurrentProcess);
// Returns a pseudo handle that means whichever thread uses it; duplicate it before handing it to
// another thread.
HANDLE WINAPI GetCurrentThread() VELMORA_RUNTIME_IMPORT(kernel32, GetCurrentThread);
DWORD WINAPI GetCurrentProcessId() VELMORA_RUNTIME_IMPORT(kernel32, GetCurrentProcessId);
DWORD WINAPI GetCurrentThreadId() VELMORA_RUNTIME_IMPORT(kernel32, GetCurrentThreadId);
[[noreturn]] void WINAPI ExitProcess(UINT code) VELMORA_RUNTIME_IMPORT(kernel32, ExitProcess);
BOOL WINAPI TerminateProcess(HANDLE process, UINT code) VELMORA_RUNTIME_IMPORT(kernel32, TerminateProcess);

// Files: opening, reading and writing (the copy engine and temporary names use them).
HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags_and_attributes, HANDLE template_file)
    VELMORA_RUNTIME_IMPORT(kernel32, CreateFileW);
// Failure yields INVALID_HANDLE_VALUE (-1), so a null test does not detect it.
HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags_and_attributes, HANDLE template_file)
    VELMORA_RUNTIME_IMPORT(kernel32, CreateFileA);
// On a synchronous file handle, success with 0 bytes read marks the end of the file.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, ::OVERLAPPED* overlapped)
    VELMORA_RUNTIME_IMPORT(kernel32, ReadFile);
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written,
                      ::OVERLAPPED* overlapped) VELMORA_RUNTIME_IMPORT(kernel32, WriteFile);

int WINAPI lstrlenW(LPCWSTR s) VELMORA_RUNTIME_IMPORT(kernel32, lstrlenW);
int WINAPI lstrlenA(LPCSTR s) VELMORA_RUNTIME_IMPORT(kernel32, lstrlenA);

}  // namespace velmora::kernel32

namespace velmora::advapi32 {

using ::REGSAM;  // the keys, rights and value types are published in <velmora/registry.h>

LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM access, HKEY* result)
    VELMORA_RUNTIME_IMPORT(advapi32, RegOpenKeyExW);
LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR cls, DWORD options, REGSAM access,
                            LPSECURITY_ATTRIBUTES security, HKEY* result, LPDWORD disposition)
    VELMORA_RUNTIME_IMPORT(advapi32, RegCreateKeyExW);
LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD size)
    VELMORA_RUNTIME_IMPORT(advapi32, RegQueryValueExW);
LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
    VELMORA_RUNTIME_IMPORT(advapi32, RegSetValueExW);
LONG WINAPI RegCloseKey(HKEY key) VELMORA_RUNTIME_IMPORT(advapi32, RegCloseKey);

}  // namespace velmora::advapi32

// What the host reads from the library: the console's control handler list.
// The console dispatches control events itself (no export walks the list), so
// the host needs the record's address: the stand-in finds it by its name once
// libvelmora.so is loaded, and in velmora.dll, whose export table holds only
// published names, the record lies alone in its own section, which the test
// loader finds and hands to the host. The host copies the handlers out under
// `lock` before running them on a thread of its own. Nodes are newest first
// and end with the library's static default node.
struct console_handler_node {
    BOOL(WINAPI* handler)(DWORD ctrl_type);
    console_handler_node* next;
};
static_assert(sizeof(console_handler_node) == 16);
struct console_control_list {
    RTL_CRITICAL_SECTION* lock;
    console_handler_node* const* head;
};
inline constexpr const char CONSOLE_CONTROL_LIST_SYMBOL[] = "velmora_console_control_list";
#define VELMORA_CONSOLE_CONTROL_SECTION ".ctlist"
#if defined(_WIN32)
#define VELMORA_CONSOLE_CONTROL_PLACE __attribute__((section(VELMORA_CONSOLE_CONTROL_SECTION)))
#else
#define VELMORA_CONSOLE_CONTROL_PLACE
#endif
extern "C" __attribute__((visibility("default"))) const console_control_list velmora_console_control_list;
