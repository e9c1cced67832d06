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

VELMORA_API BOOL WINAPI DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_length, LPVOID out,
                                        DWORD out_length, LPDWORD returned, LPOVERLAPPED overlapped);

/* CreateNamedPipeW: open modes, pipe modes, instances. */
#define PIPE_ACCESS_INBOUND 0x1u
#define PIPE_ACCESS_OUTBOUND 0x2u
#define PIPE_ACCESS_DUPLEX 0x3u
#define FILE_FLAG_FIRST_PIPE_INSTANCE 0x00080000u
#define PIPE_WAIT 0x0u
#define PIPE_NOWAIT 0x1u
#define PIPE_READMODE_BYTE 0x0u
#define PIPE_READMODE_MESSAGE 0x2u
#define PIPE_TYPE_BYTE 0x0u
#define PIPE_TYPE_MESSAGE 0x4u
#define PIPE_UNLIMITED_INSTANCES 255u
#define NMPWAIT_USE_DEFAULT_WAIT 0x0u
#define NMPWAIT_WAIT_FOREVER 0xFFFFFFFFu

VELMORA_API HANDLE WINAPI CreateNamedPipeW(LPCWSTR name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances,
                                           DWORD out_size, DWORD in_size, DWORD timeout,
                                           LPSECURITY_ATTRIBUTES security);
VELMORA_API BOOL WINAPI ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);
VELMORA_API BOOL WINAPI DisconnectNamedPipe(HANDLE pipe);
VELMORA_API BOOL WINAPI TransactNamedPipe(HANDLE pipe, LPVOID in, DWORD in_length, LPVOID out, DWORD out_length,
                                          LPDWORD read, LPOVERLAPPED overlapped);
VELMORA_API BOOL WINAPI SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD max_collection_count,
                                                LPDWORD collect_data_timeout);
VELMORA_API BOOL WINAPI WaitNamedPipeW(LPCWSTR name, DWORD timeout);
VELMORA_API BOOL WINAPI ImpersonateNamedPipeClient(HANDLE pipe);

/* The native-style calls the library answers itself. */
typedef void(NTAPI* PIO_APC_ROUTINE)(PVOID context, PIO_STATUS_BLOCK io, ULONG reserved);
VELMORA_API NTSTATUS NTAPI NtFsControlFile(HANDLE handle, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                           PIO_STATUS_BLOCK io, ULONG code, PVOID in, ULONG in_length, PVOID out,
                                           ULONG out_length);
VELMORA_API NTSTATUS NTAPI NtDeviceIoControlFile(HANDLE device, HANDLE event, PIO_APC_ROUTINE apc, PVOID apc_context,
                                                 PIO_STATUS_BLOCK io, ULONG code, PVOID in, ULONG in_length, PVOID out,
                                                 ULONG out_length);
VELMORA_API NTSTATUS NTAPI NtCancelSynchronousIoFile(HANDLE thread, PIO_STATUS_BLOCK request, PIO_STATUS_BLOCK io);

#endif /* VELMORA_PIPE_H */
