// The host services and their parameter blocks: each service and operation by
// name, each block a packed little-endian record whose layout is checked here,
// so the library builds it and the stand-in decodes it from one definition.
//
// Service numbers and operation codes are ULONG_PTR, the width of the gateway
// call's arguments they travel in. Block fields are fixed-width
// (std::uint32_t, std::uint64_t, WCHAR) because a block is a byte layout that
// must not change with the build; an address in a block is 64 bits in both
// (a pointer, or std::uint64_t where the block is also read as numbers). The
// stand-in copies blocks in and out whole (they come at any alignment).
#pragma once

#include <cstddef>
#include <cstdint>

#include <velmora/console.h>
#include "base/types.h"

namespace velmora::host {

// Units of a block's path field: a full DOS path and its terminator.
inline constexpr std::uint32_t HOST_PATH_UNITS = 260;

// ---- Files by name. Each answers a plain Win32 error code. ----

// Operation 0, block path_block: delete a file, create a directory, remove one.
inline constexpr ULONG_PTR SERVICE_DELETE_FILE = 0x78;
inline constexpr ULONG_PTR SERVICE_CREATE_DIRECTORY = 0x7E;
inline constexpr ULONG_PTR SERVICE_REMOVE_DIRECTORY = 0x96;
// Block two_path_block {source, destination}; the operation says whether an
// existing destination is replaced.
inline constexpr ULONG_PTR SERVICE_MOVE_FILE = 0x95;
inline constexpr ULONG_PTR MOVE_FILE_KEEP_EXISTING = 0;
inline constexpr ULONG_PTR MOVE_FILE_REPLACE_EXISTING = 1;
// Operation 0, block two_path_block {link, target}; a symbolic link's target
// is kept as written.
inline constexpr ULONG_PTR SERVICE_HARD_LINK = 0xAB;
inline constexpr ULONG_PTR SERVICE_SYMBOLIC_LINK = 0x98;
inline constexpr ULONG_PTR NAME_OPERATION = 0;

// A full DOS path, NUL-terminated within the field.
struct path_block {
    WCHAR path[HOST_PATH_UNITS];
};
static_assert(sizeof(path_block) == 520);

struct two_path_block {
    WCHAR first[HOST_PATH_UNITS];
    WCHAR second[HOST_PATH_UNITS];
};
static_assert(sizeof(two_path_block) == 1040 && offsetof(two_path_block, second) == 520);

// Path queries. PATH_QUERY_DRIVE_TYPE: the block is a drive's root, "X:\" in
// upper case and NUL-terminated; answers its DRIVE_* type.
// PATH_QUERY_ATTRIBUTES: the block is the NUL-terminated full path itself.
// PATH_QUERY_ATTRIBUTE_DATA: block attribute_data_block, the caller's
// WIN32_FILE_ATTRIBUTE_DATA filled by the host. These two answer an
// attribute-or-error value.
inline constexpr ULONG_PTR SERVICE_PATH_QUERY = 0x39;
inline constexpr ULONG_PTR PATH_QUERY_DRIVE_TYPE = 3;
inline constexpr ULONG_PTR PATH_QUERY_ATTRIBUTES = 4;
inline constexpr ULONG_PTR PATH_QUERY_ATTRIBUTE_DATA = 5;

struct attribute_data_block {
    std::uint64_t path;
    std::uint64_t data;
};
static_assert(sizeof(attribute_data_block) == 16 && offsetof(attribute_data_block, data) == 8);

// ---- Files by handle. Handles travel as 32-bit values; each answers a plain
// Win32 error code. ----

// The operation is the handle; the block is the caller's BY_HANDLE_FILE_INFORMATION.
inline constexpr ULONG_PTR SERVICE_FILE_INFORMATION = 0x79;
// The operation is the handle; no block.
inline constexpr ULONG_PTR SERVICE_FLUSH = 0x97;

// The operation is the handle; block byte_range_lock_block.
inline constexpr ULONG_PTR SERVICE_BYTE_RANGE_LOCK = 0xB7;
inline constexpr std::uint32_t BYTE_RANGE_LOCK_UNLOCK = 0x1;
inline constexpr std::uint32_t BYTE_RANGE_LOCK_SHARED = 0x2;
inline constexpr std::uint32_t BYTE_RANGE_LOCK_WAIT = 0x4;

#pragma pack(push, 4)
struct byte_range_lock_block {
    std::uint64_t offset;
    std::uint32_t length_low;
    std::uint32_t length_high;
    std::uint32_t operation;  // BYTE_RANGE_LOCK_* bits; 0 takes an exclusive lock, failing at once
};
#pragma pack(pop)
static_assert(sizeof(byte_range_lock_block) == 20 && offsetof(byte_range_lock_block, length_low) == 8 &&
              offsetof(byte_range_lock_block, length_high) == 12 && offsetof(byte_range_lock_block, operation) == 16);

// The operation is the handle; block final_path_block. The host writes the
// path into `buffer` when `size` units hold it with its terminator, and sets
// `answer` to the units it needs, terminator included, either way.
inline constexpr ULONG_PTR SERVICE_FINAL_PATH = 0xA3;

struct final_path_block {
    std::uint64_t buffer;
    std::uint32_t size;
    std::uint32_t flags;  // the caller's VOLUME_NAME_* and FILE_NAME_* flags
    std::uint32_t answer;
    std::uint32_t zero;
};
static_assert(sizeof(final_path_block) == 24 && offsetof(final_path_block, size) == 8 &&
              offsetof(final_path_block, flags) == 12 && offsetof(final_path_block, answer) == 16);

// Attributes by name (block set_attributes_block) and times by handle (block
// set_times_block, where a time of 0 or all bits set leaves it alone).
inline constexpr ULONG_PTR SERVICE_SET_FILE_INFORMATION = 0xA9;
inline constexpr ULONG_PTR SET_ATTRIBUTES_BY_NAME = 1;
inline constexpr ULONG_PTR SET_TIMES_BY_HANDLE = 2;

struct set_attributes_block {
    std::uint32_t attributes;
    std::uint32_t zero;
    std::uint64_t path;  // NUL-terminated full DOS path
};
static_assert(sizeof(set_attributes_block) == 16 && offsetof(set_attributes_block, path) == 8);

struct set_times_block {
    std::uint32_t handle;
    std::uint32_t zero;
    std::uint64_t creation;
    std::uint64_t last_access;
    std::uint64_t last_write;
};
static_assert(sizeof(set_times_block) == 32 && offsetof(set_times_block, creation) == 8 &&
              offsetof(set_times_block, last_access) == 16 && offsetof(set_times_block, last_write) == 24);

// ---- Handles. ----

// Handle and thread queries: the handle (or thread id) as the call's first
// argument, operation 0, a block whose first word names the query. Answers an
// NT status; a query nobody serves answers STATUS_NOT_IMPLEMENTED.
inline constexpr ULONG_PTR SERVICE_HANDLE_QUERY = 0x9A;
inline constexpr ULONG_PTR HANDLE_QUERY_OPERATION = 0;
inline constexpr std::uint32_t HANDLE_QUERY_FLAGS = 32;
inline constexpr std::uint32_t HANDLE_QUERY_LIMIT = 64;  // queries are below this

// HANDLE_QUERY_FLAGS: the handle's HANDLE_FLAG_* bits.
struct handle_flags_block {
    std::uint32_t query;
    std::uint32_t flags;  // out
};
static_assert(sizeof(handle_flags_block) == 8 && offsetof(handle_flags_block, flags) == 4);

// The thread queries, block thread_query_block. Opening a thread takes the
// thread id as the first argument and the desired access as the operation and
// answers the new handle; setting a priority takes it as the operation; getting
// one answers it.
inline constexpr std::uint32_t HANDLE_QUERY_OPEN_THREAD = 28;
inline constexpr std::uint32_t HANDLE_QUERY_OPEN_THREAD_INHERITABLE = 29;
inline constexpr std::uint32_t HANDLE_QUERY_GET_PRIORITY = 30;
inline constexpr std::uint32_t HANDLE_QUERY_SET_PRIORITY = 31;

struct thread_query_block {
    std::uint32_t query;
    std::uint32_t value;  // out: the handle or the priority
};
static_assert(sizeof(thread_query_block) == 8 && offsetof(thread_query_block, value) == 4);

// Host I/O handles (0x5xxxxxx3). HOST_IO_HANDLE_FLAGS, block
// host_io_flags_block: changes the flags under `mask` and answers the handle's
// flags in `handle` and 0 in `mask` for a pipe. A plain Win32 error code.
inline constexpr ULONG_PTR SERVICE_HOST_IO = 0xC0;
inline constexpr ULONG_PTR HOST_IO_HANDLE_FLAGS = 1;

struct host_io_flags_block {
    std::uint32_t handle;  // in: the handle; out: its flags
    std::uint32_t mask;    // in: the flags to change; out: 0 for a pipe
    std::uint32_t flags;
};
static_assert(sizeof(host_io_flags_block) == 12 && offsetof(host_io_flags_block, mask) == 4 &&
              offsetof(host_io_flags_block, flags) == 8);

// Console: SERVICE_CONSOLE carries the console operations,
// SERVICE_CONSOLE_ACCESS_CHECK the access check (operation = the handle's low
// 32 bits, first argument 1 to write or set, 0 to read or get) and
// SERVICE_CONSOLE_ATTACH attaching and detaching. Every one answers 0, a
// negative NT status or a positive Win32 error.
inline constexpr ULONG_PTR SERVICE_CONSOLE = 0xC1;
inline constexpr ULONG_PTR SERVICE_CONSOLE_ACCESS_CHECK = 0x9E;
inline constexpr ULONG_PTR SERVICE_CONSOLE_ATTACH = 0xC7;

inline constexpr ULONG_PTR CONSOLE_ATTACH_FREE = 0;
inline constexpr ULONG_PTR CONSOLE_ATTACH_ALLOC = 1;

// Operation codes of SERVICE_CONSOLE.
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

// The parameter block of every SERVICE_CONSOLE call. The host may write its reply into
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
inline constexpr ULONG_PTR SERVICE_PROCESS_ID = 0x82;
struct process_id_block {
    std::uint32_t process_id;  // out
};
static_assert(sizeof(process_id_block) == 4);

// Region query: the address as the first argument, min(length, 48) in the
// operation position, the caller's MEMORY_BASIC_INFORMATION as the block, of
// which exactly that many bytes are written. Answers an NT status.
inline constexpr ULONG_PTR SERVICE_REGION_QUERY = 0x83;
inline constexpr ULONG_PTR REGION_RECORD_BYTES = 48;

// Locally unique ids: first argument 0, operation 0; the block is the 8-byte
// LUID the host writes. Answers an NT status.
inline constexpr ULONG_PTR SERVICE_UNIQUE_ID = 0x8E;
inline constexpr ULONG_PTR UNIQUE_ID_QUERY = 0;
struct unique_id_block {
    std::uint32_t low;
    std::int32_t high;
};
static_assert(sizeof(unique_id_block) == 8);

// The tone: the frequency as the first argument, the duration in milliseconds in
// the operation position to start it (0 stops it), no block. Answers 0, or any
// other value when the host cannot play it.
inline constexpr ULONG_PTR SERVICE_TONE = 0x7B;

// Thread pool wait: the probe (operation 0, no block) answers 0 when the service
// is there; a wait names the wait thread's wake event (its handle as 32 bits) as
// the operation and passes the block. The host waits on the wake event first and
// the handle second and answers THREAD_POOL_WAIT_WOKEN, _SIGNALLED or _TIMED_OUT;
// any other answer ends the wait without a callback. It returns when the wake
// event is set also without a handle.
inline constexpr ULONG_PTR SERVICE_THREAD_POOL_WAIT = 0x8F;
inline constexpr ULONG_PTR THREAD_POOL_WAIT_PROBE = 0;
inline constexpr DWORD THREAD_POOL_WAIT_WOKEN = 0;        // the wake event was set (or nothing happened)
inline constexpr DWORD THREAD_POOL_WAIT_SIGNALLED = 1;    // the handle was signalled
inline constexpr DWORD THREAD_POOL_WAIT_TIMED_OUT = 0x102;
inline constexpr std::int64_t THREAD_POOL_WAIT_FOREVER = 0x7FFFFFFFFFFFFFFF;
struct thread_pool_wait_block {
    std::uint32_t handle;   // to wait on, or 0 for none
    std::uint32_t zero;
    std::int64_t timeout;   // 100-ns units: negative relative, positive absolute, or THREAD_POOL_WAIT_FOREVER
};
static_assert(sizeof(thread_pool_wait_block) == 16 && offsetof(thread_pool_wait_block, timeout) == 8);

// Thread id of a handle: the thread handle as the first argument. Answers an NT status.
inline constexpr ULONG_PTR SERVICE_THREAD_ID = 0x99;
inline constexpr ULONG_PTR THREAD_ID_QUERY = 0;
struct thread_id_block {
    std::uint32_t thread_id;  // out; 0 in
};
static_assert(sizeof(thread_id_block) == 4);

// Threads and processes. Every one answers an NT status; a thread or process
// handle travels as the first argument (its full 64-bit value) unless noted.

// Open a process: first argument 0, the process id in the operation position.
inline constexpr ULONG_PTR SERVICE_OPEN_PROCESS = 0x81;
struct open_process_block {
    std::uint32_t access;
    std::uint32_t inherit;  // as the caller gave it
    std::uint32_t handle;   // out; 0 in
};
static_assert(sizeof(open_process_block) == 12 && offsetof(open_process_block, inherit) == 4 &&
              offsetof(open_process_block, handle) == 8);

// Machine types of a process, operation 0 (IMAGE_FILE_MACHINE_*; process 0 when not emulated).
inline constexpr ULONG_PTR SERVICE_MACHINE_TYPES = 0x9F;
inline constexpr ULONG_PTR MACHINE_TYPES_QUERY = 0;
struct machine_types_block {
    std::uint16_t process_machine;
    std::uint16_t native_machine;
};
static_assert(sizeof(machine_types_block) == 4 && offsetof(machine_types_block, native_machine) == 2);

// Times: thread and process times as four FILETIME values; the cycle time as one u64.
inline constexpr ULONG_PTR SERVICE_TIMES = 0xA5;
inline constexpr ULONG_PTR TIMES_THREAD = 0;
inline constexpr ULONG_PTR TIMES_PROCESS = 1;
inline constexpr ULONG_PTR TIMES_THREAD_CYCLES = 2;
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
inline constexpr ULONG_PTR SERVICE_PRIORITY_CLASS = 0xA7;
inline constexpr ULONG_PTR PRIORITY_CLASS_QUERY = 0;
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
inline constexpr ULONG_PTR SERVICE_PROCESS_MODULE_NAME = 0xAE;

// Memory counters of the current process: first argument 0. Answers an NT status.
inline constexpr ULONG_PTR SERVICE_MEMORY_COUNTERS = 0xA8;
inline constexpr ULONG_PTR MEMORY_COUNTERS_QUERY = 0;
struct memory_counters_block {
    std::uint64_t working_set;
    std::uint64_t peak_working_set;
    std::uint64_t pagefile_usage;
    std::uint64_t peak_pagefile_usage;
};
static_assert(sizeof(memory_counters_block) == 32 && offsetof(memory_counters_block, peak_working_set) == 8 &&
              offsetof(memory_counters_block, pagefile_usage) == 16 &&
              offsetof(memory_counters_block, peak_pagefile_usage) == 24);

// Atom tables: add, find and delete, each with the table as the operation. Add and
// find take the NUL-terminated UTF-16 name itself as the block and answer the atom
// or a negative NT status; delete takes the atom as the first argument, no block,
// and answers 0 or an NT status.
inline constexpr ULONG_PTR SERVICE_ATOM_ADD = 0x90;
inline constexpr ULONG_PTR SERVICE_ATOM_FIND = 0x91;
inline constexpr ULONG_PTR SERVICE_ATOM_DELETE = 0x92;
inline constexpr ULONG_PTR ATOM_TABLE_GLOBAL = 0;
inline constexpr ULONG_PTR ATOM_TABLE_LOCAL = 1;

// A full path's free space: block disk_free_space_block; a plain error code.
// (A drive's type is the path query PATH_QUERY_DRIVE_TYPE.)
inline constexpr ULONG_PTR SERVICE_DISK_FREE_SPACE = 0x7F;
inline constexpr ULONG_PTR DISK_FREE_SPACE_QUERY = 0;
struct disk_free_space_block {
    std::uint64_t path;              // in: the full DOS path, NUL-terminated
    std::uint64_t free_to_caller;    // out: bytes the caller may still use
    std::uint64_t total;             // out
    std::uint64_t total_free;        // out
};
static_assert(sizeof(disk_free_space_block) == 32 && offsetof(disk_free_space_block, free_to_caller) == 8 &&
              offsetof(disk_free_space_block, total) == 16 && offsetof(disk_free_space_block, total_free) == 24);

// Change notification: the first argument is the event handle the host signals.
inline constexpr ULONG_PTR SERVICE_CHANGE_NOTIFICATION = 0xB2;
inline constexpr ULONG_PTR CHANGE_NOTIFICATION_WATCH = 0;  // block: change_watch_block; plain error
inline constexpr ULONG_PTR CHANGE_NOTIFICATION_REARM = 1;  // no block; plain error

// The notify filter bits (FILE_NOTIFY_CHANGE_*) a watch accepts.
inline constexpr DWORD FILE_NOTIFY_VALID_MASK = 0x17F;

#pragma pack(push, 1)
struct change_watch_block {
    std::uint32_t filter;
    std::uint32_t subtree;        // 1 or 0
    WCHAR path[HOST_PATH_UNITS];  // full DOS path, NUL-terminated
};
#pragma pack(pop)
static_assert(sizeof(change_watch_block) == 528 && offsetof(change_watch_block, subtree) == 4 &&
              offsetof(change_watch_block, path) == 8);

// The copy engine's side files, where the host keeps them unnamed until they
// take the destination's name, so a copy cut short leaves nothing behind. Both
// operations answer a plain error code. A host without the service answers an
// NT status (STATUS_NOT_SUPPORTED here) or gives no handle, and the engine names a side
// file of its own.
inline constexpr ULONG_PTR SERVICE_SIDE_FILE = 0xFFFF0104;
inline constexpr ULONG_PTR SIDE_FILE_CREATE = 0;
inline constexpr ULONG_PTR SIDE_FILE_PLACE = 1;

// Create: a new, empty file in the directory of `path` (the destination's full
// path), open for writing and sharing reading; its native handle goes to `handle`.
struct side_file_create_block {
    std::uint64_t handle;
    WCHAR path[HOST_PATH_UNITS];
};
static_assert(sizeof(side_file_create_block) == 528 && offsetof(side_file_create_block, path) == 8);

// Place: gives the side file open as `handle` the name `path`; with `replace`
// 1 a file there is replaced in one step, with 0 an existing one fails with
// ERROR_ALREADY_EXISTS.
struct side_file_place_block {
    std::uint32_t handle;
    std::uint32_t replace;
    WCHAR path[HOST_PATH_UNITS];
};
static_assert(sizeof(side_file_place_block) == 528 && offsetof(side_file_place_block, path) == 8);

// The precise system time: operation 0; the host writes the file time into
// the block and answers 1, or answers 0 when it has none.
inline constexpr ULONG_PTR SERVICE_PRECISE_TIME = 0xAA;
inline constexpr ULONG_PTR PRECISE_TIME_QUERY = 0;
struct precise_time_block {
    std::uint64_t time;
};
static_assert(sizeof(precise_time_block) == 8);

// Copies the library offers the host: MEMORY_COPY_OFFER with the ranges (which
// may overlap). The host answers 1 when it copied the bytes, 0 to leave the
// copy to the caller.
inline constexpr ULONG_PTR SERVICE_MEMORY_COPY = 0xFFFF0103;
inline constexpr ULONG_PTR MEMORY_COPY_OFFER = 1;
struct memory_copy_block {
    std::uint64_t destination;
    std::uint64_t source;
    std::uint64_t bytes;
};
static_assert(sizeof(memory_copy_block) == 24 && offsetof(memory_copy_block, source) == 8 &&
              offsetof(memory_copy_block, bytes) == 16);

// Waitable timers, native objects of the one namespace. Create: block
// timer_create_block, the new handle written into it. Set and cancel: the
// timer handle (32 bits) as the call's first argument; set takes
// timer_set_block, cancel no block. Each answers an NT status.
inline constexpr ULONG_PTR SERVICE_WAITABLE_TIMER = 0x9B;
inline constexpr ULONG_PTR WAITABLE_TIMER_CREATE = 0;
inline constexpr ULONG_PTR WAITABLE_TIMER_SET = 1;
inline constexpr ULONG_PTR WAITABLE_TIMER_CANCEL = 2;

#pragma pack(push, 4)
struct timer_create_block {
    std::uint64_t name;  // NUL-terminated name, or 0
    std::uint32_t access;
    std::uint32_t inherit;  // 1 or 0
    std::uint32_t flags;    // CREATE_WAITABLE_TIMER_* bits
    std::uint32_t handle;   // out
};
struct timer_set_block {
    std::int64_t due_time;  // absolute file time, or negative: relative in 100 ns
    std::int32_t period;    // ms; 0 fires once
    std::uint32_t zero;
};
#pragma pack(pop)
static_assert(sizeof(timer_create_block) == 24 && offsetof(timer_create_block, access) == 8 &&
              offsetof(timer_create_block, inherit) == 12 && offsetof(timer_create_block, flags) == 16 &&
              offsetof(timer_create_block, handle) == 20);
static_assert(sizeof(timer_set_block) == 16 && offsetof(timer_set_block, period) == 8);

}  // namespace velmora::host
