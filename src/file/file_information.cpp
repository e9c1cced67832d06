// Information by handle: GetFileInformationByHandle, GetFileInformationByHandleEx
// and SetFileInformationByHandle.
#include "file/file.h"
#include "file/file_internal.h"

using namespace velmora;
using namespace velmora::file;

namespace {

// The last class of the Ex functions.
constexpr DWORD LAST_CLASS = 18;

}  // namespace

// A null output pointer is refused with ERROR_NOACCESS before the host is asked. The width of the
// handle is checked in host_file_information, which also sets the last error.
VELMORA_API BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    if (information == nullptr) return frame::fail_with(ERROR_NOACCESS);
    return host_file_information(file, information);
}

VELMORA_API BOOL WINAPI GetFileInformationByHandleEx(HANDLE file, DWORD information_class, LPVOID buffer,
                                                     DWORD size) {
    if (information_class > LAST_CLASS) return frame::fail_with(ERROR_NOT_SUPPORTED);
    switch (information_class) {
    case FileBasicInfo:
    case FileStandardInfo: {
        const DWORD needed =
            information_class == FileBasicInfo ? sizeof(FILE_BASIC_INFO) : sizeof(FILE_STANDARD_INFO);
        if (buffer == nullptr || size < needed) return frame::fail_with(ERROR_INVALID_PARAMETER);
        IO_STATUS_BLOCK io{};
        const ULONG native_class =
            information_class == FileBasicInfo ? FileBasicInformation : FileStandardInformation;
        return frame::bool_from_status_no_teb(NtQueryInformationFile(file, &io, buffer, size, native_class));
    }
    case FileAttributeTagInfo:
    case FileIdInfo: {
        const DWORD needed =
            information_class == FileAttributeTagInfo ? sizeof(FILE_ATTRIBUTE_TAG_INFO) : sizeof(FILE_ID_INFO);
        if (buffer == nullptr || size < needed) return frame::fail_with(ERROR_INVALID_PARAMETER);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!host_file_information(file, &info)) return FALSE;
        if (information_class == FileAttributeTagInfo) {
            const FILE_ATTRIBUTE_TAG_INFO tag{info.dwFileAttributes, 0};
            std::memcpy(buffer, &tag, sizeof tag);
        } else {
            FILE_ID_INFO id{};
            id.VolumeSerialNumber = info.dwVolumeSerialNumber;
            std::memcpy(id.FileId, &info.nFileIndexLow, 4);
            std::memcpy(id.FileId + 4, &info.nFileIndexHigh, 4);
            std::memcpy(buffer, &id, sizeof id);
        }
        return TRUE;
    }
    default: return frame::fail_with(ERROR_NOT_SUPPORTED);
    }
}

VELMORA_API BOOL WINAPI SetFileInformationByHandle(HANDLE file, DWORD information_class, LPVOID buffer,
                                                   DWORD size) {
    if (information_class != FileEndOfFileInfo) return frame::fail_with(ERROR_NOT_SUPPORTED);
    if (buffer == nullptr || size < sizeof(FILE_END_OF_FILE_INFO)) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    IO_STATUS_BLOCK io{};
    return frame::bool_from_status_no_teb(NtSetInformationFile(file, &io, buffer, size, FileEndOfFileInformation));
}
