// The console's test hooks (request capture, forced replies, scripted input)
// and the dispatch of control events to the library's handlers.
//
// Dispatch: the library keeps its handler list and never walks it, so the
// host does, as the console of the platform does through the routine its
// client registered. The list is the one the test loader handed over, else
// found by name (base/runtime.h); it is copied under
// the library's console lock and run newest first on a new thread with no
// lock held, until a handler returns TRUE; the last node is the library's
// default handler, which ends the process.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "base/native.h"
#include "base/runtime.h"
#include "base/teb.h"
#include "host/services.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/console_model.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host::console {
namespace {

// Tested in ConsoleFlags for CTRL_C_EVENT alone, so setting it does not hold back other control
// events.
constexpr ULONG IGNORE_CTRL_C = 0x1;

// A prepared answer to one operation. `count` is the number of requests it still answers; at 0 the
// entry stays in the map but take_forced_reply passes it over.
struct forced_reply {
    DWORD result;
    std::vector<std::uint8_t> reply;
    std::uint32_t output_length;
    std::uint32_t count;
};

// Both maps are keyed by the operation number cut to 32 bits, and `lock` guards them together.
// `requests` pairs the number of requests seen with a copy of the latest one.
struct test_hooks {
    std::mutex lock;
    std::map<std::uint32_t, std::pair<std::uint64_t, velmora_console_request>> requests;
    std::map<std::uint32_t, forced_reply> forced;
};

test_hooks& hooks() {
    static test_hooks* made = new test_hooks;  // never destroyed: threads may still call in at exit
    return *made;
}

// Raised goes up before an event is dispatched and done once its handlers have returned, so equal
// counts mean that no event is under way. Neither is cleared by reset_hooks, so a test has to
// compare against earlier values, not against zero.
constinit std::atomic<std::uint64_t> events_raised{0};
constinit std::atomic<std::uint64_t> events_done{0};

// A generic waitable object with no handle (freed with its last reference).
object_header* new_finished_object() {
    // Null on a failed allocation is carried through: the event still runs and is counted, but
    // there is no object to wait on.
    auto* object = static_cast<object_header*>(std::calloc(1, sizeof(object_header)));
    if (object != nullptr) init_object(object, object_kind::other, OBJECT_WAITABLE);
    return object;
}

// Ends an event: counted, its object signalled and the dispatch's reference dropped.
void finish_event(object_header* finished) {
    // Counted before the object is signalled, so a thread woken by the object already finds its
    // event in events_done.
    events_done.fetch_add(1, std::memory_order_acq_rel);
    if (finished == nullptr) return;
    set_object_signalled(finished, true);
    release_object(finished);
}

// Null until a list is handed over. The release store pairs with the acquire load in control_list,
// so what was written to the list before the store is visible to the dispatching thread.
constinit std::atomic<const console_control_list*> handed_list{nullptr};

// Null when no list was handed over and the symbol is not found; run_handlers then calls nothing
// but still finishes the event.
const console_control_list* control_list() {
    if (const console_control_list* list = handed_list.load(std::memory_order_acquire)) return list;
    return static_cast<const console_control_list*>(dlsym(RTLD_DEFAULT, CONSOLE_CONTROL_LIST_SYMBOL));
}

// The body of an event's own thread. It owns one reference on `finished`, which finish_event
// drops, and takes null there as well.
void run_handlers(DWORD type, object_header* finished) {
    // This thread inherited its creator's thread register: its own block goes
    // there before any handler (the library's default one too) can read it.
    NtCurrentTeb();
    const console_control_list* list = control_list();
    if (list != nullptr) {
        // Handlers are called from this copy, so a slow one does not keep other threads from the
        // library's lock. A handler removed after the copy was made still runs for this event.
        std::vector<BOOL(WINAPI*)(DWORD)> handlers;
        RtlEnterCriticalSection(list->lock);
        for (const console_handler_node* node = *list->head; node != nullptr; node = node->next) {
            handlers.push_back(node->handler);
        }
        RtlLeaveCriticalSection(list->lock);
        // With handlers C, B and A in list order, a TRUE from B means that C and B ran and A did
        // not.
        for (auto handler : handlers) {
            if (handler(type)) break;
        }
    }
    finish_event(finished);
}

void reset_hooks() {
    std::lock_guard guard(hooks().lock);
    hooks().requests.clear();
    hooks().forced.clear();
}

VELMORA_SETUP(SETUP_SERVICES) void set_up_hooks() { register_reset_hook(reset_hooks); }

}  // namespace

// Keeps a copy of the request for velmora_control_console_requests. The copy is built before the
// hooks lock is taken, so only the map update is under it.
void record_request(ULONG_PTR handle, ULONG_PTR operation, const void* descriptor) {
    services::console_request request;
    std::memcpy(&request, descriptor, sizeof request);
    velmora_console_request seen{};
    seen.handle = handle;
    seen.input_length = request.input_length;
    seen.second_input_length = request.second_input_length;
    seen.output_capacity = request.output_capacity;
    // Data beyond the fixed array is cut off, but the recorded length stays the full one, so
    // input_length may be larger than the bytes kept. The second input is treated the same way.
    if (request.input != nullptr) {
        std::memcpy(seen.input, request.input, std::min<size_t>(request.input_length, sizeof seen.input));
    }
    if (request.second_input != nullptr) {
        std::memcpy(seen.second_input, request.second_input,
                    std::min<size_t>(request.second_input_length, sizeof seen.second_input));
    }
    std::lock_guard guard(hooks().lock);
    // The first request of an operation creates its entry with a count of 0, which becomes 1 here;
    // later ones replace the stored copy.
    auto& slot = hooks().requests[static_cast<std::uint32_t>(operation)];
    ++slot.first;
    slot.second = seen;
}

// False leaves the descriptor and `result` untouched. With a count of 2, two calls return true and
// the third returns false.
bool take_forced_reply(ULONG_PTR operation, void* descriptor, DWORD* result) {
    std::lock_guard guard(hooks().lock);
    auto found = hooks().forced.find(static_cast<std::uint32_t>(operation));
    if (found == hooks().forced.end() || found->second.count == 0) return false;
    forced_reply& forced = found->second;
    --forced.count;
    auto* request = static_cast<services::console_request*>(descriptor);
    // The reply is written over the memory the request's input points to and is cut to
    // input_length, so a longer one cannot run past that block.
    if (request->input != nullptr && !forced.reply.empty()) {
        std::memcpy(request->input, forced.reply.data(), std::min<size_t>(forced.reply.size(), request->input_length));
    }
    // Taken as given instead of from the bytes copied, so a test can report a length that differs
    // from the reply's. It lands in the caller's own descriptor.
    request->output_length = forced.output_length;
    *result = forced.result;
    return true;
}

// Returns an object signalled when the event is finished, which the caller must release, or null
// if none could be made.
object_header* raise_control_event(DWORD type) {
    events_raised.fetch_add(1, std::memory_order_acq_rel);
    object_header* finished = new_finished_object();
    // Taken before the thread starts, because the dispatch may finish and drop its own reference
    // before this function returns.
    if (finished != nullptr) reference_object(finished);  // the caller's; the dispatch keeps the first
    // An ignored event is finished at once, so the two counters stay level and a waiter on the
    // object is not left asleep.
    if (type == CTRL_C_EVENT && (RtlGetCurrentPeb()->ProcessParameters->ConsoleFlags & IGNORE_CTRL_C)) {
        finish_event(finished);
        return finished;
    }
    std::thread(run_handlers, type, finished).detach();
    return finished;
}

}  // namespace velmora::platform::host::console

namespace console = velmora::platform::host::console;

VELMORA_CONTROL_API bool velmora_control_console_set_buffer_size(std::int16_t width, std::int16_t height) {
    auto current = console::current();
    if (!current || width <= 0 || height <= 0) return false;
    std::lock_guard guard(current->lock);
    console::resize_buffer(*current->active, width, height);
    return true;
}

VELMORA_CONTROL_API bool velmora_control_console_type(const char16_t* text, std::size_t count) {
    auto current = console::current();
    if (!current) return false;
    const auto records = console::key_records_of(text, count);
    std::lock_guard guard(current->lock);
    console::queue_input(*current, records.data(), records.size());
    return true;
}

// `records` must hold `count` whole INPUT_RECORDs. They are copied as bytes before the console's
// lock is taken.
VELMORA_CONTROL_API bool velmora_control_console_queue_records(const void* records, std::size_t count) {
    auto current = console::current();
    if (!current) return false;
    std::vector<INPUT_RECORD> copy(count);
    std::memcpy(copy.data(), records, count * sizeof(INPUT_RECORD));
    std::lock_guard guard(current->lock);
    console::queue_input(*current, copy.data(), copy.size());
    return true;
}

// The object is dropped at once, since callers of this entry follow the event through
// velmora_control_console_events_done. The number returned includes events other threads raised
// meanwhile.
VELMORA_CONTROL_API std::uint64_t velmora_control_console_raise_event(std::uint32_t type) {
    if (velmora::platform::object_header* finished = console::raise_control_event(type)) {
        velmora::platform::release_object(finished);
    }
    return console::events_raised.load(std::memory_order_acquire);
}

VELMORA_CONTROL_API std::uint64_t velmora_control_console_events_done() {
    return console::events_done.load(std::memory_order_acquire);
}

// The list is neither copied nor owned, so it must outlive the events raised after this. Null goes
// back to the lookup by name.
VELMORA_CONTROL_API void velmora_control_console_use_control_list(const void* list) {
    console::handed_list.store(static_cast<const console_control_list*>(list), std::memory_order_release);
}

// Reads the active screen buffer; either array may be null. Nothing is written on failure: in a
// buffer 80 wide, a count of 81 is refused, not shortened.
VELMORA_CONTROL_API bool velmora_control_console_read_row(std::int16_t row, char16_t* text, std::uint16_t* attributes,
                                                          std::size_t count) {
    auto current = console::current();
    if (!current) return false;
    std::lock_guard guard(current->lock);
    const console::screen_buffer& buffer = *current->active;
    if (row < 0 || row >= buffer.height || count > size_t(buffer.width)) return false;
    for (size_t x = 0; x < count; ++x) {
        // Cells are stored row by row: at width 80, row 2 and column 5 give index 165.
        const CHAR_INFO& cell = buffer.cells[size_t(row) * buffer.width + x];
        if (text != nullptr) text[x] = cell.Char.UnicodeChar;
        if (attributes != nullptr) attributes[x] = cell.Attributes;
    }
    return true;
}

// Returns how often the operation was requested since the last reset. At 0, `request` is left as
// it was.
VELMORA_CONTROL_API std::uint64_t velmora_control_console_requests(std::uint32_t operation,
                                                                   velmora_console_request* request) {
    auto& hooks = console::hooks();
    std::lock_guard guard(hooks.lock);
    auto found = hooks.requests.find(operation);
    if (found == hooks.requests.end()) return 0;
    if (request != nullptr) *request = found->second.second;
    return found->second.first;
}

// Replaces an earlier forced reply for the operation, with whatever count it had left. The bytes
// are copied; a null `reply` forces only the result and the output length.
VELMORA_CONTROL_API void velmora_control_console_force_reply(std::uint32_t operation, std::uint32_t result,
                                                             const void* reply, std::size_t reply_bytes,
                                                             std::uint32_t output_length, std::uint32_t count) {
    console::forced_reply forced{result, {}, output_length, count};
    if (reply != nullptr) forced.reply.assign(static_cast<const std::uint8_t*>(reply),
                                              static_cast<const std::uint8_t*>(reply) + reply_bytes);
    auto& hooks = console::hooks();
    std::lock_guard guard(hooks.lock);
    hooks.forced[operation] = std::move(forced);
}

VELMORA_CONTROL_API void* velmora_control_console_redirected_handle(int fd) {
    return console::make_redirected_handle(fd);
}
