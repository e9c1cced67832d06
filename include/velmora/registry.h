/* velmora: the registry. Opening and creating keys, reading and writing values, closing
 * keys; the predefined keys, key rights, value types and options. */
#ifndef VELMORA_REGISTRY_H
#define VELMORA_REGISTRY_H

#include <velmora/records.h>
#include <velmora/types.h>

/* The rights below and the two registry view bits travel together in this one mask, so a view is
   chosen by OR-ing its bit into the access argument. */
typedef ACCESS_MASK REGSAM;

/* Predefined keys. */
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
/* The unsigned constant is widened through ULONG_PTR, which zero-extends it: in 64 bits this
   handle is 0x0000000080000001, not the sign-extended 0xFFFFFFFF80000001. A comparison of full
   pointers tells the two forms apart. */
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)
/* The low digits run 0 to 3 and then 5, so a table indexed by them needs a hole at 4. */
#define HKEY_CURRENT_CONFIG ((HKEY)(ULONG_PTR)0x80000005u)

/* Access rights of keys. */
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
/* Mask over both view bits, 0x0100 | 0x0200. AND-ing an access mask with it isolates the view from
   the rights. */
#define KEY_WOW64_RES 0x0300u
/* 0x20000 (read the security descriptor) with query 0x1, enumerate 0x8 and notify 0x10, which add
   up to 0x20019. */
#define KEY_READ 0x20019u
/* 0x20000 with set value 0x2 and create subkey 0x4. It carries no query right, so reading back
   what was written needs KEY_READ as well. */
#define KEY_WRITE 0x20006u
/* 0xF0000 for the standard rights and 0x3F for the key's own. The five rights named above make
   0x1F; bit 0x20 has no name here. Neither view bit is included. */
#define KEY_ALL_ACCESS 0xF003Fu

/* Value types. */
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
/* Strings laid end to end, each with its terminator, and one more terminator to close the list:
   "ab" and "c" take 3 + 2 + 1 = 6 characters, or 12 bytes in UTF-16. */
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

/* Options of RegCreateKeyExW and what it did. */
#define REG_OPTION_NON_VOLATILE 0u
#define REG_OPTION_VOLATILE 1u
/* The disposition values have the same small numbers as the options, but come back through the
   `disposition` pointer and are not flags to combine. */
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

/* Flags of RegGetValueW and RegGetValueA: the types accepted, the view of the
 * subkey, no expansion, zeroing on failure. */
#define RRF_RT_REG_NONE 0x00000001u
#define RRF_RT_REG_SZ 0x00000002u
#define RRF_RT_REG_EXPAND_SZ 0x00000004u
#define RRF_RT_REG_BINARY 0x00000008u
#define RRF_RT_REG_DWORD 0x00000010u
/* Up to REG_DWORD the filter bit is 1 shifted by the type number. From here that breaks: type 7
   has bit 5 and type 11 has bit 6, so the mapping needs a table or a switch, not a shift. */
#define RRF_RT_REG_MULTI_SZ 0x00000020u
#define RRF_RT_REG_QWORD 0x00000040u
/* Binary 0x08 | DWORD 0x10, so a 32-bit number stored as raw bytes is accepted too. */
#define RRF_RT_DWORD 0x00000018u
/* Binary 0x08 | QWORD 0x40, the 64-bit counterpart. */
#define RRF_RT_QWORD 0x00000048u
#define RRF_RT_ANY 0x0000FFFFu
/* The view flags sit above the 16 type bits. Shifted right by 8 they become the key rights:
   0x00010000 gives KEY_WOW64_64KEY 0x0100 and 0x00020000 gives KEY_WOW64_32KEY 0x0200. */
#define RRF_SUBKEY_WOW6464KEY 0x00010000u
#define RRF_SUBKEY_WOW6432KEY 0x00020000u
#define RRF_NOEXPAND 0x10000000u
#define RRF_ZEROONFAILURE 0x20000000u

/* Filters of RegNotifyChangeKeyValue. */
#define REG_NOTIFY_CHANGE_NAME 0x1u
#define REG_NOTIFY_CHANGE_ATTRIBUTES 0x2u
/* Covers values being written or deleted; subkeys coming and going fall under
   REG_NOTIFY_CHANGE_NAME. */
#define REG_NOTIFY_CHANGE_LAST_SET 0x4u
#define REG_NOTIFY_CHANGE_SECURITY 0x8u
#define REG_NOTIFY_THREAD_AGNOSTIC 0x10000000u

/* One value of RegQueryMultipleValuesW. */
typedef struct VALENTW {
    LPWSTR ve_valuename;
    DWORD ve_valuelen;
    /* An address held as an integer, pointing into the buffer given to the query, so it is good
       for as long as that buffer is. */
    DWORD_PTR ve_valueptr;
    DWORD ve_type;
} VALENTW, *PVALENTW;
/* 8 for the name, 4 for the length, 4 of padding, 8 for the address, 4 for the type and 4 of tail
   padding make 32, which is also the stride of the `entries` array. */
VELMORA_LAYOUT(sizeof(VALENTW) == 32 && offsetof(VALENTW, ve_valuelen) == 8 && offsetof(VALENTW, ve_valueptr) == 16 &&
               offsetof(VALENTW, ve_type) == 24);

/* The same typedef stands in security.h. Repeating it is legal while both name the same type, so
   the two must change together. */
typedef DWORD SECURITY_INFORMATION;

/* Each answers a Win32 error code (ERROR_SUCCESS on success) rather than setting it. */
VELMORA_API LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, REGSAM access, HKEY* result);
VELMORA_API LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subkey, DWORD reserved, LPWSTR key_class, DWORD options,
                                        REGSAM access, LPSECURITY_ATTRIBUTES security, HKEY* result,
                                        LPDWORD disposition);
/* `size` counts bytes, in and out, for strings as well. With a null `data` the call reports the
   size needed, which lets a caller allocate and ask again. */
VELMORA_API LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, BYTE* data,
                                         LPDWORD size);
VELMORA_API LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                       DWORD size);
VELMORA_API LONG WINAPI RegCloseKey(HKEY key);

VELMORA_API LONG WINAPI RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, HKEY* result);
VELMORA_API LONG WINAPI RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR key_class, DWORD options,
                                        REGSAM access, LPSECURITY_ATTRIBUTES security, HKEY* result,
                                        LPDWORD disposition);
VELMORA_API LONG WINAPI RegCreateKeyW(HKEY key, LPCWSTR subkey, HKEY* result);
VELMORA_API LONG WINAPI RegCreateKeyA(HKEY key, LPCSTR subkey, HKEY* result);
VELMORA_API LONG WINAPI RegOpenCurrentUser(REGSAM access, HKEY* result);
/* Answers an NT status; the handle comes back tagged with 0x60000000. */
VELMORA_API LONG WINAPI OpenGlobalizationUserSettingsKey(REGSAM access, DWORD ignored, ULONGLONG* result);

VELMORA_API LONG WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, BYTE* data,
                                         LPDWORD size);
/* Reads the unnamed value of `subkey`. The size is a signed PLONG here, unlike the LPDWORD of the
   other queries. */
VELMORA_API LONG WINAPI RegQueryValueW(HKEY key, LPCWSTR subkey, LPWSTR data, PLONG size);
VELMORA_API LONG WINAPI RegGetValueW(HKEY key, LPCWSTR subkey, LPCWSTR name, DWORD flags, LPDWORD type, PVOID data,
                                     LPDWORD size);
VELMORA_API LONG WINAPI RegGetValueA(HKEY key, LPCSTR subkey, LPCSTR name, DWORD flags, LPDWORD type, PVOID data,
                                     LPDWORD size);
/* `buffer` is typed as wide characters, yet `total` counts bytes. */
VELMORA_API LONG WINAPI RegQueryMultipleValuesW(HKEY key, PVALENTW entries, DWORD count, LPWSTR buffer,
                                                LPDWORD total);

VELMORA_API LONG WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                       DWORD size);
VELMORA_API LONG WINAPI RegSetValueW(HKEY key, LPCWSTR subkey, DWORD type, LPCWSTR data, DWORD ignored);
VELMORA_API LONG WINAPI RegSetValueA(HKEY key, LPCSTR subkey, DWORD type, LPCSTR data, DWORD ignored);
VELMORA_API LONG WINAPI RegSetKeyValueW(HKEY key, LPCWSTR subkey, LPCWSTR name, DWORD type, LPCVOID data,
                                        DWORD size);
VELMORA_API LONG WINAPI RegSetKeyValueA(HKEY key, LPCSTR subkey, LPCSTR name, DWORD type, LPCVOID data, DWORD size);

/* The longest subkey and value names are reported in characters without the terminator, so a
   buffer needs one more; `max_value` is in bytes. */
VELMORA_API LONG WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR key_class, LPDWORD class_size, LPDWORD reserved,
                                         LPDWORD subkeys, LPDWORD max_subkey, LPDWORD max_class, LPDWORD values,
                                         LPDWORD max_value_name, LPDWORD max_value, LPDWORD security_size,
                                         LPFILETIME last_write);
VELMORA_API LONG WINAPI RegQueryInfoKeyA(HKEY key, LPSTR key_class, LPDWORD class_size, LPDWORD reserved,
                                         LPDWORD subkeys, LPDWORD max_subkey, LPDWORD max_class, LPDWORD values,
                                         LPDWORD max_value_name, LPDWORD max_value, LPDWORD security_size,
                                         LPFILETIME last_write);
/* `name_size` goes in as the capacity with the terminator and comes back as the length without it,
   so it must be reset before each call of a loop. */
VELMORA_API LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                                      LPWSTR key_class, LPDWORD class_size, LPFILETIME last_write);
VELMORA_API LONG WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                                      LPSTR key_class, LPDWORD class_size, LPFILETIME last_write);
VELMORA_API LONG WINAPI RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD size);
VELMORA_API LONG WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved,
                                      LPDWORD type, BYTE* data, LPDWORD data_size);
VELMORA_API LONG WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                                      LPDWORD type, BYTE* data, LPDWORD data_size);

/* Refuses a key that still has subkeys; RegDeleteTreeW is the call that takes a whole branch. */
VELMORA_API LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subkey);
VELMORA_API LONG WINAPI RegDeleteKeyExW(HKEY key, LPCWSTR subkey, REGSAM view, DWORD reserved);
VELMORA_API LONG WINAPI RegDeleteKeyExA(HKEY key, LPCSTR subkey, REGSAM view, DWORD reserved);
VELMORA_API LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR name);
VELMORA_API LONG WINAPI RegDeleteTreeW(HKEY key, LPCWSTR subkey);
VELMORA_API LONG WINAPI RegDeleteTreeA(HKEY key, LPCSTR subkey);

/* One registration reports one change, so a watcher has to call again after each signal. With
   `asynchronous` set the call returns at once and `event` does the reporting. */
VELMORA_API LONG WINAPI RegNotifyChangeKeyValue(HKEY key, BOOL subtree, DWORD filter, HANDLE event,
                                                BOOL asynchronous);
/* The descriptor files have too: the current user as owner (bit 1), nothing else; size in bytes in/out. */
VELMORA_API LONG WINAPI RegGetKeySecurity(HKEY key, SECURITY_INFORMATION information, PVOID descriptor,
                                          LPDWORD size);
VELMORA_API LONG WINAPI RegSetKeySecurity(HKEY key, SECURITY_INFORMATION information, PVOID descriptor);

/* Policy change notification: `event` is set once per change under "Software\Policies" of the
 * machine (nonzero `machine`) or the current user, until unregistered; BOOL, last error set. */
VELMORA_API BOOL WINAPI RegisterGPNotificationInternal(HANDLE event, BOOL machine);
VELMORA_API BOOL WINAPI UnregisterGPNotificationInternal(HANDLE event);

/* "\Registry\User\" and the current user's SID as text, in a process-heap buffer; an NT status. */
VELMORA_API NTSTATUS NTAPI ZorvindRtlFormatCurrentUserKeyPath(PUNICODE_STRING out);

/* Bytes needed or written (with the terminator); expands "%NAME%" from the environment. */
VELMORA_API DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR source, LPSTR buffer, DWORD size);

#endif /* VELMORA_REGISTRY_H */
