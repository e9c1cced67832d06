// The host's atom services (SERVICE_ATOM_*): the process's local atom table,
// in private memory, and the global table, in a file every process maps
// shared. The global file is $XDG_RUNTIME_DIR/velmora/global-atoms (or
// /tmp/velmora-<uid>/ without that variable), or the one the control API names.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/status.h"
#include "host/services.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/atom_table.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

constinit std::atomic<atom_table*> local_table{nullptr};
constinit std::atomic<atom_table*> global_table{nullptr};
constinit std::mutex table_setup;  // serializes making and switching the mappings
constinit std::atomic<int> pause_fd{-1};

// The named file, else the default, made when missing.
std::string default_global_path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string directory = runtime != nullptr && runtime[0] == '/'
                                ? std::string(runtime) + "/velmora"
                                : "/tmp/velmora-" + std::to_string(getuid());
    mkdir(directory.c_str(), 0700);
    return directory + "/global-atoms";
}

// Maps the table in `path`, writing its header when the file is new (or was left
// by a process that died before finishing it). Null when it cannot, or when the
// file holds something else.
atom_table* map_global_table(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    atom_table* table = nullptr;
    struct stat status;
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &status) == 0 &&
        (status.st_size == sizeof(atom_table) ||
         (status.st_size == 0 && ftruncate(fd, sizeof(atom_table)) == 0))) {
        void* mapping = mmap(nullptr, sizeof(atom_table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapping != MAP_FAILED) {
            table = static_cast<atom_table*>(mapping);
            if (table->magic == 0 && !init_atom_table(*table)) table = nullptr;
            if (table != nullptr && !is_atom_table(*table)) table = nullptr;
            if (table == nullptr) munmap(mapping, sizeof(atom_table));
        }
    }
    close(fd);  // also drops the lock
    return table;
}

atom_table* map_local_table() {
    void* mapping = mmap(nullptr, sizeof(atom_table), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    auto* table = static_cast<atom_table*>(mapping);
    if (!init_atom_table(*table)) {
        munmap(mapping, sizeof(atom_table));
        return nullptr;
    }
    return table;
}

// The table an operation names, mapped on first use; null with the refusal in `refusal`.
atom_table* table_of(ULONG_PTR operation, DWORD& refusal) {
    refusal = static_cast<DWORD>(STATUS_INVALID_PARAMETER);
    if (operation != velmora::host::ATOM_TABLE_LOCAL && operation != velmora::host::ATOM_TABLE_GLOBAL) return nullptr;
    refusal = static_cast<DWORD>(STATUS_NO_MEMORY);
    std::atomic<atom_table*>& slot = operation == velmora::host::ATOM_TABLE_LOCAL ? local_table : global_table;
    atom_table* table = slot.load(std::memory_order_acquire);
    if (table != nullptr) return table;
    std::lock_guard guard(table_setup);
    table = slot.load(std::memory_order_relaxed);
    if (table == nullptr) {
        table = operation == velmora::host::ATOM_TABLE_LOCAL ? map_local_table()
                                                              : map_global_table(default_global_path());
        slot.store(table, std::memory_order_release);
    }
    return table;
}

// The killed-holder hook: tells the test through its pipe, then waits to be killed.
void pause_in_lock() {
    const int fd = pause_fd.exchange(-1);
    if (fd < 0) return;
    const char ready = 1;
    (void)!write(fd, &ready, 1);
    for (;;) pause();
}

DWORD as_answer(NTSTATUS status, std::uint16_t atom) {
    return status == STATUS_SUCCESS ? atom : static_cast<DWORD>(status);
}

DWORD add_service(ULONG_PTR, ULONG_PTR operation, void* block) {
    DWORD refusal;
    atom_table* table = table_of(operation, refusal);
    if (table == nullptr) return refusal;
    std::uint16_t atom = 0;
    void (*hook)() = operation == velmora::host::ATOM_TABLE_GLOBAL ? pause_in_lock : nullptr;
    const NTSTATUS status = add_atom(*table, static_cast<const char16_t*>(block), atom, hook);
    return as_answer(status, atom);
}

DWORD find_service(ULONG_PTR, ULONG_PTR operation, void* block) {
    DWORD refusal;
    atom_table* table = table_of(operation, refusal);
    if (table == nullptr) return refusal;
    std::uint16_t atom = 0;
    const NTSTATUS status = find_atom(*table, static_cast<const char16_t*>(block), atom);
    return as_answer(status, atom);
}

DWORD delete_service(ULONG_PTR handle, ULONG_PTR operation, void*) {
    DWORD refusal;
    atom_table* table = table_of(operation, refusal);
    if (table == nullptr) return refusal;
    if (handle > 0xFFFF) return static_cast<DWORD>(STATUS_INVALID_HANDLE);
    return static_cast<DWORD>(delete_atom(*table, static_cast<std::uint16_t>(handle)));
}

void clear_local_table() {
    if (atom_table* table = local_table.load(std::memory_order_acquire)) clear_atom_table(*table);
}

VELMORA_SETUP(SETUP_SERVICES) void register_atom_services() {
    register_service(velmora::host::SERVICE_ATOM_ADD, add_service);
    register_service(velmora::host::SERVICE_ATOM_FIND, find_service);
    register_service(velmora::host::SERVICE_ATOM_DELETE, delete_service);
    register_reset_hook(clear_local_table);
}

}  // namespace
}  // namespace velmora::platform::host

// A table replaced here stays mapped: a caller may still be inside it.
VELMORA_CONTROL_API bool velmora_control_set_global_atom_file(const char* path) {
    using namespace velmora::platform::host;
    std::lock_guard guard(table_setup);
    atom_table* table = map_global_table(path != nullptr ? std::string(path) : default_global_path());
    if (table == nullptr) return false;
    global_table.store(table, std::memory_order_release);
    return true;
}

VELMORA_CONTROL_API void velmora_control_atom_pause_after_commit(int notify_fd) {
    velmora::platform::host::pause_fd.store(notify_fd);
}
