// Temporary file names: GetTempFileNameW/A.
#include "base/wide_length.h"
#include "file/file.h"
#include "file/file_internal.h"
#include "frame/ansi.h"

using namespace velmora;
using namespace velmora::file;

namespace {

// Builds temporary names from a directory, a prefix and a 16-bit number. A number given by the
// caller is only formatted into a name, while zero starts a search that creates files until one
// succeeds. The wide export does this work; the ANSI one converts its strings, calls it and
// narrows the name it gets back. The caller's buffer is written only on success.
constexpr DWORD LONGEST_DIRECTORY = 246;

// directory as written, "\" when missing, up to three units of prefix, the
// number in upper-case hexadecimal without leading zeros, ".tmp".
void build_name(const WCHAR* directory, DWORD directory_length, const WCHAR* prefix, UINT number, WCHAR* out) {
    // Nothing here checks bounds; the caller's limits do. The longest result is 246 + 1 + 3 + 4 +
    // 4 units and a terminator, 259 in all.
    DWORD at = directory_length;
    std::memcpy(out, directory, directory_length * sizeof(WCHAR));
    if (at == 0 || out[at - 1] != u'\\') out[at++] = u'\\';
    if (prefix != nullptr) {
        for (DWORD i = 0; i < 3 && prefix[i] != 0; ++i) out[at++] = prefix[i];
    }
    // Digits come out lowest first and are then copied in reverse: 0x1A2F is stored as F, 2, A, 1
    // and written as 1A2F.
    WCHAR digits[8];
    DWORD count = 0;
    do {
        digits[count++] = u"0123456789ABCDEF"[number & 0xF];
        number >>= 4;
    } while (number != 0);
    while (count > 0) out[at++] = digits[--count];
    for (const WCHAR* c = u".tmp"; *c != 0; ++c) out[at++] = *c;
    out[at] = 0;
}

}  // namespace

VELMORA_API UINT WINAPI GetTempFileNameW(LPCWSTR directory, LPCWSTR prefix, UINT unique, LPWSTR name) {
    if (directory == nullptr || name == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const auto directory_length = static_cast<DWORD>(base::bounded_wide_length(directory, LONGEST_DIRECTORY + 1));
    if (directory_length > LONGEST_DIRECTORY) return frame::fail_with(ERROR_BUFFER_OVERFLOW);

    if (directory_length == 0) return frame::fail_with(ERROR_DIRECTORY);
    WCHAR full[PATH_UNITS];
    const DWORD full_length = GetFullPathNameW(directory, PATH_UNITS, full, nullptr);
    if (full_length == 0 || full_length >= PATH_UNITS) return frame::fail_with(ERROR_DIRECTORY);
    const DWORD attributes = host::path_attributes(full);
    if (frame::host_result_failed(attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return frame::fail_with(ERROR_DIRECTORY);
    }

    WCHAR built[PATH_UNITS];
    if ((unique & 0xFFFF) != 0) {
        const UINT number = unique & 0xFFFF;
        build_name(directory, directory_length, prefix, number, built);
        std::memcpy(name, built, (base::wide_length(built) + 1) * sizeof(WCHAR));
        return number;
    }
    UINT start = static_cast<UINT>(host::tick_count()) & 0xFFFF;
    if (start == 0) start = 1;
    UINT number = start;
    do {
        build_name(directory, directory_length, prefix, number, built);
        HANDLE file = kernel32::CreateFileW(built, GENERIC_WRITE_ACCESS, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            if (!kernel32::CloseHandle(file)) return 0;
            std::memcpy(name, built, (base::wide_length(built) + 1) * sizeof(WCHAR));
            return number;
        }
        const DWORD error = frame::last_error();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return 0;
        number = number == 0xFFFF ? 1 : number + 1;
    } while (number != start);
    return frame::fail_with(ERROR_FILE_EXISTS);
}

VELMORA_API UINT WINAPI GetTempFileNameA(LPCSTR directory, LPCSTR prefix, UINT unique, LPSTR name) {
    const UNICODE_STRING* wide_directory = frame::ansi_to_thread_string(directory);
    if (wide_directory == nullptr) return 0;
    // The prefix needs a string of its own: a second per-thread conversion would overwrite the
    // directory.
    frame::created_unicode_string wide_prefix;
    if (prefix != nullptr && !wide_prefix.convert(prefix)) return 0;
    WCHAR wide[PATH_UNITS];
    const UINT result =
        GetTempFileNameW(directory != nullptr ? wide_directory->Buffer : nullptr, wide_prefix.get(), unique,
                         name != nullptr ? wide : nullptr);
    if (result == 0) return 0;
    // A non-zero result proves that `name` is not null and `wide` is filled, since the wide export
    // refuses a null name.
    frame::wide_to_ansi_truncated(wide, name, PATH_UNITS);
    return result;
}
