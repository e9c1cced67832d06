/* velmora: processes and threads: ids, opening, priorities, contexts and extended
 * state, thread information, times, affinity, machine types, APCs, termination,
 * process creation and attribute lists, process queries, handles, memory copies,
 * the command line, and the small process-level exports: the tone, pointer
 * encoding, the placeholder mode and native helpers. */
#ifndef VELMORA_PROCESS_H
#define VELMORA_PROCESS_H

#include <velmora/types.h>
#include <velmora/records.h>
#include <velmora/memory.h>

typedef DWORD* PDWORD;
typedef DWORD64* PDWORD64;
typedef ULONG64* PULONG64;
typedef DWORD_PTR* PDWORD_PTR;
typedef BYTE* LPBYTE;
typedef SIZE_T* PSIZE_T;
typedef HANDLE* LPHANDLE;

/* Access rights of processes and threads. */
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_VM_WRITE 0x0020u
#define PROCESS_DUP_HANDLE 0x0040u
#define PROCESS_SET_INFORMATION 0x0200u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS 0x1FFFFFu
#define THREAD_TERMINATE 0x0001u
#define THREAD_SUSPEND_RESUME 0x0002u
#define THREAD_GET_CONTEXT 0x0008u
#define THREAD_SET_CONTEXT 0x0010u
#define THREAD_SET_INFORMATION 0x0020u
#define THREAD_QUERY_INFORMATION 0x0040u
#define THREAD_SET_LIMITED_INFORMATION 0x0400u
#define THREAD_QUERY_LIMITED_INFORMATION 0x0800u
#define THREAD_ALL_ACCESS 0x1FFFFFu

/* Thread priorities and process priority classes. */
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
#define NORMAL_PRIORITY_CLASS 0x20u
#define IDLE_PRIORITY_CLASS 0x40u
#define HIGH_PRIORITY_CLASS 0x80u
#define REALTIME_PRIORITY_CLASS 0x100u
#define BELOW_NORMAL_PRIORITY_CLASS 0x4000u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x8000u

/* Creation flags. */
#define CREATE_SUSPENDED 0x4u
#define EXTENDED_STARTUPINFO_PRESENT 0x80000u

/* Machine types. */
#define IMAGE_FILE_MACHINE_UNKNOWN 0
#define IMAGE_FILE_MACHINE_AMD64 0x8664

#define PROCESS_NAME_NATIVE 0x1u

/* Context flags of the x64 CONTEXT. */
#define CONTEXT_AMD64 0x100000u
#define CONTEXT_CONTROL (CONTEXT_AMD64 | 0x1u)
#define CONTEXT_INTEGER (CONTEXT_AMD64 | 0x2u)
#define CONTEXT_SEGMENTS (CONTEXT_AMD64 | 0x4u)
#define CONTEXT_FLOATING_POINT (CONTEXT_AMD64 | 0x8u)
#define CONTEXT_DEBUG_REGISTERS (CONTEXT_AMD64 | 0x10u)
#define CONTEXT_FULL (CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT)
#define CONTEXT_ALL \
    (CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS | CONTEXT_FLOATING_POINT | CONTEXT_DEBUG_REGISTERS)
#define CONTEXT_XSTATE (CONTEXT_AMD64 | 0x40u)
#define XSTATE_MASK_LEGACY 0x3ull
#define XSTATE_MASK_AVX 0x4ull

typedef struct M128A {
    VELMORA_ALIGN(16) ULONGLONG Low;
    LONGLONG High;
} M128A, *PM128A;
VELMORA_LAYOUT(sizeof(M128A) == 16 && VELMORA_ALIGNOF(M128A) == 16);

/* The legacy FXSAVE area (512 bytes). */
typedef struct XSAVE_FORMAT {
    VELMORA_ALIGN(16) WORD ControlWord;
    WORD StatusWord;
    BYTE TagWord;
    BYTE Reserved1;
    WORD ErrorOpcode;
    DWORD ErrorOffset;
    WORD ErrorSelector;
    WORD Reserved2;
    DWORD DataOffset;
    WORD DataSelector;
    WORD Reserved3;
    DWORD MxCsr;
    DWORD MxCsr_Mask;
    M128A FloatRegisters[8];
    M128A XmmRegisters[16];
    BYTE Reserved4[96];
} XSAVE_FORMAT, XMM_SAVE_AREA32;
VELMORA_LAYOUT(sizeof(XSAVE_FORMAT) == 512 && offsetof(XSAVE_FORMAT, MxCsr) == 24 &&
               offsetof(XSAVE_FORMAT, FloatRegisters) == 32 && offsetof(XSAVE_FORMAT, XmmRegisters) == 160);

typedef struct CONTEXT {
    VELMORA_ALIGN(16) DWORD64 P1Home;
    DWORD64 P2Home;
    DWORD64 P3Home;
    DWORD64 P4Home;
    DWORD64 P5Home;
    DWORD64 P6Home;
    DWORD ContextFlags;
    DWORD MxCsr;
    WORD SegCs;
    WORD SegDs;
    WORD SegEs;
    WORD SegFs;
    WORD SegGs;
    WORD SegSs;
    DWORD EFlags;
    DWORD64 Dr0;
    DWORD64 Dr1;
    DWORD64 Dr2;
    DWORD64 Dr3;
    DWORD64 Dr6;
    DWORD64 Dr7;
    DWORD64 Rax;
    DWORD64 Rcx;
    DWORD64 Rdx;
    DWORD64 Rbx;
    DWORD64 Rsp;
    DWORD64 Rbp;
    DWORD64 Rsi;
    DWORD64 Rdi;
    DWORD64 R8;
    DWORD64 R9;
    DWORD64 R10;
    DWORD64 R11;
    DWORD64 R12;
    DWORD64 R13;
    DWORD64 R14;
    DWORD64 R15;
    DWORD64 Rip;
    XSAVE_FORMAT FltSave;
    M128A VectorRegister[26];
    DWORD64 VectorControl;
    DWORD64 DebugControl;
    DWORD64 LastBranchToRip;
    DWORD64 LastBranchFromRip;
    DWORD64 LastExceptionToRip;
    DWORD64 LastExceptionFromRip;
} CONTEXT, *PCONTEXT, *LPCONTEXT;
VELMORA_LAYOUT(sizeof(CONTEXT) == 1232 && offsetof(CONTEXT, ContextFlags) == 0x30 && offsetof(CONTEXT, MxCsr) == 0x34 &&
               offsetof(CONTEXT, SegCs) == 0x38 && offsetof(CONTEXT, EFlags) == 0x44 &&
               offsetof(CONTEXT, Dr0) == 0x48 &&
               offsetof(CONTEXT, Rax) == 0x78 && offsetof(CONTEXT, Rsp) == 0x98 && offsetof(CONTEXT, Rip) == 0xF8 &&
               offsetof(CONTEXT, FltSave) == 0x100 && offsetof(CONTEXT, VectorRegister) == 0x300 &&
               offsetof(CONTEXT, VectorControl) == 0x4A0);

/* One chunk of an extended context: its offset from the CONTEXT_EX header and its length. */
typedef struct CONTEXT_CHUNK {
    LONG Offset;
    DWORD Length;
} CONTEXT_CHUNK, *PCONTEXT_CHUNK;
typedef struct CONTEXT_EX {
    CONTEXT_CHUNK All;
    CONTEXT_CHUNK Legacy;
    CONTEXT_CHUNK XState;
} CONTEXT_EX, *PCONTEXT_EX;
VELMORA_LAYOUT(sizeof(CONTEXT_EX) == 24 && offsetof(CONTEXT_EX, Legacy) == 8 && offsetof(CONTEXT_EX, XState) == 16);

/* The header of the extended state an XState chunk starts with. */
typedef struct XSAVE_AREA_HEADER {
    DWORD64 Mask;
    DWORD64 CompactionMask;
    DWORD64 Reserved2[6];
} XSAVE_AREA_HEADER, *PXSAVE_AREA_HEADER;
VELMORA_LAYOUT(sizeof(XSAVE_AREA_HEADER) == 64);

typedef enum THREAD_INFORMATION_CLASS {
    ThreadMemoryPriority = 0,
    ThreadAbsoluteCpuPriority = 1,
    ThreadDynamicCodePolicy = 2,
    ThreadPowerThrottling = 3,
    ThreadInformationClassMax = 4,
} THREAD_INFORMATION_CLASS;

typedef enum PROCESS_MITIGATION_POLICY {
    ProcessDEPPolicy = 0,
} PROCESS_MITIGATION_POLICY;

/* ProcessDEPPolicy: Flags bit 0 enable, bit 1 ATL thunk emulation disabled. */
typedef struct PROCESS_MITIGATION_DEP_POLICY {
    DWORD Flags;
    BOOLEAN Permanent;
} PROCESS_MITIGATION_DEP_POLICY;
VELMORA_LAYOUT(sizeof(PROCESS_MITIGATION_DEP_POLICY) == 8 && offsetof(PROCESS_MITIGATION_DEP_POLICY, Permanent) == 4);

/* Process creation. */
typedef struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;
typedef struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
VELMORA_LAYOUT(sizeof(STARTUPINFOA) == 104 && offsetof(STARTUPINFOA, lpDesktop) == 16 &&
               offsetof(STARTUPINFOA, lpTitle) == 24 && offsetof(STARTUPINFOA, dwFlags) == 60 &&
               offsetof(STARTUPINFOA, lpReserved2) == 72 && offsetof(STARTUPINFOA, hStdError) == 96);
VELMORA_LAYOUT(sizeof(STARTUPINFOW) == 104);

typedef struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;
VELMORA_LAYOUT(sizeof(PROCESS_INFORMATION) == 24 && offsetof(PROCESS_INFORMATION, dwThreadId) == 20);

/* Process-thread attribute lists: opaque to the caller; InitializeProcThreadAttributeList
 * tells the size (24 + 24 bytes per attribute). */
typedef struct PROC_THREAD_ATTRIBUTE_LIST PROC_THREAD_ATTRIBUTE_LIST, *LPPROC_THREAD_ATTRIBUTE_LIST;
#define PROC_THREAD_ATTRIBUTE_PARENT_PROCESS 0x20000u
#define PROC_THREAD_ATTRIBUTE_HANDLE_LIST 0x20002u
#define PROC_THREAD_ATTRIBUTE_GROUP_AFFINITY 0x30003u
#define PROC_THREAD_ATTRIBUTE_IDEAL_PROCESSOR 0x30005u
#define PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY 0x20007u
#define PROC_THREAD_ATTRIBUTE_SECURITY_CAPABILITIES 0x20009u
#define PROC_THREAD_ATTRIBUTE_JOB_LIST 0x2000Du
#define PROC_THREAD_ATTRIBUTE_CHILD_PROCESS_POLICY 0x2000Eu
#define PROC_THREAD_ATTRIBUTE_ALL_APPLICATION_PACKAGES_POLICY 0x2000Fu
#define PROC_THREAD_ATTRIBUTE_WIN32K_FILTER 0x20010u
#define PROC_THREAD_ATTRIBUTE_DESKTOP_APP_POLICY 0x20012u
#define PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE 0x20016u
#define PROC_THREAD_ATTRIBUTE_MACHINE_TYPE 0x20019u
#define PROC_THREAD_ATTRIBUTE_EXTENDED_FLAGS 0x60001u

/* Native process information classes answered by NtQueryInformationProcess. */
#define ProcessTimes 4
#define ProcessDefaultHardErrorMode 12
#define ProcessSessionInformation 24
#define ProcessImageFileNameWin32 43
#define ProcessWindowInformation 50
#define ProcessCommandLineInformation 60

typedef void(WINAPI* PAPCFUNC)(ULONG_PTR data);
typedef void(WINAPI* PFLS_CALLBACK_FUNCTION)(PVOID data);
#define FLS_OUT_OF_INDEXES 0xFFFFFFFFu

VELMORA_API DWORD WINAPI GetProcessId(HANDLE process);
VELMORA_API DWORD WINAPI GetThreadId(HANDLE thread);
VELMORA_API LPSTR WINAPI GetCommandLineA(void);

VELMORA_API HANDLE WINAPI OpenProcess(DWORD access, BOOL inherit, DWORD process_id);
VELMORA_API HANDLE WINAPI OpenThread(DWORD access, BOOL inherit, DWORD thread_id);

VELMORA_API int WINAPI GetThreadPriority(HANDLE thread);
VELMORA_API BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
VELMORA_API DWORD WINAPI GetPriorityClass(HANDLE process);
VELMORA_API BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priority_class);

VELMORA_API BOOL WINAPI GetThreadContext(HANDLE thread, LPCONTEXT context);
VELMORA_API BOOL WINAPI SetThreadContext(HANDLE thread, const CONTEXT* context);
VELMORA_API BOOL WINAPI InitializeContext2(PVOID buffer, DWORD context_flags, PCONTEXT* context, PDWORD context_length,
                                           ULONG64 xstate_compaction_mask);
VELMORA_API BOOL WINAPI InitializeContext(PVOID buffer, DWORD context_flags, PCONTEXT* context, PDWORD context_length);
VELMORA_API BOOL WINAPI CopyContext(PCONTEXT destination, DWORD context_flags, PCONTEXT source);
VELMORA_API DWORD64 WINAPI GetEnabledXStateFeatures(void);
VELMORA_API BOOL WINAPI GetXStateFeaturesMask(PCONTEXT context, PDWORD64 feature_mask);
VELMORA_API BOOL WINAPI SetXStateFeaturesMask(PCONTEXT context, DWORD64 feature_mask);

VELMORA_API BOOL WINAPI GetThreadInformation(HANDLE thread, THREAD_INFORMATION_CLASS information_class,
                                             LPVOID information, DWORD size);
VELMORA_API BOOL WINAPI SetThreadInformation(HANDLE thread, THREAD_INFORMATION_CLASS information_class,
                                             LPVOID information, DWORD size);
VELMORA_API HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);
VELMORA_API HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);
VELMORA_API BOOL WINAPI SetThreadStackGuarantee(PULONG stack_size);
VELMORA_API BOOL WINAPI IsThreadAFiber(void);

VELMORA_API BOOL WINAPI GetThreadTimes(HANDLE thread, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                                       LPFILETIME user);
VELMORA_API BOOL WINAPI GetProcessTimes(HANDLE process, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                                        LPFILETIME user);
VELMORA_API BOOL WINAPI QueryThreadCycleTime(HANDLE thread, PULONG64 cycle_time);

VELMORA_API DWORD_PTR WINAPI SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);
VELMORA_API BOOL WINAPI GetThreadGroupAffinity(HANDLE thread, PGROUP_AFFINITY affinity);
VELMORA_API BOOL WINAPI SetThreadGroupAffinity(HANDLE thread, const GROUP_AFFINITY* affinity,
                                               PGROUP_AFFINITY previous);
VELMORA_API DWORD WINAPI SetThreadIdealProcessor(HANDLE thread, DWORD ideal_processor);
VELMORA_API BOOL WINAPI GetProcessAffinityMask(HANDLE process, PDWORD_PTR process_mask, PDWORD_PTR system_mask);

VELMORA_API BOOL WINAPI IsWow64Process2(HANDLE process, USHORT* process_machine, USHORT* native_machine);
VELMORA_API BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64);
VELMORA_API BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* old_value);
VELMORA_API BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID old_value);

VELMORA_API DWORD WINAPI QueueUserAPC(PAPCFUNC function, HANDLE thread, ULONG_PTR data);
VELMORA_API BOOL WINAPI TerminateThread(HANDLE thread, DWORD exit_code);
VELMORA_API void WINAPI TerminateProcessOnMemoryExhaustion(SIZE_T failed_allocation_size);
VELMORA_API DWORD WINAPI SuspendThread(HANDLE thread);
VELMORA_API DWORD WINAPI ResumeThread(HANDLE thread);

VELMORA_API BOOL WINAPI CreateProcessA(LPCSTR application_name, LPSTR command_line,
                                       LPSECURITY_ATTRIBUTES process_attributes,
                                       LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                                       DWORD creation_flags, LPVOID environment, LPCSTR current_directory,
                                       LPSTARTUPINFOA startup_info, LPPROCESS_INFORMATION process_information);
VELMORA_API BOOL WINAPI CreateProcessAsUserW(HANDLE token, LPCWSTR application_name, LPWSTR command_line,
                                             LPSECURITY_ATTRIBUTES process_attributes,
                                             LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                                             DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                                             LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION process_information);
VELMORA_API BOOL WINAPI InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count, DWORD flags,
                                                          PSIZE_T size);
VELMORA_API BOOL WINAPI UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD flags, DWORD_PTR attribute,
                                                  PVOID value, SIZE_T size, PVOID previous_value,
                                                  PSIZE_T return_size);
VELMORA_API void WINAPI DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list);

VELMORA_API BOOL WINAPI ProcessIdToSessionId(DWORD process_id, DWORD* session_id);
VELMORA_API BOOL WINAPI IsProcessInJob(HANDLE process, HANDLE job, PBOOL result);
VELMORA_API BOOL WINAPI QueryInformationJobObject(HANDLE job, int information_class, LPVOID information,
                                                  DWORD length, LPDWORD return_length);
VELMORA_API BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR name, PDWORD size);
VELMORA_API DWORD WINAPI K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR file_name, DWORD size);
VELMORA_API BOOL WINAPI GetProcessMitigationPolicy(HANDLE process, PROCESS_MITIGATION_POLICY policy, PVOID buffer,
                                                   SIZE_T length);
VELMORA_API BOOL WINAPI GetProcessShutdownParameters(LPDWORD level, LPDWORD flags);
VELMORA_API BOOL WINAPI SetProcessShutdownParameters(DWORD level, DWORD flags);

VELMORA_API BOOL WINAPI DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target,
                                        DWORD access, BOOL inherit, DWORD options);
VELMORA_API BOOL WINAPI CompareObjectHandles(HANDLE first, HANDLE second);

VELMORA_API BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID base, LPVOID buffer, SIZE_T size, SIZE_T* read);
VELMORA_API BOOL WINAPI WriteProcessMemory(HANDLE process, LPVOID base, LPCVOID buffer, SIZE_T size,
                                           SIZE_T* written);

VELMORA_API NTSTATUS NTAPI NtQueryInformationProcess(HANDLE process, ULONG information_class, PVOID information,
                                                     ULONG length, PULONG return_length);
VELMORA_API NTSTATUS NTAPI NtSetInformationProcess(HANDLE process, ULONG information_class, PVOID information,
                                                   ULONG length);

/* Fiber-local storage and the current processor (forwarders). */
VELMORA_API DWORD WINAPI FlsAlloc(PFLS_CALLBACK_FUNCTION callback);
VELMORA_API BOOL WINAPI FlsFree(DWORD index);
VELMORA_API PVOID WINAPI FlsGetValue(DWORD index);
VELMORA_API BOOL WINAPI FlsSetValue(DWORD index, PVOID data);
VELMORA_API DWORD WINAPI GetCurrentProcessorNumber(void);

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
/* 0 when the API set contract `contract` is present, else STATUS_APISET_NOT_PRESENT. */
VELMORA_API NTSTATUS NTAPI RtlIsApiSetImplemented(PCSTR contract);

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


/* Toolhelp snapshots: the snapshot handle is a file mapping's handle (close it with
 * CloseHandle); the cursors live in the mapping, so duplicates share them. */
#define TH32CS_SNAPHEAPLIST 0x00000001
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008
#define TH32CS_SNAPMODULE32 0x00000010
#define TH32CS_SNAPALL 0x0000000F
#define TH32CS_INHERIT 0x80000000
#define HF32_DEFAULT 1
#define LF32_FIXED 0x00000001
#define LF32_FREE 0x00000002
#define LF32_MOVEABLE 0x00000004
#define MAX_MODULE_NAME32 255

typedef struct HEAPLIST32 {
    SIZE_T dwSize;
    DWORD th32ProcessID;
    ULONG_PTR th32HeapID;
    DWORD dwFlags;
} HEAPLIST32, *LPHEAPLIST32;
VELMORA_LAYOUT(sizeof(HEAPLIST32) == 32 && offsetof(HEAPLIST32, th32HeapID) == 16 &&
               offsetof(HEAPLIST32, dwFlags) == 24);

typedef struct HEAPENTRY32 {
    SIZE_T dwSize;
    HANDLE hHandle;
    ULONG_PTR dwAddress;
    SIZE_T dwBlockSize;
    DWORD dwFlags;
    DWORD dwLockCount;
    DWORD dwResvd;
    DWORD th32ProcessID;
    ULONG_PTR th32HeapID;
} HEAPENTRY32, *LPHEAPENTRY32;
VELMORA_LAYOUT(sizeof(HEAPENTRY32) == 56 && offsetof(HEAPENTRY32, dwFlags) == 32 &&
               offsetof(HEAPENTRY32, th32ProcessID) == 44 && offsetof(HEAPENTRY32, th32HeapID) == 48);

typedef struct THREADENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ThreadID;
    DWORD th32OwnerProcessID;
    LONG tpBasePri;
    LONG tpDeltaPri;
    DWORD dwFlags;
} THREADENTRY32, *LPTHREADENTRY32;
VELMORA_LAYOUT(sizeof(THREADENTRY32) == 28 && offsetof(THREADENTRY32, tpBasePri) == 16);

typedef struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
} PROCESSENTRY32W, *LPPROCESSENTRY32W;
VELMORA_LAYOUT(sizeof(PROCESSENTRY32W) == 568 && offsetof(PROCESSENTRY32W, th32DefaultHeapID) == 16 &&
               offsetof(PROCESSENTRY32W, cntThreads) == 28 && offsetof(PROCESSENTRY32W, szExeFile) == 44);

typedef struct PROCESSENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH];
} PROCESSENTRY32, *LPPROCESSENTRY32;
VELMORA_LAYOUT(sizeof(PROCESSENTRY32) == 304 && offsetof(PROCESSENTRY32, szExeFile) == 44);

typedef struct MODULEENTRY32W {
    DWORD dwSize;
    DWORD th32ModuleID;
    DWORD th32ProcessID;
    DWORD GlblcntUsage;
    DWORD ProccntUsage;
    BYTE* modBaseAddr;
    DWORD modBaseSize;
    HMODULE hModule;
    WCHAR szModule[MAX_MODULE_NAME32 + 1];
    WCHAR szExePath[MAX_PATH];
} MODULEENTRY32W, *LPMODULEENTRY32W;
VELMORA_LAYOUT(sizeof(MODULEENTRY32W) == 1080 && offsetof(MODULEENTRY32W, modBaseAddr) == 24 &&
               offsetof(MODULEENTRY32W, hModule) == 40 && offsetof(MODULEENTRY32W, szModule) == 48 &&
               offsetof(MODULEENTRY32W, szExePath) == 560);

typedef struct MODULEENTRY32 {
    DWORD dwSize;
    DWORD th32ModuleID;
    DWORD th32ProcessID;
    DWORD GlblcntUsage;
    DWORD ProccntUsage;
    BYTE* modBaseAddr;
    DWORD modBaseSize;
    HMODULE hModule;
    CHAR szModule[MAX_MODULE_NAME32 + 1];
    CHAR szExePath[MAX_PATH];
} MODULEENTRY32, *LPMODULEENTRY32;
VELMORA_LAYOUT(sizeof(MODULEENTRY32) == 568 && offsetof(MODULEENTRY32, szModule) == 48 &&
               offsetof(MODULEENTRY32, szExePath) == 304);

VELMORA_API HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);
VELMORA_API BOOL WINAPI Heap32ListFirst(HANDLE snapshot, LPHEAPLIST32 list);
VELMORA_API BOOL WINAPI Heap32ListNext(HANDLE snapshot, LPHEAPLIST32 list);
VELMORA_API BOOL WINAPI Heap32First(LPHEAPENTRY32 entry, DWORD process_id, ULONG_PTR heap_id);
VELMORA_API BOOL WINAPI Heap32Next(LPHEAPENTRY32 entry);
VELMORA_API BOOL WINAPI Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry);
VELMORA_API BOOL WINAPI Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry);
VELMORA_API BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
VELMORA_API BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
VELMORA_API BOOL WINAPI Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry);
VELMORA_API BOOL WINAPI Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry);
VELMORA_API BOOL WINAPI Module32FirstW(HANDLE snapshot, LPMODULEENTRY32W entry);
VELMORA_API BOOL WINAPI Module32NextW(HANDLE snapshot, LPMODULEENTRY32W entry);
VELMORA_API BOOL WINAPI Module32First(HANDLE snapshot, LPMODULEENTRY32 entry);
VELMORA_API BOOL WINAPI Module32Next(HANDLE snapshot, LPMODULEENTRY32 entry);

/* Process status: the system's process ids (as many as whole slots of `cb` bytes hold),
 * and this process's modules and memory counters. */
#define LIST_MODULES_DEFAULT 0x0
#define LIST_MODULES_32BIT 0x01
#define LIST_MODULES_64BIT 0x02
#define LIST_MODULES_ALL 0x03

typedef struct MODULEINFO {
    LPVOID lpBaseOfDll;
    DWORD SizeOfImage;
    LPVOID EntryPoint;
} MODULEINFO, *LPMODULEINFO;
VELMORA_LAYOUT(sizeof(MODULEINFO) == 24 && offsetof(MODULEINFO, EntryPoint) == 16);

typedef struct PROCESS_MEMORY_COUNTERS_EX {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivateUsage;
} PROCESS_MEMORY_COUNTERS_EX, *PPROCESS_MEMORY_COUNTERS_EX;
VELMORA_LAYOUT(sizeof(PROCESS_MEMORY_COUNTERS_EX) == 80 && offsetof(PROCESS_MEMORY_COUNTERS_EX, WorkingSetSize) == 16 &&
               offsetof(PROCESS_MEMORY_COUNTERS_EX, PagefileUsage) == 56 &&
               offsetof(PROCESS_MEMORY_COUNTERS_EX, PrivateUsage) == 72);

/* The first 72 bytes of the extended record. */
typedef struct PROCESS_MEMORY_COUNTERS {
    DWORD cb;
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
} PROCESS_MEMORY_COUNTERS, *PPROCESS_MEMORY_COUNTERS;
VELMORA_LAYOUT(sizeof(PROCESS_MEMORY_COUNTERS) == 72);

VELMORA_API BOOL WINAPI K32EnumProcesses(DWORD* ids, DWORD cb, DWORD* needed);
VELMORA_API BOOL WINAPI K32EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed);
VELMORA_API BOOL WINAPI K32EnumProcessModulesEx(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed,
                                                DWORD filter);
VELMORA_API DWORD WINAPI K32GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR name, DWORD size);
VELMORA_API DWORD WINAPI K32GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR name, DWORD size);
VELMORA_API DWORD WINAPI K32GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR name, DWORD size);
VELMORA_API BOOL WINAPI K32GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD cb);
VELMORA_API BOOL WINAPI K32GetProcessMemoryInfo(HANDLE process, PPROCESS_MEMORY_COUNTERS counters, DWORD cb);

#endif /* VELMORA_PROCESS_H */
