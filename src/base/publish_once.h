// Process-wide state made on first use and published once: the first thread to
// publish wins, every later one adopts the winner's value and discards its own.
// A compare-and-exchange with acquire-release order, so a reader that sees the
// value also sees what was written into it before.
//
// Typical use:
//
//     constinit std::atomic<table*> cache{nullptr};
//     table* t = cache.load(std::memory_order_acquire);
//     if (t == nullptr) t = base::publish_once(cache, build_table(), free_table);
#pragma once

#include <atomic>

namespace velmora::base {

// Stores `fresh` into `slot` if it still holds `empty` and returns `fresh`;
// otherwise calls discard(fresh) and returns the value already published.
template <typename T, typename Discard>
T publish_once(std::atomic<T>& slot, T fresh, Discard discard, T empty = T{}) {
    T expected = empty;
    if (slot.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return fresh;
    }
    discard(fresh);
    return expected;
}

}  // namespace velmora::base
