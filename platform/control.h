// Test-control API of the stand-in, for tests and the velmora tool: choose the
// host's state (time zone bias, command line, environment, drive roots), inject
// failures, count host calls, and reset the host between tests.
// Plain C so any test or tool can use it; every function is safe to call at any time.
#pragma once

#include <cstddef>
#include <cstdint>

#define VELMORA_CONTROL_API extern "C" __attribute__((visibility("default")))

// Time: the bias in the shared page, in 100-ns units (local = UTC - bias).
VELMORA_CONTROL_API void velmora_control_set_time_zone_bias(std::int64_t bias);
// Time: steps the system time `offset` 100-ns units away from the Linux clock (0: back to
// it). NtQuerySystemTime, the precise time and every absolute deadline of a wait follow;
// the performance counter does not. reset_host sets it back to 0.
VELMORA_CONTROL_API void velmora_control_set_system_time_offset(std::int64_t offset);

// Process: replaces the command line in the process parameters (UTF-16, NUL-terminated).
VELMORA_CONTROL_API bool velmora_control_set_command_line(const char16_t* command_line);

// Process: replaces the image path in the process parameters, which GetModuleFileNameW
// reports for the process (UTF-16, NUL-terminated, at most 32767 units); null, and
// reset_host, put back the one made at load if this call replaced it. False when it
// cannot be stored.
VELMORA_CONTROL_API bool velmora_control_set_image_path(const char16_t* path);

// Environment: sets (value non-null) or clears (value null) a variable of the process block.
VELMORA_CONTROL_API bool velmora_control_set_environment_variable(const char16_t* name, const char16_t* value);

// Drives: maps drive letter (A-Z) to an absolute Linux directory, or unmaps it when directory
// is null. The directory is not created: while it is missing the drive is not ready (error 21).
// False for a bad letter, a relative directory or a path that is not a directory.
VELMORA_CONTROL_API bool velmora_control_set_drive_root(char letter, const char* directory);
// Drives: maps C: back to its default, the user's data directory ($XDG_DATA_HOME/velmora/c,
// else ~/.local/share/velmora/c), made on first use.
VELMORA_CONTROL_API void velmora_control_use_default_drive_c();
// Drives: the Linux path a full DOS path maps to (as far as it exists, its names as found
// without case; the rest as written), UTF-8. Returns the length without the NUL when it fits
// in `size` bytes, else the size needed with the NUL; 0 when it is no path on a mapped drive.
VELMORA_CONTROL_API std::size_t velmora_control_host_path(const char16_t* dos_path, char* buffer, std::size_t size);

// Drives: fixes the type GetDriveTypeW answers for a letter (any value, 7 and above too);
// a negative type goes back to the file system's. False for a bad letter.
VELMORA_CONTROL_API bool velmora_control_set_drive_type(char letter, std::int32_t type);
// Drives: fixes the free space the host reports for paths on a letter (fixed false goes
// back to the file system's). False for a bad letter. reset_host clears both.
VELMORA_CONTROL_API bool velmora_control_set_drive_space(char letter, bool fixed, std::uint64_t free_to_caller,
                                                         std::uint64_t total, std::uint64_t total_free);

// Heap: from the next allocation on, let `skip` allocations succeed, then fail the
// following `count` allocations (count 0 turns injection off).
VELMORA_CONTROL_API void velmora_control_fail_allocations(std::uint32_t skip, std::uint32_t count);

// Threads: from the next CreateThread on, let `skip` calls succeed, then fail the following
// `count` calls with the Win32 error `error` (count 0 turns injection off; so does reset_host).
VELMORA_CONTROL_API void velmora_control_fail_thread_creation(std::uint32_t skip, std::uint32_t count,
                                                              std::uint32_t error);
// Threads: how many threads that CreateThread started are alive, with start routine `start`
// and parameter `parameter` (null matches any). A thread counts from before CreateThread
// returns until it exits (returns from its start routine or calls ExitThread).
VELMORA_CONTROL_API std::size_t velmora_control_live_threads(const void* start, const void* parameter);
// Threads: the start routines of those live threads, up to `capacity` into `starts`;
// returns how many threads are alive.
VELMORA_CONTROL_API std::size_t velmora_control_live_thread_starts(const void** starts, std::size_t capacity);

// Files: from the next WriteFile on, let `skip` writes succeed, then fail the
// following `count` writes with the Win32 error `error` (count 0 turns injection off).
VELMORA_CONTROL_API void velmora_control_fail_file_writes(std::uint32_t skip, std::uint32_t count,
                                                          std::uint32_t error);

// Files: whether the copy engine's side files start without a name where the file
// system allows it (the default); false makes them named from the start, as on
// file systems without unnamed files. reset_host turns it back on.
VELMORA_CONTROL_API void velmora_control_use_unnamed_side_files(bool enabled);

// Host calls: how many calls service `service` has received since the last reset.
VELMORA_CONTROL_API std::uint64_t velmora_control_host_call_count(std::uint64_t service);

// Host results: the next `count` calls of `service` answer `result` without being
// served (count 0 turns it off); reset_host turns it off too.
VELMORA_CONTROL_API void velmora_control_force_host_result(std::uint64_t service, std::uint32_t result,
                                                           std::uint32_t count);

// Directory queries: how many NtQueryDirectoryFile calls there were since the last reset, and
// the pattern call `index` received (UTF-16, NUL-terminated into `buffer` when `units` leaves
// room). Returns the pattern's length in units, -1 for a query without one, -2 for no such call.
VELMORA_CONTROL_API std::size_t velmora_control_directory_query_count();
VELMORA_CONTROL_API std::ptrdiff_t velmora_control_directory_query_pattern(std::size_t index, char16_t* buffer,
                                                                           std::size_t units);
// Directory queries: the next NtQueryDirectoryFile call (of any handle) copies `size` bytes
// (at most its buffer's length) into its buffer and answers `status` with the byte count
// `information`, which may exceed both; reset_host drops an answer not yet taken.
VELMORA_CONTROL_API void velmora_control_inject_directory_answer(const void* bytes, std::size_t size,
                                                                 std::uint64_t information, std::uint32_t status);

// Activation contexts: adds a context whose one assembly redirects the DLL `dll` (matched
// without case), with the assembly's manifest path and directory name (null for none). The
// fixtures go with reset_host. False for a null or empty name.
VELMORA_CONTROL_API bool velmora_control_add_dll_redirection(const char16_t* dll, const char16_t* manifest_path,
                                                             const char16_t* directory_name);
// Activation contexts: adds a context whose compatibility information (class 6) is the
// `count` 32-byte elements {GUID, 32-bit type, 64-bit maximum version tested}; it answers
// for the process default when no later context with such information is in the store.
// A successful answer holds all of them and says so in its count, but its returned size
// covers only the first `covered` (count for a sound answer). Goes with reset_host.
// False for none or a `covered` above `count`.
VELMORA_CONTROL_API bool velmora_control_add_compatibility(const void* elements, std::size_t count,
                                                           std::size_t covered);
// Activation contexts: references that lookups handed out and releases have not returned yet.
VELMORA_CONTROL_API long velmora_control_activation_context_references();

// Atoms: the global atom table's file (created when missing; null for the default,
// $XDG_RUNTIME_DIR/velmora/global-atoms). False when it cannot be made or holds something else.
VELMORA_CONTROL_API bool velmora_control_set_global_atom_file(const char* path);
// Atoms: the next change of the global table, once committed and still holding the
// table's lock, writes one byte to `notify_fd` and waits forever (to be killed).
VELMORA_CONTROL_API void velmora_control_atom_pause_after_commit(int notify_fd);

// Tones: how many the host started since the reset, and the last one's frequency and
// duration (either pointer may be null).
VELMORA_CONTROL_API std::uint64_t velmora_control_tones(std::uint32_t* frequency, std::uint32_t* duration);

// Resets host state kept between calls (call counters, injected failures, ...)
// to what it was when the stand-in was loaded.
VELMORA_CONTROL_API void velmora_control_reset_host();

// Console: the host's console model (platform/host/console_*.cpp). Each call
// acts on the process's console and returns false when there is none.
// Sets the active screen buffer's size; its window becomes the whole buffer.
VELMORA_CONTROL_API bool velmora_control_console_set_buffer_size(std::int16_t width, std::int16_t height);
// Queues typed text as key records (down and up per unit; '\n' is Enter, 0x03 Ctrl+C).
VELMORA_CONTROL_API bool velmora_control_console_type(const char16_t* text, std::size_t count);
// Queues raw 20-byte input records.
VELMORA_CONTROL_API bool velmora_control_console_queue_records(const void* records, std::size_t count);
// Runs a control event (0 Ctrl+C, 1 Ctrl+Break, 2 close...) through the library's handlers.
// Works without a console. Returns how many events have been raised so far.
VELMORA_CONTROL_API std::uint64_t velmora_control_console_raise_event(std::uint32_t type);
// How many raised events have finished running their handlers.
VELMORA_CONTROL_API std::uint64_t velmora_control_console_events_done();
// The library's control handler list (the record of base/runtime.h) for a library the host
// cannot find by its symbol: velmora.dll, which the test loader maps. Null goes back to the symbol.
VELMORA_CONTROL_API void velmora_control_console_use_control_list(const void* list);
// Copies `count` cells of row `row` of the active buffer from column 0: the characters into
// `text` and the attributes into `attributes` (either may be null).
VELMORA_CONTROL_API bool velmora_control_console_read_row(std::int16_t row, char16_t* text, std::uint16_t* attributes,
                                                          std::size_t count);

// The last request the console service received for one operation code, as the
// library built it: the descriptor's lengths and copies of both inputs (cut to the arrays).
struct velmora_console_request {
    std::uint64_t handle;
    std::uint32_t input_length;
    std::uint32_t second_input_length;
    std::uint32_t output_capacity;
    std::uint8_t input[128];
    std::uint8_t second_input[2048];
};
// Requests of `operation` since the reset, and the last one into *request (may be null).
VELMORA_CONTROL_API std::uint64_t velmora_control_console_requests(std::uint32_t operation,
                                                                   velmora_console_request* request);
// The next `count` requests of `operation` are not served: `reply_bytes` of `reply` go into the
// first input, the output length is set to `output_length`, and `result` is answered.
VELMORA_CONTROL_API void velmora_control_console_force_reply(std::uint32_t operation, std::uint32_t result,
                                                             const void* reply, std::size_t reply_bytes,
                                                             std::uint32_t output_length, std::uint32_t count);
// A new redirected console-class handle over Linux descriptor `fd` (not owned), as the
// standard handles are when their descriptors are no terminal; null on failure.
VELMORA_CONTROL_API void* velmora_control_console_redirected_handle(int fd);
// Memory: fixes the basic system information (a 64-byte SYSTEM_BASIC_INFORMATION)
// NtQuerySystemInformation class 0 answers; null measures the machine again. False,
// changing nothing, for a page size of 0. reset_host measures again.
VELMORA_CONTROL_API bool velmora_control_set_basic_information(const void* information);
// Memory: fixes the counters SERVICE_MEMORY_COUNTERS answers, four values in bytes (working
// set, its peak, pagefile usage, its peak); null reads /proc/self/status again, as
// reset_host does.
VELMORA_CONTROL_API void velmora_control_set_memory_counters(const std::uint64_t* counters);

// Tokens: makes the process token anew with `sid` as its user (null: the machine's own user,
// S-1-5-21-a-b-c-1001); tokens opened before keep their user. False for an invalid SID.
// reset_host restores the default.
VELMORA_CONTROL_API bool velmora_control_set_token_user(const void* sid);
// Tokens: a new primary token like the process token, with `restricted` as its restricted SIDs
// and the groups equal to one of `deny_only` turned into deny-only groups; the handle (all
// access) goes to *handle. Answers an NT status.
VELMORA_CONTROL_API std::int32_t velmora_control_make_token(const void* const* restricted,
                                                            std::uint32_t restricted_count,
                                                            const void* const* deny_only,
                                                            std::uint32_t deny_only_count, void** handle);
// Threads and processes: whether the stand-in reports extended processor state (XCR0's
// features beyond x87 and SSE); false makes CONTEXT_XSTATE "not supported". reset_host
// turns it back on.
VELMORA_CONTROL_API void velmora_control_set_extended_state(bool enabled);
// Threads and processes: the process block's session id, and the process parameters'
// window flags and title (UTF-16, NUL-terminated; null keeps the title). reset_host
// puts back session 1 and the fields the stand-in set at load.
VELMORA_CONTROL_API void velmora_control_set_session_id(std::uint32_t session_id);
VELMORA_CONTROL_API bool velmora_control_set_window(std::uint32_t window_flags, const char16_t* title);
// Processes: how many CreateProcessW / CreateProcessAsUserW calls there were, and field
// `field` of the last one (0 application name, 1 command line, 2 current directory,
// 3 desktop, 4 title), NUL-terminated into `buffer` cut to `units`.
VELMORA_CONTROL_API std::uint64_t velmora_control_last_process_creation(std::uint32_t field, char16_t* buffer,
                                                                        std::size_t units);
// Loader: the operating system version fields of the main image's optional header
// (10.0 at load). False when there is no main image with NT headers.
VELMORA_CONTROL_API bool velmora_control_set_image_os_version(std::uint16_t major, std::uint16_t minor);
// Loader: what LdrLoadDll received, oldest first (the last 64 calls since the reset):
// its first argument when that held flags (bit 0 set), else 0, and the name's Length and
// MaximumLength. Fills up to `count` and returns how many there are.
struct velmora_loader_call {
    std::uint32_t first_argument;
    std::uint16_t length;
    std::uint16_t maximum_length;
};
VELMORA_CONTROL_API std::size_t velmora_control_loader_calls(velmora_loader_call* calls, std::size_t count);
// Loader: the reference count of the module at `base`: 0 when it is not loaded, 0xFFFFFFFF
// when it is pinned.
VELMORA_CONTROL_API std::uint32_t velmora_control_module_load_count(const void* base);
// Loader: makes the PE image of `size` bytes at `image` the main image (mapped in image layout
// at the process block's ImageBaseAddress, first in the loader's lists), or the built-in
// synthetic image again when `image` is null. False when the loader refuses the image.
VELMORA_CONTROL_API bool velmora_control_set_main_image(const void* image, std::size_t size);
// Registry: the key store's journal file (UTF-8 path, created when missing; null for a
// fresh store of this process only). Open key handles of the previous store then answer
// 1018. False, with the reason on stderr, when the file is not a usable store.
VELMORA_CONTROL_API bool velmora_control_set_registry_store(const char* path);
