// Setting an environment variable: the wide export is the host's entry; the
// ANSI one converts both strings with the allocating form first.
#include "base/errors.h"
#include "frame/ansi.h"
#include "frame/frame.h"
#include "frame/status.h"
#include "host/gateway.h"

using namespace velmora;

VELMORA_API BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    return host::entry<host::SetEnvironmentVariableFn>(host::ENTRY_SET_ENVIRONMENT_VARIABLE)(name, value);
}

// A null value deletes the variable and is passed on as null.
VELMORA_API BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    if (name == nullptr) return frame::fail_with(ERROR_ENVVAR_NOT_FOUND);
    frame::created_unicode_string wide_name;
    if (!wide_name.convert(name)) return FALSE;
    frame::created_unicode_string wide_value;
    if (value != nullptr && !wide_value.convert(value)) return FALSE;
    return SetEnvironmentVariableW(wide_name.get(), wide_value.get());
}
