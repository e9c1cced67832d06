// Change notification on keys: the watches behind host service 0xA4.
//
// A watch belongs to the key handle it was set on and fires once: the first
// change that its filter selects, on its key or (with the subtree) below it,
// signals its event and ends it; so do closing that handle and deleting the
// key. A watch without the thread-agnostic bit also ends, signalled, when the
// thread that set it exits. Changes replayed from other processes' commits go
// through the same hooks, so their watches fire too. The hooks run with the
// store's lock held; the watch list lives under that lock.
#pragma once

#include "base/types.h"
#include "platform/native/key_store.h"
#include "platform/native/objects.h"

namespace velmora::platform::keys {

inline constexpr DWORD WATCH_THREAD_AGNOSTIC = 0x10000000;

// watch_key (key_store.h) sets a watch: it needs the notify right (else
// ERROR_ACCESS_DENIED). With an event the call returns at once and the event is
// signalled later; without one it blocks in the wait engine until the watch fires.

// Hooks of the store (its lock held).
void watch_changed(const key_node* node, DWORD filter);
void watch_key_gone(const key_node* node);
void watch_handle_closed(const object_header* key_object);

}  // namespace velmora::platform::keys

namespace velmora::platform::keys {

// Adds a watch for the store (its lock held): `event` is referenced by the watch.
void add_watch(std::shared_ptr<key_node> key, const object_header* handle_object, bool subtree, DWORD filter,
               object_header* event);
bool watches_pending();

}  // namespace velmora::platform::keys
