// The console request sender, the reply convention and the access check.
#include "base/errors.h"
#include "console/console_internal.h"
#include "frame/status.h"
#include "host/gateway.h"

namespace velmora::console {

bool reply_ok(DWORD reply) {
    if (reply == 0) return true;
    if (static_cast<LONG>(reply) < 0) {
        frame::set_error_from_status_no_teb(static_cast<NTSTATUS>(reply));
    } else {
        frame::set_last_error(reply);
    }
    return false;
}

bool send(HANDLE handle, ULONG_PTR operation, const console_message& message, DWORD* output_length) {
    if ((message.input_length != 0 && message.input == nullptr) ||
        (message.second_input_length != 0 && message.second_input == nullptr) ||
        (message.output_capacity != 0 && message.output == nullptr)) {
        frame::set_last_error(ERROR_INVALID_ACCESS);
        return false;
    }
    host::console_request request{message.input,  message.input_length,    message.second_input_length,
                                  message.output, message.output_capacity, 0,
                                  message.second_input};
    const bool ok = reply_ok(host::call(host::SERVICE_CONSOLE, operation, &request, handle));
    if (output_length != nullptr) *output_length = request.output_length;
    return ok;
}

bool access_check(HANDLE handle, bool write, bool* backed) {
    std::uint32_t has_buffer = 0;
    const ULONG_PTR low = reinterpret_cast<ULONG_PTR>(handle) & 0xFFFFFFFF;
    const bool ok = reply_ok(host::call(host::SERVICE_CONSOLE_ACCESS_CHECK, low, &has_buffer,
                                        reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(write ? 1 : 0))));
    *backed = has_buffer != 0;
    return ok;
}

bool check_screen_buffer(HANDLE handle, bool write) {
    if (!is_console_handle(handle)) {
        frame::set_last_error(ERROR_INVALID_HANDLE);
        return false;
    }
    bool backed = false;
    if (!access_check(handle, write, &backed)) return false;
    if (!backed) {
        frame::set_last_error(ERROR_NOT_SUPPORTED);
        return false;
    }
    return true;
}

}  // namespace velmora::console
