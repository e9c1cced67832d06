// The host's console model: per console an input queue of records, code
// pages, modes, the screen buffer of UTF-16 cells with attributes, cursor,
// window, colours, font and title; and the console-class handle objects.
//
// Every request runs under its console's lock, taken by the service entry;
// a read that must wait drops the lock while it sleeps in the wait engine on
// the input handle's object, which is signalled while records are queued.
// Lock order: console lock, then the wait lock (inside set_object_signalled).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <velmora/console.h>
#include "base/types.h"
#include "platform/host/host_internal.h"  // services, the protocol's names
#include "platform/native/objects.h"

namespace velmora::platform::host::console {

struct screen_buffer {
    SHORT width = 80;
    SHORT height = 25;
    std::vector<CHAR_INFO> cells;
    COORD cursor{0, 0};
    WORD attributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
    WORD popup_attributes = 0xF5;
    SMALL_RECT window{0, 0, 79, 24};  // inclusive
    COORD maximum_window{80, 25};
    DWORD cursor_size = 25;
    bool cursor_visible = true;
    DWORD mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    // A virtual-terminal sequence cut at the end of one write, for the next.
    std::u16string pending_sequence;
    // Rows changed since the terminal was last drawn (first > last: none).
    SHORT dirty_first = 0x7FFF;
    SHORT dirty_last = -1;
    void mark(LONG first, LONG last) {
        dirty_first = static_cast<SHORT>(first < dirty_first ? first : dirty_first);
        dirty_last = static_cast<SHORT>(last > dirty_last ? last : dirty_last);
    }
};

struct console_font {
    DWORD index;
    COORD size;
    UINT family;
    UINT weight;
    std::u16string face;
};

struct console_state;

// A console-class handle: the input queue, a screen buffer, or (console null)
// a redirected standard handle that only has a Linux descriptor.
struct console_object {
    object_header header;
    std::shared_ptr<console_state> console;
    bool input;
    int fd;  // -1 when none
};

struct console_state {
    std::mutex lock;
    bool closed = false;
    std::deque<INPUT_RECORD> input;
    UINT input_code_page = 950;
    UINT output_code_page = 950;
    DWORD input_mode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_INSERT_MODE |
                       ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS | ENABLE_AUTO_POSITION;
    std::shared_ptr<screen_buffer> active;
    std::u16string title;
    DWORD colors[16];
    DWORD font_index = 0;
    UINT font_family = 0x36;
    UINT font_weight = 400;
    std::u16string font_face = u"Monospace";
    // Characters of a finished line the last read had no room for, and the
    // bytes of one that ReadFile had no room for.
    std::u16string pending_line;
    std::string pending_bytes;
    // Processed Ctrl+C keys seen: they raise the event instead of being queued,
    // and end the line read in progress, which returns once the last one's
    // handlers ran (`interrupt_finished`, a reference of its own, or null;
    // dropped when the console closes).
    std::uint64_t interrupts = 0;
    object_header* interrupt_finished = nullptr;
    // The input handles' objects, signalled while `input` holds records.
    std::vector<object_header*> input_objects;
    // The terminal the console mirrors to and reads from (-1 for none), and
    // what was last drawn on it.
    int terminal_output = -1;
    int terminal_input = -1;
    bool mouse_reports = false;  // what the terminal was last told
    bool drawn = false;
    SMALL_RECT drawn_window{0, 0, -1, -1};
    COORD drawn_cursor{-1, -1};
    bool drawn_cursor_visible = true;
};

// The fonts a console offers, by index.
const console_font& font_at(DWORD index);
DWORD font_count();

// A new console with one screen buffer of the given size (window the same).
std::shared_ptr<console_state> make_console(SHORT width, SHORT height);
void resize_buffer(screen_buffer& buffer, SHORT width, SHORT height);

// Output, lock held. With ENABLE_PROCESSED_OUTPUT, BS, TAB, CR, LF and BEL
// act; without it every unit is a cell. Lines wrap at the end with
// ENABLE_WRAP_AT_EOL_OUTPUT, and the buffer scrolls up at its bottom. With
// ENABLE_VIRTUAL_TERMINAL_PROCESSING too, these CSI sequences act (others
// are consumed): SGR m (0, 1, 22, 7, 27, 30-37, 39, 40-47, 49, 90-97,
// 100-107), cursor moves A B C D, H and f, G, d, and the erases J and K
// (0, 1, 2).
void write_text(screen_buffer& buffer, const char16_t* text, size_t count);

// Fills `count` cells from `start` in reading order, stopping at the end of
// the buffer; returns how many were written. `kind` CONSOLE_FILL_*.
DWORD fill(screen_buffer& buffer, COORD start, std::uint32_t kind, WORD value, DWORD count);

// Moves `scroll` (clipped to the buffer) to `destination`; only cells inside
// `clip` (the buffer when null) change, and uncovered source cells get `fill`.
// False when the rectangle misses the buffer.
bool scroll(screen_buffer& buffer, SMALL_RECT scroll, const SMALL_RECT* clip, COORD destination, CHAR_INFO fill);

// The part of `wanted` inside the buffer (Right < Left when none).
SMALL_RECT clip_to_buffer(const screen_buffer& buffer, SMALL_RECT wanted);

// Keeps the cursor inside the window by moving the window.
void follow_cursor(screen_buffer& buffer);

// Input, lock held: queues records and updates the input objects' signal.
void queue_input(console_state& console, const INPUT_RECORD* records, size_t count);
void update_input_signal(console_state& console);

// Key records for typed text: one key-down and one key-up per unit; "\n"
// becomes Enter (a carriage return), 0x03 Ctrl+C.
std::vector<INPUT_RECORD> key_records_of(const char16_t* text, size_t count);

// The process's console (null when there is none), and replacing it.
std::shared_ptr<console_state> current();
void set_current(std::shared_ptr<console_state> console);

// Runs a control event (CTRL_*_EVENT) through the library's handlers on a
// new thread; Ctrl+C is dropped while the process ignores it. Returns, with
// a reference for the caller (null when none could be made), a waitable
// object that is signalled once the handlers ran, so a read that Ctrl+C ended
// can wait in the wait engine for the default handler to have its say.
object_header* raise_control_event(DWORD type);

}  // namespace velmora::platform::host::console

namespace velmora::platform::host::console {

// The reads, called with `lock` held on the object's console; a read that
// must wait unlocks it while it sleeps. Each returns 0 or a Win32 error.
DWORD read_input_records(std::unique_lock<std::mutex>& lock, console_object& object, INPUT_RECORD* out,
                         std::uint32_t capacity, std::uint16_t flags, bool unicode, std::uint32_t* records);

struct line_read_result {
    std::uint32_t units;
    std::uint32_t control_key_state;
};
DWORD read_line(std::unique_lock<std::mutex>& lock, console_object& object, const char16_t* initial,
                std::uint32_t initial_units, std::uint32_t wakeup_mask, char16_t* out, std::uint32_t capacity,
                line_read_result* result);

// ReadFile's read of an input handle (read_file), lock held: `bytes` gets how
// many of `out` it filled.
DWORD read_line_bytes(std::unique_lock<std::mutex>& lock, console_object& object, char* out, std::uint32_t capacity,
                      std::uint32_t* bytes);

}  // namespace velmora::platform::host::console

namespace velmora::platform::host::console {

// WriteFile and ReadFile on a console-class handle: a redirected one reaches
// its Linux descriptor; one backed by a screen buffer takes the bytes as text
// in the output code page (UTF-8 and ASCII here). 0 or a Win32 error.
DWORD write_file(HANDLE handle, const void* buffer, DWORD bytes, DWORD* written);
// A read of an input handle takes a line (or, without line input, what is
// typed) as ReadConsoleW does and hands it out in the input code page; a
// line that starts with Ctrl+Z reads as 0 bytes, the end of the input.
// A redirected handle reads its descriptor.
DWORD read_file(HANDLE handle, void* buffer, DWORD bytes, DWORD* read);

// The handle's object with a new reference (release_object), or null.
console_object* reference(HANDLE handle);

// Makes the console-class handle objects for fds (input, output, error);
// `console` null makes redirected ones.
void make_standard_handles(const std::shared_ptr<console_state>& console, HANDLE handles[3]);

// A redirected console-class handle over `fd`; null when the table is full.
HANDLE make_redirected_handle(int fd);

}  // namespace velmora::platform::host::console

namespace velmora::platform::host::console {

// Test hooks of SERVICE_CONSOLE (console_control.cpp): every request is recorded
// by operation code before it is served, and a forced reply answers the next
// requests of one code without serving them.
void record_request(ULONG_PTR handle, ULONG_PTR operation, const void* descriptor);
bool take_forced_reply(ULONG_PTR operation, void* descriptor, DWORD* result);

}  // namespace velmora::platform::host::console

namespace velmora::platform::host::console {

// The terminal under the process's console (console_terminal.cpp).
//
// Output: after each request the rows it changed inside the window are drawn
// on the terminal (UTF-8 text, SGR for the attributes) and the cursor is put
// where the buffer has it; a moved window redraws all. The first drawing
// clears the terminal, so the terminal shows exactly the model's window from
// then on: the model starts blank with its cursor at the origin rather than
// guessing what the terminal showed before.
// Input: the first input request puts the terminal into raw mode and starts a
// reader thread that decodes typed bytes into key records; SIGINT, SIGHUP and
// SIGWINCH become Ctrl+C, the close event and a buffer-size record. The
// terminal's modes come back at exit, on FreeConsole and on fatal signals.
void draw_changes(console_state& console);
// The title goes to the terminal when it is set (OSC 2); until then the
// terminal keeps its own.
void draw_title(const console_state& console);
void start_terminal_input(const std::shared_ptr<console_state>& console);
void restore_terminal();

// What the decoder keeps between reads: the mouse buttons held.
struct terminal_decoder {
    DWORD buttons = 0;
};

// The terminal's input bytes to records: key records for UTF-8 text, control
// keys and the escape sequences of arrows, Home, End, Insert, Delete, Page Up
// and Down and F1 to F12 with their modifiers; mouse records for SGR mouse
// reports (ESC [ < b ; x ; y M or m), with the position inside the window
// (the caller adds the window's origin); focus records for ESC [ I and
// ESC [ O. Returns how many bytes it used: an incomplete UTF-8 sequence or
// CSI sequence at the end is left for the next call (a lone Esc is the key).
inline constexpr size_t LONGEST_KEPT_INPUT = 32;
size_t decode_terminal_input(terminal_decoder& decoder, const unsigned char* bytes, size_t count,
                             std::vector<INPUT_RECORD>& records);

// The terminal's mouse reports are on while the input mode asks for mouse
// input and quick edit (the mouse selecting text) is off.
bool wants_mouse_reports(DWORD input_mode);
// Turns the reports on or off to match the console's input mode; lock held.
void update_mouse_reports(console_state& console);

}  // namespace velmora::platform::host::console
