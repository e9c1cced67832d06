// CreateProcessA: the ANSI strings and startup information converted to
// UTF-16 for the runtime's CreateProcessW.
#include "frame/status.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

namespace {

// The converted strings, freed on every path.
struct wide_arguments {
    UNICODE_STRING application{};
    UNICODE_STRING command_line{};
    UNICODE_STRING directory{};
    UNICODE_STRING desktop{};
    UNICODE_STRING title{};

    wide_arguments() = default;
    wide_arguments(const wide_arguments&) = delete;
    wide_arguments& operator=(const wide_arguments&) = delete;
    ~wide_arguments() {
        const HANDLE heap = kernel32::GetProcessHeap();
        if (application.Buffer != nullptr) RtlFreeHeap(heap, 0, application.Buffer);
        if (command_line.Buffer != nullptr) RtlFreeHeap(heap, 0, command_line.Buffer);
        if (directory.Buffer != nullptr) RtlFreeHeap(heap, 0, directory.Buffer);
        if (desktop.Buffer != nullptr) RtlFreeUnicodeString(&desktop);
        if (title.Buffer != nullptr) RtlFreeUnicodeString(&title);
    }
};

// Converts `text` (when given) with an allocating conversion; false with the last error set.
bool convert(LPCSTR text, UNICODE_STRING* wide) {
    if (text == nullptr) return true;
    ANSI_STRING ansi;
    NTSTATUS status = RtlInitAnsiStringEx(&ansi, text);
    if (status == STATUS_SUCCESS) status = RtlAnsiStringToUnicodeString(wide, &ansi, TRUE);
    if (status == STATUS_SUCCESS) return true;
    wide->Buffer = nullptr;
    if (status == STATUS_BUFFER_OVERFLOW) return frame::fail_with(ERROR_FILENAME_EXCED_RANGE);
    frame::set_error_from_status(status);
    return false;
}

bool convert_startup_string(LPSTR text, UNICODE_STRING* wide) {
    if (text == nullptr) return true;
    if (RtlCreateUnicodeStringFromAsciiz(wide, text)) return true;
    wide->Buffer = nullptr;
    return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace

VELMORA_API BOOL WINAPI CreateProcessA(LPCSTR application_name, LPSTR command_line,
                                       LPSECURITY_ATTRIBUTES process_attributes,
                                       LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                                       DWORD creation_flags, LPVOID environment, LPCSTR current_directory,
                                       LPSTARTUPINFOA startup_info, LPPROCESS_INFORMATION process_information) {
    if (startup_info == nullptr || process_information == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if ((creation_flags & EXTENDED_STARTUPINFO_PRESENT) != 0) return frame::fail_with(ERROR_NOT_SUPPORTED);
    wide_arguments wide;
    if (!convert(application_name, &wide.application) || !convert(command_line, &wide.command_line) ||
        !convert(current_directory, &wide.directory)) {
        return FALSE;
    }
    if (!convert_startup_string(startup_info->lpDesktop, &wide.desktop) ||
        !convert_startup_string(startup_info->lpTitle, &wide.title)) {
        return FALSE;
    }
    STARTUPINFOW startup;
    static_assert(sizeof startup == sizeof *startup_info);
    __builtin_memcpy(&startup, startup_info, sizeof startup);
    startup.lpDesktop = wide.desktop.Buffer;
    startup.lpTitle = wide.title.Buffer;
    return kernel32::CreateProcessW(wide.application.Buffer, wide.command_line.Buffer, process_attributes,
                                    thread_attributes, inherit_handles, creation_flags, environment,
                                    wide.directory.Buffer, &startup, process_information);
}
