// Anonymous pipes and looking into pipes: CreatePipe, PeekNamedPipe.
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

VELMORA_API BOOL WINAPI CreatePipe(PHANDLE read, PHANDLE write, LPSECURITY_ATTRIBUTES security, DWORD size) {
    if (read == nullptr || write == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    *read = INVALID_HANDLE_VALUE;
    *write = INVALID_HANDLE_VALUE;
    if (security != nullptr && security->lpSecurityDescriptor != nullptr) return frame::fail_with(ERROR_NOT_SUPPORTED);
    host::create_pipe_block block{size, security != nullptr && security->bInheritHandle ? 1u : 0u};
    if (!frame::host_error(host::call(host::SERVICE_HOST_IO, host::HOST_IO_CREATE_PIPE, &block))) return FALSE;
    // The reply puts the read handle in the first word and the write handle in the second.
    *read = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(block.size));
    *write = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(block.inherit));
    return TRUE;
}

VELMORA_API BOOL WINAPI PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD available,
                                      LPDWORD left) {
    const DWORD type = GetFileType(pipe);
    if (type == FILE_TYPE_UNKNOWN) return frame::fail_with(ERROR_INVALID_HANDLE);
    if (type != FILE_TYPE_PIPE) return frame::fail_with(ERROR_INVALID_FUNCTION);
    host::peek_block block{};
    block.handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(pipe));
    block.size = buffer != nullptr ? size : 0;
    block.buffer = reinterpret_cast<std::uint64_t>(buffer);
    if (!frame::host_error(host::call(host::SERVICE_HOST_IO, host::HOST_IO_PEEK, &block))) return FALSE;
    // The reply puts bytes read in the first word and bytes available in the second.
    std::uint32_t words[2];
    std::memcpy(words, &block, sizeof words);
    if (read != nullptr) *read = words[0];
    if (available != nullptr) *available = words[1];
    if (left != nullptr) *left = block.left;
    return TRUE;
}
