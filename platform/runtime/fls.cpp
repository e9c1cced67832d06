// kernel32's fiber-local storage. Without fibers a slot holds one value per
// thread: the values live in an array the thread's record owns (also for
// threads the stand-in did not start), made on the first set. A slot's
// callback runs for each non-null value when the thread exits or the slot is
// freed, once per thread and slot.
#include <atomic>
#include <cstdlib>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "platform/native/thread_registry.h"
#include "platform/platform_internal.h"

using namespace velmora::platform;

namespace {

constexpr DWORD SLOTS = 128;

struct fls_slot {
    std::atomic<bool> used;
    std::atomic<PFLS_CALLBACK_FUNCTION> callback;
};
constinit fls_slot slots[SLOTS] = {};

// The calling thread's array, also kept here so the hot calls skip the registry lookup.
constinit thread_local PVOID* own_values = nullptr;

PVOID* values_of(thread_record* record) { return static_cast<PVOID*>(record->fls_values); }

bool valid(DWORD index) { return index < SLOTS && slots[index].used.load(std::memory_order_acquire); }

// Takes the thread's non-null values and runs their callbacks, outside every lock.
void thread_exit(thread_record* record) {
    PVOID* values = values_of(record);
    if (values == nullptr) return;
    for (DWORD index = 0; index < SLOTS; ++index) {
        PVOID value = __atomic_exchange_n(&values[index], nullptr, __ATOMIC_ACQ_REL);
        if (value == nullptr || !slots[index].used.load(std::memory_order_acquire)) continue;
        if (auto callback = slots[index].callback.load(std::memory_order_acquire)) callback(value);
    }
    record->fls_values = nullptr;
    record->teb->FlsData = nullptr;
    if (own_values == values) own_values = nullptr;
    std::free(values);
}

// Registered before the wait engine's hook: the callbacks run before the thread object is signalled,
// so a thread that waits for another has seen its callbacks run.
VELMORA_SETUP(SETUP_FLS) void set_up_fls() { register_thread_exit_hook(thread_exit); }

void set_error(DWORD error) { RtlSetLastWin32Error(error); }

}  // namespace

DWORD WINAPI velmora::kernel32::FlsAlloc(PFLS_CALLBACK_FUNCTION callback) {
    for (DWORD index = 0; index < SLOTS; ++index) {
        bool expected = false;
        if (slots[index].used.load(std::memory_order_relaxed)) continue;
        slots[index].callback.store(callback, std::memory_order_relaxed);
        if (slots[index].used.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return index;
    }
    set_error(ERROR_NO_MORE_ITEMS);
    return FLS_OUT_OF_INDEXES;
}

// The freeing thread runs the callback of every thread's value, as the platform does.
BOOL WINAPI velmora::kernel32::FlsFree(DWORD index) {
    if (!valid(index)) {
        set_error(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto callback = slots[index].callback.load(std::memory_order_acquire);
    std::size_t count = 0;
    PVOID* taken = nullptr;
    {
        threads_lock lock;
        std::size_t threads = 0;
        for (thread_record* r = first_thread(); r != nullptr; r = r->next) ++threads;
        taken = static_cast<PVOID*>(std::calloc(threads + 1, sizeof(PVOID)));
        for (thread_record* r = first_thread(); r != nullptr; r = r->next) {
            PVOID* values = values_of(r);
            if (values == nullptr) continue;
            PVOID value = __atomic_exchange_n(&values[index], nullptr, __ATOMIC_ACQ_REL);
            if (value != nullptr && taken != nullptr) taken[count++] = value;
        }
        slots[index].used.store(false, std::memory_order_release);
    }
    if (callback != nullptr) {
        for (std::size_t i = 0; i < count; ++i) callback(taken[i]);
    }
    std::free(taken);
    return TRUE;
}

PVOID WINAPI velmora::kernel32::FlsGetValue(DWORD index) {
    if (!valid(index)) [[unlikely]] {
        set_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PVOID* values = own_values;
    return values == nullptr ? nullptr : __atomic_load_n(&values[index], __ATOMIC_ACQUIRE);
}

BOOL WINAPI velmora::kernel32::FlsSetValue(DWORD index, PVOID data) {
    if (!valid(index)) [[unlikely]] {
        set_error(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PVOID* values = own_values;
    if (values == nullptr) [[unlikely]] {
        thread_record* record = current_thread();
        values = static_cast<PVOID*>(std::calloc(SLOTS, sizeof(PVOID)));
        if (values == nullptr) {
            set_error(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        {
            threads_lock lock;
            record->fls_values = values;
        }
        record->teb->FlsData = values;
        own_values = values;
    }
    __atomic_store_n(&values[index], data, __ATOMIC_RELEASE);
    return TRUE;
}
