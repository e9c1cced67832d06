// The host services and their parameter blocks: each service and operation by
// name, each block a packed little-endian record whose layout is checked here,
// so the library builds it and the stand-in decodes it from one definition.
#pragma once

#include <cstddef>
#include <cstdint>

#include <velmora/console.h>
#include "base/types.h"

namespace velmora::host {

// Console: 0xC1 carries the console operations, 0x9E the access check
// (operation = the handle's low 32 bits, first argument 1 to write or set,
// 0 to read or get) and 0xC7 attaching (operation 1) and detaching (0).
// Every one answers 0, a negative NT status or a positive Win32 error.
inline constexpr ULONG_PTR SERVICE_CONSOLE = 0xC1;
inline constexpr ULONG_PTR SERVICE_CONSOLE_ACCESS_CHECK = 0x9E;
inline constexpr ULONG_PTR SERVICE_CONSOLE_ATTACH = 0xC7;

inline constexpr ULONG_PTR CONSOLE_ATTACH_FREE = 0;
inline constexpr ULONG_PTR CONSOLE_ATTACH_ALLOC = 1;

// Operation codes of service 0xC1.
inline constexpr ULONG_PTR CONSOLE_GET_CP = 0x1000000;
inline constexpr ULONG_PTR CONSOLE_GET_MODE = 0x1000001;
inline constexpr ULONG_PTR CONSOLE_SET_MODE = 0x1000002;
inline constexpr ULONG_PTR CONSOLE_GET_NUMBER_OF_INPUT_EVENTS = 0x1000003;
inline constexpr ULONG_PTR CONSOLE_READ_INPUT = 0x1000004;
inline constexpr ULONG_PTR CONSOLE_READ = 0x1000005;
inline constexpr ULONG_PTR CONSOLE_WRITE = 0x1000006;
inline constexpr ULONG_PTR CONSOLE_FILL_OUTPUT = 0x2000000;
inline constexpr ULONG_PTR CONSOLE_FLUSH_INPUT = 0x2000003;
inline constexpr ULONG_PTR CONSOLE_SET_CP = 0x2000004;
inline constexpr ULONG_PTR CONSOLE_GET_CURSOR_INFO = 0x2000005;
inline constexpr ULONG_PTR CONSOLE_SET_CURSOR_INFO = 0x2000006;
inline constexpr ULONG_PTR CONSOLE_GET_SCREEN_BUFFER_INFO = 0x2000007;
inline constexpr ULONG_PTR CONSOLE_SET_CURSOR_POSITION = 0x200000A;
inline constexpr ULONG_PTR CONSOLE_SCROLL = 0x200000C;
inline constexpr ULONG_PTR CONSOLE_SET_TEXT_ATTRIBUTE = 0x200000D;
inline constexpr ULONG_PTR CONSOLE_WRITE_OUTPUT = 0x2000011;
inline constexpr ULONG_PTR CONSOLE_READ_OUTPUT = 0x2000013;
inline constexpr ULONG_PTR CONSOLE_GET_TITLE = 0x2000014;
inline constexpr ULONG_PTR CONSOLE_SET_TITLE = 0x2000015;
inline constexpr ULONG_PTR CONSOLE_GET_FONT_SIZE = 0x3000003;
inline constexpr ULONG_PTR CONSOLE_GET_CURRENT_FONT = 0x3000004;
inline constexpr ULONG_PTR CONSOLE_GET_WINDOW = 0x300001F;
inline constexpr ULONG_PTR CONSOLE_SET_CURRENT_FONT = 0x300002C;

// The parameter block of every 0xC1 call. The host may write its reply into
// the first input and sets output_length.
struct console_request {
    void* input;
    std::uint32_t input_length;
    std::uint32_t second_input_length;
    void* output;
    std::uint32_t output_capacity;
    std::uint32_t output_length;
    const void* second_input;
};
static_assert(sizeof(console_request) == 40 && offsetof(console_request, input_length) == 8 &&
              offsetof(console_request, second_input_length) == 12 && offsetof(console_request, output) == 16 &&
              offsetof(console_request, output_capacity) == 24 && offsetof(console_request, output_length) == 28 &&
              offsetof(console_request, second_input) == 32);

// Attach and detach: filled by the host.
struct console_attach_block {
    std::uint64_t console;
    std::uint64_t input;
    std::uint64_t output;
    std::uint64_t error;
};
static_assert(sizeof(console_attach_block) == 32 && offsetof(console_attach_block, output) == 16);

// CONSOLE_GET_CP, CONSOLE_SET_CP (output 0 input code page, 1 output).
struct console_code_page_block {
    std::uint32_t code_page;
    std::uint8_t output;
    std::uint8_t zero[3];
};
static_assert(sizeof(console_code_page_block) == 8 && offsetof(console_code_page_block, output) == 4);

// CONSOLE_READ_INPUT: flags are CONSOLE_READ_NOREMOVE and CONSOLE_READ_NOWAIT.
struct console_read_input_block {
    std::uint32_t records_read;
    std::uint16_t flags;
    std::uint8_t unicode;
    std::uint8_t zero;
};
static_assert(sizeof(console_read_input_block) == 8 && offsetof(console_read_input_block, flags) == 4 &&
              offsetof(console_read_input_block, unicode) == 6);

// CONSOLE_READ: the second input is the executable name (exe_name_length
// units, no NUL) followed by initial_bytes of initial characters.
struct console_read_block {
    std::uint16_t unicode;
    std::uint16_t exe_name_length;
    std::uint32_t initial_bytes;
    std::uint32_t wakeup_mask;
    std::uint32_t control_key_state;
    std::uint32_t bytes_read;
};
static_assert(sizeof(console_read_block) == 20 && offsetof(console_read_block, initial_bytes) == 4 &&
              offsetof(console_read_block, wakeup_mask) == 8 && offsetof(console_read_block, control_key_state) == 12 &&
              offsetof(console_read_block, bytes_read) == 16);

// CONSOLE_WRITE and CONSOLE_GET_TITLE.
struct console_unicode_block {
    std::uint32_t zero;
    std::uint32_t unicode;
};
static_assert(sizeof(console_unicode_block) == 8 && offsetof(console_unicode_block, unicode) == 4);

inline constexpr std::uint32_t CONSOLE_FILL_CHARACTER = 2;
inline constexpr std::uint32_t CONSOLE_FILL_ATTRIBUTE = 3;

// CONSOLE_FILL_OUTPUT: count in, cells written out.
struct console_fill_block {
    COORD start;
    std::uint32_t kind;
    std::uint16_t value;
    std::uint16_t zero;
    std::uint32_t count;
};
static_assert(sizeof(console_fill_block) == 16 && offsetof(console_fill_block, kind) == 4 &&
              offsetof(console_fill_block, value) == 8 && offsetof(console_fill_block, count) == 12);

// CONSOLE_GET_CURSOR_INFO, CONSOLE_SET_CURSOR_INFO.
struct console_cursor_block {
    std::uint32_t size;
    std::uint8_t visible;
    std::uint8_t zero[3];
};
static_assert(sizeof(console_cursor_block) == 8 && offsetof(console_cursor_block, visible) == 4);

// CONSOLE_GET_SCREEN_BUFFER_INFO.
struct console_screen_buffer_block {
    COORD size;
    COORD cursor;
    COORD window_origin;
    std::uint16_t attributes;
    COORD window_extent;
    COORD maximum_window;
    std::uint16_t popup_attributes;
    std::uint8_t full_screen_supported;
    std::uint8_t zero[3];
    std::uint32_t colors[16];
};
static_assert(sizeof(console_screen_buffer_block) == 92 && offsetof(console_screen_buffer_block, cursor) == 4 &&
              offsetof(console_screen_buffer_block, window_origin) == 8 &&
              offsetof(console_screen_buffer_block, attributes) == 12 &&
              offsetof(console_screen_buffer_block, window_extent) == 14 &&
              offsetof(console_screen_buffer_block, maximum_window) == 18 &&
              offsetof(console_screen_buffer_block, popup_attributes) == 22 &&
              offsetof(console_screen_buffer_block, full_screen_supported) == 24 &&
              offsetof(console_screen_buffer_block, colors) == 28);

// CONSOLE_SCROLL.
struct console_scroll_block {
    SMALL_RECT scroll;
    SMALL_RECT clip;
    std::uint8_t clip_present;
    std::uint8_t unicode;
    COORD destination;
    CHAR_INFO fill;
};
static_assert(sizeof(console_scroll_block) == 26 && offsetof(console_scroll_block, clip) == 8 &&
              offsetof(console_scroll_block, clip_present) == 16 && offsetof(console_scroll_block, unicode) == 17 &&
              offsetof(console_scroll_block, destination) == 18 && offsetof(console_scroll_block, fill) == 22);
static_assert(alignof(console_scroll_block) == 2);

// CONSOLE_WRITE_OUTPUT, CONSOLE_READ_OUTPUT: the rectangle asked for; the host
// replies with the one it served.
struct console_region_block {
    std::int16_t left;
    std::int16_t top;
    std::int16_t right;
    std::int16_t bottom;
    std::uint16_t unicode;
};
static_assert(sizeof(console_region_block) == 10 && offsetof(console_region_block, unicode) == 8);

// CONSOLE_GET_FONT_SIZE.
struct console_font_size_block {
    std::uint32_t font;
    COORD size;
};
static_assert(sizeof(console_font_size_block) == 8 && offsetof(console_font_size_block, size) == 4);

// CONSOLE_GET_CURRENT_FONT, CONSOLE_SET_CURRENT_FONT: CONSOLE_FONT_INFOEX with
// the maximum-window flag in place of the size.
struct console_font_block {
    std::uint32_t maximum_window;
    std::uint32_t font;
    COORD size;
    std::uint32_t family;
    std::uint32_t weight;
    WCHAR face[32];
};
static_assert(sizeof(console_font_block) == 84 && offsetof(console_font_block, font) == 4 &&
              offsetof(console_font_block, size) == 8 && offsetof(console_font_block, family) == 12 &&
              offsetof(console_font_block, weight) == 16 && offsetof(console_font_block, face) == 20);

// CONSOLE_GET_WINDOW.
struct console_window_block {
    std::uint64_t window;
};
static_assert(sizeof(console_window_block) == 8);

// Process id of a handle: first argument 0, the handle's low 32 bits in the
// operation position. Answers an NT status.
inline constexpr std::uint64_t SERVICE_PROCESS_ID = 0x82;
struct process_id_block {
    std::uint32_t process_id;  // out
};
static_assert(sizeof(process_id_block) == 4);

// Region query: the address as the first argument, min(length, 48) in the
// operation position, the caller's MEMORY_BASIC_INFORMATION as the block, of
// which exactly that many bytes are written. Answers an NT status.
inline constexpr std::uint64_t SERVICE_REGION_QUERY = 0x83;
inline constexpr std::uint64_t REGION_RECORD_BYTES = 48;

// Locally unique ids: first argument 0, operation 0; the block is the 8-byte
// LUID the host writes. Answers an NT status.
inline constexpr std::uint64_t SERVICE_UNIQUE_ID = 0x8E;
struct unique_id_block {
    std::uint32_t low;
    std::int32_t high;
};
static_assert(sizeof(unique_id_block) == 8);

// Thread id of a handle: the thread handle as the first argument. Answers an NT status.
inline constexpr std::uint64_t SERVICE_THREAD_ID = 0x99;
inline constexpr std::uint64_t THREAD_ID_QUERY = 0;
struct thread_id_block {
    std::uint32_t thread_id;  // out; 0 in
};
static_assert(sizeof(thread_id_block) == 4);

// Threads and processes. Every one answers an NT status; a thread or process
// handle travels as the first argument (its full 64-bit value) unless noted.

// Open a process: first argument 0, the process id in the operation position.
inline constexpr std::uint64_t SERVICE_OPEN_PROCESS = 0x81;
struct open_process_block {
    std::uint32_t access;
    std::uint32_t inherit;  // as the caller gave it
    std::uint32_t handle;   // out; 0 in
};
static_assert(sizeof(open_process_block) == 12 && offsetof(open_process_block, inherit) == 4 &&
              offsetof(open_process_block, handle) == 8);

// Handle and thread operations: the sub-operation travels in the block.
inline constexpr std::uint64_t SERVICE_HANDLE_QUERY = 0x9A;
inline constexpr std::uint32_t THREAD_OPEN = 28;              // first argument the thread id, operation the access
inline constexpr std::uint32_t THREAD_OPEN_INHERITABLE = 29;  // the same, the handle inheritable
inline constexpr std::uint32_t THREAD_GET_PRIORITY = 30;      // operation 0
inline constexpr std::uint32_t THREAD_SET_PRIORITY = 31;      // operation = the priority
inline constexpr std::uint32_t HANDLE_GET_INFORMATION = 32;
struct handle_query_block {
    std::uint32_t sub_operation;
    std::uint32_t value;  // the new handle, the priority, ... (out)
};
static_assert(sizeof(handle_query_block) == 8 && offsetof(handle_query_block, value) == 4);

// Machine types of a process, operation 0 (IMAGE_FILE_MACHINE_*; process 0 when not emulated).
inline constexpr std::uint64_t SERVICE_MACHINE_TYPES = 0x9F;
inline constexpr std::uint64_t MACHINE_TYPES_QUERY = 0;
struct machine_types_block {
    std::uint16_t process_machine;
    std::uint16_t native_machine;
};
static_assert(sizeof(machine_types_block) == 4 && offsetof(machine_types_block, native_machine) == 2);

// Times: thread and process times as four FILETIME values; the cycle time as one u64.
inline constexpr std::uint64_t SERVICE_TIMES = 0xA5;
inline constexpr std::uint64_t TIMES_THREAD = 0;
inline constexpr std::uint64_t TIMES_PROCESS = 1;
inline constexpr std::uint64_t TIMES_THREAD_CYCLES = 2;
struct times_block {
    std::uint64_t creation;
    std::uint64_t exit;
    std::uint64_t kernel;
    std::uint64_t user;
};
static_assert(sizeof(times_block) == 32 && offsetof(times_block, exit) == 8 && offsetof(times_block, kernel) == 16 &&
              offsetof(times_block, user) == 24);
struct cycle_time_block {
    std::uint64_t cycles;
};
static_assert(sizeof(cycle_time_block) == 8);

// Priority class: operation 0 reads it into the block (low byte the native
// class); a nonzero operation sets the class to that native value, no block.
inline constexpr std::uint64_t SERVICE_PRIORITY_CLASS = 0xA7;
inline constexpr std::uint64_t PRIORITY_CLASS_QUERY = 0;
struct priority_class_block {
    std::uint32_t native_class;
};
static_assert(sizeof(priority_class_block) == 4);
// Native classes (the block's low byte and the set operation).
inline constexpr std::uint8_t NATIVE_CLASS_IDLE = 1;
inline constexpr std::uint8_t NATIVE_CLASS_NORMAL = 2;
inline constexpr std::uint8_t NATIVE_CLASS_HIGH = 3;
inline constexpr std::uint8_t NATIVE_CLASS_REALTIME = 4;
inline constexpr std::uint8_t NATIVE_CLASS_BELOW_NORMAL = 5;
inline constexpr std::uint8_t NATIVE_CLASS_ABOVE_NORMAL = 6;

// Module file name of another process: the operation is the buffer's size in
// UTF-16 units and the block is the caller's buffer itself; a non-negative
// answer is the number of characters written.
inline constexpr std::uint64_t SERVICE_PROCESS_MODULE_NAME = 0xAE;

// Memory counters of the current process: first argument 0. Answers an NT status.
inline constexpr std::uint64_t SERVICE_MEMORY_COUNTERS = 0xA8;
inline constexpr std::uint64_t MEMORY_COUNTERS_QUERY = 0;
struct memory_counters_block {
    std::uint64_t working_set;
    std::uint64_t peak_working_set;
    std::uint64_t pagefile_usage;
    std::uint64_t peak_pagefile_usage;
};
static_assert(sizeof(memory_counters_block) == 32 && offsetof(memory_counters_block, peak_working_set) == 8 &&
              offsetof(memory_counters_block, pagefile_usage) == 16 &&
              offsetof(memory_counters_block, peak_pagefile_usage) == 24);

// Change notification: the first argument is the event handle the host signals.
inline constexpr std::uint64_t SERVICE_CHANGE_NOTIFICATION = 0xB2;
inline constexpr std::uint64_t CHANGE_NOTIFICATION_WATCH = 0;  // block: change_watch_block; plain error
inline constexpr std::uint64_t CHANGE_NOTIFICATION_REARM = 1;  // no block; plain error

// The notify filter bits (FILE_NOTIFY_CHANGE_*) a watch accepts.
inline constexpr DWORD FILE_NOTIFY_VALID_MASK = 0x17F;

inline constexpr DWORD HOST_PATH_UNITS = 260;

#pragma pack(push, 1)
struct change_watch_block {
    DWORD filter;
    DWORD subtree;                // 1 or 0
    WCHAR path[HOST_PATH_UNITS];  // full DOS path, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(change_watch_block) == 528 && offsetof(change_watch_block, subtree) == 4 &&
              offsetof(change_watch_block, path) == 8);

// The copy engine's side files, where the host keeps them unnamed until they
// take the destination's name, so a copy cut short leaves nothing behind. Both
// operations answer a plain error code. A host without the service answers an
// NT status (0xC00000BB here) or gives no handle, and the engine names a side
// file of its own.
inline constexpr ULONG_PTR SERVICE_SIDE_FILE = 0xFFFF0104;
inline constexpr ULONG_PTR SIDE_FILE_CREATE = 0;
inline constexpr ULONG_PTR SIDE_FILE_PLACE = 1;

// Create: a new, empty file in the directory of `path` (the destination's full
// path), open for writing and sharing reading; its native handle goes to `handle`.
struct side_file_create_block {
    std::uint64_t handle;
    WCHAR path[260];
};
static_assert(sizeof(side_file_create_block) == 528 && offsetof(side_file_create_block, path) == 8);

// Place: gives the side file open as `handle` the name `path`; with `replace`
// 1 a file there is replaced in one step, with 0 an existing one fails with 183.
struct side_file_place_block {
    std::uint32_t handle;
    std::uint32_t replace;
    WCHAR path[260];
};
static_assert(sizeof(side_file_place_block) == 528 && offsetof(side_file_place_block, path) == 8);

}  // namespace velmora::host
