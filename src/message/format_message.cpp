// FormatMessageW and FormatMessageA: finding the message (a caller's string, a
// module's message table, the system table), formatting it into the caller's
// buffer or an allocated one, and the ANSI twin's conversions.
#include <cstring>

#include "base/errors.h"
#include "base/heap_block.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "memory/memory.h"
#include "message/message.h"
#include "message/message_internal.h"
#include "nls/nls.h"

namespace velmora::message {
namespace {

constexpr DWORD WIDTH_MASK = FORMAT_MESSAGE_MAX_WIDTH_MASK;
constexpr SIZE_T FIRST_BLOCK_BYTES = 65536;
constexpr SIZE_T ANSI_WORK_BYTES = 65536;
constexpr DWORD MAX_ANSI_SIZE = 0x8000;

HANDLE heap() { return kernel32::GetProcessHeap(); }

// ANSI text (a caller's format string or a resource text) in UTF-16, in a heap
// block. False when the block cannot be had; the last error is left alone.
bool widen(const char* text, base::heap_block* wide) {
    const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 0) return false;
    WCHAR* data = wide->allocate_units<WCHAR>(static_cast<SIZE_T>(units));
    if (data == nullptr) return false;
    MultiByteToWideChar(CP_ACP, 0, text, -1, data, units);
    return true;
}

// The message, in UTF-16, or false with the last error set (or, for a failed
// conversion of a caller's string, left alone).
bool find_message(DWORD flags, LPCVOID source, DWORD id, DWORD language, bool ansi, const WCHAR** message,
                  base::heap_block* converted) {
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    if ((flags & FORMAT_MESSAGE_FROM_STRING) != 0) {
        // A null format string is refused rather than read.
        if (source == nullptr) return frame::fail_status_and_record(STATUS_INVALID_PARAMETER);
        if (!ansi) {
            *message = static_cast<const WCHAR*>(source);
            return true;
        }
        if (!widen(static_cast<const char*>(source), converted)) return false;
        *message = converted->as<WCHAR>();
        return true;
    }
    if ((flags & FORMAT_MESSAGE_FROM_HMODULE) != 0) {
        table_text text{};
        status = find_module_message(static_cast<HMODULE>(const_cast<void*>(source)), id, language, &text);
        if (NT_SUCCESS(status)) {
            if (text.wide) {
                *message = static_cast<const WCHAR*>(text.text);
                return true;
            }
            if (!widen(static_cast<const char*>(text.text), converted)) {
                return frame::fail_status_and_record(STATUS_NO_MEMORY);
            }
            *message = converted->as<WCHAR>();
            return true;
        }
    }
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0) return frame::fail_status_and_record(status);
    const DWORD error = find_system_message(id, language, message);
    if (error != ERROR_SUCCESS) return frame::fail_with(error);
    return true;
}

format_request request_for(DWORD flags, const WCHAR* message, bool ansi) {
    return {message, flags & WIDTH_MASK, (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0, ansi, nullptr, nullptr};
}

// The allocate mode of the wide export: a process-heap block from
// max(65536, 2 * size) bytes, doubled after each overflow, the argument list
// restarted on each attempt. The caller frees the block with LocalFree.
NTSTATUS format_allocated(format_request request, DWORD size, VELMORA_VA_LIST* arguments, bool array_mode,
                          WCHAR** block, SIZE_T* units) {
    SIZE_T bytes = 2 * static_cast<SIZE_T>(size);
    if (bytes < FIRST_BLOCK_BYTES) bytes = FIRST_BLOCK_BYTES;
    for (;;) {
        base::heap_block attempt(bytes);
        auto* data = attempt.as<WCHAR>();
        if (data == nullptr) return STATUS_NO_MEMORY;
        NTSTATUS status;
        if (array_mode) {
            request.array = reinterpret_cast<const ULONG_PTR*>(arguments);
            status = format_message(request, data, bytes, units);
        } else {
            VELMORA_VA_LIST list;
            VELMORA_VA_COPY(list, *arguments);
            request.list = &list;
            status = format_message(request, data, bytes, units);
            VELMORA_VA_END(list);
        }
        if (status == STATUS_SUCCESS) {
            *block = static_cast<WCHAR*>(attempt.release());
            return status;
        }
        if (status != STATUS_BUFFER_OVERFLOW || bytes > 0x3FFFFFFF) return status;
        bytes *= 2;
    }
}

}  // namespace
}  // namespace velmora::message

using namespace velmora;
using namespace velmora::message;

VELMORA_API DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPWSTR buffer,
                                        DWORD size, VELMORA_VA_LIST* arguments) {
    if (buffer == nullptr || static_cast<LONG>(size) < 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
    LPWSTR* allocated = reinterpret_cast<LPWSTR*>(buffer);
    const WCHAR* message = nullptr;
    base::heap_block converted;
    if (!find_message(flags, source, id, language, false, &message, &converted)) return 0;

    format_request request = request_for(flags, message, false);
    const bool array_mode = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0 || arguments == nullptr;
    SIZE_T units = 0;
    NTSTATUS status;
    if (allocate) {
        *allocated = nullptr;
        WCHAR* block = nullptr;
        status = format_allocated(request, size, arguments, array_mode, &block, &units);
        if (status == STATUS_SUCCESS) {
            if (units > 1) {
                *allocated = block;
            } else {
                kernel32::HeapFree(heap(), 0, block);
            }
        }
    } else {
        if (array_mode) {
            request.array = reinterpret_cast<const ULONG_PTR*>(arguments);
        } else {
            request.list = arguments;
        }
        status = format_message(request, buffer, 2 * static_cast<SIZE_T>(size), &units);
    }
    if (status == STATUS_SUCCESS) {
        if (units == 1) frame::set_last_error(EMPTY_MESSAGE_ERROR);
        return static_cast<DWORD>(units - 1);
    }
    if (status == STATUS_BUFFER_OVERFLOW) {
        if (!allocate && size != 0) buffer[size - 1] = 0;
        return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    }
    return frame::fail_status_and_record(status);
}

VELMORA_API DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD id, DWORD language, LPSTR buffer,
                                        DWORD size, VELMORA_VA_LIST* arguments) {
    const bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
    LPSTR* allocated = reinterpret_cast<LPSTR*>(buffer);
    if (buffer == nullptr) return frame::fail_with(allocate ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    if (allocate) *allocated = nullptr;
    if (size >= MAX_ANSI_SIZE) return frame::fail_with(ERROR_INVALID_PARAMETER);

    const WCHAR* message = nullptr;
    base::heap_block converted;
    if (!find_message(flags, source, id, language, true, &message, &converted)) return 0;
    base::heap_block work(ANSI_WORK_BYTES);
    WCHAR* const wide = work.as<WCHAR>();
    if (wide == nullptr) return frame::fail_status_and_record(STATUS_NO_MEMORY);

    format_request request = request_for(flags, message, true);
    if ((flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0 || arguments == nullptr) {
        request.array = reinterpret_cast<const ULONG_PTR*>(arguments);
    } else {
        request.list = arguments;
    }
    SIZE_T units = 0;
    const NTSTATUS status = format_message(request, wide, ANSI_WORK_BYTES, &units);
    if (status == STATUS_BUFFER_OVERFLOW) return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    if (status != STATUS_SUCCESS) return frame::fail_status_and_record(status);

    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 1) return frame::fail_with(EMPTY_MESSAGE_ERROR);
    LPSTR out = buffer;
    if (allocate) {
        const SIZE_T bytes = static_cast<DWORD>(needed) > size ? static_cast<SIZE_T>(needed) : size;
        out = static_cast<LPSTR>(LocalAlloc(LMEM_ZEROINIT, bytes));
        if (out == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
        *allocated = out;
    } else if (size < static_cast<DWORD>(needed)) {
        return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    }
    WideCharToMultiByte(CP_ACP, 0, wide, -1, out, needed, nullptr, nullptr);
    return static_cast<DWORD>(needed - 1);
}
