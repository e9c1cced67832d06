// The runtime's file functions: CreateFileW, CreateFileA, ReadFile, WriteFile
// over the host's file objects (platform/host/file_store.h) and, for host I/O
// handles, its I/O engine (platform/host/io_engine.h).
//
// CreateFileW converts a name as the native layer does for every routine that
// opens by name (platform/native/dos_path.h), so it reaches the file the name
// operations reach: trailing dots and spaces go, and a DOS device name, alone
// or after an existing directory, names the device. The devices: NUL (and
// "\\.\NUL") the null device; CON, CONIN$ and CONOUT$ the process's console
// input or output handle; the others (AUX, PRN, COM1-9, LPT1-9) are not there.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/errors.h"
#include "base/file_records.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "base/teb.h"
#include "platform/host/console_model.h"
#include "platform/host/file_object.h"
#include "platform/host/file_store.h"
#include "platform/host/io_engine.h"
#include "platform/host/named_pipe.h"
#include "platform/native/dos_path.h"
#include "platform/native/handle_table.h"

namespace velmora::kernel32 {
namespace {

using platform::host::file_object;
using platform::host::file_reference;

void set_error(DWORD error) { NtCurrentTeb()->LastErrorValue = error; }

bool is_console_class(HANDLE handle) {
    return (reinterpret_cast<ULONG_PTR>(handle) & 0xFFFFFFFFF0000003) == platform::CONSOLE_HANDLE_BASE;
}

// ReadFile's and WriteFile's answer for a console-class handle, whose transfer
// the console model made (`error` 0 or a Win32 error, `done` bytes).
BOOL console_transfer_result(DWORD error, DWORD done, LPDWORD count) {
    if (count != nullptr) *count = done;
    if (error == ERROR_SUCCESS) return TRUE;
    set_error(error);
    return FALSE;
}

// The error of a name the conversion refuses.
DWORD error_of_conversion(NTSTATUS status) {
    if (status == STATUS_NAME_TOO_LONG) return ERROR_FILENAME_EXCED_RANGE;
    if (status == STATUS_NO_MEMORY) return ERROR_NOT_ENOUGH_MEMORY;
    return ERROR_PATH_NOT_FOUND;
}

// The NT path of a CreateFileW name. A device named in the device namespace
// ("\\.\NUL") is taken as the device itself, as the platform's device
// namespace holds it; other "\\.\" names convert by the native rules.
NTSTATUS nt_path_of_open(const char16_t* name, std::u16string& nt) {
    if (name != nullptr && name[0] == u'\\' && name[1] == u'\\' && name[2] == u'.' && name[3] == u'\\') {
        const std::u16string device(name + 4);
        if (!device.empty() && platform::dos_device_name(device.c_str()) == device.size() * 2) {
            nt = u"\\??\\" + device;
            return STATUS_SUCCESS;
        }
    }
    return platform::nt_path_of(name, nt);
}

// The DOS device an NT path names ("\??\NUL"), or "" for a path of a drive.
std::u16string device_of(const std::u16string& nt) {
    const std::u16string rest = nt.substr(4);
    if (rest.find(u'\\') != std::u16string::npos) return {};
    return platform::dos_device_name(rest.c_str()) == rest.size() * 2 ? rest : std::u16string{};
}

bool same_without_case(const std::u16string& a, std::u16string_view b) {
    return RtlCompareUnicodeStrings(a.data(), a.size(), b.data(), b.size(), TRUE) == 0;
}

// Opens a DOS device: 0 with *handle set, or the Win32 error.
DWORD open_device(const std::u16string& device, const platform::host::open_request& request, HANDLE* handle) {
    if (same_without_case(device, u"NUL")) return platform::host::open_null_device(request, handle);
    // CON is the output when opened for writing, else the input.
    const bool for_writing = (request.access & (GENERIC_WRITE_ACCESS | FILE_WRITE_DATA)) != 0;
    const bool input = same_without_case(device, u"CONIN$") || (same_without_case(device, u"CON") && !for_writing);
    const bool output = same_without_case(device, u"CONOUT$") || (same_without_case(device, u"CON") && !input);
    if (input || output) {
        // The console's handles are the ones the process starts with; the
        // host keeps no console objects of its own to open again.
        *handle = reinterpret_cast<HANDLE>(input ? platform::CONSOLE_INPUT_HANDLE : platform::CONSOLE_OUTPUT_HANDLE);
        return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;  // no serial, parallel or printer ports here
}

// The NAME of "\\.\pipe\NAME" (either separator, any case), or null for other names.
const char16_t* pipe_name_of(const char16_t* name) {
    if (name == nullptr) return nullptr;
    constexpr char16_t PREFIX[] = u"\\\\.\\PIPE\\";
    for (int i = 0; i < 9; ++i) {
        char16_t c = name[i] == u'/' ? u'\\' : name[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if (c != PREFIX[i]) return nullptr;
    }
    return name + 9;
}

std::uint64_t offset_of(const OVERLAPPED* ov) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Offset 0x10 with OffsetHigh 1 gives 0x100000010.
    return ov->u.Offset | (std::uint64_t{ov->u.OffsetHigh} << 32);
}

// An OVERLAPPED's event is signalled when the transfer is done (the low bit
// only keeps completion ports out of it).
void signal_done(const OVERLAPPED* ov) {
    // A handle stored as 0x45 signals event 0x44.
    const auto event = reinterpret_cast<ULONG_PTR>(ov->hEvent) & ~ULONG_PTR{1};
    if (event != 0) NtSetEvent(reinterpret_cast<HANDLE>(event), nullptr);
}

}  // namespace

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags_and_attributes, HANDLE) {
    if (const char16_t* pipe = pipe_name_of(name)) {
        HANDLE handle = nullptr;
        const DWORD error = platform::host::open_pipe_client(pipe, access, flags_and_attributes,
                                                             security != nullptr && security->bInheritHandle, &handle);
        set_error(error);
        return error == ERROR_SUCCESS ? handle : INVALID_HANDLE_VALUE;
    }
    std::u16string nt;
    const NTSTATUS status = nt_path_of_open(name, nt);
    if (status != STATUS_SUCCESS) {
        set_error(error_of_conversion(status));
        return INVALID_HANDLE_VALUE;
    }
    platform::host::open_request request;
    request.path = nt.c_str();
    request.access = access;
    request.share = share;
    request.disposition = disposition;
    request.flags_and_attributes = flags_and_attributes;
    request.inherit = security != nullptr && security->bInheritHandle;
    HANDLE handle = nullptr;
    const std::u16string device = device_of(nt);
    if (!device.empty()) {
        if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
            set_error(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        if (DWORD error = open_device(device, request, &handle)) {
            set_error(error);
            return INVALID_HANDLE_VALUE;
        }
        set_error(ERROR_SUCCESS);
        return handle;
    }
    bool existed = false;
    if (DWORD error = platform::host::open_file(request, &handle, &existed)) {
        set_error(error);
        return INVALID_HANDLE_VALUE;
    }
    set_error(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                      : ERROR_SUCCESS);
    return handle;
}

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags_and_attributes, HANDLE template_file) {
    if (name == nullptr) {
        return kernel32::CreateFileW(nullptr, access, share, security, disposition, flags_and_attributes,
                                     template_file);
    }
    ANSI_STRING ansi;
    if (RtlInitAnsiStringEx(&ansi, name) != STATUS_SUCCESS) {
        set_error(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING wide{};
    const NTSTATUS status = RtlAnsiStringToUnicodeString(&wide, &ansi, TRUE);
    if (status != STATUS_SUCCESS) {
        set_error(RtlNtStatusToDosError(status));
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = kernel32::CreateFileW(wide.Buffer, access, share, security, disposition,
                                          flags_and_attributes, template_file);
    const DWORD error = NtCurrentTeb()->LastErrorValue;
    RtlFreeUnicodeString(&wide);
    set_error(error);
    return handle;
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD to_read, LPDWORD read, ::OVERLAPPED* overlapped) {
    if (read != nullptr) *read = 0;
    if (read == nullptr && overlapped == nullptr) {
        set_error(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (is_console_class(handle)) {
        DWORD done = 0;
        const DWORD error = platform::host::console::read_file(handle, buffer, to_read, &done);
        return console_transfer_result(error, done, read);
    }
    if (is_host_io_handle(handle)) return platform::host::io_read(handle, buffer, to_read, read, overlapped);
    file_reference ref;
    if (platform::host::reference_file(handle, &ref.file) != STATUS_SUCCESS) {
        set_error(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    file_object* file = ref.file;
    if (!(file->access & FILE_READ_DATA)) {
        set_error(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (file->directory) {
        set_error(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    const std::uint64_t offset = overlapped != nullptr ? offset_of(overlapped)
                                                       : file->position.load(std::memory_order_relaxed);
    if (DWORD error = platform::host::check_locked_range(file, offset, to_read, false)) {
        set_error(error);
        return FALSE;
    }
    DWORD done = 0;
    while (done < to_read) {
        const ssize_t n = pread(file->fd, static_cast<char*>(buffer) + done, to_read - done,
                                static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const DWORD error = platform::host::error_of_errno(errno);
            if (overlapped != nullptr) overlapped->Internal = static_cast<ULONG_PTR>(STATUS_UNSUCCESSFUL);
            set_error(error);
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    file->position.store(offset + done, std::memory_order_relaxed);
    if (read != nullptr) *read = done;
    if (overlapped != nullptr) {
        overlapped->InternalHigh = done;
        if (done == 0 && to_read != 0) {
            overlapped->Internal = static_cast<ULONG_PTR>(static_cast<std::uint32_t>(STATUS_END_OF_FILE));
            signal_done(overlapped);
            set_error(ERROR_HANDLE_EOF);
            return FALSE;
        }
        overlapped->Internal = STATUS_SUCCESS;
        signal_done(overlapped);
    }
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD to_write, LPDWORD written, ::OVERLAPPED* overlapped) {
    if (written != nullptr) *written = 0;
    if (written == nullptr && overlapped == nullptr) {
        set_error(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (is_console_class(handle)) {
        DWORD done = 0;
        const DWORD error = platform::host::console::write_file(handle, buffer, to_write, &done);
        return console_transfer_result(error, done, written);
    }
    if (is_host_io_handle(handle)) return platform::host::io_write(handle, buffer, to_write, written, overlapped);
    file_reference ref;
    if (platform::host::reference_file(handle, &ref.file) != STATUS_SUCCESS) {
        set_error(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    file_object* file = ref.file;
    if (!(file->access & (FILE_WRITE_DATA | FILE_APPEND_DATA)) || file->directory) {
        set_error(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::uint64_t offset = overlapped != nullptr ? offset_of(overlapped)
                                                 : file->position.load(std::memory_order_relaxed);
    if (file->append_only || (overlapped != nullptr && offset == ~std::uint64_t{0})) {
        struct stat st {};
        if (fstat(file->fd, &st) == 0) offset = static_cast<std::uint64_t>(st.st_size);
    }
    if (DWORD error = platform::host::check_locked_range(file, offset, to_write, true)) {
        set_error(error);
        return FALSE;
    }
    if (DWORD error = platform::host::injected_write_failure()) {
        set_error(error);
        return FALSE;
    }
    DWORD done = 0;
    while (done < to_write) {
        const ssize_t n = pwrite(file->fd, static_cast<const char*>(buffer) + done, to_write - done,
                                 static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const DWORD error = platform::host::error_of_errno(errno);
            file->position.store(offset + done, std::memory_order_relaxed);
            if (written != nullptr) *written = done;
            if (overlapped != nullptr) overlapped->Internal = static_cast<ULONG_PTR>(STATUS_UNSUCCESSFUL);
            set_error(error);
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    file->position.store(offset + done, std::memory_order_relaxed);
    if (written != nullptr) *written = done;
    if (overlapped != nullptr) {
        overlapped->Internal = STATUS_SUCCESS;
        overlapped->InternalHigh = done;
        signal_done(overlapped);
    }
    return TRUE;
}

}  // namespace velmora::kernel32
