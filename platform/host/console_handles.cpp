// Console-class handles, the process's console, the access check (service
// 0x9E), attaching and detaching (0xC7) and WriteFile on console handles.
//
// A console exists at start when standard input or output is a terminal; the
// standard handles are then backed by it where their descriptor is a
// terminal and are redirected handles over the descriptor otherwise. Without
// a terminal all three are redirected and operations that need a console
// answer 6 until AllocConsole makes one.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "base/teb.h"
#include "host/services.h"
#include "platform/control_internal.h"
#include "platform/host/console_model.h"
#include "platform/host/file_store.h"
#include "platform/host/host_internal.h"
#include "platform/native/handle_table.h"
#include "platform/native/wait.h"

namespace velmora::platform::host::console {
namespace {

// Used by AllocConsole, and at start when the terminal does not give a usable size.
constexpr SHORT DEFAULT_WIDTH = 80;
constexpr SHORT DEFAULT_HEIGHT = 25;
constexpr ACCESS_MASK CONSOLE_ACCESS = GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE;

// Taken before a console's own lock: attach holds it while close_console and insert take that one.
// Taking them the other way round could deadlock.
constinit std::mutex current_mutex;
// Null until the first console is made. The shared_ptr lives on the heap and is emptied, not
// deleted, when the console goes.
std::shared_ptr<console_state>* current_console = nullptr;  // set under current_mutex

// Runs when the last reference goes. input_objects holds plain pointers, so an input object must
// leave the list before it is deleted, or close_console would signal freed memory. The guard's
// scope ends before the delete, which may drop the last reference to the console and its lock.
void destroy_object(object_header* header) {
    auto* object = reinterpret_cast<console_object*>(header);
    if (object->console && object->input) {
        std::lock_guard guard(object->console->lock);
        auto& list = object->console->input_objects;
        std::erase(list, header);
    }
    delete object;
}

const kind_operations CONSOLE_OPS = {
    u"Console", {GENERIC_READ, GENERIC_WRITE, 0, GENERIC_READ | GENERIC_WRITE}, nullptr, destroy_object};

// Makes an object and its handle; a null `console` makes a redirected handle over `fd`. Returns
// null when the handle table refuses the object.
HANDLE insert(const std::shared_ptr<console_state>& console, bool input, int fd) {
    auto* object = new console_object{};
    init_object(&object->header, object_kind::console, OBJECT_WAITABLE);
    object->console = console;
    object->input = input;
    object->fd = fd;
    if (console && input) {
        // Listing the object and setting its first state under one lock leaves no gap in which
        // queued input could be missed. A handle made while records are waiting starts out
        // signalled.
        std::lock_guard guard(console->lock);
        console->input_objects.push_back(&object->header);
        set_object_signalled(&object->header, !console->input.empty());
    }
    HANDLE handle = nullptr;
    if (insert_handle(&object->header, CONSOLE_ACCESS, 0, handle_range::console, &handle) != STATUS_SUCCESS) {
        handle = nullptr;
    }
    // Drops the creator's reference; from here the handle keeps the object alive. If the insertion
    // failed, this destroys the object, and destroy_object takes it off the input list again.
    release_object(&object->header);
    return handle;
}

// Objects keep their console pointer after it is closed, so the pointer alone does not show that a
// console is still there.
bool backed(const console_object& object) { return object.console && !object.console->closed; }

// Closes no handles. Those of this console merely stop being backed, so later reads and writes go
// to their descriptor, or fail with ERROR_INVALID_HANDLE where it is -1.
void close_console(const std::shared_ptr<console_state>& console) {
    std::lock_guard guard(console->lock);
    // Set before the objects are signalled, so that a woken reader finds it true.
    console->closed = true;
    if (console->interrupt_finished != nullptr) release_object(std::exchange(console->interrupt_finished, nullptr));
    // Readers asleep on the queue wake and see the console gone.
    for (object_header* object : console->input_objects) set_object_signalled(object, true);
}

// SERVICE_CONSOLE_ACCESS_CHECK: the first argument says read (0) or write (1); the block, when
// there is one, gets 1 for a handle a console backs and 0 for a redirected one.
DWORD access_check(ULONG_PTR, ULONG_PTR operation, void* block) {
    // The handle comes in as the `operation` argument. Redirected handles pass too; only the block
    // tells them from backed ones.
    console_object* object = reference(reinterpret_cast<HANDLE>(operation));
    if (object == nullptr) return ERROR_INVALID_HANDLE;
    const std::uint32_t has_buffer = backed(*object) ? 1 : 0;
    release_object(&object->header);
    if (block != nullptr) std::memcpy(block, &has_buffer, sizeof has_buffer);
    return 0;
}

// Makes or drops the process's console and returns three new standard handles in the block. The
// whole change is under current_mutex, so of two threads allocating at once one gets
// ERROR_ACCESS_DENIED. The block is written on success only and must not be null then.
DWORD attach(ULONG_PTR, ULONG_PTR operation, void* block) {
    services::console_attach_block reply{};
    HANDLE handles[3];
    {
        std::lock_guard guard(current_mutex);
        // This copy keeps the console alive until the function returns, even after current_console
        // is reset.
        std::shared_ptr<console_state> existing = current_console != nullptr ? *current_console : nullptr;
        if (operation == services::CONSOLE_ATTACH_ALLOC) {
            if (existing) return ERROR_ACCESS_DENIED;
            auto made = make_console(DEFAULT_WIDTH, DEFAULT_HEIGHT);
            made->title = u"";
            const UNICODE_STRING& title = RtlGetCurrentPeb()->ProcessParameters->WindowTitle;
            // Length counts bytes, so a Length of 10 gives 5 units.
            made->title.assign(title.Buffer, title.Length / sizeof(WCHAR));
            if (current_console == nullptr) current_console = new std::shared_ptr<console_state>();
            *current_console = made;
            make_standard_handles(made, handles);
            // The console handle is the input handle's value, as in set_up_console. After a free
            // it stays zero.
            reply.console = reinterpret_cast<ULONG_PTR>(handles[0]);
        } else if (operation == services::CONSOLE_ATTACH_FREE) {
            if (!existing) return ERROR_INVALID_HANDLE;
            close_console(existing);
            restore_terminal();
            current_console->reset();
            // With no console the three handles are redirected over descriptors 0, 1 and 2.
            make_standard_handles(nullptr, handles);
        } else {
            return ERROR_INVALID_PARAMETER;
        }
    }
    reply.input = reinterpret_cast<ULONG_PTR>(handles[0]);
    reply.output = reinterpret_cast<ULONG_PTR>(handles[1]);
    reply.error = reinterpret_cast<ULONG_PTR>(handles[2]);
    std::memcpy(block, &reply, sizeof reply);
    return 0;
}

// Back to the start: no console, the first three handles redirected again.
void reset_console() {
    std::shared_ptr<console_state> existing;
    {
        std::lock_guard guard(current_mutex);
        // Taken out under the mutex but closed after it is released, so current() already returns
        // null while the console is being closed.
        if (current_console != nullptr) existing = std::exchange(*current_console, nullptr);
    }
    if (existing) close_console(existing);
    // No handle is made here. The first three objects were created over descriptors 0, 1 and 2, so
    // closing their console is enough to turn them into redirected ones, and the process block
    // only has to name them again.
    RTL_USER_PROCESS_PARAMETERS* parameters = RtlGetCurrentPeb()->ProcessParameters;
    parameters->ConsoleHandle = nullptr;
    parameters->StandardInput = reinterpret_cast<HANDLE>(CONSOLE_INPUT_HANDLE);
    parameters->StandardOutput = reinterpret_cast<HANDLE>(CONSOLE_OUTPUT_HANDLE);
    parameters->StandardError = reinterpret_cast<HANDLE>(CONSOLE_ERROR_HANDLE);
}

VELMORA_SETUP(SETUP_SERVICES) void set_up_console() {
    register_kind(object_kind::console, CONSOLE_OPS);
    register_service(services::SERVICE_CONSOLE_ACCESS_CHECK, access_check);
    register_service(services::SERVICE_CONSOLE_ATTACH, attach);
    register_reset_hook(reset_console);
    std::shared_ptr<console_state> console;
    if (isatty(0) || isatty(1)) {
        // The model starts blank at the terminal's size with its cursor at the
        // origin; what the terminal showed before stays on it untouched.
        SHORT width = DEFAULT_WIDTH, height = DEFAULT_HEIGHT;
        struct winsize size {};
        // The size is asked of standard output if it is a terminal, else of standard input. A
        // failed call or a zero in either dimension keeps 80 by 25.
        if (ioctl(isatty(1) ? 1 : 0, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            width = static_cast<SHORT>(size.ws_col);
            height = static_cast<SHORT>(size.ws_row);
        }
        console = make_console(width, height);
        // Drawing falls back to standard error when output is redirected: with only output sent to
        // a file, terminal_output is 2 and terminal_input is 0. -1 means there is none.
        console->terminal_output = isatty(1) ? 1 : isatty(2) ? 2 : -1;
        console->terminal_input = isatty(0) ? 0 : -1;
        current_console = new std::shared_ptr<console_state>(console);
    }
    // The process block names the first three console values as the standard handles.
    HANDLE handles[3];
    // Each descriptor is judged alone: with output piped, handles 0 and 2 are backed by the
    // console while handle 1 is redirected over the pipe.
    for (int fd = 0; fd < 3; ++fd) handles[fd] = insert(console && isatty(fd) ? console : nullptr, fd == 0, fd);
    // The process block and reset_console use these constants without a lookup, so no other
    // console handle may be inserted before these three. A mismatch would send standard output to
    // some other object, hence the abort.
    if (handles[0] != reinterpret_cast<HANDLE>(CONSOLE_INPUT_HANDLE) ||
        handles[1] != reinterpret_cast<HANDLE>(CONSOLE_OUTPUT_HANDLE) ||
        handles[2] != reinterpret_cast<HANDLE>(CONSOLE_ERROR_HANDLE)) {
        std::fprintf(stderr, "velmora-platform: the standard console handles are not the first console values\n");
        std::abort();
    }
    if (console) {
        const UNICODE_STRING& title = RtlGetCurrentPeb()->ProcessParameters->WindowTitle;
        console->title.assign(title.Buffer, title.Length / sizeof(WCHAR));
        RtlGetCurrentPeb()->ProcessParameters->ConsoleHandle = handles[0];
    }
}

}  // namespace

// Returns a copy, so the console stays allocated while the caller uses it, although another thread
// may close it in the meantime.
std::shared_ptr<console_state> current() {
    std::lock_guard guard(current_mutex);
    return current_console != nullptr ? *current_console : nullptr;
}

// Null for a handle that is not open or not of the console kind. Otherwise the caller must release
// the object's header.
console_object* reference(HANDLE handle) {
    object_header* header = nullptr;
    if (reference_handle(handle, object_kind::console, 0, &header) != STATUS_SUCCESS) return nullptr;
    return reinterpret_cast<console_object*>(header);
}

// Unlike at start, a given console backs all three handles, even for redirected descriptors. Those
// get -1: with output piped, handle 1 has descriptor -1 under a console and 1 without one, so once
// that console is freed the old handle fails instead of writing to the pipe.
void make_standard_handles(const std::shared_ptr<console_state>& console, HANDLE handles[3]) {
    for (int fd = 0; fd < 3; ++fd) handles[fd] = insert(console, fd == 0, console && !isatty(fd) ? -1 : fd);
}

HANDLE make_redirected_handle(int fd) { return insert(nullptr, false, fd); }

DWORD read_file(HANDLE handle, void* buffer, DWORD bytes, DWORD* read) {
    *read = 0;
    console_object* object = reference(handle);
    if (object == nullptr) return ERROR_INVALID_HANDLE;
    DWORD error = 0;
    if (backed(*object)) {
        if (!object->input) {
            error = ERROR_INVALID_HANDLE;  // a screen buffer has nothing to read
        } else {
            console_state& console = *object->console;
            std::unique_lock lock(console.lock);
            std::uint32_t done = 0;
            // The lock is passed along so that it can be let go while the read waits for input.
            error = read_line_bytes(lock, *object, static_cast<char*>(buffer), bytes, &done);
            *read = done;
            // The console may have been closed during that wait, and its terminal restored;
            // drawing then would write over it.
            if (!console.closed) draw_changes(console);
        }
    } else if (object->fd < 0) {
        // Left by make_standard_handles for a console that has since been closed.
        error = ERROR_INVALID_HANDLE;
    } else {
        ssize_t n;
        // A read interrupted by a signal is repeated. A result of 0 is the end of the input and
        // returns success with no bytes.
        do {
            n = ::read(object->fd, buffer, bytes);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            error = error_of_errno(errno);
        } else {
            *read = static_cast<DWORD>(n);
        }
    }
    // The console's lock is released by now; destroy_object takes it if this was the last
    // reference to an input object.
    release_object(&object->header);
    return error;
}

DWORD write_file(HANDLE handle, const void* buffer, DWORD bytes, DWORD* written) {
    *written = 0;
    console_object* object = reference(handle);
    if (object == nullptr) return ERROR_INVALID_HANDLE;
    DWORD error = 0;
    if (backed(*object)) {
        if (object->input) {
            error = ERROR_ACCESS_DENIED;
        } else {
            // Bytes to the screen buffer as UTF-8 (ASCII is the same in every code page here).
            std::u16string text(bytes, u'\0');
            ULONG produced = 0;
            // One unit per byte is always enough room: an ASCII byte gives one unit, and a
            // four-byte sequence gives two. Sizes here are in bytes, so "abc" yields a `produced`
            // of 6 and 3 units are written.
            RtlUTF8ToUnicodeN(text.data(), bytes * 2, &produced, static_cast<const char*>(buffer), bytes);
            console_state& console = *object->console;
            std::lock_guard guard(console.lock);
            // The text goes to whichever buffer is active, not to one tied to the handle.
            write_text(*console.active, text.data(), produced / 2);
            draw_changes(console);
            *written = bytes;
        }
    } else if (object->fd < 0) {
        error = ERROR_INVALID_HANDLE;
    } else {
        const char* p = static_cast<const char*>(buffer);
        DWORD done = 0;
        // A short write goes on from where it stopped. If 4 of 10 bytes are written and the next
        // call fails, the caller gets the error together with a count of 4.
        while (done < bytes) {
            const ssize_t n = ::write(object->fd, p + done, bytes - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                error = error_of_errno(errno);
                break;
            }
            done += static_cast<DWORD>(n);
        }
        *written = done;
        // The loop makes no call for zero bytes, so the empty write is passed on here; its result
        // is ignored.
        if (bytes == 0 && error == 0) (void)::write(object->fd, p, 0);
    }
    release_object(&object->header);
    return error;
}

}  // namespace velmora::platform::host::console
