// Volume information: the native volume queries, answered from the file and
// free-space functions, and the Win32 functions over them. Every volume
// describes itself alike: no label, case-preserving Unicode names of up to 255
// units, "NPFS" for pipes and "Zorvind" for the rest.
#include "base/find_records.h"
#include "base/wide_length.h"
#include "file/error_status.h"
#include "file/file.h"
#include "file/file_internal.h"
#include "file/volume_names.h"

using namespace velmora;
using namespace velmora::file;

namespace {

constexpr DWORD FILE_SYSTEM_FLAGS = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
constexpr DWORD MAX_COMPONENT_LENGTH = 255;

constexpr ULONG DEVICE_TYPE_DISK = 0x07;
constexpr ULONG DEVICE_TYPE_NAMED_PIPE = 0x11;
constexpr ULONG DEVICE_TYPE_CONSOLE = 0x50;

constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);
constexpr DWORD FINAL_PATH_UNITS = 264;

const char16_t* file_system_name(DWORD file_type) { return file_type == FILE_TYPE_PIPE ? u"NPFS" : u"Zorvind"; }

DWORD length_of(const char16_t* s) { return static_cast<DWORD>(base::wide_length(s)); }

// Free space of the volume a disk handle's file lies on.
NTSTATUS free_space_of(HANDLE file, ULARGE_INTEGER& caller, ULARGE_INTEGER& total, ULARGE_INTEGER& actual) {
    WCHAR path[FINAL_PATH_UNITS];
    const DWORD length = GetFinalPathNameByHandleW(file, path, FINAL_PATH_UNITS, 0);
    if (length == 0) return status_of_error(frame::last_error());
    if (length >= FINAL_PATH_UNITS) return STATUS_NAME_TOO_LONG;
    const bool long_prefix = path[0] == u'\\' && path[1] == u'\\' && path[2] == u'?' && path[3] == u'\\';
    if (!GetDiskFreeSpaceExW(long_prefix ? path + 4 : path, &caller, &total, &actual)) {
        return status_of_error(frame::last_error());
    }
    return STATUS_SUCCESS;
}

NTSTATUS query_volume(HANDLE file, DWORD file_type, void* buffer, ULONG length, ULONG_PTR& written) {
    if (file_type != FILE_TYPE_DISK) return STATUS_INVALID_DEVICE_REQUEST;
    if (length < sizeof(FILE_FS_SIZE_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;  // the 24-byte record
    BY_HANDLE_FILE_INFORMATION information;
    if (!host_file_information(file, &information)) return status_of_error(frame::last_error());
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (ULONG i = 0; i < 24; ++i) bytes[i] = 0;
    static_cast<FILE_FS_VOLUME_INFORMATION*>(buffer)->VolumeSerialNumber = information.dwVolumeSerialNumber;
    written = offsetof(FILE_FS_VOLUME_INFORMATION, VolumeLabel);
    return STATUS_SUCCESS;
}

NTSTATUS query_size(HANDLE file, DWORD file_type, void* buffer, ULONG length, bool full, ULONG_PTR& written) {
    if (file_type != FILE_TYPE_DISK) return STATUS_INVALID_DEVICE_REQUEST;
    const ULONG needed = full ? sizeof(FILE_FS_FULL_SIZE_INFORMATION) : sizeof(FILE_FS_SIZE_INFORMATION);
    if (length < needed) return STATUS_INFO_LENGTH_MISMATCH;
    ULARGE_INTEGER caller, total, actual;
    if (NTSTATUS status = free_space_of(file, caller, total, actual); status != STATUS_SUCCESS) return status;
    if (full) {
        auto* out = static_cast<FILE_FS_FULL_SIZE_INFORMATION*>(buffer);
        out->TotalAllocationUnits.QuadPart = static_cast<LONGLONG>(total.QuadPart >> CLUSTER_SHIFT);
        out->CallerAvailableAllocationUnits.QuadPart = static_cast<LONGLONG>(caller.QuadPart >> CLUSTER_SHIFT);
        out->ActualAvailableAllocationUnits.QuadPart = static_cast<LONGLONG>(actual.QuadPart >> CLUSTER_SHIFT);
        out->SectorsPerAllocationUnit = SECTORS_PER_CLUSTER;
        out->BytesPerSector = BYTES_PER_SECTOR;
    } else {
        auto* out = static_cast<FILE_FS_SIZE_INFORMATION*>(buffer);
        out->TotalAllocationUnits.QuadPart = static_cast<LONGLONG>(total.QuadPart >> CLUSTER_SHIFT);
        out->AvailableAllocationUnits.QuadPart = static_cast<LONGLONG>(caller.QuadPart >> CLUSTER_SHIFT);
        out->SectorsPerAllocationUnit = SECTORS_PER_CLUSTER;
        out->BytesPerSector = BYTES_PER_SECTOR;
    }
    written = needed;
    return STATUS_SUCCESS;
}

NTSTATUS query_device(DWORD file_type, void* buffer, ULONG length, ULONG_PTR& written) {
    if (length < sizeof(FILE_FS_DEVICE_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
    auto* out = static_cast<FILE_FS_DEVICE_INFORMATION*>(buffer);
    out->DeviceType = file_type == FILE_TYPE_PIPE   ? DEVICE_TYPE_NAMED_PIPE
                      : file_type == FILE_TYPE_CHAR ? DEVICE_TYPE_CONSOLE
                                                    : DEVICE_TYPE_DISK;
    out->Characteristics = 0;
    written = sizeof *out;
    return STATUS_SUCCESS;
}

NTSTATUS query_attributes(DWORD file_type, void* buffer, ULONG length, ULONG_PTR& written) {
    constexpr ULONG HEAD = offsetof(FILE_FS_ATTRIBUTE_INFORMATION, FileSystemName);
    if (length < 16) return STATUS_INFO_LENGTH_MISMATCH;
    const char16_t* name = file_system_name(file_type);
    const ULONG name_bytes = length_of(name) * sizeof(WCHAR);
    const ULONG room = (length - HEAD) & ~1u;
    const ULONG copied = name_bytes < room ? name_bytes : room;
    auto* out = static_cast<FILE_FS_ATTRIBUTE_INFORMATION*>(buffer);
    out->FileSystemAttributes = FILE_SYSTEM_FLAGS;
    out->MaximumComponentNameLength = MAX_COMPONENT_LENGTH;
    out->FileSystemNameLength = name_bytes;
    for (ULONG i = 0; i < copied / sizeof(WCHAR); ++i) out->FileSystemName[i] = name[i];
    written = HEAD + copied;
    return copied < name_bytes ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

}  // namespace

VELMORA_API NTSTATUS NTAPI NtQueryVolumeInformationFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                                        ULONG information_class) {
    if (io == nullptr || buffer == nullptr) return STATUS_ACCESS_VIOLATION;
    const frame::last_error_keeper keeper;
    const DWORD file_type = GetFileType(file);
    if (file_type == FILE_TYPE_UNKNOWN) return STATUS_INVALID_HANDLE;
    io->Information = 0;
    ULONG_PTR written = 0;
    NTSTATUS status;
    switch (information_class) {
    case FileFsVolumeInformation: status = query_volume(file, file_type, buffer, length, written); break;
    case FileFsSizeInformation: status = query_size(file, file_type, buffer, length, false, written); break;
    case FileFsFullSizeInformation: status = query_size(file, file_type, buffer, length, true, written); break;
    case FileFsDeviceInformation: status = query_device(file_type, buffer, length, written); break;
    case FileFsAttributeInformation: status = query_attributes(file_type, buffer, length, written); break;
    default: status = STATUS_INVALID_INFO_CLASS;
    }
    io->Information = written;
    io->Status = status;
    return status;
}

VELMORA_API BOOL WINAPI GetVolumeInformationByHandleW(HANDLE file, LPWSTR label, DWORD label_size, LPDWORD serial,
                                                      LPDWORD max_component, LPDWORD flags, LPWSTR file_system,
                                                      DWORD file_system_size) {
    if (label != nullptr || serial != nullptr) {
        alignas(8) unsigned char record[544];
        IO_STATUS_BLOCK io{};
        const NTSTATUS status = NtQueryVolumeInformationFile(file, &io, record, sizeof record, FileFsVolumeInformation);
        if (!NT_SUCCESS(status)) return frame::fail_status_and_record(status);
        const auto* volume = reinterpret_cast<const FILE_FS_VOLUME_INFORMATION*>(record);
        if (label != nullptr) {
            const DWORD label_units = volume->VolumeLabelLength / sizeof(WCHAR);
            if (label_units >= label_size) return frame::fail_with(ERROR_BAD_LENGTH);
            for (DWORD i = 0; i < label_units; ++i) label[i] = volume->VolumeLabel[i];
            label[label_units] = 0;
        }
        if (serial != nullptr) *serial = volume->VolumeSerialNumber;
    }
    if (max_component != nullptr || flags != nullptr || file_system != nullptr) {
        const DWORD file_type = GetFileType(file);
        if (file_type == FILE_TYPE_UNKNOWN) return frame::fail_status_and_record(STATUS_INVALID_HANDLE);
        if (file_system != nullptr) {
            const char16_t* name = file_system_name(file_type);
            const DWORD units = length_of(name);
            if (units >= file_system_size) return frame::fail_with(ERROR_BAD_LENGTH);
            for (DWORD i = 0; i <= units; ++i) file_system[i] = name[i];
        }
        if (max_component != nullptr) *max_component = MAX_COMPONENT_LENGTH;
        if (flags != nullptr) *flags = FILE_SYSTEM_FLAGS;
    }
    return TRUE;
}

namespace {

// After "\??\": whether the name is a volume root "X:\"; otherwise the error its shape gives.
DWORD root_error(const UNICODE_STRING& nt_name) {
    const WCHAR* name = nt_name.Buffer + 4;
    const DWORD length = nt_name.Length / sizeof(WCHAR) - 4;
    DWORD at = 0;
    if (length >= 2 && name[1] == u':') at = 2;
    if (at == 2 && length == 3 && name[2] == u'\\') return ERROR_SUCCESS;
    while (at < length && name[at] == u'\\') ++at;
    while (at < length && name[at] != u'\\') ++at;
    return at < length ? ERROR_DIR_NOT_ROOT : ERROR_INVALID_NAME;
}

// Opens the volume of "\??\X:\", else its root directory.
NTSTATUS open_volume(UNICODE_STRING& nt_name, HANDLE& handle) {
    constexpr ACCESS_MASK VOLUME_ACCESS = GENERIC_READ | FILE_SYNCHRONIZE_RIGHT;
    IO_STATUS_BLOCK io{};
    UNICODE_STRING volume = nt_name;
    volume.Length = static_cast<USHORT>(volume.Length - sizeof(WCHAR));  // without the final '\'
    OBJECT_ATTRIBUTES attributes{sizeof(OBJECT_ATTRIBUTES), nullptr, &volume, OBJ_CASE_INSENSITIVE, nullptr, nullptr};
    NTSTATUS status = NtOpenFile(&handle, VOLUME_ACCESS, &attributes, &io, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE);
    if (NT_SUCCESS(status)) return status;
    attributes.ObjectName = &nt_name;
    return NtOpenFile(&handle, FILE_SYNCHRONIZE_RIGHT, &attributes, &io, 0,
                      FILE_SYNCHRONOUS_IO_NONALERT | FILE_DIRECTORY_FILE);
}

}  // namespace

VELMORA_API BOOL WINAPI GetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD label_size, LPDWORD serial,
                                              LPDWORD max_component, LPDWORD flags, LPWSTR file_system,
                                              DWORD file_system_size) {
    UNICODE_STRING nt_name{};
    if (!NT_SUCCESS(RtlDosPathNameToNtPathName_U_WithStatus(root != nullptr ? root : u"\\", &nt_name, nullptr,
                                                            nullptr))) {
        return frame::fail_with(ERROR_PATH_NOT_FOUND);
    }
    BOOL result = FALSE;
    if (DWORD error = root_error(nt_name); error != ERROR_SUCCESS) {
        frame::set_last_error(error);
    } else {
        HANDLE handle = nullptr;
        if (NTSTATUS status = open_volume(nt_name, handle); !NT_SUCCESS(status)) {
            frame::set_error_and_status(status);
        } else {
            result = GetVolumeInformationByHandleW(handle, label, label_size, serial, max_component, flags,
                                                   file_system, file_system_size);
            NtClose(handle);
        }
    }
    RtlFreeUnicodeString(&nt_name);
    return result;
}
