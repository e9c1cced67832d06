// Copying files: the copy engine, CopyFileW, CopyFileExW and CopyFile2.
//
// The engine never leaves a half-written file under the destination's name:
// it writes into a side file in the destination's directory (so the final
// rename stays on one drive), flushes it and gives it the destination's name
// only once every byte is there. The host keeps that side file unnamed until
// then, so a copy that is killed leaves nothing behind either; a host without
// that service gets a named side file beside the destination. A copy that
// fails or is cancelled removes what it wrote, so an existing destination
// stays as it was. A progress routine that answers "stop" keeps what was
// copied so far under the destination's name, as callers of that answer
// expect. Where the directory leaves no room for a named side file's name,
// the engine writes the destination directly.
//
// Renaming over an existing destination would give its name a new file, which
// its other hard links and the handles that others hold on it would not see:
// such a destination is rewritten in place, and kept (as written so far) when
// the copy fails for any reason but a cancellation.
#include "base/heap_block.h"
#include "base/hresult.h"
#include "base/status.h"
#include "base/wide_length.h"
#include "file/file.h"
#include "file/file_internal.h"
#include "host/services.h"

using namespace velmora;
using namespace velmora::file;

namespace {

constexpr DWORD CHUNK = 0x10000;

LARGE_INTEGER large(ULONGLONG v) {
    LARGE_INTEGER out;
    out.QuadPart = static_cast<LONGLONG>(v);
    return out;
}

// The side file's name: the destination's directory, then "~vc" + four hex
// digits + ".tmp". Returns its length, or 0 when it does not fit or the
// destination names no file (it ends in a separator).
DWORD side_name(const WCHAR* destination, DWORD length, DWORD number, WCHAR (&out)[PATH_UNITS]) {
    DWORD slash = length;
    while (slash > 0 && destination[slash - 1] != u'\\') --slash;
    if (slash == 0 || slash == length) return 0;
    constexpr DWORD SUFFIX = 11;  // "~vc" XXXX ".tmp"
    if (slash + SUFFIX >= PATH_UNITS) return 0;
    std::memcpy(out, destination, slash * sizeof(WCHAR));
    DWORD at = slash;
    for (char16_t c : u"~vc") {
        if (c != 0) out[at++] = c;
    }
    for (int shift = 12; shift >= 0; shift -= 4) out[at++] = u"0123456789ABCDEF"[(number >> shift) & 0xF];
    for (char16_t c : u".tmp") {
        if (c != 0) out[at++] = c;
    }
    out[at] = 0;
    return at;
}

void delete_by_full_path(WCHAR* full) { host::call(host::SERVICE_DELETE_FILE, host::NAME_OPERATION, full); }

// What giving the side file the destination's name answers, as the copy's error.
DWORD placing_error(DWORD error) { return error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error; }

struct engine {
    const copy_request& request;
    HANDLE source = INVALID_HANDLE_VALUE;
    HANDLE destination = INVALID_HANDLE_VALUE;
    WCHAR final_path[PATH_UNITS] = {};
    DWORD final_length = 0;
    WCHAR side_path[PATH_UNITS] = {};
    bool through_side = false;  // writing the named side file, renamed into place at the end
    bool through_host = false;  // writing the host's side file, placed at the end
    bool in_place = false;      // rewriting an existing destination that must stay the same file
    bool remove_written = false;
    bool cancelled = false;     // a "cancel" answer or the cancel flag: the destination goes in every mode
    bool keep_partial = false;  // "stop": what was copied goes into place

    explicit engine(const copy_request& r) : request(r) {}

    // Opens the destination, or the side file that stands for it. 0 or a Win32 error.
    DWORD open_destination() {
        // Every step below acts on this name, never the caller's: the runtime would
        // resolve a drive-relative name by rules of its own.
        final_length = convert_name(request.destination, final_path);
        if (final_length == 0) return frame::last_error();
        if (final_length >= PATH_UNITS) return ERROR_FILENAME_EXCED_RANGE;
        // What opening the destination itself would refuse is refused before any byte is copied.
        const DWORD existing = host::path_attributes(final_path);
        if (!frame::host_result_failed(existing)) {
            if (request.fail_if_exists) return ERROR_FILE_EXISTS;
            // Opening it to replace it with plain attributes would be refused for these.
            constexpr DWORD REFUSED = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM;
            if (existing & REFUSED) return ERROR_ACCESS_DENIED;
            const DWORD refused = check_replace_by_rename();
            if (refused != ERROR_SUCCESS) return refused;
        }
        if (!in_place && final_path[final_length - 1] != u'\\') {
            const DWORD made = open_host_side_file();
            if (made != static_cast<DWORD>(STATUS_NOT_SUPPORTED)) return made;
        }
        const DWORD start = static_cast<DWORD>(host::tick_count()) & 0xFFFF;
        for (DWORD i = 0; i <= 0xFFFF && !in_place; ++i) {
            if (side_name(final_path, final_length, (start + i) & 0xFFFF, side_path) == 0) break;
            destination = kernel32::CreateFileW(side_path, GENERIC_WRITE_ACCESS, FILE_SHARE_READ, nullptr,
                                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (destination != INVALID_HANDLE_VALUE) {
                through_side = true;
                return ERROR_SUCCESS;
            }
            const DWORD error = frame::last_error();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
        }
        destination = kernel32::CreateFileW(final_path, GENERIC_WRITE_ACCESS, FILE_SHARE_READ, nullptr,
                                            request.fail_if_exists ? CREATE_NEW : CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        return destination == INVALID_HANDLE_VALUE ? frame::last_error() : ERROR_SUCCESS;
    }

    // The host's side file for the destination: 0, a Win32 error, or
    // STATUS_NOT_SUPPORTED when the host gives none (an NT status, or success
    // without a handle, is the answer of a host that does not know the service).
    DWORD open_host_side_file() {
        host::side_file_create_block block{};
        std::memcpy(block.path, final_path, (final_length + 1) * sizeof(WCHAR));
        const DWORD result = host::call(host::SERVICE_SIDE_FILE, host::SIDE_FILE_CREATE, &block);
        if (static_cast<NTSTATUS>(result) < 0 || (result == ERROR_SUCCESS && block.handle == 0)) {
            return static_cast<DWORD>(STATUS_NOT_SUPPORTED);
        }
        if (result != ERROR_SUCCESS) return result;
        destination = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(block.handle));
        through_host = true;
        return ERROR_SUCCESS;
    }

    // Gives the host's side file the destination's name. 0 or a Win32 error.
    DWORD place_host_side_file() {
        if (!fits_host(destination)) return ERROR_INVALID_HANDLE;
        host::side_file_place_block block{};
        block.handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(destination));
        block.replace = request.fail_if_exists ? 0 : 1;
        std::memcpy(block.path, final_path, (final_length + 1) * sizeof(WCHAR));
        return placing_error(host::call(host::SERVICE_SIDE_FILE, host::SIDE_FILE_PLACE, &block));
    }

    // An existing destination: the refusal that opening it for writing meets
    // (another handle that does not share writing, the source itself), else 0,
    // with in_place set when another name or a handle that does not share
    // deletion must keep seeing the same file.
    DWORD check_replace_by_rename() {
        const HANDLE writer = kernel32::CreateFileW(final_path, GENERIC_WRITE_ACCESS, FILE_SHARE_READ,
                                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (writer == INVALID_HANDLE_VALUE) return frame::last_error();
        BY_HANDLE_FILE_INFORMATION info{};
        in_place = host_file_information(writer, &info) && info.nNumberOfLinks > 1;
        kernel32::CloseHandle(writer);
        if (in_place) return ERROR_SUCCESS;
        const HANDLE deleter = kernel32::CreateFileW(final_path, FILE_DELETE_RIGHT,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, 0, nullptr);
        if (deleter == INVALID_HANDLE_VALUE) {
            in_place = true;
        } else {
            kernel32::CloseHandle(deleter);
        }
        return ERROR_SUCCESS;
    }

    // The loop of chunks. 0 or a Win32 error; sets remove_written / keep_partial.
    DWORD copy_chunks(BYTE* buffer) {
        ULONGLONG total = 0;
        if (request.progress != nullptr) {
            FILE_STANDARD_INFORMATION standard{};
            IO_STATUS_BLOCK io{};
            const NTSTATUS status =
                NtQueryInformationFile(source, &io, &standard, sizeof standard, FileStandardInformation);
            if (!NT_SUCCESS(status)) {
                remove_written = true;
                return frame::set_error_from_status_no_teb(status);
            }
            total = static_cast<ULONGLONG>(standard.EndOfFile.QuadPart);
        }
        bool report = request.progress != nullptr;
        ULONGLONG copied = 0;
        DWORD reason = CALLBACK_STREAM_SWITCH;
        for (;;) {
            if (report) {
                const DWORD answer = request.progress(large(total), large(copied), large(total), large(copied), 1,
                                                      reason, source, destination, request.context);
                reason = CALLBACK_CHUNK_FINISHED;
                if (answer == PROGRESS_CANCEL) {
                    remove_written = cancelled = true;
                    return ERROR_REQUEST_ABORTED;
                }
                if (answer == PROGRESS_STOP) {
                    keep_partial = true;
                    return ERROR_REQUEST_ABORTED;
                }
                if (answer == PROGRESS_QUIET) report = false;
            }
            if (request.cancel != nullptr && *request.cancel != 0) {
                remove_written = cancelled = true;
                return ERROR_REQUEST_ABORTED;
            }
            DWORD got = 0;
            if (!kernel32::ReadFile(source, buffer, CHUNK, &got, nullptr)) {
                remove_written = true;
                return frame::last_error();
            }
            if (got == 0) return ERROR_SUCCESS;
            DWORD at = 0;
            while (at < got) {
                DWORD wrote = 0;
                if (!kernel32::WriteFile(destination, buffer + at, got - at, &wrote, nullptr)) {
                    remove_written = true;
                    return frame::last_error();
                }
                if (wrote == 0) {
                    remove_written = true;
                    return ERROR_WRITE_FAULT;
                }
                at += wrote;
            }
            copied += got;
        }
    }

    // Times from the source onto the open destination; failures change nothing.
    void copy_times(BY_HANDLE_FILE_INFORMATION* info, bool* have_info) {
        const DWORD saved = frame::last_error();
        *have_info = fits_host(source) && host_file_information(source, info);
        if (*have_info) {
            host_set_times(destination, &info->ftCreationTime, &info->ftLastAccessTime, &info->ftLastWriteTime);
        }
        frame::set_last_error(saved);
    }

    DWORD run(BYTE* buffer) {
        source = kernel32::CreateFileW(request.source, GENERIC_READ_ACCESS, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       0, nullptr);
        if (source == INVALID_HANDLE_VALUE) return frame::last_error();
        DWORD result = open_destination();
        if (result != ERROR_SUCCESS) {
            kernel32::CloseHandle(source);
            return result;
        }
        result = copy_chunks(buffer);

        BY_HANDLE_FILE_INFORMATION info{};
        bool have_info = false;
        if (result == ERROR_SUCCESS && request.copy_attributes) copy_times(&info, &have_info);
        // The bytes reach the disk before the name does.
        if ((through_side || through_host) && (result == ERROR_SUCCESS || keep_partial) && fits_host(destination) &&
            !frame::host_error(host::call(host::SERVICE_FLUSH, reinterpret_cast<ULONG_PTR>(destination), nullptr))) {
            if (result == ERROR_SUCCESS) result = frame::last_error();
            remove_written = true;
            keep_partial = false;
        }
        // The host's side file takes its name while it is open; closed unplaced, it is gone.
        if (through_host && (result == ERROR_SUCCESS || keep_partial)) {
            const DWORD placed = place_host_side_file();
            if (placed != ERROR_SUCCESS && result == ERROR_SUCCESS) result = placed;
        }
        if (!kernel32::CloseHandle(destination) && result == ERROR_SUCCESS) {
            result = frame::last_error();
            remove_written = true;
        }
        kernel32::CloseHandle(source);

        if (through_side) {
            if (result == ERROR_SUCCESS || keep_partial) {
                host::two_path_block block = two_paths(side_path, static_cast<DWORD>(base::wide_length(side_path)),
                                                       final_path, final_length);
                const DWORD moved = host::call(host::SERVICE_MOVE_FILE,
                                               request.fail_if_exists ? host::MOVE_FILE_KEEP_EXISTING
                                                                      : host::MOVE_FILE_REPLACE_EXISTING,
                                               &block);
                if (moved != ERROR_SUCCESS) {
                    // Someone made the destination meanwhile, or it cannot be replaced.
                    if (result == ERROR_SUCCESS) result = placing_error(moved);
                    remove_written = true;
                }
            } else {
                remove_written = true;
            }
            if (remove_written) delete_by_full_path(side_path);
        } else if (!through_host && remove_written && (cancelled || !in_place) &&
                   final_path[final_length - 1] != u'\\') {
            delete_by_full_path(final_path);
        }

        if (result == ERROR_SUCCESS && have_info && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
            host_set_attributes(final_path, FILE_ATTRIBUTE_READONLY);
        }
        return result;
    }
};

// A Win32 error as its HRESULT; a value that already is one (an NT status or
// an HRESULT set as the last error) stays as it is.
HRESULT hresult_of_last_error() {
    const DWORD error = frame::last_error();
    if (static_cast<LONG>(error) > 0) return HRESULT_FROM_WIN32(error);
    return static_cast<HRESULT>(error);
}

}  // namespace

namespace velmora::file {

BOOL copy_file(const copy_request& request) {
    if (request.source == nullptr || request.destination == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (request.cancel != nullptr && *request.cancel != 0) return frame::fail_with(ERROR_REQUEST_ABORTED);
    base::heap_block buffer(CHUNK);
    if (!buffer) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
    engine copy(request);
    const DWORD result = copy.run(buffer.as<BYTE>());
    frame::set_last_error(result);
    return result == ERROR_SUCCESS ? TRUE : FALSE;
}

}  // namespace velmora::file

VELMORA_API BOOL WINAPI CopyFileW(LPCWSTR source, LPCWSTR destination, BOOL fail_if_exists) {
    copy_request request;
    request.source = source;
    request.destination = destination;
    request.fail_if_exists = fail_if_exists != FALSE;
    return copy_file(request);
}

VELMORA_API BOOL WINAPI CopyFileExW(LPCWSTR source, LPCWSTR destination, LPPROGRESS_ROUTINE progress,
                                    LPVOID context, LPBOOL cancel, DWORD flags) {
    if (flags & ~(COPY_FILE_FAIL_IF_EXISTS | COPY_FILE_RESTARTABLE | COPY_FILE_ALLOW_DECRYPTED_DESTINATION)) {
        return frame::fail_with(ERROR_NOT_SUPPORTED);
    }
    copy_request request;
    request.source = source;
    request.destination = destination;
    request.fail_if_exists = (flags & COPY_FILE_FAIL_IF_EXISTS) != 0;
    request.copy_attributes = true;
    request.progress = progress;
    request.context = context;
    request.cancel = cancel;
    return copy_file(request);
}

VELMORA_API HRESULT WINAPI CopyFile2(PCWSTR source, PCWSTR destination, COPYFILE2_EXTENDED_PARAMETERS* parameters) {
    copy_request request;
    request.source = source;
    request.destination = destination;
    request.copy_attributes = true;
    if (parameters != nullptr) {
        if (parameters->dwSize != sizeof(COPYFILE2_EXTENDED_PARAMETERS)) return E_INVALIDARG;
        if (parameters->dwCopyFlags > 1 || parameters->pProgressRoutine != nullptr) {
            return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        }
        request.fail_if_exists = parameters->dwCopyFlags != 0;
        request.cancel = parameters->pfCancel;
    }
    if (copy_file(request)) return S_OK;
    return hresult_of_last_error();
}
