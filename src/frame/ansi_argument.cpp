// ANSI string arguments converted by the native layer: the per-thread form,
// its second string, and the allocating form.
#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "base/teb.h"
#include "frame/ansi.h"
#include "frame/status.h"

namespace velmora::frame {
namespace {

// The per-thread form's failure: a text too long for its target is a name too
// long for the export; anything else is the status's own error.
void set_conversion_error(NTSTATUS status) {
    if (status == STATUS_BUFFER_OVERFLOW) {
        set_last_error(ERROR_FILENAME_EXCED_RANGE);
    } else {
        set_error_from_status(status);
    }
}

bool convert_native(UNICODE_STRING* target, const char* s, BOOLEAN allocate) {
    ANSI_STRING ansi;
    NTSTATUS status = RtlInitAnsiStringEx(&ansi, s);
    if (NT_SUCCESS(status)) status = RtlAnsiStringToUnicodeString(target, &ansi, allocate);
    if (NT_SUCCESS(status)) return true;
    set_conversion_error(status);
    return false;
}

}  // namespace

const UNICODE_STRING* ansi_to_thread_string(const char* s) {
    UNICODE_STRING* target = &NtCurrentTeb()->StaticUnicodeString;
    return convert_native(target, s, FALSE) ? target : nullptr;
}

bool heap_unicode_string::convert(const char* s) {
    release();
    if (convert_native(&string, s, TRUE)) return true;
    string = {};
    return false;
}

bool created_unicode_string::convert(const char* s) {
    release();
    if (RtlCreateUnicodeStringFromAsciiz(&string, s)) return true;
    string = {};
    set_last_error(ERROR_NOT_ENOUGH_MEMORY);
    return false;
}

}  // namespace velmora::frame
