// Conversions between DOS paths and the NT paths the native layer opens.
#include <cstddef>
#include <cstring>

#include "base/heap_block.h"
#include "base/status.h"
#include "base/wide_length.h"
#include "file/file.h"
#include "frame/status.h"
#include "path/path.h"
#include "path/path_internal.h"

namespace velmora::path {
namespace {

PVOID process_heap() { return NtCurrentPeb()->ProcessHeap; }

// The file part of a verbatim copy: after the last '\', none when there is
// none or the path ends with one.
WCHAR* verbatim_file_part(WCHAR* text, SIZE_T length) {
    if (length == 0 || text[length - 1] == u'\\') return nullptr;
    for (SIZE_T i = length; i-- > 0;) {
        if (text[i] == u'\\') return text + i + 1;
    }
    return nullptr;
}

bool is_verbatim(const WCHAR* dos, SIZE_T length) {
    if (length >= 4 && dos[0] == u'\\' && dos[1] == u'\\' && dos[2] == u'?' && dos[3] == u'\\') return true;
    if (length > 4 && dos[0] == u'\\' && dos[1] == u'?' && dos[2] == u'?' && dos[3] == u'\\') return true;
    return equal_ignoring_case(dos, length, u"\\\\.\\CON");
}

// Builds "\??\..." from a full DOS form of `length` units into a new heap block.
NTSTATUS build_nt_path(const WCHAR* dos, SIZE_T length, const WCHAR* dos_part, PUNICODE_STRING nt,
                       PWSTR* file_part) {
    const SIZE_T block_bytes = length * sizeof(WCHAR) + 18;
    // UNICODE_STRING keeps its sizes in 16 bits, so the longest form that passes has 32758 units.
    if (block_bytes > 0xFFFF) return STATUS_OBJECT_NAME_INVALID;
    auto* text = static_cast<WCHAR*>(RtlAllocateHeap(process_heap(), 0, block_bytes));
    if (text == nullptr) return STATUS_NO_MEMORY;
    SIZE_T at = 0;
    auto put = [&](const WCHAR* s, SIZE_T n) {
        std::memcpy(text + at, s, n * sizeof(WCHAR));
        at += n;
    };
    put(u"\\??\\", 4);
    SIZE_T skipped;
    switch (classify(dos)) {
    case path_type::local_device: skipped = 4; break;
    case path_type::unc_absolute:
        put(u"UNC\\", 4);
        skipped = 2;
        break;
    default: skipped = 0; break;
    }
    const SIZE_T moved_from = at;
    put(dos + skipped, length - skipped);
    text[at] = 0;
    nt->Buffer = text;
    nt->Length = static_cast<USHORT>(at * sizeof(WCHAR));
    nt->MaximumLength = static_cast<USHORT>(block_bytes);
    // The file part is carried over by its distance from the first copied unit. In
    // "\\server\share\a.txt" it lies at 15, which is 13 past the skipped 2, so it lands at 8 + 13
    // = 21 in the new text.
    if (file_part != nullptr && dos_part != nullptr) {
        *file_part = text + moved_from + static_cast<SIZE_T>(dos_part - (dos + skipped));
    }
    return STATUS_SUCCESS;
}

// A device name, alone or after a directory: "\\.\" + the name, once the
// directory (when there is one) exists.
NTSTATUS convert_device(const WCHAR* dos, ULONG device, PUNICODE_STRING nt) {
    // Unpacks the result of ZorvindRtlIsDosDeviceNameU: 0x60006 gives offset 3 and length 3. An
    // offset of 0 means the name stands alone and there is no directory to check.
    const SIZE_T offset = (device >> 16) / sizeof(WCHAR);
    const SIZE_T name_length = (device & 0xFFFF) / sizeof(WCHAR);
    if (offset != 0) {
        WCHAR local[PATH_BUFFER_UNITS];
        WCHAR* directory = local;
        void* block = nullptr;
        const SIZE_T bytes = offset * sizeof(WCHAR);
        // The byte count is even, so up to 518 bytes, or 259 units, stay in the local buffer with
        // one unit left for the terminator.
        if (bytes >= 519) {
            block = RtlAllocateHeap(process_heap(), 0, bytes + 2);
            if (block == nullptr) return STATUS_NO_MEMORY;
            directory = static_cast<WCHAR*>(block);
        }
        std::memcpy(directory, dos, bytes);
        directory[offset] = 0;
        const DWORD attributes = GetFileAttributesW(directory);
        if (block != nullptr) RtlFreeHeap(process_heap(), 0, block);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            return STATUS_OBJECT_NAME_INVALID;
        }
    }
    WCHAR form[4 + 7 + 1] = {u'\\', u'\\', u'.', u'\\'};
    std::memcpy(form + 4, dos + offset, name_length * sizeof(WCHAR));
    form[4 + name_length] = 0;
    return build_nt_path(form, 4 + name_length, nullptr, nt, nullptr);
}

// A verbatim form is copied as it is, "\\?\" or "\\.\" becoming "\??\".
NTSTATUS convert_verbatim(const WCHAR* dos, SIZE_T length, PUNICODE_STRING nt, PWSTR* file_part) {
    const SIZE_T bytes = length * sizeof(WCHAR);
    auto* text = static_cast<WCHAR*>(RtlAllocateHeap(process_heap(), 0, bytes + sizeof(WCHAR)));
    if (text == nullptr) return STATUS_NO_MEMORY;
    std::memcpy(text, dos, bytes);
    text[1] = u'?';
    text[2] = u'?';
    text[length] = 0;
    nt->Buffer = text;
    nt->Length = static_cast<USHORT>(bytes);
    nt->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
    if (file_part != nullptr) *file_part = verbatim_file_part(text, length);
    return STATUS_SUCCESS;
}

// Any other name goes through its full path: into a 260-unit buffer, or, when
// it needs more, a heap buffer of the size the first answer asked for.
NTSTATUS convert_full_path(const WCHAR* dos_path, PUNICODE_STRING nt, PWSTR* file_part) {
    WCHAR local[PATH_BUFFER_UNITS];
    WCHAR* dos_part = nullptr;
    const DWORD n = GetFullPathNameW(dos_path, PATH_BUFFER_UNITS, local, &dos_part);
    if (n == 0) return STATUS_OBJECT_NAME_INVALID;
    if (n <= PATH_BUFFER_UNITS) return build_nt_path(local, n, dos_part, nt, file_part);

    base::heap_block block;
    WCHAR* dos = block.allocate_units<WCHAR>(n);
    if (dos == nullptr) return STATUS_NO_MEMORY;
    // The current directory may have changed in between: an answer that no
    // longer fits is refused rather than retried.
    const DWORD again = GetFullPathNameW(dos_path, n, dos, &dos_part);
    if (again == 0 || again >= n) return STATUS_OBJECT_NAME_INVALID;
    return build_nt_path(dos, again, dos_part, nt, file_part);
}

// A string left as it is reads as a DOS path when it begins "X:\" or "X:/",
// "\\" or "//", or is two separators of either kind.
bool reads_as_dos(const WCHAR* text, SIZE_T length) {
    if (length >= 3 && is_letter(text[0]) && text[1] == u':' && is_separator(text[2])) return true;
    if (length >= 2 && is_separator(text[0]) && text[1] == text[0]) return true;
    return length == 2 && is_separator(text[0]) && is_separator(text[1]);
}

}  // namespace

}  // namespace velmora::path

using namespace velmora;
using namespace velmora::path;

VELMORA_API NTSTATUS NTAPI RtlDosPathNameToNtPathName_U_WithStatus(PCWSTR dos_path, PUNICODE_STRING nt_path,
                                                                  PWSTR* file_part,
                                                                  PRTL_RELATIVE_NAME_U relative_name) {
    if (nt_path == nullptr) return STATUS_INVALID_PARAMETER;
    if (file_part != nullptr) *file_part = nullptr;
    // The library never produces a relative name: only its string and handle are cleared.
    if (relative_name != nullptr) std::memset(relative_name, 0, offsetof(RTL_RELATIVE_NAME_U, CurDirRef));
    const frame::last_error_keeper keeper;
    if (dos_path == nullptr || dos_path[0] == 0) return STATUS_OBJECT_NAME_INVALID;
    const SIZE_T length = base::bounded_wide_length(dos_path, MAX_FULL_PATH + 1);
    if (length > MAX_FULL_PATH) return STATUS_NAME_TOO_LONG;

    if (is_verbatim(dos_path, length)) return convert_verbatim(dos_path, length, nt_path, file_part);
    const ULONG device = ZorvindRtlIsDosDeviceNameU(dos_path);
    if (device != 0) return convert_device(dos_path, device, nt_path);
    return convert_full_path(dos_path, nt_path, file_part);
}

VELMORA_API BOOLEAN NTAPI RtlDosPathNameToNtPathName_U(PCWSTR dos_path, PUNICODE_STRING nt_path, PWSTR* file_part,
                                                      PRTL_RELATIVE_NAME_U relative_name) {
    return RtlDosPathNameToNtPathName_U_WithStatus(dos_path, nt_path, file_part, relative_name) == STATUS_SUCCESS;
}

VELMORA_API NTSTATUS NTAPI RtlDosPathNameToRelativeNtPathName_U_WithStatus(PCWSTR dos_path,
                                                                          PUNICODE_STRING nt_path,
                                                                          PWSTR* file_part,
                                                                          PRTL_RELATIVE_NAME_U relative_name) {
    // Clears the whole structure, CurDirRef included, before any check, so it is zeroed even when
    // the conversion fails. The inner call gets null because nothing is left to clear.
    if (relative_name != nullptr) std::memset(relative_name, 0, sizeof(RTL_RELATIVE_NAME_U));
    return RtlDosPathNameToNtPathName_U_WithStatus(dos_path, nt_path, file_part, nullptr);
}

// Nothing to release: the conversions only zero the structure and never store a handle or a
// reference in it.
VELMORA_API void NTAPI RtlReleaseRelativeName(PRTL_RELATIVE_NAME_U) {}

VELMORA_API NTSTATUS NTAPI ZorvindRtlNtPathNameToDosPathName(ULONG flags, PUNICODE_STRING path,
                                                            ULONG* disposition, PWSTR* file_part) {
    // How the string was found: 1 ambiguous, 2 UNC, 3 drive, 4 already a DOS path.
    constexpr ULONG AMBIGUOUS = 1, UNC = 2, DRIVE = 3, ALREADY_DOS = 4;
    if (disposition != nullptr) *disposition = 0;
    if (flags != 0 || path == nullptr || path->Length > path->MaximumLength || (path->Length & 1) != 0 ||
        (path->Buffer == nullptr && path->Length != 0)) {
        return STATUS_INVALID_PARAMETER;
    }
    WCHAR* text = path->Buffer;
    const SIZE_T length = path->Length / sizeof(WCHAR);
    const bool nt_prefix = length >= 4 && text[0] == u'\\' && text[1] == u'?' && text[2] == u'?' && text[3] == u'\\';
    SIZE_T removed = 0;
    ULONG kind = AMBIGUOUS;
    if (nt_prefix && length >= 8 && equal_ignoring_case(text + 4, 4, u"UNC\\")) {
        removed = 6;
        kind = UNC;
    } else if (nt_prefix) {
        removed = 4;
        kind = DRIVE;
    }
    if (removed != 0) {
        std::memmove(text, text + removed, (length - removed) * sizeof(WCHAR));
        if (kind == UNC) text[0] = u'\\';
        text[length - removed] = 0;
        path->Length = static_cast<USHORT>((length - removed) * sizeof(WCHAR));
        if (file_part != nullptr && *file_part != nullptr) *file_part -= removed;
    } else if (reads_as_dos(text, length)) {
        kind = ALREADY_DOS;
    }
    if (disposition != nullptr) *disposition = kind;
    return STATUS_SUCCESS;
}
