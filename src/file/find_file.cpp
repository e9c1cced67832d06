// Directory enumeration: FindFirstFileExW/A, FindFirstFileW/A, FindNextFileW/A, FindClose.
//
// A find handle is the address of a find record on the process-wide list of live searches. The
// list is guarded by one critical section, valid from load, which FindNextFileW holds across its
// directory query, so the queries of all searches run one at a time and a record is freed only
// after it left the list. A handle is accepted only when it is on the list: an unknown value is
// compared, never read through.
//
// A search with a wildcard in its file part opens the directory and lets the native directory
// query match the pattern (translated to the native dialect), fetching entries in batches into
// the record's buffer; every entry is checked against the buffer before use. A name without
// wildcards is answered from one attribute query by a record without directory handle.
#include <cstring>

#include "base/find_records.h"
#include "base/heap_block.h"
#include "base/wide_length.h"
#include "file/file.h"
#include "file/file_internal.h"
#include "frame/ansi.h"
#include "path/path_internal.h"

using namespace velmora;
using namespace velmora::file;

namespace velmora::file {
namespace {

constexpr DWORD SMALL_BUFFER = 8192;
constexpr DWORD LARGE_BUFFER = 65536;
constexpr ULONG ENTRY_HEAD = FILE_DIRECTORY_INFORMATION_HEAD;
constexpr ULONG LONGEST_NAME_BYTES = 520;  // names this long do not fit the find data's 260 units
constexpr ULONG OPEN_SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK LIST_AND_SYNCHRONIZE = FILE_LIST_DIRECTORY | 0x00100000;

// The find handle's record; a single-result record is the head alone.
struct find_record {
    find_record* next;
    HANDLE directory;  // null for a single result
    DWORD directories_only;
    DWORD buffer_size;
    DWORD offset;  // of the next unread entry
    DWORD valid;   // bytes the last query returned
    unsigned char* buffer() { return reinterpret_cast<unsigned char*>(this + 1); }
};
static_assert(sizeof(find_record) == 32);

constinit RTL_CRITICAL_SECTION find_lock{nullptr, -1, 0, nullptr, nullptr, 0};
constinit find_record* live_searches = nullptr;

struct list_lock {
    list_lock() { RtlEnterCriticalSection(&find_lock); }
    ~list_lock() { RtlLeaveCriticalSection(&find_lock); }
    list_lock(const list_lock&) = delete;
    list_lock& operator=(const list_lock&) = delete;
};

// A zeroed record with room for `buffer_size` bytes of entries, owned by `block` until it is pushed.
find_record* new_record(base::heap_block& block, DWORD buffer_size) {
    return static_cast<find_record*>(block.allocate(sizeof(find_record) + buffer_size, HEAP_ZERO_MEMORY));
}
void free_record(find_record* record) { kernel32::HeapFree(kernel32::GetProcessHeap(), 0, record); }

void push(find_record* record) {
    list_lock lock;
    record->next = live_searches;
    live_searches = record;
}

// The live record a handle names, or null; the caller holds the lock.
find_record* find_live(HANDLE handle) {
    for (find_record* r = live_searches; r != nullptr; r = r->next) {
        if (r == handle) return r;
    }
    return nullptr;
}

FILETIME file_time(LARGE_INTEGER t) {
    const auto v = static_cast<ULONGLONG>(t.QuadPart);
    return {static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// Fills the find data from a checked entry.
void fill_from_entry(const FILE_DIRECTORY_INFORMATION& head, const unsigned char* name, WIN32_FIND_DATAW* data) {
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = head.FileAttributes;
    data->ftCreationTime = file_time(head.CreationTime);
    data->ftLastAccessTime = file_time(head.LastAccessTime);
    data->ftLastWriteTime = file_time(head.LastWriteTime);
    const auto size = static_cast<ULONGLONG>(head.EndOfFile.QuadPart);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    std::memcpy(data->cFileName, name, head.FileNameLength);
}

// Refills the buffer from the directory; 0, or the error of the failure (18 at the end).
DWORD query_directory(find_record* record, PUNICODE_STRING pattern) {
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtQueryDirectoryFile(record->directory, nullptr, nullptr, nullptr, &io, record->buffer(),
                                                 record->buffer_size, FileDirectoryInformation, FALSE, pattern,
                                                 FALSE);
    if (status == STATUS_NO_MORE_FILES || status == STATUS_NO_MORE_ENTRIES || status == STATUS_NO_SUCH_FILE) {
        return ERROR_NO_MORE_FILES;
    }
    if (!NT_SUCCESS(status)) return RtlNtStatusToDosErrorNoTeb(status);
    if (io.Information == 0 || io.Information > record->buffer_size) return ERROR_INVALID_DATA;
    record->offset = 0;
    record->valid = static_cast<DWORD>(io.Information);
    return ERROR_SUCCESS;
}

// The next entry of a search into `data`; 0, or the error (18 when the listing is done). The
// pattern goes with the search's first query only.
DWORD next_entry(find_record* record, PUNICODE_STRING pattern, WIN32_FIND_DATAW* data) {
    if (record->directory == nullptr) return ERROR_NO_MORE_FILES;
    for (;;) {
        if (record->offset >= record->valid) {
            if (DWORD error = query_directory(record, pattern)) return error;
            pattern = nullptr;
        }
        const DWORD remaining = record->valid - record->offset;
        if (remaining < ENTRY_HEAD) return ERROR_INVALID_DATA;
        const unsigned char* at = record->buffer() + record->offset;
        FILE_DIRECTORY_INFORMATION head;
        std::memcpy(&head, at, ENTRY_HEAD);
        const ULONG name_bytes = head.FileNameLength;
        const ULONG next = head.NextEntryOffset;
        if ((name_bytes & 1) != 0 || name_bytes > remaining - ENTRY_HEAD) return ERROR_INVALID_DATA;
        if (next != 0 && (next > remaining || next % 8 != 0 || next < name_bytes + ENTRY_HEAD)) {
            return ERROR_INVALID_DATA;
        }
        record->offset = next != 0 ? record->offset + next : record->valid;
        if (name_bytes >= LONGEST_NAME_BYTES) continue;
        if (record->directories_only && !(head.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        fill_from_entry(head, at + ENTRY_HEAD, data);
        return ERROR_SUCCESS;
    }
}

bool is_dos_wildcard(WCHAR c) { return c == u'?' || c == u'*'; }

// The file part in the native dialect, in place (`length` units; returns the new length).
// `given_ends_with_dot`: the caller's name ended with "." (which the full path lost).
DWORD translate_pattern(WCHAR* pattern, DWORD length, bool given_ends_with_dot) {
    while (length > 0 && (pattern[length - 1] == u'.' || pattern[length - 1] == u' ')) --length;
    for (DWORD i = 0; i < length; ++i) {
        if (pattern[i] == u'?') {
            pattern[i] = u'>';
        } else if (pattern[i] == u'.' && i + 1 < length && is_dos_wildcard(pattern[i + 1])) {
            pattern[i] = u'"';
        }
    }
    if (given_ends_with_dot && length > 0 && pattern[length - 1] == u'*') pattern[length - 1] = u'<';
    return length;
}

// Opens the directory of a full path whose file part starts at `file_part`.
DWORD open_directory(const WCHAR* full, DWORD file_part, HANDLE* directory) {
    WCHAR nt_name[4 + PATH_UNITS];
    std::memcpy(nt_name, u"\\??\\", 8);
    DWORD length = file_part;
    if (length > 3 && full[length - 1] == u'\\') --length;
    std::memcpy(nt_name + 4, full, length * sizeof(WCHAR));
    UNICODE_STRING name{static_cast<USHORT>((4 + length) * sizeof(WCHAR)),
                        static_cast<USHORT>((4 + length) * sizeof(WCHAR)), nt_name};
    OBJECT_ATTRIBUTES attributes{sizeof(OBJECT_ATTRIBUTES), nullptr, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr};
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtOpenFile(directory, LIST_AND_SYNCHRONIZE, &attributes, &io, OPEN_SHARE_ALL,
                                       FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT);
    if (status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_NOT_A_DIRECTORY) return ERROR_PATH_NOT_FOUND;
    if (!NT_SUCCESS(status)) return RtlNtStatusToDosErrorNoTeb(status);
    return ERROR_SUCCESS;
}

HANDLE find_with_wildcard(const WCHAR* full, DWORD length, DWORD file_part, bool given_ends_with_dot,
                          bool directories_only, DWORD buffer_size, WIN32_FIND_DATAW* data) {
    base::heap_block block;
    find_record* record = new_record(block, buffer_size);
    if (record == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY, INVALID_HANDLE_VALUE);
    record->buffer_size = buffer_size;
    record->directories_only = directories_only ? 1 : 0;

    DWORD error = open_directory(full, file_part, &record->directory);
    if (error == ERROR_SUCCESS) {
        const DWORD units = length - file_part;
        base::heap_block pattern(units * sizeof(WCHAR) + sizeof(WCHAR));
        if (pattern.data == nullptr) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            WCHAR* text = pattern.as<WCHAR>();
            std::memcpy(text, full + file_part, units * sizeof(WCHAR));
            const DWORD translated = translate_pattern(text, units, given_ends_with_dot);
            UNICODE_STRING native{static_cast<USHORT>(translated * sizeof(WCHAR)),
                                  static_cast<USHORT>(units * sizeof(WCHAR)), text};
            error = next_entry(record, &native, data);
            if (error == ERROR_NO_MORE_FILES) error = ERROR_FILE_NOT_FOUND;
        }
    }
    if (error != ERROR_SUCCESS) {
        if (record->directory != nullptr) kernel32::CloseHandle(record->directory);
        return frame::fail_with(error, INVALID_HANDLE_VALUE);
    }
    push(static_cast<find_record*>(block.release()));
    return record;
}

// Attributes, times and size words, which the attribute data and both find data records share.
template <typename From, typename To>
void copy_attributes(const From& from, To* to) {
    to->dwFileAttributes = from.dwFileAttributes;
    to->ftCreationTime = from.ftCreationTime;
    to->ftLastAccessTime = from.ftLastAccessTime;
    to->ftLastWriteTime = from.ftLastWriteTime;
    to->nFileSizeHigh = from.nFileSizeHigh;
    to->nFileSizeLow = from.nFileSizeLow;
}

HANDLE find_single(const WCHAR* full, const WCHAR* file_part, bool directories_only, WIN32_FIND_DATAW* data) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW(full, 0, &attributes)) return INVALID_HANDLE_VALUE;
    if (directories_only && !(attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return frame::fail_with(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    }
    base::heap_block block;
    find_record* record = new_record(block, 0);
    if (record == nullptr) return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY, INVALID_HANDLE_VALUE);
    std::memset(data, 0, sizeof *data);
    copy_attributes(attributes, data);
    std::memcpy(data->cFileName, file_part, base::wide_length(file_part) * sizeof(WCHAR));
    push(static_cast<find_record*>(block.release()));
    return record;
}

// The wide record's fields in an ANSI one, names shortened rather than split.
void to_ansi(const WIN32_FIND_DATAW& wide, WIN32_FIND_DATAA* data) {
    copy_attributes(wide, data);
    data->dwReserved0 = wide.dwReserved0;
    data->dwReserved1 = wide.dwReserved1;
    frame::wide_to_ansi_truncated(wide.cFileName, data->cFileName, sizeof data->cFileName);
    frame::wide_to_ansi_truncated(wide.cAlternateFileName, data->cAlternateFileName, sizeof data->cAlternateFileName);
}

}  // namespace
}  // namespace velmora::file

VELMORA_API HANDLE WINAPI FindFirstFileExW(LPCWSTR name, DWORD level, LPVOID data, DWORD operation, LPVOID filter,
                                           DWORD flags) {
    if (name == nullptr || name[0] == 0 || data == nullptr || level > 1 || operation > 1 || filter != nullptr ||
        flags >= 4) {
        return frame::fail_with(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    if (flags & FIND_FIRST_EX_CASE_SENSITIVE) return frame::fail_with(ERROR_NOT_SUPPORTED, INVALID_HANDLE_VALUE);
    WCHAR full[PATH_UNITS];
    WCHAR* file_part = nullptr;
    const DWORD length = GetFullPathNameW(name, PATH_UNITS, full, &file_part);
    if (length == 0) return INVALID_HANDLE_VALUE;
    if (length >= PATH_UNITS) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE, INVALID_HANDLE_VALUE);
    if (file_part == nullptr || *file_part == 0) return frame::fail_with(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);

    const auto part = static_cast<DWORD>(file_part - full);
    bool wildcard = false;
    for (DWORD i = 0; i < length; ++i) {
        if (!is_dos_wildcard(full[i])) continue;
        if (i < part) return frame::fail_with(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
        wildcard = true;
        break;
    }
    auto* find_data = static_cast<WIN32_FIND_DATAW*>(data);
    const bool directories_only = operation == 1;
    if (!wildcard) return find_single(full, file_part, directories_only, find_data);
    const SIZE_T given = base::wide_length(name);
    return find_with_wildcard(full, length, part, name[given - 1] == u'.', directories_only,
                              (flags & FIND_FIRST_EX_LARGE_FETCH) ? LARGE_BUFFER : SMALL_BUFFER, find_data);
}

VELMORA_API HANDLE WINAPI FindFirstFileW(LPCWSTR name, LPWIN32_FIND_DATAW data) {
    return FindFirstFileExW(name, 0, data, 0, nullptr, 0);
}

VELMORA_API BOOL WINAPI FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
    if (data == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    DWORD error;
    {
        list_lock lock;
        find_record* record = find_live(handle);
        if (record == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
        error = next_entry(record, nullptr, data);
    }
    if (error != ERROR_SUCCESS) return frame::fail_with(error);
    return TRUE;
}

VELMORA_API BOOL WINAPI FindClose(HANDLE handle) {
    find_record* record = nullptr;
    {
        list_lock lock;
        for (find_record** link = &live_searches; *link != nullptr; link = &(*link)->next) {
            if (*link == handle) {
                record = *link;
                *link = record->next;
                break;
            }
        }
    }
    if (record == nullptr) return frame::fail_with(ERROR_INVALID_HANDLE);
    if (record->directory != nullptr) kernel32::CloseHandle(record->directory);
    free_record(record);
    return TRUE;
}

VELMORA_API HANDLE WINAPI FindFirstFileExA(LPCSTR name, DWORD level, LPVOID data, DWORD operation, LPVOID filter,
                                           DWORD flags) {
    if (name == nullptr || data == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    frame::heap_wide_string wide_name;
    if (!wide_name.convert(name)) return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW wide;
    HANDLE handle = FindFirstFileExW(wide_name.get(), level, &wide, operation, filter, flags);
    if (handle != INVALID_HANDLE_VALUE) to_ansi(wide, static_cast<WIN32_FIND_DATAA*>(data));
    return handle;
}

VELMORA_API HANDLE WINAPI FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data) {
    return FindFirstFileExA(name, 0, data, 0, nullptr, 0);
}

VELMORA_API BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
    if (data == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    WIN32_FIND_DATAW wide;
    if (!FindNextFileW(handle, &wide)) return FALSE;
    to_ansi(wide, data);
    return TRUE;
}
