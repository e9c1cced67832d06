/* velmora: memory. The process heap and private heaps: creating, allocating, resizing,
 * freeing, sizing and validating blocks. */
#ifndef VELMORA_MEMORY_H
#define VELMORA_MEMORY_H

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

#endif /* VELMORA_MEMORY_H */
