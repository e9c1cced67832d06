// NtQueryInformationThread and NtSetInformationThread over the thread
// registry, with real effects where Linux has them: the affinity through
// sched_setaffinity on the tid, a description also as the Linux thread name.
#include <sched.h>
#include <sys/prctl.h>
#include <sys/rseq.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/native.h"
#include "base/status.h"
#include "base/thread_records.h"
#include "platform/native/handle_table.h"
#include "platform/native/token.h"
#include "platform/native/wait.h"

using namespace velmora::platform;

namespace {


// Reads and changes the attributes of a thread named by a handle, and also reports the running
// processor and compares handles. Queries and sets go through on_thread, which references the
// object, takes the registry lock and passes on the live record, or null once the thread has
// ended. Queries on an ended thread fall back to what its object still holds, while sets are
// refused; the impersonation token takes its own path without on_thread. Locks nest in one order
// here: the registry lock first, then the wait lock.
constexpr std::size_t LINUX_NAME_BYTES = 15;  // the kernel's comm holds 16 bytes with the NUL


// The pointer is read under the wait lock, which is dropped on return. What keeps the record
// usable afterwards is the registry lock held by on_thread: thread_exit needs that lock to unlink
// a record before it frees it.
thread_record* live_record(thread_object_record* thread) {
    wait_lock_guard guard;
    return thread->record;
}

// Builds one bit per allowed CPU, so CPUs 0 and 2 give 1 | 4 = 5. CPUs from 64 up have no bit, and
// a failed call gives 0, which the queries pass on as the mask.
ULONG_PTR affinity_of(DWORD tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(static_cast<pid_t>(tid), sizeof set, &set) != 0) return 0;
    ULONG_PTR mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &set)) mask |= ULONG_PTR{1} << cpu;
    }
    return mask;
}

// The reverse of affinity_of: mask 5 selects CPUs 0 and 2. An empty mask is refused before the
// kernel is asked, and each kernel failure, a vanished thread included, comes back as the same
// invalid parameter status.
NTSTATUS set_affinity(DWORD tid, ULONG_PTR mask) {
    if (mask == 0) return STATUS_INVALID_PARAMETER;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (mask & (ULONG_PTR{1} << cpu)) CPU_SET(cpu, &set);
    }
    if (sched_setaffinity(static_cast<pid_t>(tid), sizeof set, &set) != 0) return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

// The Linux name of thread `tid`: the description's first 15 UTF-8 bytes, cut
// before a character that would not fit whole.
void set_linux_name(DWORD tid, const char16_t* text, std::size_t units) {
    // Zero filled, so the 15 bytes copied at most are always followed by a NUL.
    char name[LINUX_NAME_BYTES + 1] = {};
    ULONG bytes = 0;
    const ULONG source = static_cast<ULONG>(units * sizeof(char16_t));
    // The first conversion has no destination and only measures. A negative status ends the work
    // only if no size came back with it.
    if (RtlUnicodeToUTF8N(nullptr, 0, &bytes, text, source) < 0 && bytes == 0) return;
    // The extra byte keeps the request above zero for text that converts to nothing, as malloc(0)
    // may return null.
    char* all = static_cast<char*>(std::malloc(bytes + 1));
    if (all == nullptr) return;
    RtlUnicodeToUTF8N(all, bytes, &bytes, text, source);
    // If the first byte left out is a continuation byte (10xxxxxx), the cut falls inside a
    // character and moves back to its lead byte. With 14 ASCII letters and a two-byte character,
    // bytes is 16 and keep starts at 15; all[15] is a continuation byte, so keep becomes 14. The
    // test against bytes avoids reading past the text when all of it fits.
    std::size_t keep = bytes < LINUX_NAME_BYTES ? bytes : LINUX_NAME_BYTES;
    while (keep > 0 && keep < bytes && (static_cast<unsigned char>(all[keep]) & 0xC0) == 0x80) --keep;
    std::memcpy(name, all, keep);
    std::free(all);
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%u/comm", tid);
    // PR_SET_NAME names only the calling thread, so another thread is named through its comm file.
    // If that file cannot be opened the Linux name stays as it was, and the stored description is
    // unaffected.
    if (tid == static_cast<DWORD>(gettid())) {
        prctl(PR_SET_NAME, name);
        return;
    }
    if (std::FILE* file = std::fopen(path, "we")) {
        std::fputs(name, file);
        std::fclose(file);
    }
}

// Each routine below runs under the registry lock, with the record live.

NTSTATUS query_description(thread_record* record, PVOID information, ULONG length, PULONG return_length) {
    // The size is reported before the buffer is checked, so a caller can ask with length 0 and
    // then allocate. With a 16-byte header, a four-letter description needs 16 + 8 = 24 bytes.
    const ULONG required = sizeof(UNICODE_STRING) + record->description_bytes;
    if (return_length != nullptr) *return_length = required;
    if (length < required || information == nullptr) return STATUS_BUFFER_TOO_SMALL;
    auto* out = static_cast<UNICODE_STRING*>(information);
    // The text follows the header in the caller's own buffer and Buffer points there, so the
    // result does not depend on the record's copy. No NUL is added; readers must go by Length.
    auto* text = reinterpret_cast<char16_t*>(out + 1);
    if (record->description_bytes != 0) std::memcpy(text, record->description, record->description_bytes);
    out->Length = record->description_bytes;
    out->MaximumLength = record->description_bytes;
    out->Buffer = text;
    return STATUS_SUCCESS;
}

NTSTATUS set_description(thread_record* record, PVOID information, ULONG length) {
    if (length != sizeof(UNICODE_STRING)) return STATUS_INFO_LENGTH_MISMATCH;
    UNICODE_STRING text;
    std::memcpy(&text, information, sizeof text);
    // Length counts bytes and each unit takes two, so an odd length is refused. A null Buffer is
    // accepted only with length 0, which clears the description.
    if (text.Length % 2 != 0 || (text.Length != 0 && text.Buffer == nullptr)) return STATUS_INVALID_PARAMETER;
    // The new copy is complete before the old one is freed, so running out of memory leaves the
    // former description in place.
    char16_t* copy = nullptr;
    if (text.Length != 0) {
        copy = static_cast<char16_t*>(std::malloc(text.Length));
        if (copy == nullptr) return STATUS_NO_MEMORY;
        std::memcpy(copy, text.Buffer, text.Length);
    }
    std::free(record->description);
    // The record owns this allocation; it is freed by the next set or by thread_exit.
    record->description = copy;
    record->description_bytes = text.Length;
    set_linux_name(record->tid, copy, text.Length / sizeof(char16_t));
    return STATUS_SUCCESS;
}

// Takes a fixed-size value from the caller. The size must match exactly, and copying by bytes
// means the caller's buffer need not be aligned for T. On failure *value is left unset, so callers
// must test the status first.
template <typename T>
NTSTATUS read_value(PVOID information, ULONG length, T* value) {
    if (length != sizeof(T)) return STATUS_INFO_LENGTH_MISMATCH;
    if (information == nullptr) return STATUS_ACCESS_VIOLATION;
    std::memcpy(value, information, sizeof(T));
    return STATUS_SUCCESS;
}

// The counterpart for results: *return_length is written only on success, unlike in
// query_description, which also reports the size needed when it fails.
template <typename T>
NTSTATUS write_value(const T& value, PVOID information, ULONG length, PULONG return_length) {
    if (length != sizeof(T)) return STATUS_INFO_LENGTH_MISMATCH;
    if (information == nullptr) return STATUS_ACCESS_VIOLATION;
    std::memcpy(information, &value, sizeof(T));
    if (return_length != nullptr) *return_length = sizeof(T);
    return STATUS_SUCCESS;
}

NTSTATUS query_record(thread_record* record, ULONG information_class, PVOID information, ULONG length,
                      PULONG return_length) {
    switch (information_class) {
    case ThreadBasicInformation: {
        THREAD_BASIC_INFORMATION basic{};
        // A record reaches this routine only while its thread is live, so the exit status is the
        // still-active code; query_ended supplies the real one.
        basic.ExitStatus = static_cast<NTSTATUS>(STILL_ACTIVE);
        basic.TebBaseAddress = record->teb;
        basic.ClientId.UniqueProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(getpid()));
        basic.ClientId.UniqueThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(record->tid));
        basic.AffinityMask = affinity_of(record->tid);
        basic.Priority = record->priority;
        basic.BasePriority = record->priority;
        return write_value(basic, information, length, return_length);
    }
    case ThreadGroupInformation:
        return write_value(GROUP_AFFINITY{affinity_of(record->tid), 0, {0, 0, 0}}, information, length,
                           return_length);
    case ThreadNameInformation:
        return query_description(record, information, length, return_length);
    case ThreadDynamicCodePolicyInfo:
        return write_value(ULONG{record->dynamic_code_policy}, information, length, return_length);
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
}

NTSTATUS set_record(thread_record* record, ULONG information_class, PVOID information, ULONG length) {
    NTSTATUS status;
    switch (information_class) {
    case ThreadAffinityMask: {
        ULONG_PTR mask;
        if ((status = read_value(information, length, &mask)) != STATUS_SUCCESS) return status;
        return set_affinity(record->tid, mask);
    }
    case ThreadIdealProcessor: {
        ULONG processor;
        if ((status = read_value(information, length, &processor)) != STATUS_SUCCESS) return status;
        // The index must be below both the configured processor count and 64: with 8 processors, 0
        // to 7 pass.
        if (processor >= static_cast<ULONG>(sysconf(_SC_NPROCESSORS_CONF)) || processor >= 64) {
            return STATUS_INVALID_PARAMETER;
        }
        const ULONG previous = record->ideal_processor;
        record->ideal_processor = processor;
        // Success returns the previous processor as the status: changing from 2 to 5 returns 2.
        // Callers must test for a negative status, not compare with STATUS_SUCCESS.
        return static_cast<NTSTATUS>(previous);
    }
    case ThreadGroupInformation: {
        GROUP_AFFINITY affinity;
        if ((status = read_value(information, length, &affinity)) != STATUS_SUCCESS) return status;
        // One 64-bit mask covers all the CPUs handled here, so group 0 is the only group.
        if (affinity.Group != 0) return STATUS_INVALID_PARAMETER;
        return set_affinity(record->tid, affinity.Mask);
    }
    case ThreadNameInformation:
        return set_description(record, information, length);
    case ThreadDynamicCodePolicyInfo: {
        ULONG policy;
        if ((status = read_value(information, length, &policy)) != STATUS_SUCCESS) return status;
        if (policy > 1) return STATUS_INVALID_PARAMETER;
        record->dynamic_code_policy = policy;
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_INVALID_INFO_CLASS;
    }
}

// Runs `operation(thread, record)` under the registry lock, the record the
// thread's live one or null once the thread has exited.
template <typename Operation>
NTSTATUS on_thread(HANDLE handle, ACCESS_MASK access, Operation operation) {
    object_header* object;
    // This reference keeps the thread object alive through the operation, even if the handle is
    // closed meanwhile, and is dropped on the single path out below.
    NTSTATUS status = reference_handle(handle, object_kind::thread, access, &object);
    if (status != STATUS_SUCCESS) return status;
    auto* thread = reinterpret_cast<thread_object_record*>(object);
    {
        // Lookup and operation share one hold of the lock, so the record cannot be unlinked and
        // freed between them. The mutex is not recursive: an operation must not take it again, as
        // find_thread's callers or a thread's first NtCurrentTeb call do. The block ends before
        // release_object, which therefore runs unlocked.
        threads_lock lock;
        status = operation(thread, live_record(thread));
    }
    release_object(object);
    return status;
}

// An ended thread still tells its basic information: its exit code and id.
NTSTATUS query_ended(thread_object_record* thread, ULONG information_class, PVOID information, ULONG length,
                     PULONG return_length) {
    if (information_class != ThreadBasicInformation) return STATUS_THREAD_IS_TERMINATING;
    // The block address, affinity and priorities stay zero, since there is no record left to read
    // them from.
    THREAD_BASIC_INFORMATION basic{};
    {
        wait_lock_guard guard;
        basic.ExitStatus = static_cast<NTSTATUS>(thread->exit_code);
    }
    basic.ClientId.UniqueProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(getpid()));
    basic.ClientId.UniqueThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(thread->tid));
    return write_value(basic, information, length, return_length);
}

}  // namespace

NTDLL_API NTSTATUS NTAPI NtQueryInformationThread(HANDLE handle, ULONG information_class, PVOID information,
                                                  ULONG length, PULONG return_length) {
    return on_thread(handle, THREAD_QUERY_LIMITED_INFORMATION, [&](thread_object_record* thread, thread_record* record) {
        if (record == nullptr) return query_ended(thread, information_class, information, length, return_length);
        return query_record(record, information_class, information, length, return_length);
    });
}

NTDLL_API NTSTATUS NTAPI NtSetInformationThread(HANDLE handle, ULONG information_class, PVOID information,
                                                ULONG length) {
    // The impersonation token checks its own right on the thread and on the token.
    if (information_class == THREAD_IMPERSONATION_TOKEN_CLASS) {
        // Returns before on_thread, so the registry lock is not held during this call.
        return set_thread_impersonation_token(handle, information, length);
    }
    return on_thread(handle, THREAD_SET_LIMITED_INFORMATION, [&](thread_object_record*, thread_record* record) {
        if (record == nullptr) return STATUS_THREAD_IS_TERMINATING;
        return set_record(record, information_class, information, length);
    });
}

// The kernel keeps the running CPU in the thread's restartable-sequence area
// that glibc registers; reading it is what sched_getcpu does, without its call.
NTDLL_API ULONG NTAPI NtGetCurrentProcessorNumber() {
    // A size of zero means glibc registered no such area, and sched_getcpu answers instead.
    if (__rseq_size != 0) {
        const auto* area =
            reinterpret_cast<const struct rseq*>(static_cast<char*>(__builtin_thread_pointer()) + __rseq_offset);
        // The kernel may rewrite the field at any moment, so it is loaded once, atomically. A
        // negative value means the area is not in use for this thread. The answer can be out of
        // date as soon as it is returned, because the thread may migrate.
        const auto cpu = static_cast<std::int32_t>(__atomic_load_n(&area->cpu_id, __ATOMIC_RELAXED));
        if (cpu >= 0) return static_cast<ULONG>(cpu);
    }
    const int cpu = sched_getcpu();
    return cpu < 0 ? 0 : static_cast<ULONG>(cpu);
}

// Two handles name the same object when the table gives the same header for both.
NTDLL_API NTSTATUS NTAPI NtCompareObjects(HANDLE first, HANDLE second) {
    object_header* a;
    NTSTATUS status = reference_handle(first, object_kind::any, 0, &a);
    if (status != STATUS_SUCCESS) return status;
    object_header* b;
    status = reference_handle(second, object_kind::any, 0, &b);
    // Both references are held while the headers are compared, so neither object can go away and
    // have its address reused. If the second handle fails, its status is returned and only the
    // first reference is released.
    if (status == STATUS_SUCCESS) {
        status = a == b ? STATUS_SUCCESS : STATUS_NOT_SAME_OBJECT;
        release_object(b);
    }
    release_object(a);
    return status;
}
