// The watch list of key change notification and the hooks that fire it.
#include "platform/native/key_watch.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/native/thread_registry.h"
#include "platform/native/wait.h"
#include "platform/platform_internal.h"

namespace velmora::platform::keys {

namespace {

struct watch {
    std::shared_ptr<key_node> key;
    const object_header* handle_object;
    bool subtree;
    DWORD filter;
    object_header* event;    // referenced; signalled when the watch ends
    thread_record* thread;   // null for a thread-agnostic watch
};

struct watch_list {
    std::mutex lock;
    std::vector<watch> entries;
};

watch_list& list() {
    static watch_list* l = new watch_list;
    return *l;
}

void signal(object_header* event) {
    {
        wait_lock_guard guard;
        event->signal_state = 1;
        wake_waiters_locked(event);
    }
    release_object(event);
}

bool below(const key_node* node, const key_node* ancestor) {
    for (auto p = node->parent.lock(); p; p = p->parent.lock())
        if (p.get() == ancestor) return true;
    return false;
}

// Ends (signalling) every watch that `ends` selects.
template <typename Ends>
void end_watches(Ends ends) {
    std::vector<object_header*> fired;
    {
        watch_list& l = list();
        std::lock_guard guard(l.lock);
        auto split = std::stable_partition(l.entries.begin(), l.entries.end(), [&](const watch& w) { return !ends(w); });
        for (auto it = split; it != l.entries.end(); ++it) fired.push_back(it->event);
        l.entries.erase(split, l.entries.end());
    }
    for (object_header* event : fired) signal(event);
}

void end_thread_watches(thread_record* record) {
    end_watches([record](const watch& w) { return w.thread == record; });
}

VELMORA_SETUP(SETUP_KEY_STORE) void register_watch_exit() { register_thread_exit_hook(end_thread_watches); }

}  // namespace

void add_watch(std::shared_ptr<key_node> key, const object_header* handle_object, bool subtree, DWORD filter,
               object_header* event) {
    reference_object(event);
    thread_record* thread = (filter & WATCH_THREAD_AGNOSTIC) ? nullptr : current_thread();
    watch_list& l = list();
    std::lock_guard guard(l.lock);
    l.entries.push_back({std::move(key), handle_object, subtree, filter, event, thread});
}

bool watches_pending() {
    watch_list& l = list();
    std::lock_guard guard(l.lock);
    return !l.entries.empty();
}

void watch_changed(const key_node* node, DWORD filter) {
    end_watches([&](const watch& w) {
        return (w.filter & filter) && (w.key.get() == node || (w.subtree && below(node, w.key.get())));
    });
}

void watch_key_gone(const key_node* node) {
    end_watches([&](const watch& w) { return w.key.get() == node; });
}

void watch_handle_closed(const object_header* key_object) {
    end_watches([&](const watch& w) { return w.handle_object == key_object; });
}

}  // namespace velmora::platform::keys
