// The process block and the process parameters, filled once when the stand-in loads.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <algorithm>
#include <string>
#include <vector>

#include "base/native.h"
#include "platform/native/computer_identity.h"
#include "platform/native/handle_table.h"
#include "platform/native/heap.h"
#include "platform/native/process_block.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/platform_internal.h"

extern char** environ;

namespace velmora::platform {
namespace {

constinit PEB peb{};
constinit RTL_USER_PROCESS_PARAMETERS parameters{};
constinit RTL_CRITICAL_SECTION fast_peb_lock{nullptr, -1, 0, nullptr, nullptr, 0};
constinit RTL_CRITICAL_SECTION loader_lock{nullptr, -1, 0, nullptr, nullptr, 0};
constinit UNICODE_STRING original_command_line{};
constinit UNICODE_STRING original_image_path{};
constinit bool image_path_replaced = false;  // by set_image_path, under command_line_mutex

// Command lines and image paths replaced by the control API stay allocated (a
// caller may hold the pointer GetCommandLineW gave it) and reachable from this chain.
struct retired_buffer {
    retired_buffer* next;
    WCHAR* buffer;
};
constinit retired_buffer* retired_command_lines = nullptr;
constinit std::mutex command_line_mutex;

// The current directory's buffer holds a full 260-unit path with its terminator.
constexpr USHORT CURRENT_DIRECTORY_BYTES = 520;
constinit WCHAR current_directory[CURRENT_DIRECTORY_BYTES / sizeof(WCHAR)] = u"C:\\";

// The standard handles start as the first three console handles (the host's
// console handle pattern 0x40000003 + 4k), so console output reaches the host's
// console whether or not the process's descriptors are terminals.

[[noreturn]] void out_of_memory(const char* what) {
    std::fprintf(stderr, "velmora-platform: out of memory building the %s\n", what);
    std::abort();
}

// Growable UTF-16 buffer for set-up; its storage is handed over with release().
struct wide_buffer {
    WCHAR* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    void push(WCHAR unit) {
        if (size == capacity) {
            size_t grown = capacity == 0 ? 256 : capacity * 2;
            auto* bigger = static_cast<WCHAR*>(std::realloc(data, grown * sizeof(WCHAR)));
            if (bigger == nullptr) out_of_memory("process parameters");
            data = bigger;
            capacity = grown;
        }
        data[size++] = unit;
    }
    void append(const char16_t* text) {
        while (*text != 0) push(*text++);
    }
    // Appends UTF-8 text as UTF-16; a malformed sequence becomes U+FFFD.
    void append_utf8(const char* text, size_t length) {
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        const auto* end = p + length;
        while (p < end) {
            unsigned char lead = *p;
            if (lead < 0x80) {
                push(lead);
                ++p;
                continue;
            }
            int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
            if (lead >= 0xF5) extra = -1;
            char32_t code = extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
            bool valid = extra > 0 && end - p > extra;
            for (int i = 1; valid && i <= extra; ++i) {
                if ((p[i] & 0xC0) != 0x80) valid = false;
                code = (code << 6) | (p[i] & 0x3F);
            }
            if (valid && ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) ||
                          (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))) {
                valid = false;
            }
            if (!valid) {
                push(0xFFFD);
                ++p;
                continue;
            }
            if (code >= 0x10000) {
                code -= 0x10000;
                push(static_cast<WCHAR>(0xD800 + (code >> 10)));
                push(static_cast<WCHAR>(0xDC00 + (code & 0x3FF)));
            } else {
                push(static_cast<WCHAR>(code));
            }
            p += extra + 1;
        }
    }
    WCHAR* release() {
        WCHAR* result = data;
        data = nullptr;
        size = capacity = 0;
        return result;
    }
};

// Quotes one argument the way the platform's command-line parser reads it back:
// an argument with a space or tab, or an empty one, is quoted; backslashes are
// doubled only where they precede a quote, and quotes are escaped.
void append_argument(wide_buffer& out, const char* arg) {
    const size_t length = std::strlen(arg);
    const bool quote = length == 0 || std::strpbrk(arg, " \t") != nullptr;
    if (!quote && std::strchr(arg, '"') == nullptr) {
        out.append_utf8(arg, length);
        return;
    }
    if (quote) out.push(u'"');
    size_t backslashes = 0;
    for (size_t i = 0; i < length; ++i) {
        if (arg[i] == '\\') {
            ++backslashes;
            out.push(u'\\');
            continue;
        }
        if (arg[i] == '"') {
            for (size_t k = 0; k < backslashes + 1; ++k) out.push(u'\\');
        }
        backslashes = 0;
        size_t run = 1;
        while (i + run < length && arg[i + run] != '\\' && arg[i + run] != '"') ++run;
        out.append_utf8(arg + i, run);
        i += run - 1;
    }
    if (quote) {
        for (size_t k = 0; k < backslashes; ++k) out.push(u'\\');
        out.push(u'"');
    }
}

// A copy of `text` with its NUL; `most_bytes` 0xFFFE lets the string fill a
// counted string's whole range, leaving its terminator outside MaximumLength.
bool store_string(UNICODE_STRING& target, const WCHAR* text, size_t most_bytes = 0xFFFC) {
    size_t units = 0;
    while (text[units] != 0) ++units;
    if (units * sizeof(WCHAR) > most_bytes) return false;
    auto* copy = static_cast<WCHAR*>(std::malloc((units + 1) * sizeof(WCHAR)));
    if (copy == nullptr) return false;
    std::memcpy(copy, text, (units + 1) * sizeof(WCHAR));
    target.Buffer = copy;
    target.Length = static_cast<USHORT>(units * sizeof(WCHAR));
    target.MaximumLength = static_cast<USHORT>(std::min<size_t>(units + 1, 0x7FFF) * sizeof(WCHAR));
    return true;
}

std::u16string from_wide(wide_buffer& buffer) {
    std::u16string text(buffer.data == nullptr ? u"" : buffer.data, buffer.size);
    std::free(buffer.release());
    return text;
}

void build_command_line() {
    std::string bytes;
    if (FILE* file = std::fopen("/proc/self/cmdline", "rb")) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
        std::fclose(file);
    }
    std::u16string line = command_line_from_arguments(bytes.data(), bytes.size());
    // A command line holds at most 32766 units, as a counted string can; a longer
    // Linux argument list is cut there (never inside a surrogate pair) rather than
    // refusing to start the program.
    constexpr size_t MAXIMUM_UNITS = 0xFFFC / sizeof(WCHAR);
    if (line.size() > MAXIMUM_UNITS) {
        size_t keep = MAXIMUM_UNITS;
        if (line[keep - 1] >= 0xD800 && line[keep - 1] <= 0xDBFF) --keep;
        line.resize(keep);
        std::fprintf(stderr, "velmora-platform: the command line is longer than %zu units; it was cut\n",
                     MAXIMUM_UNITS);
    }
    if (!store_string(parameters.CommandLine, line.c_str())) out_of_memory("command line");
    original_command_line = parameters.CommandLine;
}

// The image path is the program's file name on drive C's root, a DOS path the
// library can take apart; the Linux location of the program means nothing to it.
void build_image_path() {
    wide_buffer path;
    path.append(u"C:\\");
    char target[4096];
    ssize_t length = readlink("/proc/self/exe", target, sizeof target - 1);
    if (length > 0) {
        target[length] = 0;
        const char* name = std::strrchr(target, '/');
        name = name != nullptr ? name + 1 : target;
        path.append_utf8(name, std::strlen(name));
    }
    path.push(0);
    WCHAR* text = path.release();
    if (!store_string(parameters.ImagePathName, text) || !store_string(parameters.WindowTitle, text)) {
        out_of_memory("image path");
    }
    original_image_path = parameters.ImagePathName;
    std::free(text);
}

size_t name_units(const std::u16string& entry) {
    const size_t equals = entry.find(u'=', 1);
    return equals == std::u16string::npos ? entry.size() : equals;
}

// The block holds "name=value" strings, each NUL-terminated, and an empty string
// at the end, sorted by name without case as the platform keeps it; of names
// that differ only in case the first in the Linux environment wins. The current
// directory of drive C is there as "=C:=C:\".
void build_environment() {
    std::vector<std::u16string> entries;
    entries.emplace_back(u"=C:=C:\\");
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const size_t length = std::strlen(*entry);
        if (length == 0 || std::strchr(*entry + 1, '=') == nullptr) continue;
        wide_buffer text;
        text.append_utf8(*entry, length);
        entries.push_back(from_wide(text));
    }
    auto compare = [](const std::u16string& a, const std::u16string& b) {
        return RtlCompareUnicodeStrings(a.data(), name_units(a), b.data(), name_units(b), TRUE);
    };
    // The platform names the computer in every environment; Linux need not.
    const std::u16string computer = u"COMPUTERNAME=";
    const bool named = std::any_of(entries.begin(), entries.end(), [&](const std::u16string& e) {
        return name_units(e) == computer.size() - 1 &&
               RtlCompareUnicodeStrings(e.data(), name_units(e), computer.data(), computer.size() - 1, TRUE) == 0;
    });
    if (!named) entries.push_back(computer + identity::names().computer_name);
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const std::u16string& a, const std::u16string& b) { return compare(a, b) < 0; });
    wide_buffer block;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && compare(entries[i - 1], entries[i]) == 0) continue;
        block.append(entries[i].c_str());
        block.push(0);
    }
    block.push(0);
    const size_t units = block.size;
    parameters.Environment = block.release();
    parameters.EnvironmentSize = units * sizeof(WCHAR);
}

// A process under a Linux tracer (a debugger, strace) is being debugged.
bool traced() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return tracer != 0;
}

VELMORA_SETUP(SETUP_PROCESS) void set_up_process() {
    parameters.MaximumLength = sizeof(RTL_USER_PROCESS_PARAMETERS);
    parameters.Length = sizeof(RTL_USER_PROCESS_PARAMETERS);
    parameters.Flags = 0x1;  // normalised: the strings hold pointers, not offsets
    parameters.StandardInput = reinterpret_cast<HANDLE>(CONSOLE_INPUT_HANDLE);
    parameters.StandardOutput = reinterpret_cast<HANDLE>(CONSOLE_OUTPUT_HANDLE);
    parameters.StandardError = reinterpret_cast<HANDLE>(CONSOLE_ERROR_HANDLE);
    parameters.CurrentDirectory.DosPath.Buffer = current_directory;
    parameters.CurrentDirectory.DosPath.Length = 3 * sizeof(WCHAR);
    parameters.CurrentDirectory.DosPath.MaximumLength = CURRENT_DIRECTORY_BYTES;
    build_image_path();
    build_command_line();
    build_environment();

    peb.ProcessParameters = &parameters;
    peb.ProcessHeap = process_heap();
    peb.FastPebLock = &fast_peb_lock;
    peb.LoaderLock = &loader_lock;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    peb.NumberOfProcessors = processors > 0 ? static_cast<ULONG>(processors) : 1;
    peb.OSMajorVersion = 10;
    peb.OSMinorVersion = 0;
    peb.OSBuildNumber = 19045;
    peb.OSPlatformId = 2;      // the NT platform
    peb.ImageSubsystem = 3;    // console program
    peb.ImageSubsystemMajorVersion = 6;
    peb.ImageSubsystemMinorVersion = 0;
    peb.SessionId = INITIAL_SESSION_ID;
    peb.BeingDebugged = traced() ? TRUE : FALSE;
}

}  // namespace

PEB* process_block() { return &peb; }

std::u16string command_line_from_arguments(const char* arguments, size_t bytes) {
    wide_buffer line;
    for (size_t at = 0; at < bytes;) {
        if (at != 0) line.push(u' ');
        const char* argument = arguments + at;
        const size_t length = strnlen(argument, bytes - at);
        append_argument(line, std::string(argument, length).c_str());
        at += length + 1;
    }
    return from_wide(line);
}

namespace {

// Puts a copy of `text` in `target`; the replaced copy stays allocated (a
// caller may hold its pointer) and reachable from the retired chain.
bool replace_string(UNICODE_STRING& target, const char16_t* text, size_t most_bytes) {
    if (text == nullptr) return false;
    UNICODE_STRING replacement{};
    if (!store_string(replacement, text, most_bytes)) return false;
    auto* retired = static_cast<retired_buffer*>(std::malloc(sizeof(retired_buffer)));
    if (retired == nullptr) {
        std::free(replacement.Buffer);
        return false;
    }
    std::lock_guard<std::mutex> lock(command_line_mutex);
    *retired = {retired_command_lines, replacement.Buffer};
    retired_command_lines = retired;
    target = replacement;
    return true;
}

}  // namespace

bool set_command_line(const char16_t* command_line) {
    return replace_string(parameters.CommandLine, command_line, 0xFFFC);
}

bool store_window_title_text(UNICODE_STRING& target, const WCHAR* text) { return store_string(target, text); }

void reset_command_line() {
    std::lock_guard<std::mutex> lock(command_line_mutex);
    parameters.CommandLine = original_command_line;
}

bool set_image_path(const char16_t* path) {
    if (path == nullptr) {
        // Only a path this call put there goes back: a test may have pointed the field elsewhere itself.
        std::lock_guard<std::mutex> lock(command_line_mutex);
        if (image_path_replaced) parameters.ImagePathName = original_image_path;
        image_path_replaced = false;
        return true;
    }
    if (!replace_string(parameters.ImagePathName, path, 0xFFFE)) return false;
    std::lock_guard<std::mutex> lock(command_line_mutex);
    image_path_replaced = true;
    return true;
}

}  // namespace velmora::platform

NTDLL_API PEB* NTAPI RtlGetCurrentPeb() { return velmora::platform::process_block(); }

// Test control of the block's session id and the parameters' window fields,
// put back by reset_host. A title set here is never freed, since a reader on
// another thread may still hold it; the list keeps every one of them.
namespace {

std::mutex window_mutex;
std::vector<WCHAR*>* titles_set = nullptr;
bool window_saved = false;
ULONG saved_window_flags = 0;
UNICODE_STRING saved_window_title{};

void reset_session_and_window() {
    RTL_USER_PROCESS_PARAMETERS* parameters = velmora::platform::process_block()->ProcessParameters;
    __atomic_store_n(&velmora::platform::process_block()->SessionId, velmora::platform::INITIAL_SESSION_ID, __ATOMIC_RELAXED);
    std::lock_guard<std::mutex> lock(window_mutex);
    if (!window_saved) return;
    parameters->WindowFlags = saved_window_flags;
    parameters->WindowTitle = saved_window_title;
}

VELMORA_SETUP(velmora::platform::SETUP_OBJECTS) void register_window_reset() {
    velmora::platform::register_reset_hook(reset_session_and_window);
}

}  // namespace

VELMORA_CONTROL_API void velmora_control_set_session_id(std::uint32_t session_id) {
    __atomic_store_n(&velmora::platform::process_block()->SessionId, session_id, __ATOMIC_RELAXED);
}

VELMORA_CONTROL_API bool velmora_control_set_window(std::uint32_t window_flags, const char16_t* title) {
    RTL_USER_PROCESS_PARAMETERS* parameters = velmora::platform::process_block()->ProcessParameters;
    UNICODE_STRING replacement{};
    if (title != nullptr && !velmora::platform::store_window_title_text(replacement, title)) return false;
    std::lock_guard<std::mutex> lock(window_mutex);
    if (!window_saved) {
        saved_window_flags = parameters->WindowFlags;
        saved_window_title = parameters->WindowTitle;
        window_saved = true;
    }
    if (title != nullptr) {
        if (titles_set == nullptr) titles_set = new std::vector<WCHAR*>;
        titles_set->push_back(replacement.Buffer);
        parameters->WindowTitle = replacement;
    }
    parameters->WindowFlags = window_flags;
    return true;
}
