/* velmora: drives and volumes. Which drive letters exist and of what kind, their volume
 * and device names, free space and file system description, the native volume queries,
 * and where the system directories are. */
#ifndef VELMORA_VOLUME_H
#define VELMORA_VOLUME_H

#include <velmora/records.h>
#include <velmora/types.h>

/* GetDriveTypeW. */
#define DRIVE_UNKNOWN 0u
/* Differs from DRIVE_UNKNOWN: here the root path is known to be invalid, such as a letter with no
   volume, whereas 0 means the kind could not be determined. */
#define DRIVE_NO_ROOT_DIR 1u
#define DRIVE_REMOVABLE 2u
#define DRIVE_FIXED 3u
#define DRIVE_REMOTE 4u
#define DRIVE_CDROM 5u
#define DRIVE_RAMDISK 6u

/* File system flags of GetVolumeInformationW. */
#define FILE_CASE_PRESERVED_NAMES 0x00000002u
#define FILE_UNICODE_ON_DISK 0x00000004u

/* Machine types of GetSystemWow64Directory2A. */
#define IMAGE_FILE_MACHINE_TARGET_HOST 0x0001u
#define IMAGE_FILE_MACHINE_I386 0x014Cu
#define IMAGE_FILE_MACHINE_ARMNT 0x01C4u

/* Classes of NtQueryVolumeInformationFile and their records. */
#define FileFsVolumeInformation 1
/* The class number decides which record the buffer receives, so the number and the struct must be
   chosen together. The numbers are the platform's and have gaps; they are not indexes into a list. */
#define FileFsSizeInformation 3
#define FileFsDeviceInformation 4
#define FileFsAttributeInformation 5
#define FileFsFullSizeInformation 7

typedef struct FILE_FS_VOLUME_INFORMATION {
    LARGE_INTEGER VolumeCreationTime;
    ULONG VolumeSerialNumber;
    /* Counts bytes, not characters, and the label has no terminator: "DATA" gives 8. Divide by
       sizeof(WCHAR) before using it as a character count. */
    ULONG VolumeLabelLength;
    BOOLEAN SupportsObjects;
    /* Only the start of the label, which runs on past the struct. Size a buffer from this field's
       offset: "DATA" needs 18 + 8 = 26 bytes, more than sizeof allows for. */
    WCHAR VolumeLabel[1];
} FILE_FS_VOLUME_INFORMATION, *PFILE_FS_VOLUME_INFORMATION;
VELMORA_LAYOUT(offsetof(FILE_FS_VOLUME_INFORMATION, VolumeSerialNumber) == 8 &&
               offsetof(FILE_FS_VOLUME_INFORMATION, SupportsObjects) == 16 &&
               offsetof(FILE_FS_VOLUME_INFORMATION, VolumeLabel) == 18);

typedef struct FILE_FS_SIZE_INFORMATION {
    /* Counted in allocation units, so bytes need all three factors: 1,000 units of 8 sectors of
       512 bytes are 4,096,000 bytes. Multiply in 64 bits, since the ULONG factors could overflow. */
    LARGE_INTEGER TotalAllocationUnits;
    LARGE_INTEGER AvailableAllocationUnits;
    ULONG SectorsPerAllocationUnit;
    ULONG BytesPerSector;
} FILE_FS_SIZE_INFORMATION, *PFILE_FS_SIZE_INFORMATION;
VELMORA_LAYOUT(sizeof(FILE_FS_SIZE_INFORMATION) == 24);

typedef struct FILE_FS_FULL_SIZE_INFORMATION {
    LARGE_INTEGER TotalAllocationUnits;
    /* What the caller may still use, which a quota can make smaller than the actual free count in
       the next field. */
    LARGE_INTEGER CallerAvailableAllocationUnits;
    LARGE_INTEGER ActualAvailableAllocationUnits;
    ULONG SectorsPerAllocationUnit;
    ULONG BytesPerSector;
} FILE_FS_FULL_SIZE_INFORMATION, *PFILE_FS_FULL_SIZE_INFORMATION;
VELMORA_LAYOUT(sizeof(FILE_FS_FULL_SIZE_INFORMATION) == 32);

typedef struct FILE_FS_DEVICE_INFORMATION {
    ULONG DeviceType;
    ULONG Characteristics;
} FILE_FS_DEVICE_INFORMATION, *PFILE_FS_DEVICE_INFORMATION;
VELMORA_LAYOUT(sizeof(FILE_FS_DEVICE_INFORMATION) == 8);

typedef struct FILE_FS_ATTRIBUTE_INFORMATION {
    ULONG FileSystemAttributes;
    LONG MaximumComponentNameLength;
    /* In bytes and without a terminator, as with the volume label: "NTFS" gives 8, and the record
       then takes 12 + 8 = 20 bytes. */
    ULONG FileSystemNameLength;
    WCHAR FileSystemName[1];
} FILE_FS_ATTRIBUTE_INFORMATION, *PFILE_FS_ATTRIBUTE_INFORMATION;
VELMORA_LAYOUT(offsetof(FILE_FS_ATTRIBUTE_INFORMATION, FileSystemName) == 12);

VELMORA_API UINT WINAPI GetDriveTypeW(LPCWSTR root);
/* Bit 0 stands for A:, bit 1 for B: and so on, so a machine with C: and D: alone gives 0x4 | 0x8 =
   0xC. */
VELMORA_API DWORD WINAPI GetLogicalDrives(void);
/* The size comes before the buffer, unlike the neighbouring functions, and counts characters. Each
   root ends in a null and one more null ends the list: "C:\" and "D:\" need 4 + 4 + 1 = 9. */
VELMORA_API DWORD WINAPI GetLogicalDriveStringsW(DWORD size, LPWSTR buffer);
VELMORA_API DWORD WINAPI QueryDosDeviceW(LPCWSTR device, LPWSTR buffer, DWORD size);
VELMORA_API BOOL WINAPI GetVolumeNameForVolumeMountPointW(LPCWSTR mount_point, LPWSTR volume_name, DWORD size);
VELMORA_API BOOL WINAPI GetVolumePathNamesForVolumeNameW(LPCWSTR volume_name, LPWSTR paths, DWORD size,
                                                         LPDWORD returned);
VELMORA_API BOOL WINAPI GetVolumePathNameW(LPCWSTR path, LPWSTR volume_path, DWORD size);

VELMORA_API BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER free_to_caller, PULARGE_INTEGER total,
                                            PULARGE_INTEGER total_free);
VELMORA_API BOOL WINAPI GetDiskFreeSpaceExA(LPCSTR directory, PULARGE_INTEGER free_to_caller, PULARGE_INTEGER total,
                                            PULARGE_INTEGER total_free);
/* Reports clusters in 32-bit counts, unlike the byte totals of GetDiskFreeSpaceExW. Widen before
   multiplying: 2,000,000 clusters of 8 sectors of 512 bytes are 8,192,000,000 bytes, which does
   not fit a DWORD. */
VELMORA_API BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                                          LPDWORD free_clusters, LPDWORD total_clusters);
VELMORA_API BOOL WINAPI GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector,
                                          LPDWORD free_clusters, LPDWORD total_clusters);

VELMORA_API BOOL WINAPI GetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD label_size, LPDWORD serial,
                                              LPDWORD max_component, LPDWORD flags, LPWSTR file_system,
                                              DWORD file_system_size);
VELMORA_API BOOL WINAPI GetVolumeInformationByHandleW(HANDLE file, LPWSTR label, DWORD label_size, LPDWORD serial,
                                                      LPDWORD max_component, LPDWORD flags, LPWSTR file_system,
                                                      DWORD file_system_size);
/* The length is in bytes and must cover the record of the chosen class, including any name that
   follows it. */
VELMORA_API NTSTATUS NTAPI NtQueryVolumeInformationFile(HANDLE file, PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                                        ULONG information_class);

/* The result has two meanings: the length without the terminator when the path fits, or the size
   needed with it when it does not. For "C:\Windows" that is 10 or 11, so a result not below size
   means the buffer was too small. */
VELMORA_API UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size);
VELMORA_API UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size);
VELMORA_API UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size);
VELMORA_API UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size);
VELMORA_API UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);
VELMORA_API UINT WINAPI GetSystemWow64Directory2A(LPSTR buffer, UINT size, WORD machine);

#endif /* VELMORA_VOLUME_H */
