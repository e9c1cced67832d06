// Host services of threads and processes over the one thread registry and
// handle table: 0x81 open a process, 0x9A queries 28-31 (open a thread, its
// priority), 0x9F machine types, 0xA5 times and cycles, 0xA7 the priority
// class, 0xAE the image name of another process.
//
// Thread ids are Linux tids and the process id the pid. Priorities and the
// priority class are kept and read back, never applied to Linux scheduling.
// Another Linux process can be opened by id: its handle answers its id, times
// and class from /proc/<pid>/stat (setting the class is refused), machine
// types, and its image name when the executable lies under a drive root (else
// access denied, a choice of ours); a wait on it ends when it exits (a pidfd).
// The cycle time is CPU time at a fixed nominal 3 GHz: a per-thread hardware
// counter would cost a descriptor per thread and is often refused in containers.
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/native.h"
#include "base/status.h"
#include "host/services.h"
#include "platform/host/drives.h"
#include "platform/host/handle_query.h"
#include "platform/host/host_internal.h"
#include "platform/native/handle_table.h"
#include "platform/native/thread_times.h"
#include "platform/native/wait.h"

namespace velmora::platform::host {
namespace {

namespace svc = velmora::host;

// Resolves ids and handles to reference-counted process and thread objects, then answers through
// the caller's block and a status, or a character count for the image name. Process handlers go
// through process_of, the priority queries through on_live_thread, and thread_times does its own
// lookup. A failed request leaves the block untouched, because results are copied out only after
// success. Two locks matter: the registry lock covers finding and using thread records, and the
// wait lock covers signal state and a thread object's link to its record. Where both are held, the
// registry lock is taken first.
constexpr std::uint64_t NOMINAL_CYCLES_PER_NANOSECOND = 3;
// The whole set that set_priority accepts. The gaps count: 2 and 15 pass, while 3 is refused.
constexpr std::int32_t PRIORITIES[] = {-15, -2, -1, 0, 1, 2, 15};

DWORD result(NTSTATUS status) { return static_cast<DWORD>(status); }

// --- processes -------------------------------------------------------------

// Waits for the process to exit, then signals its object and drops the watcher's reference.
void* watch_process(void* argument) {
    auto* process = static_cast<process_object_record*>(argument);
    pollfd fd{process->pidfd, POLLIN, 0};
    // The timeout of -1 waits without limit, and a pidfd turns readable when its process ends. A
    // signal that interrupts poll is not an exit, so EINTR starts the wait again.
    while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
    }
    // Signalling comes before the release, since the watcher's reference may be the last one
    // keeping the object alive.
    set_object_signalled(&process->header, true);
    release_object(&process->header);
    return nullptr;
}

// Builds a fresh object at each call, so two opens of the same pid give separate objects, each
// with its own pidfd and watcher thread. On success the caller owns one reference; on failure the
// out pointer is not set.
NTSTATUS open_other_process(DWORD pid, object_header** object) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidfd < 0) return STATUS_INVALID_CID;
    auto* process = static_cast<process_object_record*>(std::calloc(1, sizeof(process_object_record)));
    if (process == nullptr) {
        close(pidfd);
        return STATUS_NO_MEMORY;
    }
    init_object(&process->header, object_kind::process, OBJECT_WAITABLE);
    process->pid = pid;
    process->pidfd = pidfd;
    process->native_class = svc::NATIVE_CLASS_NORMAL;
    // Taken before the thread starts: a process that is already exiting could let the watcher
    // finish and release before this function returns.
    reference_object(&process->header);  // the watcher's
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins the watcher, so it is detached and its resources go when it returns. It only
    // polls and signals, hence the small stack.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t watcher;
    // Without a thread nobody would drop the watcher's reference, so it is given back here; the
    // caller's own reference stays.
    if (pthread_create(&watcher, &attr, watch_process, process) != 0) release_object(&process->header);
    pthread_attr_destroy(&attr);
    *object = &process->header;
    return STATUS_SUCCESS;
}

DWORD open_process(ULONG_PTR, ULONG_PTR operation, void* block) {
    svc::open_process_block request;
    std::memcpy(&request, block, sizeof request);
    const auto pid = static_cast<DWORD>(operation);
    object_header* object;
    // Our own pid leads to the one shared process object, so a priority class set through one
    // handle is read back through another.
    if (pid == static_cast<DWORD>(getpid())) {
        object = current_process_object();
    } else {
        const NTSTATUS status = open_other_process(pid, &object);
        if (status != STATUS_SUCCESS) return result(status);
    }
    HANDLE handle = nullptr;
    const ACCESS_MASK access = map_generic_access(object_kind::process, request.access);
    const NTSTATUS status =
        insert_handle(object, access, request.inherit ? OBJ_INHERIT : 0, handle_range::native, &handle);
    // Both branches above leave one reference in hand, and it is dropped here whether or not the
    // handle was made.
    release_object(object);
    if (status != STATUS_SUCCESS) return result(status);
    request.handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(handle));
    std::memcpy(block, &request, sizeof request);
    return result(STATUS_SUCCESS);
}

// The process object behind a handle, referenced.
NTSTATUS process_of(ULONG_PTR handle, ACCESS_MASK access, process_object_record** process) {
    object_header* object;
    // Asks for no rights here because the check below passes when any one of the given rights is
    // granted. With QUERY_RIGHTS, a handle holding only PROCESS_QUERY_LIMITED_INFORMATION is
    // enough.
    const NTSTATUS status = reference_handle(reinterpret_cast<HANDLE>(handle), object_kind::process, 0, &object);
    if (status != STATUS_SUCCESS) return status;
    ACCESS_MASK granted = 0;
    // The current-process pseudo handle skips the rights check.
    if (reinterpret_cast<HANDLE>(handle) != CURRENT_PROCESS_HANDLE) {
        query_handle(reinterpret_cast<HANDLE>(handle), &granted, nullptr);
        if ((granted & access) == 0) {
            release_object(object);
            return STATUS_ACCESS_DENIED;
        }
    }
    *process = reinterpret_cast<process_object_record*>(object);
    return STATUS_SUCCESS;
}

constexpr ACCESS_MASK QUERY_RIGHTS = PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION;

DWORD machine_types(ULONG_PTR handle, ULONG_PTR operation, void* block) {
    if (operation != svc::MACHINE_TYPES_QUERY) return result(STATUS_INVALID_PARAMETER);
    process_object_record* process;
    const NTSTATUS status = process_of(handle, QUERY_RIGHTS, &process);
    if (status != STATUS_SUCCESS) return result(status);
    // The answer is the same for each process, so the handle is resolved only to check it and its
    // rights, and the reference can go at once.
    release_object(&process->header);
    const svc::machine_types_block answer{0, IMAGE_FILE_MACHINE_AMD64};
    std::memcpy(block, &answer, sizeof answer);
    return result(STATUS_SUCCESS);
}

DWORD priority_class(ULONG_PTR handle, ULONG_PTR operation, void* block) {
    process_object_record* process;
    // The operation is either the query code or the new class itself, so it also decides which
    // right the handle must carry.
    const ACCESS_MASK rights = operation == svc::PRIORITY_CLASS_QUERY ? QUERY_RIGHTS : PROCESS_SET_INFORMATION;
    NTSTATUS status = process_of(handle, rights, &process);
    if (status != STATUS_SUCCESS) return result(status);
    if (operation == svc::PRIORITY_CLASS_QUERY) {
        const svc::priority_class_block answer{__atomic_load_n(&process->native_class, __ATOMIC_RELAXED)};
        std::memcpy(block, &answer, sizeof answer);
    } else if (operation < svc::NATIVE_CLASS_IDLE || operation > svc::NATIVE_CLASS_ABOVE_NORMAL) {
        // The range is tested before the owner, so a class out of range gives an invalid parameter
        // even on a handle to another process.
        status = STATUS_INVALID_PARAMETER;
    } else if (process->pidfd >= 0) {
        status = STATUS_ACCESS_DENIED;  // another process's class is not ours to keep
    } else {
        // The class is read and written without a lock, so both sides use atomic access. Relaxed
        // order is enough because no other data is published with it.
        __atomic_store_n(&process->native_class, static_cast<std::uint8_t>(operation), __ATOMIC_RELAXED);
    }
    release_object(&process->header);
    return result(status);
}

// The DOS path of a Linux path under a drive root, or "" when none holds it.
std::u16string dos_path_of(const std::string& linux_path) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string root = drive_directory(letter);
        if (root.empty()) continue;
        char resolved[PATH_MAX];
        // The path to match comes from /proc, where links are already resolved, so the root must
        // be resolved too or a drive behind a symlink would never match. If realpath fails, the
        // root is compared as given.
        if (realpath(root.c_str(), resolved) != nullptr) root = resolved;
        // The character after the root must be a slash, so that a root only matches whole path
        // components. With C: at /srv/c, /srv/c/app/x.exe becomes C:\app\x.exe, while
        // /srv/c2/x.exe is skipped.
        if (linux_path.size() <= root.size() || linux_path.compare(0, root.size(), root) != 0 ||
            linux_path[root.size()] != '/') {
            continue;
        }
        const std::string rest = linux_path.substr(root.size() + 1);
        std::u16string dos = {char16_t(letter), u':', u'\\'};
        // UTF-16 never needs more units than UTF-8 has bytes (two bytes make one unit, four make
        // two), so the byte count is a sufficient size. The converter reports bytes written, which
        // is why the result is halved below.
        std::u16string wide(rest.size(), u'\0');
        ULONG written = 0;
        RtlUTF8ToUnicodeN(wide.data(), static_cast<ULONG>(wide.size() * 2), &written, rest.data(),
                          static_cast<ULONG>(rest.size()));
        wide.resize(written / 2);
        for (char16_t& c : wide) {
            if (c == u'/') c = u'\\';
        }
        return dos + wide;
    }
    return {};
}

// Here the operation is the size of the caller's buffer in UTF-16 units, terminator included, and
// the return value on success is the number of units copied without it. The pid is copied out
// first, so the object need not be held during the file system work.
DWORD module_name(ULONG_PTR handle, ULONG_PTR operation, void* block) {
    process_object_record* process;
    const NTSTATUS status = process_of(handle, QUERY_RIGHTS | PROCESS_VM_READ, &process);
    if (status != STATUS_SUCCESS) return result(status);
    const DWORD pid = process->pid;
    release_object(&process->header);
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%u/exe", pid);
    char target[PATH_MAX];
    // readlink does not terminate its result, so the string is built from the returned length.
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return result(STATUS_ACCESS_DENIED);
    const std::u16string dos = dos_path_of(std::string(target, static_cast<std::size_t>(length)));
    if (dos.empty()) return result(STATUS_ACCESS_DENIED);
    const auto units = static_cast<std::size_t>(operation);
    // A buffer of zero units has no room even for the terminator, and units - 1 below would wrap
    // around.
    if (units == 0) return 0;
    // As the module name exports do: cut to the buffer, NUL-terminated.
    const std::size_t copied = dos.size() < units ? dos.size() : units - 1;
    std::memcpy(block, dos.data(), copied * sizeof(char16_t));
    static_cast<char16_t*>(block)[copied] = 0;
    return static_cast<DWORD>(copied);
}

// --- threads ----------------------------------------------------------------

DWORD open_thread(ULONG_PTR first, ULONG_PTR operation, void* block) {
    svc::thread_query_block request;
    std::memcpy(&request, block, sizeof request);
    thread_object_record* thread = nullptr;
    {
        // The record is looked up and turned into its object under one hold of the registry lock.
        // From there the object's reference, released after the handle is inserted, carries it
        // without the lock.
        threads_lock lock;
        thread_record* record = find_thread(static_cast<DWORD>(first));
        if (record != nullptr) thread = thread_object_of(record);
    }
    if (thread == nullptr) return result(STATUS_INVALID_CID);
    HANDLE handle = nullptr;
    const ACCESS_MASK access = map_generic_access(object_kind::thread, static_cast<ACCESS_MASK>(operation));
    // Both open queries arrive here, and the query code inside the block tells whether child
    // processes inherit the handle.
    const ULONG attributes = request.query == svc::HANDLE_QUERY_OPEN_THREAD_INHERITABLE ? OBJ_INHERIT : 0;
    const NTSTATUS status = insert_handle(&thread->header, access, attributes, handle_range::native, &handle);
    release_object(&thread->header);
    if (status != STATUS_SUCCESS) return result(status);
    request.value = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(handle));
    std::memcpy(block, &request, sizeof request);
    return result(STATUS_SUCCESS);
}

// Runs `operation(record)` on the live record of a thread handle under the registry lock.
template <typename Operation>
NTSTATUS on_live_thread(ULONG_PTR handle, ACCESS_MASK access, Operation operation) {
    object_header* object;
    NTSTATUS status = reference_handle(reinterpret_cast<HANDLE>(handle), object_kind::thread, access, &object);
    if (status != STATUS_SUCCESS) return status;
    auto* thread = reinterpret_cast<thread_object_record*>(object);
    {
        // Held across the operation as well as the lookup, so the record stays valid while the
        // callback uses it. The inner wait lock covers only the read of the pointer.
        threads_lock lock;
        thread_record* record;
        {
            wait_lock_guard guard;
            record = thread->record;
        }
        // A handle can outlive its thread; the object then has no record, and the callback is not
        // run.
        status = record != nullptr ? operation(record) : STATUS_THREAD_IS_TERMINATING;
    }
    release_object(object);
    return status;
}

DWORD get_priority(ULONG_PTR handle, ULONG_PTR, void* block) {
    std::int32_t priority = 0;
    const NTSTATUS status = on_live_thread(handle, THREAD_QUERY_LIMITED_INFORMATION, [&](thread_record* record) {
        priority = record->priority;
        return STATUS_SUCCESS;
    });
    if (status != STATUS_SUCCESS) return result(status);
    // Only the second four bytes of the block are written; the first four stay as the caller sent
    // them.
    std::memcpy(static_cast<char*>(block) + 4, &priority, 4);
    return result(STATUS_SUCCESS);
}

DWORD set_priority(ULONG_PTR handle, ULONG_PTR operation, void* block) {
    // The low 32 bits are read as a signed number, so 0xFFFFFFFE is -2 and passes the list check.
    const auto priority = static_cast<std::int32_t>(static_cast<std::uint32_t>(operation));
    bool known = false;
    for (std::int32_t p : PRIORITIES) known = known || p == priority;
    if (!known) return result(STATUS_INVALID_PARAMETER);
    return result(on_live_thread(handle, THREAD_SET_LIMITED_INFORMATION, [&](thread_record* record) {
        record->priority = priority;
        return STATUS_SUCCESS;
    }));
}

// Callers must pass cpu_nanoseconds as zero, since a zero left at the end is what selects the
// coarser figure. An ended thread is answered wholly from the times stored in its object.
NTSTATUS thread_times(ULONG_PTR handle, svc::times_block* times, std::uint64_t* cpu_nanoseconds) {
    object_header* object;
    const NTSTATUS status = reference_handle(reinterpret_cast<HANDLE>(handle), object_kind::thread,
                                             THREAD_QUERY_LIMITED_INFORMATION, &object);
    if (status != STATUS_SUCCESS) return status;
    auto* thread = reinterpret_cast<thread_object_record*>(object);
    bool live;
    {
        wait_lock_guard guard;
        // The liveness test and the stored times are read under one hold of the lock, so they
        // belong to the same moment.
        live = thread->record != nullptr;
        *times = {thread->creation_time, thread->exit_time, thread->kernel_time, thread->user_time};
    }
    if (live) {
        times->exit = 0;
        // The per-thread CPU clock can only be read this way for the calling thread, which gets
        // nanosecond precision; other threads use the sum below.
        if (thread->tid == static_cast<DWORD>(gettid())) {
            timespec cpu;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            *cpu_nanoseconds = std::uint64_t(cpu.tv_sec) * 1000000000u + std::uint64_t(cpu.tv_nsec);
        }
        const cpu_times cpu = thread_cpu_times(thread->tid);
        times->kernel = cpu.kernel;
        times->user = cpu.user;
    }
    // Kernel and user times are in 100 ns units: 20000 + 30000 units make 5000000 ns, which
    // TIMES_THREAD_CYCLES reports as 15000000 cycles.
    if (*cpu_nanoseconds == 0) *cpu_nanoseconds = (times->kernel + times->user) * 100;
    release_object(object);
    return STATUS_SUCCESS;
}

NTSTATUS process_times(ULONG_PTR handle, svc::times_block* times) {
    process_object_record* process;
    const NTSTATUS status = process_of(handle, QUERY_RIGHTS, &process);
    if (status != STATUS_SUCCESS) return status;
    const int pid = static_cast<int>(process->pid);
    bool exited;
    {
        wait_lock_guard guard;
        // The watcher raises the signal state when the process exits. The pidfd test limits this
        // to other processes, so our own always reports an exit time of 0.
        exited = process->header.signal_state > 0 && process->pidfd >= 0;
    }
    release_object(&process->header);
    cpu_times cpu{0, 0};
    process_cpu_times(pid, &cpu);
    *times = {task_start_time(pid, pid), exited ? filetime_now() : 0, cpu.kernel, cpu.user};
    return STATUS_SUCCESS;
}

DWORD times(ULONG_PTR handle, ULONG_PTR operation, void* block) {
    svc::times_block answer{};
    NTSTATUS status;
    switch (operation) {
    case svc::TIMES_THREAD: {
        std::uint64_t nanoseconds = 0;
        status = thread_times(handle, &answer, &nanoseconds);
        if (status == STATUS_SUCCESS) std::memcpy(block, &answer, sizeof answer);
        break;
    }
    case svc::TIMES_PROCESS:
        status = process_times(handle, &answer);
        if (status == STATUS_SUCCESS) std::memcpy(block, &answer, sizeof answer);
        break;
    case svc::TIMES_THREAD_CYCLES: {
        std::uint64_t nanoseconds = 0;
        status = thread_times(handle, &answer, &nanoseconds);
        // Computed before the status is checked, which is harmless because nanoseconds starts at
        // zero and the block is written only on success.
        const svc::cycle_time_block cycles{nanoseconds * NOMINAL_CYCLES_PER_NANOSECOND};
        if (status == STATUS_SUCCESS) std::memcpy(block, &cycles, sizeof cycles);
        break;
    }
    default:
        status = STATUS_INVALID_PARAMETER;
    }
    return result(status);
}

VELMORA_SETUP(SETUP_SERVICES) void register_thread_services() {
    register_service(svc::SERVICE_OPEN_PROCESS, open_process);
    register_service(svc::SERVICE_MACHINE_TYPES, machine_types);
    register_service(svc::SERVICE_TIMES, times);
    register_service(svc::SERVICE_PRIORITY_CLASS, priority_class);
    register_service(svc::SERVICE_PROCESS_MODULE_NAME, module_name);
    register_handle_query(svc::HANDLE_QUERY_OPEN_THREAD, open_thread);
    register_handle_query(svc::HANDLE_QUERY_OPEN_THREAD_INHERITABLE, open_thread);
    register_handle_query(svc::HANDLE_QUERY_GET_PRIORITY, get_priority);
    register_handle_query(svc::HANDLE_QUERY_SET_PRIORITY, set_priority);
}

}  // namespace
}  // namespace velmora::platform::host
