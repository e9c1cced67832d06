// Sections and views: NtCreateSection, NtOpenSection, NtMapViewOfSection and
// NtUnmapViewOfSection over memfd_create and mmap.
//
// A section owns a descriptor of its own (a memfd for pagefile-backed ones, a
// duplicate of the file's otherwise), so it outlives the file handle, and each
// view holds a reference to its section, so views outlive the section handle.
// Views of one section are MAP_SHARED mappings of one descriptor and so share
// their pages with each other and with reads and writes of the file; copy
// views are MAP_PRIVATE. Views live in the region tracker as MEM_MAPPED.
#include "platform/native/section.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/native.h"
#include "base/status.h"
#include "platform/host/file_object.h"
#include "platform/host/file_store.h"
#include "platform/native/handle_table.h"
#include "platform/native/namespace.h"
#include "platform/native/regions.h"
#include "platform/platform_internal.h"

namespace velmora::platform {
namespace {

using regions::GRANULARITY;
using regions::PAGE;

struct Section {
    object_header header;  // first: the object manager frees through it
    int fd;
    std::uint64_t size;  // the maximum size, in bytes
    ULONG protect;       // the section's page protection
    bool reserve;        // SEC_RESERVE: views start reserved
    bool file;           // backed by a file rather than the pagefile
    dev_t device;
    ino_t inode;
    std::uint32_t views;  // guarded by mapped_mutex
};

// File-backed sections with at least one view, by inode.
using InodeKey = std::pair<dev_t, ino_t>;
std::mutex& mapped_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::multimap<InodeKey, const Section*>& mapped_sections() {
    static auto* table = new std::multimap<InodeKey, const Section*>;
    return *table;
}

void destroy_section(object_header* object) {
    auto* section = reinterpret_cast<Section*>(object);
    if (section->fd >= 0) close(section->fd);
    std::free(section);
}

constexpr kind_operations section_ops{u"Section",
                              {0x20005, 0x20002, 0x20008, SECTION_ALL_ACCESS},
                              nullptr,
                              destroy_section};

VELMORA_SETUP(SETUP_OBJECTS) void register_sections() { register_kind(object_kind::section, section_ops); }

constexpr ULONG KNOWN_ATTRIBUTES = SEC_FILE | SEC_IMAGE | SEC_RESERVE | SEC_COMMIT | SEC_NOCACHE |
                                   SEC_WRITECOMBINE | SEC_LARGE_PAGES;

// What a page protection lets a view do, and what a mapping of a file or a
// section with it needs.
struct protection_row {
    ULONG protect;
    ACCESS_MASK file_access;     // on the file handle, to make a section
    ACCESS_MASK section_access;  // on the section handle, to map a view
    bool write;                  // shared writes (not copy-on-write)
    bool execute;
};
constexpr protection_row PROTECTIONS[] = {
    {PAGE_READONLY, FILE_READ_DATA, SECTION_MAP_READ, false, false},
    {PAGE_READWRITE, FILE_READ_DATA | FILE_WRITE_DATA, SECTION_MAP_READ | SECTION_MAP_WRITE, true, false},
    {PAGE_WRITECOPY, FILE_READ_DATA, SECTION_MAP_READ, false, false},
    {PAGE_EXECUTE_READ, FILE_READ_DATA | FILE_EXECUTE, SECTION_MAP_READ | SECTION_MAP_EXECUTE, false, true},
    {PAGE_EXECUTE_READWRITE, FILE_READ_DATA | FILE_WRITE_DATA | FILE_EXECUTE,
     SECTION_MAP_READ | SECTION_MAP_WRITE | SECTION_MAP_EXECUTE, true, true},
    {PAGE_EXECUTE_WRITECOPY, FILE_READ_DATA | FILE_EXECUTE, SECTION_MAP_READ | SECTION_MAP_EXECUTE, false, true},
};

const protection_row* row_of(ULONG protect) {
    for (const protection_row& row : PROTECTIONS) {
        if (row.protect == protect) return &row;
    }
    return nullptr;
}

NTSTATUS status_of_errno(int error) {
    switch (error) {
    case ENOMEM: return STATUS_NO_MEMORY;
    case EACCES:
    case EPERM: return STATUS_ACCESS_DENIED;
    case EFBIG:
    case ENOSPC:
    case EINVAL: return STATUS_SECTION_TOO_BIG;
    default: return STATUS_UNSUCCESSFUL;
    }
}

ULONG_PTR round_up(std::uint64_t value, ULONG_PTR unit) { return (value + unit - 1) & ~(unit - 1); }

// A memfd of `size` bytes, page-rounded so the last partial page can be touched.
NTSTATUS pagefile_backing(const LARGE_INTEGER* maximum_size, Section* section) {
    if (maximum_size == nullptr || maximum_size->QuadPart <= 0) return STATUS_INVALID_PARAMETER_4;
    const auto size = static_cast<std::uint64_t>(maximum_size->QuadPart);
    const int fd = memfd_create("velmora-section", MFD_CLOEXEC);
    if (fd < 0) return status_of_errno(errno);
    if (ftruncate(fd, static_cast<off_t>(round_up(size, PAGE))) != 0) {
        const int error = errno;
        close(fd);
        return status_of_errno(error);
    }
    section->fd = fd;
    section->size = size;
    return STATUS_SUCCESS;
}

// The file's own descriptor, its access checked against the protection; a
// larger maximum extends the file only when the protection writes.
NTSTATUS file_backing(HANDLE handle, const LARGE_INTEGER* maximum_size, const protection_row& row,
                      Section* section) {
    host::file_reference ref;
    NTSTATUS status = host::reference_file(handle, &ref.file);
    if (status != STATUS_SUCCESS) return status;
    const host::file_object* file = ref.file;
    if (file->directory) return STATUS_INVALID_PARAMETER;
    if ((file->access & row.file_access) != row.file_access) return STATUS_ACCESS_DENIED;
    if (maximum_size != nullptr && maximum_size->QuadPart < 0) return STATUS_INVALID_PARAMETER_4;
    struct stat st {};
    if (fstat(file->fd, &st) != 0) return status_of_errno(errno);
    const auto file_size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t size = maximum_size == nullptr ? 0 : static_cast<std::uint64_t>(maximum_size->QuadPart);
    if (size == 0) size = file_size;
    if (size == 0) return STATUS_MAPPED_FILE_SIZE_ZERO;
    if (size > file_size) {
        if (!row.write) return STATUS_SECTION_TOO_BIG;
        if (ftruncate(file->fd, static_cast<off_t>(size)) != 0) return status_of_errno(errno);
    }
    const int fd = fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return status_of_errno(errno);
    section->fd = fd;
    section->size = size;
    section->file = true;
    section->device = st.st_dev;
    section->inode = st.st_ino;
    return STATUS_SUCCESS;
}

// What a view with protection `view` may do to a section made with `section`.
bool view_allowed(const protection_row& view, const protection_row& section) {
    if (view.write && !section.write) return false;
    return !view.execute || section.execute;
}

void count_view(Section* section) {
    std::lock_guard guard(mapped_mutex());
    if (section->views++ == 0 && section->file)
        mapped_sections().emplace(InodeKey{section->device, section->inode}, section);
}

void uncount_view(Section* section) {
    std::lock_guard guard(mapped_mutex());
    if (--section->views != 0 || !section->file) return;
    auto [first, last] = mapped_sections().equal_range(InodeKey{section->device, section->inode});
    for (auto it = first; it != last; ++it) {
        if (it->second == section) {
            mapped_sections().erase(it);
            break;
        }
    }
}

}  // namespace

bool user_mapped_beyond(dev_t device, ino_t inode, std::uint64_t size) {
    std::lock_guard guard(mapped_mutex());
    auto [first, last] = mapped_sections().equal_range(InodeKey{device, inode});
    for (auto it = first; it != last; ++it) {
        if (it->second->size > size) return true;
    }
    return false;
}

}  // namespace velmora::platform

using namespace velmora::platform;

NTDLL_API NTSTATUS NTAPI NtCreateSection(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                         PLARGE_INTEGER maximum_size, ULONG page_protection,
                                         ULONG allocation_attributes, HANDLE file) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    if ((allocation_attributes & ~KNOWN_ATTRIBUTES) != 0) return STATUS_INVALID_PARAMETER_6;
    if ((allocation_attributes & SEC_LARGE_PAGES) != 0) return STATUS_PRIVILEGE_NOT_HELD;
    // Images come with the image mapper of the module loader.
    if ((allocation_attributes & SEC_IMAGE) != 0) return STATUS_INVALID_IMAGE_FORMAT;
    const ULONG kind = allocation_attributes & (SEC_COMMIT | SEC_RESERVE);
    if (kind != SEC_COMMIT && kind != SEC_RESERVE) return STATUS_INVALID_PARAMETER_6;
    const protection_row* row = row_of(page_protection);
    if (row == nullptr) return STATUS_INVALID_PAGE_PROTECTION;
    auto* section = static_cast<Section*>(std::calloc(1, sizeof(Section)));
    if (section == nullptr) return STATUS_NO_MEMORY;
    init_object(&section->header, object_kind::section, 0);
    section->fd = -1;
    section->protect = page_protection;
    const NTSTATUS status = file == nullptr ? pagefile_backing(maximum_size, section)
                                            : file_backing(file, maximum_size, *row, section);
    if (status != STATUS_SUCCESS) {
        release_object(&section->header);
        return status;
    }
    // Reserved views are the pagefile's: a file's pages always have their backing.
    section->reserve = kind == SEC_RESERVE && !section->file;
    return create_object(handle, access, attributes, &section->header);
}

NTDLL_API NTSTATUS NTAPI NtOpenSection(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
    if (handle == nullptr) return STATUS_ACCESS_VIOLATION;
    return open_object(handle, object_kind::section, access, attributes);
}

NTDLL_API NTSTATUS NTAPI NtMapViewOfSection(HANDLE section_handle, HANDLE process, PVOID* base, ULONG_PTR zero_bits,
                                            SIZE_T commit_size, PLARGE_INTEGER offset, SIZE_T* view_size,
                                            ULONG inherit, ULONG allocation_type, ULONG protection) {
    constexpr ULONG VIEW_UNMAP = 2;
    if (process != CURRENT_PROCESS_HANDLE) return STATUS_NOT_SUPPORTED;
    if (base == nullptr || view_size == nullptr) return STATUS_ACCESS_VIOLATION;
    if (zero_bits != 0) return STATUS_INVALID_PARAMETER_4;
    if (inherit != VIEW_SHARE && inherit != VIEW_UNMAP) return STATUS_INVALID_PARAMETER_8;
    if ((allocation_type & ~(MEM_RESERVE | MEM_TOP_DOWN | MEM_LARGE_PAGES)) != 0) return STATUS_INVALID_PARAMETER_9;
    if ((allocation_type & MEM_LARGE_PAGES) != 0) return STATUS_PRIVILEGE_NOT_HELD;
    const protection_row* row = row_of(protection);
    if (row == nullptr) return STATUS_INVALID_PAGE_PROTECTION;
    object_header* object = nullptr;
    NTSTATUS status = reference_handle(section_handle, object_kind::section, row->section_access, &object);
    if (status != STATUS_SUCCESS) return status;
    auto* section = reinterpret_cast<Section*>(object);
    const std::uint64_t start = offset == nullptr ? 0 : static_cast<std::uint64_t>(offset->QuadPart);
    const auto wanted = reinterpret_cast<ULONG_PTR>(*base);
    std::uint64_t size = *view_size;
    if (!view_allowed(*row, *row_of(section->protect))) {
        status = STATUS_SECTION_PROTECTION;
    } else if (start % GRANULARITY != 0 || wanted % GRANULARITY != 0) {
        status = STATUS_MAPPED_ALIGNMENT;
    } else if (wanted > regions::HIGHEST_USER_ADDRESS) {
        status = STATUS_INVALID_PARAMETER_3;
    } else if (start >= section->size || (size != 0 && size > section->size - start)) {
        status = STATUS_INVALID_VIEW_SIZE;
    }
    if (status == STATUS_SUCCESS) {
        if (size == 0) size = section->size - start;
        const regions::view_request request{section->fd, start, static_cast<ULONG_PTR>(size), protection,
                                            section->reserve, section};
        // Counted first, so no truncation slips in while the view appears.
        count_view(section);
        status = regions::map_view(request, base, view_size);
        if (status != STATUS_SUCCESS) uncount_view(section);
    }
    // A mapped view keeps the reference taken here.
    if (status != STATUS_SUCCESS) release_object(object);
    return status;
}

NTDLL_API NTSTATUS NTAPI NtUnmapViewOfSection(HANDLE process, PVOID base) {
    if (process != CURRENT_PROCESS_HANDLE) return STATUS_NOT_SUPPORTED;
    void* owner = nullptr;
    const NTSTATUS status = regions::unmap_view(reinterpret_cast<ULONG_PTR>(base), &owner);
    if (status != STATUS_SUCCESS) return status;
    auto* section = static_cast<Section*>(owner);
    uncount_view(section);
    release_object(&section->header);
    return STATUS_SUCCESS;
}
