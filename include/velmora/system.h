/* velmora: system identity: the operating system version and version tests, the
 * computer's names, fixed identity answers and the table-driven interface lookup. */
#ifndef VELMORA_SYSTEM_H
#define VELMORA_SYSTEM_H

#include <velmora/types.h>
#include <velmora/records.h>

/* Wide enough for a whole condition mask: eight version types at three bits each take 24 bits.
   VerSetConditionMask takes the mask by value and returns the extended one, so calls are chained
   through the result before it goes to VerifyVersionInfoW or VerifyVersionInfoA. */
typedef uint64_t DWORDLONG;

/* Version records: the short forms end after the service pack text. */
typedef struct OSVERSIONINFOEXW {
    /* Set by the caller to the record's size in bytes, which tells the short form from the full
       one. The short form ends at offset 276, but OSVERSIONINFOW names this same struct, so its
       sizeof is 284; get the short size with offsetof(wServicePackMajor). */
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *LPOSVERSIONINFOEXW, OSVERSIONINFOW, *LPOSVERSIONINFOW;
VELMORA_LAYOUT(sizeof(OSVERSIONINFOEXW) == 284 && offsetof(OSVERSIONINFOEXW, szCSDVersion) == 20 &&
               offsetof(OSVERSIONINFOEXW, wServicePackMajor) == 276 &&
               offsetof(OSVERSIONINFOEXW, wProductType) == 282);

typedef struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *LPOSVERSIONINFOEXA, OSVERSIONINFOA, *LPOSVERSIONINFOA;
/* The narrow text halves the array: 20 + 128 = 148, three WORDs reach 154 and two bytes end at
   156. The short form is therefore 148 bytes here, not 276. */
VELMORA_LAYOUT(sizeof(OSVERSIONINFOEXA) == 156 && offsetof(OSVERSIONINFOEXA, wServicePackMajor) == 148 &&
               offsetof(OSVERSIONINFOEXA, wProductType) == 154);

#define VER_PLATFORM_WIN32_NT 2u
#define VER_SUITE_SINGLEUSERTS 0x0100u
#define VER_NT_WORKSTATION 1u

/* Type mask bits of a version test. */
#define VER_MINORVERSION 0x01u
/* Each type is a single bit, so one test can cover several fields: major, minor and service pack
   major give 0x02 | 0x01 | 0x20 = 0x23. */
#define VER_MAJORVERSION 0x02u
#define VER_BUILDNUMBER 0x04u
#define VER_PLATFORMID 0x08u
#define VER_SERVICEPACKMINOR 0x10u
#define VER_SERVICEPACKMAJOR 0x20u
#define VER_SUITENAME 0x40u
#define VER_PRODUCT_TYPE 0x80u

/* Conditions of a version test, three bits per type in a condition mask. */
#define VER_EQUAL 1u
#define VER_GREATER 2u
/* The two inclusive conditions are the strict one with VER_EQUAL added: 2 | 1 = 3 and 4 | 1 = 5.
   This does not extend to 6 and 7, which are separate codes. */
#define VER_GREATER_EQUAL 3u
#define VER_LESS 4u
#define VER_LESS_EQUAL 5u
#define VER_AND 6u
#define VER_OR 7u

/* Kinds of computer name. */
typedef enum COMPUTER_NAME_FORMAT {
    ComputerNameNetBIOS,
    ComputerNameDnsHostname,
    ComputerNameDnsDomain,
    ComputerNameDnsFullyQualified,
    ComputerNamePhysicalNetBIOS,
    ComputerNamePhysicalDnsHostname,
    ComputerNamePhysicalDnsDomain,
    ComputerNamePhysicalDnsFullyQualified,
    /* Equals 8, the number of kinds above it, and is a bound rather than a kind. A new kind must
       go before it. */
    ComputerNameMax
} COMPUTER_NAME_FORMAT;

/* Leaves out the terminator, so a buffer for the longest NetBIOS name needs 16 characters. */
#define MAX_COMPUTERNAME_LENGTH 15u

/* One row of a QISearch table: an interface and its offset inside the object. */
typedef struct QITAB {
    /* QISearch receives no row count, so the table must mark its own end, by platform convention
       with a row whose piid is null. */
    const GUID* piid;
    DWORD dwOffset;
} QITAB, *LPQITAB;
VELMORA_LAYOUT(sizeof(QITAB) == 16 && offsetof(QITAB, dwOffset) == 8);

#ifdef __cplusplus
extern "C" {
#endif

VELMORA_API BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info);
VELMORA_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info);
VELMORA_API DWORD WINAPI GetVersion(void);
VELMORA_API DWORDLONG WINAPI VerSetConditionMask(DWORDLONG mask, DWORD type_mask, BYTE condition);
VELMORA_API BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD type_mask, DWORDLONG condition_mask);
VELMORA_API BOOL WINAPI VerifyVersionInfoA(LPOSVERSIONINFOEXA info, DWORD type_mask, DWORDLONG condition_mask);
VELMORA_API BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT kind, LPWSTR buffer, LPDWORD size);
VELMORA_API BOOL WINAPI GetComputerNameExA(COMPUTER_NAME_FORMAT kind, LPSTR buffer, LPDWORD size);
VELMORA_API BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size);
VELMORA_API BOOL WINAPI GetOsManufacturingMode(PBOOL enabled);
VELMORA_API BOOL WINAPI IsDebuggerPresent(void);
VELMORA_API HRESULT WINAPI GetIntegratedDisplaySize(double* inches);
VELMORA_API HRESULT WINAPI WerRegisterMemoryBlock(PVOID address, DWORD size);
VELMORA_API HRESULT WINAPI WerUnregisterMemoryBlock(PVOID address);
VELMORA_API HRESULT WINAPI QISearch(void* object, const QITAB* table, const GUID* iid, void** out);

#ifdef __cplusplus
}
#endif

#endif /* VELMORA_SYSTEM_H */
