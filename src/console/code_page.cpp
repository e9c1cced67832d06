// The console's input and output code pages: GetConsoleCP, GetConsoleOutputCP,
// SetConsoleCP, SetConsoleOutputCP.
#include <velmora/nls.h>

#include "base/errors.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

namespace {

// Without a console (6) the answer is UTF-8 and the caller's last error stays.
UINT get_code_page(std::uint8_t output) {
    host::console_code_page_block block{0, output, {}};
    const DWORD saved = frame::last_error();
    if (console::send(nullptr, host::CONSOLE_GET_CP, &block, sizeof block)) return block.code_page;
    if (frame::last_error() == ERROR_INVALID_HANDLE) {
        frame::set_last_error(saved);
        return CP_UTF8;
    }
    return 0;
}

BOOL set_code_page(UINT code_page, std::uint8_t output) {
    host::console_code_page_block block{code_page, output, {}};
    return console::send(nullptr, host::CONSOLE_SET_CP, &block, sizeof block) ? TRUE : FALSE;
}

}  // namespace

VELMORA_API UINT WINAPI GetConsoleCP() { return get_code_page(0); }
VELMORA_API UINT WINAPI GetConsoleOutputCP() { return get_code_page(1); }
VELMORA_API BOOL WINAPI SetConsoleCP(UINT code_page) { return set_code_page(code_page, 0); }
VELMORA_API BOOL WINAPI SetConsoleOutputCP(UINT code_page) { return set_code_page(code_page, 1); }
