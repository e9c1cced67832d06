// The host's file operations on names: create and remove directories, delete
// files, move, hard and symbolic links. Each block holds full DOS paths in
// fields of 260 units (path_block, two_path_block); each service answers a
// plain Win32 error code (0 = success).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/host/file_object.h"
#include "platform/host/file_store.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

constexpr size_t PATH_FIELD_UNITS = services::HOST_PATH_UNITS;
static_assert(offsetof(services::two_path_block, second) == PATH_FIELD_UNITS * sizeof(char16_t));

// Path field `index` of a block, cut at its terminator or at the field's end.
std::u16string path_field(const void* block, size_t index) {
    std::u16string out;
    const char* base = static_cast<const char*>(block) + index * PATH_FIELD_UNITS * sizeof(char16_t);
    for (size_t i = 0; i < PATH_FIELD_UNITS; ++i) {
        char16_t unit;
        std::memcpy(&unit, base + i * 2, 2);
        if (unit == 0) break;
        out.push_back(unit);
    }
    return out;
}

char drive_of(const std::u16string& path) {
    size_t at = 0;
    if (path.size() >= 4 && path[0] == u'\\' && (path[1] == u'\\' || path[1] == u'?') &&
        (path[2] == u'?' || path[2] == u'.') && path[3] == u'\\') {
        at = 4;
    }
    if (path.size() <= at) return 0;
    char16_t c = path[at];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return c >= u'A' && c <= u'Z' ? static_cast<char>(c) : 0;
}

// The last component of a DOS path as written, in UTF-8.
bool last_name_as_written(const std::u16string& path, std::string& name) {
    // Trailing separators do not count as part of the name: "C:\a\New\" gives "New". A path made
    // only of backslashes leaves nothing and returns false.
    size_t end = path.size();
    while (end > 0 && path[end - 1] == u'\\') --end;
    size_t start = path.rfind(u'\\', end == 0 ? 0 : end - 1);
    start = start == std::u16string::npos ? 0 : start + 1;
    return end > start && utf8_of(path.data() + start, end - start, name);
}

// When the last component of `path`, as written, names a symbolic link, the
// link itself rather than its target: *parent gets its directory and *name
// its name. The resolver follows links, which names operations must not do.
bool symbolic_link_named(const std::u16string& path, resolved_path* parent, std::string* name) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] == u'\\') --end;
    const size_t slash = path.rfind(u'\\', end == 0 ? 0 : end - 1);
    if (slash == std::u16string::npos || slash + 1 >= end) return false;
    if (!last_name_as_written(path, *name)) return false;
    std::u16string directory = path.substr(0, slash);
    if (directory.empty() || directory.back() == u':') directory.push_back(u'\\');
    *parent = resolve(directory.c_str());
    if (parent->error != 0 || !S_ISDIR(parent->st.st_mode)) return false;
    const int fd = open_resolved(*parent, O_PATH | O_DIRECTORY);
    if (fd < 0) return false;
    struct stat st {};
    const bool link = fstatat(fd, name->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    if (link) {
        close(parent->directory_fd);
        parent->directory_fd = fd;
    } else {
        close(fd);
    }
    return link;
}

DWORD create_directory(const std::u16string& path) {
    resolved_path r = resolve(path.c_str());
    if (r.error == 0 && r.exists) return ERROR_ALREADY_EXISTS;
    if (r.error != ERROR_FILE_NOT_FOUND && r.error != ERROR_PATH_NOT_FOUND) return r.error;
    if (r.directory_fd < 0) return ERROR_PATH_NOT_FOUND;
    if (r.name.empty()) return ERROR_ALREADY_EXISTS;
    if (mkdirat(r.directory_fd, r.name.c_str(), 0777) != 0) {
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : error_of_errno(errno);
    }
    stamp_new_entry(r.directory_fd, r.name, 0);
    return ERROR_SUCCESS;
}

DWORD remove_directory(const std::u16string& path) {
    resolved_path parent;
    std::string link_name;
    if (symbolic_link_named(path, &parent, &link_name)) {
        // A link that leads to a directory is removed as the directory link it
        // stands for: the link goes, the directory it leads to is left alone.
        resolved_path target = resolve(path.c_str());
        if (target.error != 0) return target.error;
        if (!S_ISDIR(target.st.st_mode)) return ERROR_DIRECTORY;
        return unlinkat(parent.directory_fd, link_name.c_str(), 0) == 0 ? ERROR_SUCCESS : error_of_errno(errno);
    }
    resolved_path r = resolve(path.c_str());
    if (r.error != 0) return r.error;
    if (!S_ISDIR(r.st.st_mode)) return ERROR_DIRECTORY;
    if (r.name.empty()) return ERROR_ACCESS_DENIED;  // a drive root
    if (dos_attributes(r) & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
    if (DWORD error = check_delete_sharing(r.st)) return error;
    if (unlinkat(r.directory_fd, r.name.c_str(), AT_REMOVEDIR) != 0) {
        return errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : error_of_errno(errno);
    }
    forget_record(r.st);
    return ERROR_SUCCESS;
}

DWORD delete_file(const std::u16string& path) {
    resolved_path parent;
    std::string link_name;
    if (symbolic_link_named(path, &parent, &link_name)) {
        return unlinkat(parent.directory_fd, link_name.c_str(), 0) == 0 ? ERROR_SUCCESS : error_of_errno(errno);
    }
    resolved_path r = resolve(path.c_str());
    if (r.error != 0) return r.error;
    if (S_ISDIR(r.st.st_mode) || r.name.empty()) return ERROR_ACCESS_DENIED;
    if (dos_attributes(r) & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
    if (DWORD error = check_delete_sharing(r.st)) return error;
    if (unlinkat(r.directory_fd, r.name.c_str(), 0) != 0) return error_of_errno(errno);
    if (r.st.st_nlink <= 1) forget_record(r.st);
    return ERROR_SUCCESS;
}

DWORD move_file(const std::u16string& source, const std::u16string& destination, bool replace) {
    resolved_path from = resolve(source.c_str());
    if (from.error != 0 && from.error != ERROR_FILE_NOT_FOUND) return from.error;
    const char source_drive = drive_of(source);
    const char target_drive = drive_of(destination);
    if (source_drive == 0 || target_drive == 0) return ERROR_NOT_SUPPORTED;
    resolved_path link_parent;
    std::string link_name;
    if (symbolic_link_named(source, &link_parent, &link_name)) {
        // The link moves, not what it points at.
        from = std::move(link_parent);
        from.name = link_name;
        fstatat(from.directory_fd, link_name.c_str(), &from.st, AT_SYMLINK_NOFOLLOW);
        from.error = 0;
    }
    if (from.error != 0) return from.error;
    if (from.name.empty()) return ERROR_ACCESS_DENIED;
    if (source_drive != target_drive) return ERROR_NOT_SAME_DEVICE;

    resolved_path to = resolve(destination.c_str());
    if (to.error != 0 && to.error != ERROR_FILE_NOT_FOUND) return to.error;
    if (to.directory_fd < 0) return ERROR_PATH_NOT_FOUND;
    if (DWORD error = check_delete_sharing(from.st)) return error;

    std::string new_name = to.name;
    const bool same_file = to.exists && to.error == 0 && to.st.st_dev == from.st.st_dev &&
                           to.st.st_ino == from.st.st_ino && to.directory == from.directory;
    if (same_file) {
        // A change of case only: rename to the name as written.
        if (!last_name_as_written(destination, new_name)) return ERROR_INVALID_NAME;
        if (new_name == from.name) return ERROR_SUCCESS;
        if (renameat(from.directory_fd, from.name.c_str(), to.directory_fd, new_name.c_str()) != 0) {
            return error_of_errno(errno);
        }
        return ERROR_SUCCESS;
    }
    if (to.exists && to.error == 0) {
        if (!replace) return ERROR_ALREADY_EXISTS;
        if (to.name.empty() || S_ISDIR(to.st.st_mode) || S_ISDIR(from.st.st_mode)) return ERROR_ACCESS_DENIED;
        if (dos_attributes(to) & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
        if (check_delete_sharing(to.st) != ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
        if (renameat(from.directory_fd, from.name.c_str(), to.directory_fd, to.name.c_str()) != 0) {
            return error_of_errno(errno);
        }
        if (to.st.st_nlink <= 1) forget_record(to.st);
        return ERROR_SUCCESS;
    }
    if (S_ISDIR(from.st.st_mode)) {
        // A directory cannot go inside itself.
        const std::string inner = to.linux_path();
        const std::string outer = from.linux_path();
        if (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/') {
            return ERROR_ACCESS_DENIED;  // the platform answers "the process cannot access the file"
        }
    }
    if (renameat2(from.directory_fd, from.name.c_str(), to.directory_fd, to.name.c_str(), RENAME_NOREPLACE) != 0) {
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : error_of_errno(errno);
    }
    return ERROR_SUCCESS;
}

DWORD hard_link(const std::u16string& link, const std::u16string& existing) {
    resolved_path target = resolve(existing.c_str());
    if (target.error != 0) return target.error;
    if (S_ISDIR(target.st.st_mode)) return ERROR_ACCESS_DENIED;
    if (drive_of(link) != drive_of(existing)) return ERROR_NOT_SAME_DEVICE;
    resolved_path made = resolve(link.c_str());
    if (made.error == 0 && made.exists) return ERROR_ALREADY_EXISTS;
    if (made.error != ERROR_FILE_NOT_FOUND) return made.error;
    if (linkat(target.directory_fd, target.name.c_str(), made.directory_fd, made.name.c_str(), 0) != 0) {
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : error_of_errno(errno);
    }
    return ERROR_SUCCESS;
}

// The components of a DOS path text split at '\\' and '/', empty ones dropped.
std::vector<std::u16string> dos_components(const std::u16string& text) {
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t u : text) {
        if (u != u'\\' && u != u'/') {
            part.push_back(u);
        } else if (!part.empty()) {
            parts.push_back(std::move(part));
            part.clear();
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// Walks `steps` from `at` by name, "." staying and ".." climbing; false when
// a ".." would climb above the drive root.
bool walk_within_root(std::vector<std::u16string>& at, const std::vector<std::u16string>& steps) {
    for (const std::u16string& step : steps) {
        if (step == u".") continue;
        if (step != u"..") {
            at.push_back(step);
        } else if (at.empty()) {
            return false;
        } else {
            at.pop_back();
        }
    }
    return true;
}

// A link target as it is stored: relative to the link's own directory
// `link_directory` (its real path under the root, '/' separators), so that a
// program outside the drive that follows the link stays inside the root too.
// A relative target is kept as written; an absolute one (from the drive root)
// becomes the way from the link's directory to it. Targets that climb above the
// root, on another drive or outside any drive (UNC, devices) are refused.
DWORD stored_link_target(const std::u16string& target, char link_drive, const std::string& link_directory,
                         std::string& out) {
    std::u16string rest = target;
    if (rest.size() >= 4 && rest[0] == u'\\' && (rest[1] == u'\\' || rest[1] == u'?') &&
        (rest[2] == u'?' || rest[2] == u'.') && rest[3] == u'\\') {
        rest = rest.substr(4);
        if (rest.size() < 2 || rest[1] != u':') return ERROR_NOT_SUPPORTED;
    } else if (rest.size() >= 2 && rest[0] == u'\\' && rest[1] == u'\\') {
        return ERROR_NOT_SUPPORTED;
    }
    bool absolute = false;
    if (rest.size() >= 2 && rest[1] == u':') {
        if (drive_of(rest) != link_drive) return ERROR_NOT_SAME_DEVICE;
        if (rest.size() == 2 || rest[2] != u'\\') return ERROR_NOT_SUPPORTED;  // drive-relative targets
        rest = rest.substr(2);
        absolute = true;
    } else if (!rest.empty() && (rest[0] == u'\\' || rest[0] == u'/')) {
        absolute = true;  // rooted: from the root of the link's drive
    }
    const std::vector<std::u16string> steps = dos_components(rest);
    std::u16string directory;
    if (!utf16_of(link_directory.data(), link_directory.size(), directory)) return ERROR_INVALID_NAME;
    std::vector<std::u16string> from = dos_components(directory);
    std::vector<std::u16string> reached = absolute ? std::vector<std::u16string>{} : from;
    if (!walk_within_root(reached, steps)) return ERROR_ACCESS_DENIED;

    std::u16string stored;
    auto append = [&stored](const std::u16string& part) {
        if (!stored.empty()) stored.push_back(u'/');
        stored += part;
    };
    if (!absolute) {
        for (const std::u16string& step : steps) append(step);
    } else {
        size_t common = 0;
        while (common < from.size() && common < reached.size() && from[common] == reached[common]) ++common;
        for (size_t i = common; i < from.size(); ++i) append(u"..");
        for (size_t i = common; i < reached.size(); ++i) append(reached[i]);
        if (stored.empty()) stored.push_back(u'.');  // the link's own directory
    }
    if (stored.empty()) return ERROR_INVALID_PARAMETER;
    return utf8_of(stored.data(), stored.size(), out) ? ERROR_SUCCESS : ERROR_INVALID_NAME;
}

DWORD symbolic_link(const std::u16string& link, const std::u16string& target) {
    resolved_path made = resolve(link.c_str());
    if (made.error == 0 && made.exists) return ERROR_ALREADY_EXISTS;
    if (made.error != ERROR_FILE_NOT_FOUND) return made.error;
    std::string stored;
    if (DWORD error = stored_link_target(target, drive_of(link), made.directory, stored)) return error;
    if (symlinkat(stored.c_str(), made.directory_fd, made.name.c_str()) != 0) {
        return errno == EEXIST ? ERROR_ALREADY_EXISTS : error_of_errno(errno);
    }
    return ERROR_SUCCESS;
}

DWORD serve_create_directory(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation != services::NAME_OPERATION) return ERROR_INVALID_FUNCTION;
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    return create_directory(path_field(block, 0));
}

DWORD serve_remove_directory(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation != services::NAME_OPERATION) return ERROR_INVALID_FUNCTION;
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    return remove_directory(path_field(block, 0));
}

DWORD serve_delete_file(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation != services::NAME_OPERATION) return ERROR_INVALID_FUNCTION;
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    return delete_file(path_field(block, 0));
}

DWORD serve_move_file(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation != services::MOVE_FILE_KEEP_EXISTING && operation != services::MOVE_FILE_REPLACE_EXISTING) {
        return ERROR_INVALID_FUNCTION;
    }
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    return move_file(path_field(block, 0), path_field(block, 1), operation == services::MOVE_FILE_REPLACE_EXISTING);
}

DWORD serve_hard_link(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation != services::NAME_OPERATION) return ERROR_INVALID_FUNCTION;
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    return hard_link(path_field(block, 0), path_field(block, 1));
}

DWORD serve_symbolic_link(ULONG_PTR, ULONG_PTR operation, void* block) {
    if (operation != services::NAME_OPERATION) return ERROR_INVALID_FUNCTION;
    if (block == nullptr) return ERROR_INVALID_PARAMETER;
    return symbolic_link(path_field(block, 0), path_field(block, 1));
}

VELMORA_SETUP(SETUP_SERVICES) void register_name_services() {
    register_service(services::SERVICE_CREATE_DIRECTORY, serve_create_directory);
    register_service(services::SERVICE_REMOVE_DIRECTORY, serve_remove_directory);
    register_service(services::SERVICE_DELETE_FILE, serve_delete_file);
    register_service(services::SERVICE_MOVE_FILE, serve_move_file);
    register_service(services::SERVICE_HARD_LINK, serve_hard_link);
    register_service(services::SERVICE_SYMBOLIC_LINK, serve_symbolic_link);
}

}  // namespace
}  // namespace velmora::platform::host
