// SearchPathW and NeedCurrentDirectoryForExePathW.
//
// A name is looked for as written (a name with a directory of its own, or one starting with "."
// or ".."), else in the caller's path list, else in the directory the caller's activation context
// redirects it to, else in the default search path. Existence is probed with the attribute
// query, keeping the caller's last error; the answer is the found name made full by
// GetFullPathNameW into the caller's buffer.
#include <cstring>

#include "base/activation_records.h"
#include "base/heap_block.h"
#include "base/wide_length.h"
#include "file/file.h"
#include "frame/status.h"
#include "path/path.h"
#include "path/path_internal.h"

using namespace velmora;
using namespace velmora::path;

namespace velmora::path {
namespace {

constexpr DWORD ACTIVATION_QUERY_FIRST_BYTES = 1024;
constexpr char16_t FIXED_DIRECTORIES[] = u"C:\\windows\\system32;C:\\windows\\system;C:\\windows;";
constexpr char16_t SIDE_BY_SIDE_ROOT[] = u"C:\\windows\\winsxs\\";
constexpr char16_t MANIFEST_SUFFIX[] = u".manifest";

SIZE_T units_of(const WCHAR* s) { return base::bounded_wide_length(s, MAX_FULL_PATH * 2); }

// Whether a file exists, leaving the last error as it was.
bool exists(const WCHAR* candidate) {
    const DWORD saved = frame::last_error();
    const DWORD attributes = GetFileAttributesW(candidate);
    frame::set_last_error(saved);
    return attributes != INVALID_FILE_ATTRIBUTES;
}

// The answer for a found file: its full name in the caller's buffer (0 fails with 2).
DWORD found(const WCHAR* candidate, DWORD length, LPWSTR buffer, LPWSTR* file_part) {
    const DWORD answer = GetFullPathNameW(candidate, length, buffer, file_part);
    if (answer == 0) return frame::fail_with(ERROR_FILE_NOT_FOUND);
    return answer;
}

// Whether the direct forms append the extension: the name's last component has no '.'.
bool needs_extension(const WCHAR* name, SIZE_T units) {
    SIZE_T dot = units;
    for (SIZE_T i = 0; i < units; ++i) {
        if (name[i] == u'.') dot = i;
    }
    if (dot == units) return true;
    for (SIZE_T i = dot + 1; i < units; ++i) {
        if (is_separator(name[i])) return true;
    }
    return false;
}

bool has_dot(const WCHAR* name, SIZE_T units) {
    for (SIZE_T i = 0; i < units; ++i) {
        if (name[i] == u'.') return true;
    }
    return false;
}

// name + extension in `block`; null when it cannot be had.
WCHAR* joined(base::heap_block& block, const WCHAR* name, SIZE_T name_units, const WCHAR* extension,
              SIZE_T extension_units) {
    WCHAR* out = block.allocate_units<WCHAR>(name_units + extension_units + 1);
    if (out == nullptr) return nullptr;
    std::memcpy(out, name, name_units * sizeof(WCHAR));
    std::memcpy(out + name_units, extension, extension_units * sizeof(WCHAR));
    out[name_units + extension_units] = 0;
    return out;
}

// A name written with its directory: as given, else with the extension when it has none of its own.
DWORD search_direct(LPCWSTR name, LPCWSTR extension, DWORD length, LPWSTR buffer, LPWSTR* file_part) {
    if (exists(name)) return found(name, length, buffer, file_part);
    const SIZE_T units = units_of(name);
    if (extension == nullptr || !needs_extension(name, units)) return frame::fail_with(ERROR_FILE_NOT_FOUND);
    base::heap_block block;
    const WCHAR* extended = joined(block, name, units, extension, units_of(extension));
    if (extended != nullptr && exists(extended)) return found(extended, length, buffer, file_part);
    return frame::fail_with(ERROR_FILE_NOT_FOUND);
}

// Looks `name` (+ `extension` when it has no '.' at all) up in each element of `list`; the
// answer, or 0 with nothing set when nothing is found.
DWORD search_list(const WCHAR* list, const WCHAR* name, const WCHAR* extension, DWORD length, LPWSTR buffer,
                  LPWSTR* file_part, bool& any) {
    const SIZE_T name_units = units_of(name);
    const SIZE_T extension_units = extension != nullptr && !has_dot(name, name_units) ? units_of(extension) : 0;
    base::heap_block block;
    WCHAR* candidate = nullptr;
    SIZE_T room = 0;
    any = false;
    for (const WCHAR* element = list;;) {
        const WCHAR* end = element;
        while (*end != 0 && *end != u';') ++end;
        const auto element_units = static_cast<SIZE_T>(end - element);
        const bool separator = element_units != 0 && element[element_units - 1] != u'\\';
        const SIZE_T needed = element_units + (separator ? 1 : 0) + name_units + extension_units + 1;
        if (needed > room) {
            // Each candidate is written whole, so a larger block need not keep the last one.
            candidate = block.allocate_units<WCHAR>(needed);
            if (candidate == nullptr) break;
            room = needed;
        }
        WCHAR* at = candidate;
        std::memcpy(at, element, element_units * sizeof(WCHAR));
        at += element_units;
        if (separator) *at++ = u'\\';
        std::memcpy(at, name, name_units * sizeof(WCHAR));
        at += name_units;
        if (extension_units != 0) std::memcpy(at, extension, extension_units * sizeof(WCHAR));
        at[extension_units] = 0;
        if (exists(candidate)) {
            any = true;
            return found(candidate, length, buffer, file_part);
        }
        if (*end == 0) break;
        element = end + 1;
    }
    return 0;
}

// The directory an activation context redirects `name` to, in `block`; null for none.
WCHAR* redirected_directory(base::heap_block& block, const WCHAR* name, SIZE_T units) {
    ACTCTX_SECTION_KEYED_DATA keyed{};
    keyed.cbSize = sizeof keyed;
    UNICODE_STRING key{static_cast<USHORT>(units * sizeof(WCHAR)), static_cast<USHORT>(units * sizeof(WCHAR)),
                       const_cast<WCHAR*>(name)};
    if (units * sizeof(WCHAR) > 0xFFFF) return nullptr;
    if (!NT_SUCCESS(RtlFindActivationContextSectionString(FIND_ACTCTX_SECTION_KEY_RETURN_HACTCTX, nullptr,
                                                          ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, &key, &keyed))) {
        return nullptr;
    }
    SIZE_T size = ACTIVATION_QUERY_FIRST_BYTES;
    base::heap_block query_block;
    void* query = query_block.allocate(size);
    NTSTATUS status = STATUS_NO_MEMORY;
    while (query != nullptr) {
        SIZE_T needed = 0;
        DWORD index = keyed.ulAssemblyRosterIndex;
        status = RtlQueryInformationActivationContext(0, keyed.hActCtx, &index,
                                                      AssemblyDetailedInformationInActivationContext, query, size,
                                                      &needed);
        if (status != STATUS_BUFFER_TOO_SMALL) break;
        size = needed;
        query = query_block.allocate(size);
    }
    WCHAR* directory = nullptr;
    if (query != nullptr && NT_SUCCESS(status)) {
        const auto* info = static_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(query);
        const WCHAR* manifest = info->lpAssemblyManifestPath;
        const SIZE_T manifest_units = info->ulManifestPathLength / sizeof(WCHAR);
        const WCHAR* assembly = info->lpAssemblyDirectoryName;
        const SIZE_T assembly_units = info->ulAssemblyDirectoryNameLength / sizeof(WCHAR);
        if (manifest != nullptr) {
            SIZE_T slash = manifest_units;
            for (SIZE_T i = 0; i < manifest_units; ++i) {
                if (manifest[i] == u'\\') slash = i;
            }
            bool own_directory = false;
            if (slash != manifest_units) {
                // A manifest in a directory of its own, rather than one named after the assembly directory.
                const WCHAR* last = manifest + slash + 1;
                const SIZE_T last_units = manifest_units - slash - 1;
                const SIZE_T suffix = sizeof MANIFEST_SUFFIX / sizeof(WCHAR) - 1;
                const bool named_after_assembly =
                    assembly != nullptr && last_units == assembly_units + suffix &&
                    CompareStringOrdinal(last, static_cast<int>(assembly_units), assembly,
                                         static_cast<int>(assembly_units), TRUE) == CSTR_EQUAL &&
                    CompareStringOrdinal(last + assembly_units, static_cast<int>(suffix), MANIFEST_SUFFIX,
                                         static_cast<int>(suffix), TRUE) == CSTR_EQUAL;
                own_directory = !named_after_assembly || assembly_units < 1;
            }
            if (own_directory) {
                directory = joined(block, manifest, slash + 1, u"", 0);
            } else if (assembly != nullptr && assembly_units != 0) {
                const SIZE_T root = sizeof SIDE_BY_SIDE_ROOT / sizeof(WCHAR) - 1;
                base::heap_block head_block;
                const WCHAR* head = joined(head_block, SIDE_BY_SIDE_ROOT, root, assembly, assembly_units);
                if (head != nullptr) directory = joined(block, head, root + assembly_units, u"\\", 1);
            }
        }
    }
    RtlReleaseActivationContext(keyed.hActCtx);
    return directory;
}

// The answer of a redirection: directory + name, never probed.
DWORD redirected_answer(const WCHAR* directory, const WCHAR* name, DWORD length, LPWSTR buffer, LPWSTR* file_part) {
    const SIZE_T directory_units = units_of(directory), name_units = units_of(name);
    const auto needed = static_cast<DWORD>(directory_units + name_units + 1);
    if (length < needed) {
        if (file_part != nullptr) *file_part = nullptr;
        return needed;
    }
    std::memcpy(buffer, directory, directory_units * sizeof(WCHAR));
    std::memcpy(buffer + directory_units, name, (name_units + 1) * sizeof(WCHAR));
    if (file_part != nullptr) *file_part = buffer + directory_units;
    return needed - 1;
}

// The application's directory from the image path: units to keep of `image`.
SIZE_T application_directory(const WCHAR* image, SIZE_T units) {
    SIZE_T separator = units;
    for (SIZE_T i = 0; i < units; ++i) {
        if (is_separator(image[i])) separator = i;
    }
    if (separator == units) return units >= 2 && image[1] == u':' ? 2 : 0;
    if (separator == 2 && image[1] == u':') return 3;
    return separator;
}

// The default search path in `block`; null when it cannot be had.
WCHAR* default_search_path(base::heap_block& block) {
    const UNICODE_STRING& image = NtCurrentPeb()->ProcessParameters->ImagePathName;
    const SIZE_T image_units = image.Buffer != nullptr ? image.Length / sizeof(WCHAR) : 0;
    const SIZE_T app = application_directory(image.Buffer, image_units);
    const SIZE_T fixed = sizeof FIXED_DIRECTORIES / sizeof(WCHAR) - 1;
    const SIZE_T head = (app != 0 ? app + 1 : 0) + 2 + fixed;
    DWORD room = kernel32::GetEnvironmentVariableW(u"PATH", nullptr, 0) + 1;
    for (;;) {
        WCHAR* text = block.allocate_units<WCHAR>(head + room);
        if (text == nullptr) return nullptr;
        WCHAR* at = text;
        if (app != 0) {
            std::memcpy(at, image.Buffer, app * sizeof(WCHAR));
            at += app;
            *at++ = u';';
        }
        *at++ = u'.';
        *at++ = u';';
        std::memcpy(at, FIXED_DIRECTORIES, (fixed + 1) * sizeof(WCHAR));
        at += fixed;
        *at = 0;
        const DWORD read = kernel32::GetEnvironmentVariableW(u"PATH", at, room);
        if (read < room) {
            if (read == 0) *at = 0;
            return text;
        }
        // PATH grew since it was measured.
        room = read + 1;
    }
}

}  // namespace
}  // namespace velmora::path

VELMORA_API DWORD WINAPI SearchPathW(LPCWSTR path_list, LPCWSTR name, LPCWSTR extension, DWORD length,
                                     LPWSTR buffer, LPWSTR* file_part) {
    if (name == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const WCHAR* first = name;
    while (*first == u' ') ++first;
    if (*first == 0) return frame::fail_with(ERROR_INVALID_PARAMETER);

    const bool dotted = name[0] == u'.' && (is_separator(name[1]) || (name[1] == u'.' && is_separator(name[2])));
    if (classify(name) != path_type::relative || dotted) return search_direct(name, extension, length, buffer, file_part);

    bool any = false;
    if (path_list != nullptr && path_list[0] != 0) {
        const DWORD answer = search_list(path_list, name, extension, length, buffer, file_part, any);
        return any ? answer : frame::fail_with(ERROR_FILE_NOT_FOUND);
    }

    const SIZE_T units = units_of(name);
    base::heap_block extended_block;
    const WCHAR* extended = extension != nullptr && needs_extension(name, units)
                                ? joined(extended_block, name, units, extension, units_of(extension))
                                : nullptr;
    if (extension != nullptr && needs_extension(name, units) && extended == nullptr) {
        return frame::fail_with(ERROR_FILE_NOT_FOUND);
    }
    const WCHAR* wanted = extended != nullptr ? extended : name;
    DWORD answer = 0;
    base::heap_block block;
    if (const WCHAR* directory = redirected_directory(block, wanted, units_of(wanted))) {
        answer = redirected_answer(directory, wanted, length, buffer, file_part);
        any = true;
    } else {
        const DWORD saved = frame::last_error();
        const WCHAR* search = default_search_path(block);
        frame::set_last_error(saved);
        if (search != nullptr) answer = search_list(search, wanted, nullptr, length, buffer, file_part, any);
    }
    return any ? answer : frame::fail_with(ERROR_FILE_NOT_FOUND);
}

VELMORA_API BOOL WINAPI NeedCurrentDirectoryForExePathW(LPCWSTR name) {
    for (const WCHAR* c = name; c != nullptr && *c != 0; ++c) {
        if (*c == u'\\') return TRUE;
    }
    WCHAR value[1];
    return kernel32::GetEnvironmentVariableW(u"NoDefaultCurrentDirectoryInExePath", value, 1) != 0 ? FALSE : TRUE;
}
