// Thread and process blocks and the process parameters, in the platform's x64 layout.
// Only the fields some part of the library or the stand-in reads are named; the
// rest is reserved space that keeps every named field at its published offset.
#pragma once

#include <cstddef>

#include "base/records.h"
#include "base/types.h"

// Lays out the blocks through which code finds its thread and process state. A lookup starts at
// NtCurrentTeb, which yields the calling thread's TEB; its ProcessEnvironmentBlock leads to the
// PEB, and that to the loader data, the heaps, the locks and the process parameters. NT_TIB is the
// head of the TEB, and its Self field holds the block's own address, which the pe build loads. The
// static_asserts after each struct stop the build when an edit moves a checked field or changes a
// total size.
struct NT_TIB {
    PVOID ExceptionList;
    PVOID StackBase;
    PVOID StackLimit;
    PVOID SubSystemTib;
    PVOID FiberData;
    PVOID ArbitraryUserPointer;
    NT_TIB* Self;
};
static_assert(sizeof(NT_TIB) == 0x38);

struct CURDIR {
    UNICODE_STRING DosPath;
    HANDLE Handle;
};
static_assert(sizeof(CURDIR) == 0x18);

struct RTL_DRIVE_LETTER_CURDIR {
    USHORT Flags;
    USHORT Length;
    ULONG TimeStamp;
    ANSI_STRING DosPath;
};
static_assert(sizeof(RTL_DRIVE_LETTER_CURDIR) == 0x18);

struct RTL_USER_PROCESS_PARAMETERS {
    ULONG MaximumLength;
    ULONG Length;
    ULONG Flags;
    ULONG DebugFlags;
    HANDLE ConsoleHandle;
    // ConsoleFlags ends at 0x1C, so the compiler adds four bytes to bring the next handle to its
    // 8-byte boundary at 0x20.
    ULONG ConsoleFlags;
    HANDLE StandardInput;
    HANDLE StandardOutput;
    HANDLE StandardError;
    CURDIR CurrentDirectory;
    UNICODE_STRING DllPath;
    UNICODE_STRING ImagePathName;
    UNICODE_STRING CommandLine;
    PVOID Environment;  // block of NUL-terminated "name=value" UTF-16 strings, ended by an empty one
    ULONG StartingX;
    ULONG StartingY;
    ULONG CountX;
    ULONG CountY;
    ULONG CountCharsX;
    ULONG CountCharsY;
    ULONG FillAttribute;
    ULONG WindowFlags;
    ULONG ShowWindowFlags;
    UNICODE_STRING WindowTitle;
    UNICODE_STRING DesktopInfo;
    UNICODE_STRING ShellInfo;
    UNICODE_STRING RuntimeData;
    // 32 entries of 0x18 bytes take 0x300, so the array runs from 0xF0 to 0x3F0, where
    // EnvironmentSize begins.
    RTL_DRIVE_LETTER_CURDIR CurrentDirectories[32];
    ULONG_PTR EnvironmentSize;
    ULONG_PTR EnvironmentVersion;
};
using PRTL_USER_PROCESS_PARAMETERS = RTL_USER_PROCESS_PARAMETERS*;
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, ConsoleHandle) == 0x10);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, ConsoleFlags) == 0x18);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, StandardInput) == 0x20);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, StandardOutput) == 0x28);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, StandardError) == 0x30);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, CurrentDirectory) == 0x38);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, DllPath) == 0x50);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, ImagePathName) == 0x60);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, CommandLine) == 0x70);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, Environment) == 0x80);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, WindowFlags) == 0xA4);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, WindowTitle) == 0xB0);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, CurrentDirectories) == 0xF0);
static_assert(offsetof(RTL_USER_PROCESS_PARAMETERS, EnvironmentSize) == 0x3F0);
static_assert(sizeof(RTL_USER_PROCESS_PARAMETERS) == 0x400);

// PEB holds only a pointer to this type, so a declaration is enough and the loader's records need
// not be included here.
struct PEB_LDR_DATA;

struct PEB {
    BOOLEAN InheritedAddressSpace;
    BOOLEAN ReadImageFileExecOptions;
    BOOLEAN BeingDebugged;
    BOOLEAN BitField;
    BYTE Padding0[4];
    HANDLE Mutant;
    PVOID ImageBaseAddress;
    PEB_LDR_DATA* Ldr;
    RTL_USER_PROCESS_PARAMETERS* ProcessParameters;
    PVOID SubSystemData;
    HANDLE ProcessHeap;
    RTL_CRITICAL_SECTION* FastPebLock;  // the process lock
    // A reserve is named after the offset where it starts and sized as end minus start: this one
    // covers 0x40 up to 0xB8, 0x78 bytes. To name a field inside one, split the reserve around it
    // and keep both outer bounds.
    BYTE Reserved40[0xB8 - 0x40];
    ULONG NumberOfProcessors;
    ULONG NtGlobalFlag;
    BYTE ReservedC0[0xE8 - 0xC0];
    ULONG NumberOfHeaps;
    ULONG MaximumNumberOfHeaps;
    PVOID* ProcessHeaps;
    BYTE ReservedF8[0x110 - 0xF8];
    RTL_CRITICAL_SECTION* LoaderLock;
    ULONG OSMajorVersion;
    ULONG OSMinorVersion;
    USHORT OSBuildNumber;
    USHORT OSCSDVersion;
    ULONG OSPlatformId;
    ULONG ImageSubsystem;
    ULONG ImageSubsystemMajorVersion;
    ULONG ImageSubsystemMinorVersion;
    BYTE Reserved134[0x2C0 - 0x134];
    ULONG SessionId;
    BYTE Reserved2C4[0x2E8 - 0x2C4];
    UNICODE_STRING CSDVersion;
    PVOID ActivationContextData;
    PVOID ProcessAssemblyStorageMap;
    PVOID SystemDefaultActivationContextData;
    PVOID SystemAssemblyStorageMap;
    SIZE_T MinimumStackCommit;
    // Nothing past 0x320 is named; this tail only brings the struct to the 0x7C8 bytes asserted
    // below.
    BYTE Reserved320[0x7C8 - 0x320];
};
using PPEB = PEB*;
static_assert(offsetof(PEB, BeingDebugged) == 0x2);
static_assert(offsetof(PEB, ImageBaseAddress) == 0x10);
static_assert(offsetof(PEB, Ldr) == 0x18);
static_assert(offsetof(PEB, ProcessParameters) == 0x20);
static_assert(offsetof(PEB, ProcessHeap) == 0x30);
static_assert(offsetof(PEB, FastPebLock) == 0x38);
static_assert(offsetof(PEB, NumberOfProcessors) == 0xB8);
static_assert(offsetof(PEB, NumberOfHeaps) == 0xE8);
static_assert(offsetof(PEB, ProcessHeaps) == 0xF0);
static_assert(offsetof(PEB, LoaderLock) == 0x110);
static_assert(offsetof(PEB, OSMajorVersion) == 0x118);
static_assert(offsetof(PEB, OSBuildNumber) == 0x120);
static_assert(offsetof(PEB, ImageSubsystem) == 0x128);
static_assert(offsetof(PEB, SessionId) == 0x2C0);
static_assert(offsetof(PEB, CSDVersion) == 0x2E8);
static_assert(offsetof(PEB, ActivationContextData) == 0x2F8);
static_assert(sizeof(PEB) == 0x7C8);

// Room of the thread's static string, in UTF-16 units (a 260-unit path and its NUL fit).
inline constexpr USHORT STATIC_UNICODE_BUFFER_LENGTH = 261;

struct TEB {
    NT_TIB NtTib;
    PVOID EnvironmentPointer;
    CLIENT_ID ClientId;
    PVOID ActiveRpcHandle;
    PVOID ThreadLocalStoragePointer;
    PEB* ProcessEnvironmentBlock;
    ULONG LastErrorValue;
    ULONG CountOfOwnedCriticalSections;
    BYTE Reserved70[0x108 - 0x70];
    ULONG CurrentLocale;
    BYTE Reserved10C[0x280 - 0x10C];
    CHAR PlaceholderCompatibilityMode;
    BYTE Reserved281[0x1250 - 0x281];
    NTSTATUS LastStatusValue;
    BYTE Padding1254[4];
    // The string's header and its room sit side by side in the block. UNICODE_STRING lengths are
    // in bytes, so the full buffer is 522, not 261.
    UNICODE_STRING StaticUnicodeString;
    WCHAR StaticUnicodeBuffer[STATIC_UNICODE_BUFFER_LENGTH];
    // The buffer ends at 0x1268 + 522 = 0x1472; six bytes bring DeallocationStack to its 8-byte
    // boundary at 0x1478. Changing STATIC_UNICODE_BUFFER_LENGTH means resizing this too.
    BYTE Padding1472[6];
    // The low end of the whole stack reservation, whereas NtTib.StackLimit marks the low end of
    // the committed part.
    PVOID DeallocationStack;
    PVOID TlsSlots[64];
    LIST_ENTRY TlsLinks;
    BYTE Reserved1690[0x16B0 - 0x1690];
    ULONG HardErrorMode;  // the native thread error mode
    BYTE Reserved16B4[0x1748 - 0x16B4];
    ULONG_PTR GuaranteedStackBytes;
    BYTE Reserved1750[0x17C8 - 0x1750];
    PVOID FlsData;
    PVOID PreferredLanguages;
    PVOID UserPrefLanguages;
    PVOID MergedPrefLanguages;
    ULONG MuiImpersonation;
    USHORT CrossTebFlags;
    USHORT SameTebFlags;  // bit 2: the thread has fiber data
    BYTE Reserved17F0[0x1838 - 0x17F0];
};
using PTEB = TEB*;
static_assert(offsetof(TEB, NtTib.StackBase) == 0x08);
static_assert(offsetof(TEB, NtTib.Self) == 0x30);
static_assert(offsetof(TEB, ClientId) == 0x40);
static_assert(offsetof(TEB, ThreadLocalStoragePointer) == 0x58);
static_assert(offsetof(TEB, ProcessEnvironmentBlock) == 0x60);
static_assert(offsetof(TEB, LastErrorValue) == 0x68);
static_assert(offsetof(TEB, CurrentLocale) == 0x108);
static_assert(offsetof(TEB, PlaceholderCompatibilityMode) == 0x280);
static_assert(offsetof(TEB, LastStatusValue) == 0x1250);
static_assert(offsetof(TEB, StaticUnicodeString) == 0x1258);
static_assert(offsetof(TEB, StaticUnicodeBuffer) == 0x1268);
static_assert(offsetof(TEB, DeallocationStack) == 0x1478);
static_assert(offsetof(TEB, TlsSlots) == 0x1480);
static_assert(offsetof(TEB, HardErrorMode) == 0x16B0);
static_assert(offsetof(TEB, GuaranteedStackBytes) == 0x1748);
static_assert(offsetof(TEB, FlsData) == 0x17C8);
static_assert(offsetof(TEB, SameTebFlags) == 0x17EE);
static_assert(sizeof(TEB) == 0x1838);

// The one accessor of the calling thread's block. The pe build reads it from
// gs:[0x30] as the platform lays it out; the native build asks the stand-in,
// which creates the block on a thread's first call.
#if defined(VELMORA_PE)
inline TEB* NtCurrentTeb() {
    TEB* teb;
    __asm__("movq %%gs:0x30, %0" : "=r"(teb));
    return teb;
}
#else
extern "C" TEB* NtCurrentTeb();
#endif

// Goes through NtCurrentTeb, so in the native build it too can be the call that creates the
// thread's block.
inline PEB* NtCurrentPeb() { return NtCurrentTeb()->ProcessEnvironmentBlock; }
