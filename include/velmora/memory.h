/* velmora: memory. The process heap and private heaps (creating, allocating, resizing,
 * freeing, sizing, validating, walking and tuning them), global and local blocks, memory
 * status and MulDiv. */
#ifndef VELMORA_MEMORY_H
#define VELMORA_MEMORY_H

#include <velmora/records.h>
#include <velmora/types.h>

/* Heap flags, of the heap functions and of HeapCreate's options. */
#define HEAP_NO_SERIALIZE 0x1u
#define HEAP_GROWABLE 0x2u
#define HEAP_GENERATE_EXCEPTIONS 0x4u
#define HEAP_ZERO_MEMORY 0x8u
#define HEAP_REALLOC_IN_PLACE_ONLY 0x10u
#define HEAP_CREATE_ENABLE_EXECUTE 0x40000u

VELMORA_API HANDLE WINAPI GetProcessHeap(void);
VELMORA_API DWORD WINAPI GetProcessHeaps(DWORD count, PHANDLE heaps);
VELMORA_API HANDLE WINAPI HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size);
VELMORA_API LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
VELMORA_API LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
VELMORA_API BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block);
VELMORA_API SIZE_T WINAPI HeapSize(HANDLE heap, DWORD flags, LPCVOID block);
VELMORA_API BOOL WINAPI HeapValidate(HANDLE heap, DWORD flags, LPCVOID block);

/* Heap information classes of HeapQueryInformation and HeapSetInformation. */
typedef enum HEAP_INFORMATION_CLASS {
    HeapCompatibilityInformation = 0,
    HeapEnableTerminationOnCorruption = 1,
    HeapOptimizeResources = 3
} HEAP_INFORMATION_CLASS;

/* Kinds of HeapWalk's entries (PROCESS_HEAP_ENTRY.wFlags). */
#define PROCESS_HEAP_REGION 0x1u
#define PROCESS_HEAP_UNCOMMITTED_RANGE 0x2u
#define PROCESS_HEAP_ENTRY_BUSY 0x4u

/* One entry of HeapWalk (40 bytes): a region, an uncommitted range or a block. */
typedef struct PROCESS_HEAP_ENTRY {
    PVOID lpData;
    DWORD cbData;
    BYTE cbOverhead;
    BYTE iRegionIndex;
    WORD wFlags;
    VELMORA_EXTENSION union {
        struct {
            HANDLE hMem;
            DWORD dwReserved[3];
        } Block;
        struct {
            DWORD dwCommittedSize;
            DWORD dwUnCommittedSize;
            LPVOID lpFirstBlock;
            LPVOID lpLastBlock;
        } Region;
    };
} PROCESS_HEAP_ENTRY, *LPPROCESS_HEAP_ENTRY;
VELMORA_LAYOUT(sizeof(PROCESS_HEAP_ENTRY) == 40 && offsetof(PROCESS_HEAP_ENTRY, cbData) == 8 &&
               offsetof(PROCESS_HEAP_ENTRY, cbOverhead) == 12 && offsetof(PROCESS_HEAP_ENTRY, iRegionIndex) == 13 &&
               offsetof(PROCESS_HEAP_ENTRY, wFlags) == 14 && offsetof(PROCESS_HEAP_ENTRY, Block.hMem) == 16 &&
               offsetof(PROCESS_HEAP_ENTRY, Region.dwUnCommittedSize) == 20 &&
               offsetof(PROCESS_HEAP_ENTRY, Region.lpFirstBlock) == 24 &&
               offsetof(PROCESS_HEAP_ENTRY, Region.lpLastBlock) == 32);

VELMORA_API SIZE_T WINAPI HeapCompact(HANDLE heap, DWORD flags);
VELMORA_API BOOL WINAPI HeapWalk(HANDLE heap, LPPROCESS_HEAP_ENTRY entry);
VELMORA_API BOOL WINAPI HeapQueryInformation(HANDLE heap, HEAP_INFORMATION_CLASS information_class,
                                             PVOID information, SIZE_T length, SIZE_T* return_length);
VELMORA_API BOOL WINAPI HeapSetInformation(HANDLE heap, HEAP_INFORMATION_CLASS information_class,
                                           PVOID information, SIZE_T length);
VELMORA_API BOOL WINAPI HeapDestroy(HANDLE heap);

/* Flags of the global and local block functions and GlobalFlags' answer. */
#define GMEM_FIXED 0x0u
#define GMEM_MOVEABLE 0x2u
#define GMEM_NOCOMPACT 0x10u
#define GMEM_ZEROINIT 0x40u
#define GMEM_MODIFY 0x80u
#define GMEM_DISCARDABLE 0x100u
#define GMEM_DDESHARE 0x2000u
#define GMEM_DISCARDED 0x4000u
#define GMEM_INVALID_HANDLE 0x8000u
#define GMEM_LOCKCOUNT 0xFFu
#define LMEM_FIXED 0x0u
#define LMEM_MOVEABLE 0x2u
#define LMEM_ZEROINIT 0x40u
#define LMEM_MODIFY 0x80u
#define LMEM_DISCARDABLE 0xF00u

VELMORA_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
VELMORA_API HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
VELMORA_API LPVOID WINAPI GlobalLock(HGLOBAL memory);
VELMORA_API LPVOID WINAPI LocalLock(HLOCAL memory);
VELMORA_API BOOL WINAPI GlobalUnlock(HGLOBAL memory);
VELMORA_API BOOL WINAPI LocalUnlock(HLOCAL memory);
VELMORA_API SIZE_T WINAPI GlobalSize(HGLOBAL memory);
VELMORA_API SIZE_T WINAPI LocalSize(HLOCAL memory);
VELMORA_API UINT WINAPI GlobalFlags(HGLOBAL memory);
VELMORA_API HGLOBAL WINAPI GlobalHandle(LPCVOID memory);
VELMORA_API HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
VELMORA_API HLOCAL WINAPI LocalFree(HLOCAL memory);
VELMORA_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
VELMORA_API HLOCAL WINAPI LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags);

/* Memory status (64 bytes). */
typedef struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
    ULONGLONG ullTotalPageFile;
    ULONGLONG ullAvailPageFile;
    ULONGLONG ullTotalVirtual;
    ULONGLONG ullAvailVirtual;
    ULONGLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;
VELMORA_LAYOUT(sizeof(MEMORYSTATUSEX) == 64 && offsetof(MEMORYSTATUSEX, ullTotalPhys) == 8 &&
               offsetof(MEMORYSTATUSEX, ullAvailExtendedVirtual) == 56);

/* The older memory status, of pointer-sized values (56 bytes). */
typedef struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;
VELMORA_LAYOUT(sizeof(MEMORYSTATUS) == 56 && offsetof(MEMORYSTATUS, dwTotalPhys) == 8 &&
               offsetof(MEMORYSTATUS, dwAvailVirtual) == 48);

VELMORA_API BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer);
VELMORA_API void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS buffer);

VELMORA_API int WINAPI MulDiv(int number, int numerator, int denominator);

/* Allocation types and free types of the virtual memory functions. */
#define MEM_COMMIT 0x1000u
#define MEM_RESERVE 0x2000u
#define MEM_DECOMMIT 0x4000u
#define MEM_RELEASE 0x8000u
#define MEM_FREE 0x10000u
#define MEM_PRIVATE 0x20000u
#define MEM_MAPPED 0x40000u
#define MEM_RESET 0x80000u
#define MEM_TOP_DOWN 0x100000u
#define MEM_WRITE_WATCH 0x200000u
#define MEM_PHYSICAL 0x400000u
#define MEM_RESET_UNDO 0x1000000u
#define MEM_IMAGE 0x1000000u
#define MEM_LARGE_PAGES 0x20000000u

/* Page protections and their modifiers. */
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define PAGE_EXECUTE 0x10u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u
#define PAGE_EXECUTE_WRITECOPY 0x80u
#define PAGE_GUARD 0x100u
#define PAGE_NOCACHE 0x200u
#define PAGE_WRITECOMBINE 0x400u

/* Section rights, view access and section attributes of file mappings. */
#define SECTION_QUERY 0x0001u
#define SECTION_MAP_WRITE 0x0002u
#define SECTION_MAP_READ 0x0004u
#define SECTION_MAP_EXECUTE 0x0008u
#define SECTION_EXTEND_SIZE 0x0010u
#define SECTION_ALL_ACCESS 0xF001Fu
#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_EXECUTE 0x0020u
#define FILE_MAP_ALL_ACCESS SECTION_ALL_ACCESS
#define SEC_FILE 0x800000u
#define SEC_IMAGE 0x1000000u
#define SEC_RESERVE 0x4000000u
#define SEC_COMMIT 0x8000000u
#define SEC_NOCACHE 0x10000000u
#define SEC_WRITECOMBINE 0x40000000u
#define SEC_LARGE_PAGES 0x80000000u

/* One run of pages of equal state, protection and type (48 bytes). */
typedef struct MEMORY_BASIC_INFORMATION {
    PVOID BaseAddress;
    PVOID AllocationBase;
    DWORD AllocationProtect;
    WORD PartitionId;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION, *PMEMORY_BASIC_INFORMATION;
VELMORA_LAYOUT(sizeof(MEMORY_BASIC_INFORMATION) == 48 && offsetof(MEMORY_BASIC_INFORMATION, AllocationProtect) == 16 &&
               offsetof(MEMORY_BASIC_INFORMATION, PartitionId) == 20 &&
               offsetof(MEMORY_BASIC_INFORMATION, RegionSize) == 24 &&
               offsetof(MEMORY_BASIC_INFORMATION, State) == 32 && offsetof(MEMORY_BASIC_INFORMATION, Type) == 40);

VELMORA_API LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocation_type, DWORD protect);
VELMORA_API LPVOID WINAPI VirtualAllocEx(HANDLE process, LPVOID address, SIZE_T size, DWORD allocation_type,
                                         DWORD protect);
VELMORA_API PVOID WINAPI VirtualAllocFromApp(PVOID address, SIZE_T size, ULONG allocation_type, ULONG protection);
VELMORA_API BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD free_type);
VELMORA_API BOOL WINAPI VirtualFreeEx(HANDLE process, LPVOID address, SIZE_T size, DWORD free_type);
VELMORA_API SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length);
VELMORA_API SIZE_T WINAPI VirtualQueryEx(HANDLE process, LPCVOID address, PMEMORY_BASIC_INFORMATION buffer,
                                         SIZE_T length);
VELMORA_API BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T size, DWORD new_protect, LPDWORD old_protect);
VELMORA_API BOOL WINAPI VirtualProtectEx(HANDLE process, LPVOID address, SIZE_T size, DWORD new_protect,
                                         LPDWORD old_protect);
VELMORA_API BOOL WINAPI FlushInstructionCache(HANDLE process, LPCVOID address, SIZE_T size);
VELMORA_API BOOL WINAPI VirtualLock(LPVOID address, SIZE_T size);
VELMORA_API BOOL WINAPI VirtualUnlock(LPVOID address, SIZE_T size);

VELMORA_API UINT WINAPI GetWriteWatch(DWORD flags, PVOID base, SIZE_T size, PVOID* addresses, ULONG_PTR* count,
                                      LPDWORD granularity);
VELMORA_API UINT WINAPI ResetWriteWatch(LPVOID base, SIZE_T size);
#define WRITE_WATCH_FLAG_RESET 0x01u
VELMORA_API void WINAPI CopyMemoryNonTemporal(PVOID destination, const void* source, SIZE_T length);

VELMORA_API HANDLE WINAPI CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                             DWORD maximum_size_high, DWORD maximum_size_low, LPCWSTR name);
VELMORA_API HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                                             DWORD maximum_size_high, DWORD maximum_size_low, LPCSTR name);
VELMORA_API HANDLE WINAPI OpenFileMappingW(DWORD desired_access, BOOL inherit, LPCWSTR name);
VELMORA_API LPVOID WINAPI MapViewOfFileEx(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low,
                                          SIZE_T bytes, LPVOID base_address);
VELMORA_API LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low,
                                        SIZE_T bytes);
VELMORA_API BOOL WINAPI UnmapViewOfFile(LPCVOID base);
VELMORA_API BOOL WINAPI FlushViewOfFile(LPCVOID base, SIZE_T bytes);

/* Offer priorities, VmOfferPriorityVeryLow to VmOfferPriorityNormal. */
typedef enum OFFER_PRIORITY {
    VmOfferPriorityVeryLow = 1,
    VmOfferPriorityLow = 2,
    VmOfferPriorityBelowNormal = 3,
    VmOfferPriorityNormal = 4
} OFFER_PRIORITY;
VELMORA_API DWORD WINAPI OfferVirtualMemory(PVOID address, SIZE_T size, OFFER_PRIORITY priority);
VELMORA_API DWORD WINAPI ReclaimVirtualMemory(const void* address, SIZE_T size);

/* The system's processors, pages and address range (48 bytes). */
typedef struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;
VELMORA_LAYOUT(sizeof(SYSTEM_INFO) == 48 && offsetof(SYSTEM_INFO, dwPageSize) == 4 &&
               offsetof(SYSTEM_INFO, dwActiveProcessorMask) == 24 && offsetof(SYSTEM_INFO, dwNumberOfProcessors) == 32 &&
               offsetof(SYSTEM_INFO, dwAllocationGranularity) == 40 && offsetof(SYSTEM_INFO, wProcessorRevision) == 46);

#define PROCESSOR_ARCHITECTURE_INTEL 0u
#define PROCESSOR_ARCHITECTURE_ARM 5u
#define PROCESSOR_ARCHITECTURE_AMD64 9u
#define PROCESSOR_INTEL_386 386u
#define PROCESSOR_INTEL_486 486u
#define PROCESSOR_INTEL_PENTIUM 586u
#define PROCESSOR_AMD_X8664 8664u
#define PROCESSOR_ARM_7TDMI 70001u
#define PROCESSOR_OPTIL 2336u

/* Processor feature numbers of IsProcessorFeaturePresent. */
#define PF_COMPARE_EXCHANGE_DOUBLE 2u
#define PF_MMX_INSTRUCTIONS_AVAILABLE 3u
#define PF_XMMI_INSTRUCTIONS_AVAILABLE 6u
#define PF_3DNOW_INSTRUCTIONS_AVAILABLE 7u
#define PF_RDTSC_INSTRUCTION_AVAILABLE 8u
#define PF_PAE_ENABLED 9u
#define PF_XMMI64_INSTRUCTIONS_AVAILABLE 10u
#define PF_NX_ENABLED 12u
#define PF_SSE3_INSTRUCTIONS_AVAILABLE 13u
#define PF_COMPARE_EXCHANGE128 14u
#define PF_XSAVE_ENABLED 17u
#define PF_RDWRFSGSBASE_AVAILABLE 22u
#define PF_FASTFAIL_AVAILABLE 23u
#define PF_RDRAND_INSTRUCTION_AVAILABLE 28u
#define PF_RDTSCP_INSTRUCTION_AVAILABLE 32u
#define PF_SSSE3_INSTRUCTIONS_AVAILABLE 36u
#define PF_SSE4_1_INSTRUCTIONS_AVAILABLE 37u
#define PF_SSE4_2_INSTRUCTIONS_AVAILABLE 38u
#define PF_AVX_INSTRUCTIONS_AVAILABLE 39u
#define PF_AVX2_INSTRUCTIONS_AVAILABLE 40u
#define PF_AVX512F_INSTRUCTIONS_AVAILABLE 41u

/* Power status; every value of this system is unknown (12 bytes). */
typedef struct SYSTEM_POWER_STATUS {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE SystemStatusFlag;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
} SYSTEM_POWER_STATUS, *LPSYSTEM_POWER_STATUS;
VELMORA_LAYOUT(sizeof(SYSTEM_POWER_STATUS) == 12 && offsetof(SYSTEM_POWER_STATUS, BatteryFullLifeTime) == 8);

/* A processor group's affinity (16 bytes). */
typedef struct GROUP_AFFINITY {
    ULONG_PTR Mask;
    WORD Group;
    WORD Reserved[3];
} GROUP_AFFINITY, *PGROUP_AFFINITY;
VELMORA_LAYOUT(sizeof(GROUP_AFFINITY) == 16 && offsetof(GROUP_AFFINITY, Group) == 8);

/* A locally unique identifier (8 bytes). */
typedef struct LUID {
    DWORD LowPart;
    LONG HighPart;
} LUID, *PLUID;
VELMORA_LAYOUT(sizeof(LUID) == 8);

/* Logical processor information: cores, caches, packages and nodes. */
typedef enum LOGICAL_PROCESSOR_RELATIONSHIP {
    RelationProcessorCore = 0,
    RelationNumaNode = 1,
    RelationCache = 2,
    RelationProcessorPackage = 3
} LOGICAL_PROCESSOR_RELATIONSHIP;
typedef enum PROCESSOR_CACHE_TYPE { CacheUnified = 0, CacheInstruction = 1, CacheData = 2, CacheTrace = 3 } PROCESSOR_CACHE_TYPE;
#define LTP_PC_SMT 0x1u

/* One cache (12 bytes). */
typedef struct CACHE_DESCRIPTOR {
    BYTE Level;
    BYTE Associativity;
    WORD LineSize;
    DWORD Size;
    PROCESSOR_CACHE_TYPE Type;
} CACHE_DESCRIPTOR, *PCACHE_DESCRIPTOR;
VELMORA_LAYOUT(sizeof(CACHE_DESCRIPTOR) == 12 && offsetof(CACHE_DESCRIPTOR, Size) == 4);

/* One relation of a processor mask (32 bytes). */
typedef struct SYSTEM_LOGICAL_PROCESSOR_INFORMATION {
    ULONG_PTR ProcessorMask;
    LOGICAL_PROCESSOR_RELATIONSHIP Relationship;
    VELMORA_EXTENSION union {
        struct {
            BYTE Flags;
        } ProcessorCore;
        struct {
            DWORD NodeNumber;
        } NumaNode;
        CACHE_DESCRIPTOR Cache;
        ULONGLONG Reserved[2];
    };
} SYSTEM_LOGICAL_PROCESSOR_INFORMATION, *PSYSTEM_LOGICAL_PROCESSOR_INFORMATION;
VELMORA_LAYOUT(sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) == 32 &&
               offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, Relationship) == 8 &&
               offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, Cache) == 16);

VELMORA_API BOOL WINAPI GetLogicalProcessorInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION buffer,
                                                       LPDWORD returned_length);
/* Memory resource notifications. */
typedef enum MEMORY_RESOURCE_NOTIFICATION_TYPE {
    LowMemoryResourceNotification = 0,
    HighMemoryResourceNotification = 1
} MEMORY_RESOURCE_NOTIFICATION_TYPE;
VELMORA_API HANDLE WINAPI CreateMemoryResourceNotification(MEMORY_RESOURCE_NOTIFICATION_TYPE type);

VELMORA_API void WINAPI GetSystemInfo(LPSYSTEM_INFO info);
VELMORA_API void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info);
VELMORA_API BOOL WINAPI IsProcessorFeaturePresent(DWORD feature);
VELMORA_API BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status);
VELMORA_API BOOL WINAPI GetNumaHighestNodeNumber(PULONG highest_node);
VELMORA_API BOOL WINAPI GetNumaNodeProcessorMaskEx(USHORT node, PGROUP_AFFINITY mask);
VELMORA_API BOOL WINAPI AllocateLocallyUniqueId(PLUID luid);
VELMORA_API PCWSTR NTAPI RtlGetNtSystemRoot(void);

#endif /* VELMORA_MEMORY_H */
