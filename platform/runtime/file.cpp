// The runtime's file functions: CreateFileW, CreateFileA, ReadFile, WriteFile
// over the host's file objects (platform/host/file_store.h).
//
// Names are made full against the process's current directory here, since the
// runtime sits below the library's path functions: drive-absolute names pass,
// "\\?\" and "\\.\" names pass to the host unchanged, rooted and relative names
// take the current directory's drive or directory.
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
#include "platform/host/file_store.h"

namespace velmora::kernel32 {
namespace {

using platform::host::FileObject;
using platform::host::FileReference;

void set_error(DWORD error) { NtCurrentTeb()->LastErrorValue = error; }

std::u16string current_directory() {
    std::u16string cd;
    PEB* peb = NtCurrentPeb();
    if (peb == nullptr || peb->ProcessParameters == nullptr) return u"C:\\";
    RtlEnterCriticalSection(peb->FastPebLock);
    const UNICODE_STRING& s = peb->ProcessParameters->CurrentDirectory.DosPath;
    if (s.Buffer != nullptr) cd.assign(s.Buffer, s.Length / 2);
    RtlLeaveCriticalSection(peb->FastPebLock);
    if (cd.empty()) cd = u"C:\\";
    if (cd.back() != u'\\') cd.push_back(u'\\');
    return cd;
}

bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The full DOS path of a CreateFileW name; 0 or a Win32 error.
DWORD full_path_of(const char16_t* name, std::u16string& out) {
    if (name == nullptr || name[0] == 0) return ERROR_PATH_NOT_FOUND;
    std::u16string path(name);
    const bool device_form = path.size() >= 4 && path[0] == u'\\' && (path[1] == u'\\' || path[1] == u'?') &&
                             (path[2] == u'?' || path[2] == u'.') && path[3] == u'\\';
    if (device_form) {
        out = path;
        return ERROR_SUCCESS;
    }
    for (char16_t& c : path) {
        if (c == u'/') c = u'\\';
    }
    if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
        out = path;  // UNC: the host refuses it
        return ERROR_SUCCESS;
    }
    if (path.size() >= 2 && is_letter(path[0]) && path[1] == u':') {
        if (path.size() >= 3 && path[2] == u'\\') {
            out = path;
            return ERROR_SUCCESS;
        }
        const std::u16string cd = current_directory();
        if (upper(cd[0]) == upper(path[0])) out = cd + path.substr(2);
        else out = std::u16string{path[0], u':', u'\\'} + path.substr(2);
        return ERROR_SUCCESS;
    }
    const std::u16string cd = current_directory();
    if (path[0] == u'\\') out = cd.substr(0, 2) + path;
    else out = cd + path;
    return ERROR_SUCCESS;
}

std::uint64_t offset_of(const OVERLAPPED* ov) {
    return ov->u.Offset | (std::uint64_t{ov->u.OffsetHigh} << 32);
}

// An OVERLAPPED's event is signalled when the transfer is done (the low bit
// only keeps completion ports out of it).
void signal_done(const OVERLAPPED* ov) {
    const auto event = reinterpret_cast<ULONG_PTR>(ov->hEvent) & ~ULONG_PTR{1};
    if (event != 0) NtSetEvent(reinterpret_cast<HANDLE>(event), nullptr);
}

}  // namespace

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags_and_attributes, HANDLE) {
    std::u16string full;
    if (DWORD error = full_path_of(name, full)) {
        set_error(error);
        return INVALID_HANDLE_VALUE;
    }
    platform::host::OpenRequest request;
    request.path = full.c_str();
    request.access = access;
    request.share = share;
    request.disposition = disposition;
    request.flags_and_attributes = flags_and_attributes;
    request.inherit = security != nullptr && security->bInheritHandle;
    HANDLE handle = nullptr;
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
    FileReference ref;
    if (platform::host::reference_file(handle, &ref.file) != STATUS_SUCCESS) {
        set_error(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FileObject* file = ref.file;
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
    FileReference ref;
    if (platform::host::reference_file(handle, &ref.file) != STATUS_SUCCESS) {
        set_error(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    FileObject* file = ref.file;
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
