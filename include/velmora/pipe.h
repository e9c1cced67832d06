/* velmora: pipes, I/O completion ports, overlapped results and cancellation. */
#ifndef VELMORA_PIPE_H
#define VELMORA_PIPE_H

#include <velmora/file.h>
#include <velmora/records.h>
#include <velmora/types.h>

/* One packet of GetQueuedCompletionStatusEx. */
typedef struct OVERLAPPED_ENTRY {
    ULONG_PTR lpCompletionKey;
    LPOVERLAPPED lpOverlapped;
    ULONG_PTR Internal;
    DWORD dwNumberOfBytesTransferred;
} OVERLAPPED_ENTRY, *LPOVERLAPPED_ENTRY;
VELMORA_LAYOUT(sizeof(OVERLAPPED_ENTRY) == 32 && offsetof(OVERLAPPED_ENTRY, lpOverlapped) == 8 &&
               offsetof(OVERLAPPED_ENTRY, Internal) == 16 && offsetof(OVERLAPPED_ENTRY, dwNumberOfBytesTransferred) == 24);

/* SetFileCompletionNotificationModes. */
#define FILE_SKIP_COMPLETION_PORT_ON_SUCCESS 0x1u
#define FILE_SKIP_SET_EVENT_ON_HANDLE 0x2u

VELMORA_API HANDLE WINAPI CreateIoCompletionPort(HANDLE file, HANDLE port, ULONG_PTR key, DWORD threads);
VELMORA_API BOOL WINAPI PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR key, LPOVERLAPPED overlapped);
VELMORA_API BOOL WINAPI GetQueuedCompletionStatus(HANDLE port, LPDWORD bytes, PULONG_PTR key,
                                                  LPOVERLAPPED* overlapped, DWORD timeout);
VELMORA_API BOOL WINAPI GetQueuedCompletionStatusEx(HANDLE port, LPOVERLAPPED_ENTRY entries, ULONG count,
                                                    PULONG removed, DWORD timeout, BOOL alertable);

VELMORA_API BOOL WINAPI SetFileCompletionNotificationModes(HANDLE file, UCHAR modes);

VELMORA_API BOOL WINAPI CreatePipe(PHANDLE read, PHANDLE write, LPSECURITY_ATTRIBUTES security, DWORD size);
VELMORA_API BOOL WINAPI PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD available,
                                      LPDWORD left);

VELMORA_API BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait);
VELMORA_API BOOL WINAPI CancelIo(HANDLE file);
VELMORA_API BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);

#endif /* VELMORA_PIPE_H */
