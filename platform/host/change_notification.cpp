// The host's change notifications over inotify.
//
// Operation 0 watches a directory (every subdirectory too with the subtree flag) for the changes
// its filter names and signals the caller's event on the first one; operation 1 resets the event
// and sets it again at once when changes came after the last signal, so none is lost between a
// signal and the re-arm. Each watch has its own inotify descriptor; one host thread, started with
// the first watch, polls them all. A watch holds a reference on its event object and ends when the
// event's last handle is closed. With the subtree flag a new subdirectory is watched as soon as it
// is reported, then scanned, so that directories made inside it before its watch was in place are
// watched as well. Directories are reached confined to their drive roots and watched through
// their open descriptors.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/file_records.h"
#include "base/status.h"
#include "host/services.h"
#include "platform/host/drives.h"
#include "platform/host/host_internal.h"
#include "platform/native/handle_table.h"
#include "platform/native/objects.h"
#include "platform/native/wait.h"

namespace velmora::platform::host {
namespace {

using namespace velmora::host;

struct watch {
    std::uint32_t handle;   // the event handle the watch was made with
    object_header* event;    // referenced
    DWORD filter;
    bool subtree;
    int fd;                 // inotify
    std::map<int, int> directories;  // watch descriptor -> open directory descriptor
    bool signalled = false;  // set by this watch and not re-armed since
    bool pending = false;    // a change came while signalled
};

std::mutex& watches_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<std::unique_ptr<watch>>& watches() {
    static auto* v = new std::vector<std::unique_ptr<watch>>;
    return *v;
}
bool thread_started = false;  // guarded by watches_mutex

std::uint32_t mask_of(DWORD filter, bool subtree) {
    std::uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF;
    if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) {
        mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    }
    if (filter & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY)) mask |= IN_ATTRIB;
    if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) mask |= IN_MODIFY | IN_CLOSE_WRITE;
    if (filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) mask |= IN_ACCESS;
    if (filter & FILE_NOTIFY_CHANGE_CREATION) mask |= IN_CREATE | IN_MOVED_TO;
    if (subtree) mask |= IN_CREATE | IN_MOVED_TO;  // to watch new subdirectories
    return mask;
}

// Whether an inotify event is a change the filter asks for.
bool wanted(const watch& w, const inotify_event& e) {
    if (e.mask & IN_Q_OVERFLOW) return true;
    const bool directory = (e.mask & IN_ISDIR) != 0;
    const DWORD f = w.filter;
    if (e.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF)) {
        if ((f & FILE_NOTIFY_CHANGE_DIR_NAME) && (directory || (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF)))) {
            return true;
        }
        if ((f & FILE_NOTIFY_CHANGE_FILE_NAME) && !directory && !(e.mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
            return true;
        }
        if ((f & FILE_NOTIFY_CHANGE_CREATION) && (e.mask & (IN_CREATE | IN_MOVED_TO))) return true;
    }
    if ((e.mask & IN_ATTRIB) && (f & (FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY))) return true;
    if ((e.mask & (IN_MODIFY | IN_CLOSE_WRITE)) && (f & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE))) {
        return true;
    }
    return (e.mask & IN_ACCESS) && (f & FILE_NOTIFY_CHANGE_LAST_ACCESS);
}

void set_event(object_header* event, bool state) {
    wait_lock_guard guard;
    event->signal_state = state ? 1 : 0;
    if (state) wake_waiters_locked(event);
}

// A change came: signal, or remember it for the re-arm. Watches lock held.
void changed(watch& w) {
    if (w.signalled) {
        w.pending = true;
        return;
    }
    w.signalled = true;
    set_event(w.event, true);
}

// Watches the directory open as `dir_fd` (the watch takes the descriptor) and, with the subtree
// flag, every directory below it. Watches lock held.
void add_directory(watch& w, int dir_fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", dir_fd);
    const int wd = inotify_add_watch(w.fd, path, mask_of(w.filter, w.subtree) | IN_ONLYDIR);
    if (wd < 0 || w.directories.count(wd) != 0) {
        close(dir_fd);
        return;
    }
    w.directories[wd] = dir_fd;
    if (!w.subtree) return;
    const int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return;
    DIR* dir = fdopendir(list_fd);
    if (dir == nullptr) {
        close(list_fd);
        return;
    }
    std::vector<std::string> subdirectories;
    while (dirent* d = readdir(dir)) {
        if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN) continue;
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        subdirectories.emplace_back(d->d_name);
    }
    closedir(dir);
    for (const std::string& name : subdirectories) {
        const int sub = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) add_directory(w, sub);
    }
}

void end_watch(watch& w) {
    for (auto& [wd, dir_fd] : w.directories) close(dir_fd);
    close(w.fd);
    release_object(w.event);
}

// Reads what one watch's descriptor holds.
void drain(watch& w) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = read(w.fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_IGNORED) {
                auto it = w.directories.find(e->wd);
                if (it != w.directories.end()) {
                    close(it->second);
                    w.directories.erase(it);
                }
                continue;
            }
            if (w.subtree && (e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len != 0) {
                auto it = w.directories.find(e->wd);
                if (it != w.directories.end()) {
                    const int sub = openat(it->second, e->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                    if (sub >= 0) add_directory(w, sub);
                }
            }
            if (wanted(w, *e)) changed(w);
        }
    }
}

[[noreturn]] void serve_watches() {
    for (;;) {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(watches_mutex());
            auto& all = watches();
            // A watch whose event has no handle left ends.
            for (size_t i = 0; i < all.size();) {
                if (all[i]->event->handles.load(std::memory_order_acquire) == 0) {
                    end_watch(*all[i]);
                    all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    fds.push_back({all[i]->fd, POLLIN, 0});
                    ++i;
                }
            }
        }
        poll(fds.data(), fds.size(), 50);
        std::lock_guard lock(watches_mutex());
        for (auto& w : watches()) drain(*w);
    }
}

// The watch of a handle that still names its event; watches lock held.
watch* watch_of(ULONG_PTR handle) {
    object_header* object = nullptr;
    if (reference_handle(reinterpret_cast<HANDLE>(handle & 0xFFFFFFFFu), object_kind::event, 0, &object) !=
        STATUS_SUCCESS) {
        return nullptr;
    }
    watch* found = nullptr;
    for (auto& w : watches()) {
        if (w->event == object && w->handle == static_cast<std::uint32_t>(handle)) found = w.get();
    }
    release_object(object);
    return found;
}

DWORD start_watch(ULONG_PTR handle, const change_watch_block& block) {
    if (block.filter == 0 || (block.filter & ~FILE_NOTIFY_VALID_MASK) != 0) return ERROR_INVALID_PARAMETER;
    WCHAR path[HOST_PATH_UNITS + 1];
    std::memcpy(path, block.path, sizeof block.path);
    path[HOST_PATH_UNITS] = 0;
    resolved_path r = resolve(path);
    if (r.error != 0) return r.error;
    if (!r.exists) return ERROR_FILE_NOT_FOUND;
    if (!S_ISDIR(r.st.st_mode)) return ERROR_DIRECTORY;
    const int dir_fd = open_resolved(r, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return ERROR_PATH_NOT_FOUND;

    object_header* event = nullptr;
    if (reference_handle(reinterpret_cast<HANDLE>(handle & 0xFFFFFFFFu), object_kind::event, EVENT_MODIFY_STATE,
                         &event) != STATUS_SUCCESS) {
        close(dir_fd);
        return ERROR_INVALID_HANDLE;
    }
    auto w = std::make_unique<watch>();
    w->handle = static_cast<std::uint32_t>(handle);
    w->event = event;
    w->filter = block.filter;
    w->subtree = block.subtree != 0;
    w->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w->fd < 0) {
        close(dir_fd);
        release_object(event);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    std::lock_guard lock(watches_mutex());
    add_directory(*w, dir_fd);
    if (w->directories.empty()) {
        close(w->fd);
        release_object(event);
        return ERROR_PATH_NOT_FOUND;
    }
    watches().push_back(std::move(w));
    if (!thread_started) {
        std::thread(serve_watches).detach();
        thread_started = true;
    }
    return ERROR_SUCCESS;
}

DWORD rearm(ULONG_PTR handle) {
    std::lock_guard lock(watches_mutex());
    watch* w = watch_of(handle);
    if (w == nullptr) return ERROR_INVALID_HANDLE;
    drain(*w);  // changes already queued count as having come before the re-arm
    set_event(w->event, false);
    w->signalled = false;
    if (w->pending) {
        w->pending = false;
        changed(*w);
    }
    return ERROR_SUCCESS;
}

DWORD serve_change_notification(ULONG_PTR handle, ULONG_PTR operation, void* block) {
    switch (operation) {
    case CHANGE_NOTIFICATION_WATCH: {
        if (block == nullptr) return ERROR_INVALID_PARAMETER;
        change_watch_block decoded;
        std::memcpy(&decoded, block, sizeof decoded);
        return start_watch(handle, decoded);
    }
    case CHANGE_NOTIFICATION_REARM: return rearm(handle);
    default: return ERROR_INVALID_FUNCTION;
    }
}

VELMORA_SETUP(SETUP_SERVICES) void register_change_notification() {
    register_service(SERVICE_CHANGE_NOTIFICATION, serve_change_notification);
}

}  // namespace
}  // namespace velmora::platform::host
