// kernel32's CreateProcessW and CreateProcessAsUserW. A platform program
// cannot be started on Linux: the image is looked for (the application name,
// or the command line's first token with ".exe" appended when it has no
// extension) on the current drive and under each drive root; nothing found
// fails with 2, an image found with 193. The wide arguments of the last call
// are kept for the control API, so the ANSI conversions can be checked.
#include <mutex>
#include <string>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "platform/control.h"
#include "platform/host/drives.h"

namespace {

struct last_creation_call {
    std::mutex lock;
    std::u16string application;
    std::u16string command_line;
    std::u16string directory;
    std::u16string desktop;
    std::u16string title;
    std::uint64_t calls = 0;
};

last_creation_call& last_call() {
    static last_creation_call call;
    return call;
}

std::u16string text_of(const char16_t* s) { return s == nullptr ? std::u16string() : std::u16string(s); }

// The command line's first token: quoted, or up to the first blank.
std::u16string first_token(const char16_t* command_line) {
    std::u16string line = text_of(command_line);
    std::size_t at = 0;
    while (at < line.size() && (line[at] == u' ' || line[at] == u'\t')) ++at;
    if (at < line.size() && line[at] == u'"') {
        const std::size_t end = line.find(u'"', at + 1);
        return line.substr(at + 1, end == std::u16string::npos ? std::u16string::npos : end - at - 1);
    }
    std::size_t end = at;
    while (end < line.size() && line[end] != u' ' && line[end] != u'\t') ++end;
    return line.substr(at, end - at);
}

bool has_extension(const std::u16string& name) {
    const std::size_t dot = name.rfind(u'.');
    const std::size_t slash = name.find_last_of(u"\\/");
    return dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash);
}

bool is_file(const std::u16string& dos_path) {
    const auto resolved = velmora::platform::host::resolve(dos_path.c_str());
    return resolved.error == 0 && resolved.exists && S_ISREG(resolved.st.st_mode);
}

// Whether the image exists: a full path as it is, a relative one against the
// current directory and each drive root.
bool image_found(std::u16string name) {
    if (name.size() >= 2 && name[1] == u':') return is_file(name);
    for (char16_t& c : name) {
        if (c == u'/') c = u'\\';
    }
    const UNICODE_STRING& current = RtlGetCurrentPeb()->ProcessParameters->CurrentDirectory.DosPath;
    std::u16string here(current.Buffer, current.Length / sizeof(char16_t));
    if (!here.empty() && here.back() != u'\\') here += u'\\';
    if (is_file(here + name)) return true;
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        if (velmora::platform::host::drive_directory(static_cast<char>(letter)).empty()) continue;
        const std::u16string candidate = std::u16string{letter, u':', u'\\'} + name;
        if (is_file(candidate)) return true;
    }
    return false;
}

BOOL create_process(LPCWSTR application_name, LPWSTR command_line, LPCWSTR current_directory,
                    LPSTARTUPINFOW startup_info) {
    {
        last_creation_call& call = last_call();
        std::lock_guard<std::mutex> guard(call.lock);
        call.application = text_of(application_name);
        call.command_line = text_of(command_line);
        call.directory = text_of(current_directory);
        call.desktop = startup_info != nullptr ? text_of(startup_info->lpDesktop) : u"";
        call.title = startup_info != nullptr ? text_of(startup_info->lpTitle) : u"";
        ++call.calls;
    }
    std::u16string image = application_name != nullptr ? std::u16string(application_name) : first_token(command_line);
    if (application_name == nullptr && !has_extension(image)) image += u".exe";
    RtlSetLastWin32Error(!image.empty() && image_found(image) ? ERROR_BAD_EXE_FORMAT : ERROR_FILE_NOT_FOUND);
    return FALSE;
}

}  // namespace

VELMORA_CONTROL_API std::uint64_t velmora_control_last_process_creation(std::uint32_t field, char16_t* buffer,
                                                                        std::size_t units) {
    last_creation_call& call = last_call();
    std::lock_guard<std::mutex> guard(call.lock);
    const std::u16string* fields[] = {&call.application, &call.command_line, &call.directory, &call.desktop,
                                      &call.title};
    if (field < 5 && buffer != nullptr && units != 0) {
        const std::u16string& text = *fields[field];
        const std::size_t n = text.size() < units - 1 ? text.size() : units - 1;
        text.copy(buffer, n);
        buffer[n] = 0;
    }
    return call.calls;
}

BOOL WINAPI velmora::kernel32::CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES,
                                              LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR current_directory,
                                              LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION) {
    return create_process(application_name, command_line, current_directory, startup_info);
}

BOOL WINAPI velmora::kernel32::CreateProcessAsUserW(HANDLE, LPCWSTR application_name, LPWSTR command_line,
                                                    LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID,
                                                    LPCWSTR current_directory, LPSTARTUPINFOW startup_info,
                                                    LPPROCESS_INFORMATION) {
    return create_process(application_name, command_line, current_directory, startup_info);
}
