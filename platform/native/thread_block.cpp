// NtCurrentTeb and the thread registry: a thread block for every thread, made on
// its first request and freed when the thread exits.
#include <pthread.h>
#include <unistd.h>
#if defined(VELMORA_MS_ABI)
#include <asm/prctl.h>
#include <sys/syscall.h>
#endif

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/native.h"
#include "platform/native/process_block.h"
#include "platform/native/thread_registry.h"
#include "platform/native/thread_times.h"

namespace velmora::platform {
namespace {

// One allocation per thread: the block first (its published layout), the record after it.
struct thread_allocation {
    TEB teb;
    thread_record record;
};

constinit pthread_mutex_t threads_mutex = PTHREAD_MUTEX_INITIALIZER;
constinit thread_record* threads_head = nullptr;

constinit thread_local thread_record* current_record = nullptr;

constinit pthread_once_t key_once = PTHREAD_ONCE_INIT;
constinit pthread_key_t exit_key;

constinit std::array<std::atomic<thread_exit_hook>, 16> exit_hooks{};

void run_exit_hooks(thread_record* record) {
    for (auto& slot : exit_hooks) {
        thread_exit_hook hook = slot.load(std::memory_order_acquire);
        if (hook == nullptr) break;
        hook(record);
    }
}

// In the stand-in under velmora.dll, the module reads its thread's block from
// gs:[0x30] (the block's NT_TIB.Self). glibc keeps its thread data in fs, so gs is
// free; a new thread inherits its creator's gs, so every block sets it afresh and
// a thread whose block is freed gets a null gs rather than a stale one.
void set_thread_register(TEB* teb) {
#if defined(VELMORA_MS_ABI)
    syscall(SYS_arch_prctl, ARCH_SET_GS, teb);
#endif
}

// pthread clears the key before calling this; if a later destructor asks for the
// block again, a fresh one is made and pthread calls this once more for it.
void thread_exit(void* value) {
    auto* record = static_cast<thread_record*>(value);
    run_exit_hooks(record);
    {
        threads_lock lock;
        if (record->prev != nullptr) {
            record->prev->next = record->next;
        } else {
            threads_head = record->next;
        }
        if (record->next != nullptr) record->next->prev = record->prev;
    }
    if (current_record == record) {
        current_record = nullptr;
        set_thread_register(nullptr);
    }
    std::free(record->description);
    std::free(reinterpret_cast<thread_allocation*>(reinterpret_cast<char*>(record) -
                                                  offsetof(thread_allocation, record)));
}

void create_exit_key() {
    if (pthread_key_create(&exit_key, thread_exit) != 0) {
        std::fputs("velmora-platform: cannot create the thread exit key\n", stderr);
        std::abort();
    }
}

// If the attributes cannot be read, the three stack fields stay zero from the memset in
// create_current_record.
void fill_stack_bounds(TEB* teb) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* low = nullptr;
    size_t size = 0;
    size_t guard = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    char* bottom = static_cast<char*>(low);
    teb->NtTib.StackBase = bottom + size;
    // The stack grows down, so the usable limit lies above the guard. For low 0x10000, size
    // 0x10000 and guard 0x1000, the base is 0x20000, the limit 0x11000 and the deallocation
    // address 0x10000.
    teb->NtTib.StackLimit = bottom + (guard < size ? guard : 0);
    teb->DeallocationStack = bottom;
}

thread_record* create_current_record() {
    pthread_once(&key_once, create_exit_key);

    constexpr size_t alignment = 64;
    constexpr size_t bytes = (sizeof(thread_allocation) + alignment - 1) / alignment * alignment;
    void* memory = std::aligned_alloc(alignment, bytes);
    if (memory == nullptr) {
        std::fputs("velmora-platform: out of memory for a thread block\n", stderr);
        std::abort();
    }
    std::memset(memory, 0, bytes);
    auto* block = static_cast<thread_allocation*>(memory);
    TEB* teb = &block->teb;
    thread_record* record = &block->record;

    const DWORD tid = static_cast<DWORD>(gettid());
    teb->NtTib.Self = &teb->NtTib;
    fill_stack_bounds(teb);
    teb->ClientId.UniqueProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(getpid()));
    teb->ClientId.UniqueThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(tid));
    teb->ProcessEnvironmentBlock = process_block();
    teb->CurrentLocale = 0x409;
    teb->StaticUnicodeString.Length = 0;
    teb->StaticUnicodeString.MaximumLength = STATIC_UNICODE_BUFFER_LENGTH * sizeof(WCHAR);
    teb->StaticUnicodeString.Buffer = teb->StaticUnicodeBuffer;
    teb->TlsLinks.Flink = &teb->TlsLinks;
    teb->TlsLinks.Blink = &teb->TlsLinks;

    record->teb = teb;
    record->tid = tid;
    record->creation_time = task_start_time(getpid(), static_cast<int>(tid));
    {
        threads_lock lock;
        record->next = threads_head;
        if (threads_head != nullptr) threads_head->prev = record;
        threads_head = record;
    }
    current_record = record;
    set_thread_register(teb);
    pthread_setspecific(exit_key, record);
    return record;
}

}  // namespace

thread_record* current_thread() {
    thread_record* record = current_record;
    if (record != nullptr) [[likely]]
        return record;
    return create_current_record();
}

void lock_threads() { pthread_mutex_lock(&threads_mutex); }
void unlock_threads() { pthread_mutex_unlock(&threads_mutex); }

thread_record* first_thread() { return threads_head; }

thread_record* find_thread(DWORD tid) {
    for (thread_record* record = threads_head; record != nullptr; record = record->next) {
        if (record->tid == tid) return record;
    }
    return nullptr;
}

bool register_thread_exit_hook(thread_exit_hook hook) {
    for (auto& slot : exit_hooks) {
        thread_exit_hook expected = nullptr;
        if (slot.compare_exchange_strong(expected, hook, std::memory_order_acq_rel)) return true;
        if (expected == hook) return true;
    }
    return false;
}

}  // namespace velmora::platform

NTDLL_API TEB* NtCurrentTeb() { return velmora::platform::current_thread()->teb; }
