// Control handlers: SetConsoleCtrlHandler, the console lock and the list the
// host walks when it dispatches a control event.
#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/teb.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

namespace velmora::console {

constinit RTL_CRITICAL_SECTION console_lock = {nullptr, -1, 0, nullptr, nullptr, 0};

console_lock_guard::console_lock_guard() { RtlEnterCriticalSection(&console_lock); }
console_lock_guard::~console_lock_guard() { RtlLeaveCriticalSection(&console_lock); }

}  // namespace velmora::console

namespace {

constexpr UINT STATUS_CONTROL_C_EXIT = 0xC000013A;
constexpr ULONG IGNORE_CTRL_C = 0x1;  // in the process parameters' console flags

BOOL WINAPI default_handler(DWORD ctrl_type) {
    kernel32::ExitProcess(ctrl_type == CTRL_C_EVENT || ctrl_type == CTRL_BREAK_EVENT ? STATUS_CONTROL_C_EXIT : 0);
}

constinit console_handler_node default_node = {default_handler, nullptr};
constinit console_handler_node* handler_head = &default_node;

}  // namespace

extern "C" VELMORA_CONSOLE_CONTROL_PLACE constinit const console_control_list velmora_console_control_list = {
    &console::console_lock, &handler_head};

VELMORA_API BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    console::console_lock_guard guard;
    if (handler == nullptr) {
        RTL_USER_PROCESS_PARAMETERS* parameters = RtlGetCurrentPeb()->ProcessParameters;
        if (add) {
            parameters->ConsoleFlags |= IGNORE_CTRL_C;
        } else {
            parameters->ConsoleFlags &= ~IGNORE_CTRL_C;
        }
        return TRUE;
    }
    PVOID heap = RtlGetCurrentPeb()->ProcessHeap;
    if (add) {
        auto* node = static_cast<console_handler_node*>(RtlAllocateHeap(heap, 0, sizeof(console_handler_node)));
        if (node == nullptr) return FALSE;
        node->handler = handler;
        node->next = handler_head;
        handler_head = node;
        return TRUE;
    }
    for (console_handler_node** link = &handler_head; *link != nullptr; link = &(*link)->next) {
        console_handler_node* node = *link;
        if (node->handler != handler) continue;
        if (node == &default_node) break;
        *link = node->next;
        RtlFreeHeap(heap, 0, node);
        return TRUE;
    }
    return frame::fail_with(ERROR_INVALID_PARAMETER);
}
