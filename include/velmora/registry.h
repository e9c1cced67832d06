/* velmora: the registry. Opening and creating keys, reading and writing values, closing
 * keys; the predefined keys, key rights, value types and options. */
#ifndef VELMORA_REGISTRY_H
#define VELMORA_REGISTRY_H

#include <velmora/records.h>
#include <velmora/types.h>

typedef ACCESS_MASK REGSAM;

/* Predefined keys. */
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

/* Access rights of keys. */
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

/* Value types. */
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

/* Options of RegCreateKeyExW and what it did. */
#define REG_OPTION_NON_VOLATILE 0u
#define REG_OPTION_VOLATILE 1u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

/* Each answers a Win32 error code (ERROR_SUCCESS on success) rather than setting it. */
VELMORA_API LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM access, HKEY* result);
VELMORA_API LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR key_class, DWORD options,
                                        REGSAM access, LPSECURITY_ATTRIBUTES security, HKEY* result,
                                        LPDWORD disposition);
VELMORA_API LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, BYTE* data,
                                         LPDWORD size);
VELMORA_API LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                       DWORD size);
VELMORA_API LONG WINAPI RegCloseKey(HKEY key);

#endif /* VELMORA_REGISTRY_H */
