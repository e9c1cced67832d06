/* velmora: processes and threads. The ids behind process and thread handles, the command
 * line, and the small process-level exports: the tone, pointer encoding, the placeholder
 * mode and native helpers. */
#ifndef VELMORA_PROCESS_H
#define VELMORA_PROCESS_H

#include <velmora/records.h>
#include <velmora/types.h>

VELMORA_API DWORD WINAPI GetProcessId(HANDLE process);
VELMORA_API DWORD WINAPI GetThreadId(HANDLE thread);
VELMORA_API LPSTR WINAPI GetCommandLineA(void);

/* A tone of `frequency` Hz (37 to 32767) for `duration` milliseconds. */
VELMORA_API BOOL WINAPI Beep(DWORD frequency, DWORD duration);

/* Pointers encoded with the process's secret, and back. */
VELMORA_API PVOID WINAPI EncodePointer(PVOID pointer);
VELMORA_API PVOID WINAPI DecodePointer(PVOID pointer);

/* The calling thread's placeholder compatibility mode (0 to 3). */
VELMORA_API CHAR NTAPI ZorvindRtlQueryThreadPlaceholderCompatibilityMode(void);
VELMORA_API CHAR NTAPI ZorvindRtlSetThreadPlaceholderCompatibilityMode(CHAR mode);

/* String helpers of the native layer. */
VELMORA_API PWSTR NTAPI RtlFindUnicodeSubstring(PCUNICODE_STRING full, PCUNICODE_STRING search,
                                                BOOLEAN case_insensitive);
VELMORA_API NTSTATUS NTAPI RtlStringFromGUIDEx(const GUID* guid, PUNICODE_STRING text, BOOLEAN allocate);

/* Native-layer functions answered without the system: no driver, firmware variable or
 * system setting is ever reached. */
VELMORA_API NTSTATUS NTAPI NtLoadDriver(PUNICODE_STRING service_name);
VELMORA_API NTSTATUS NTAPI NtQuerySystemEnvironmentValueEx(PUNICODE_STRING name, GUID* vendor, PVOID value,
                                                           PULONG length, PULONG attributes);
VELMORA_API NTSTATUS NTAPI ZwFilterBootOption(ULONG operation, ULONG object_type, ULONG element_type, PVOID data,
                                              ULONG size);
VELMORA_API NTSTATUS NTAPI NtSetSystemInformation(ULONG information_class, PVOID information, ULONG length);
VELMORA_API NTSTATUS NTAPI NtQuerySecurityPolicy(PCUNICODE_STRING policy, PCUNICODE_STRING key,
                                                 PCUNICODE_STRING value_name, ULONG value_type, PVOID value,
                                                 PULONG size);

#endif /* VELMORA_PROCESS_H */
