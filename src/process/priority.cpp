// Thread priorities and process priority classes, kept by the host.
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"
#include "process/process.h"
#include "process/process_internal.h"

using namespace velmora;

namespace {

struct class_pair {
    DWORD priority_class;
    std::uint8_t native_class;
};

constexpr class_pair CLASSES[] = {
    {IDLE_PRIORITY_CLASS, host::NATIVE_CLASS_IDLE},
    {NORMAL_PRIORITY_CLASS, host::NATIVE_CLASS_NORMAL},
    {HIGH_PRIORITY_CLASS, host::NATIVE_CLASS_HIGH},
    {REALTIME_PRIORITY_CLASS, host::NATIVE_CLASS_REALTIME},
    {BELOW_NORMAL_PRIORITY_CLASS, host::NATIVE_CLASS_BELOW_NORMAL},
    {ABOVE_NORMAL_PRIORITY_CLASS, host::NATIVE_CLASS_ABOVE_NORMAL},
};

}  // namespace

VELMORA_API int WINAPI GetThreadPriority(HANDLE thread) {
    if (!process::accepts_either_pseudo(thread)) {
        return frame::fail_status_no_teb(STATUS_INVALID_HANDLE, THREAD_PRIORITY_ERROR_RETURN);
    }
    host::thread_query_block block{host::HANDLE_QUERY_GET_PRIORITY, 0};
    const auto status = static_cast<NTSTATUS>(host::call(host::SERVICE_HANDLE_QUERY, 0, &block, thread));
    if (status != STATUS_SUCCESS) return frame::fail_status_no_teb(status, THREAD_PRIORITY_ERROR_RETURN);
    return static_cast<int>(block.value);
}

VELMORA_API BOOL WINAPI SetThreadPriority(HANDLE thread, int priority) {
    if (!process::accepts_either_pseudo(thread)) return frame::fail_status_no_teb(STATUS_INVALID_HANDLE);
    host::thread_query_block block{host::HANDLE_QUERY_SET_PRIORITY, 0};
    const auto operation = static_cast<ULONG_PTR>(static_cast<LONG_PTR>(priority));
    const auto status = static_cast<NTSTATUS>(host::call(host::SERVICE_HANDLE_QUERY, operation, &block, thread));
    if (status != STATUS_SUCCESS) return frame::fail_status_no_teb(status);
    return TRUE;
}

VELMORA_API DWORD WINAPI GetPriorityClass(HANDLE process) {
    if (!process::accepts_process(process)) return frame::fail_status_and_record(STATUS_INVALID_HANDLE);
    host::priority_class_block block{0};
    const auto status =
        static_cast<NTSTATUS>(host::call(host::SERVICE_PRIORITY_CLASS, host::PRIORITY_CLASS_QUERY, &block, process));
    if (status != STATUS_SUCCESS) return frame::fail_status_and_record(status);
    const auto native_class = static_cast<std::uint8_t>(block.native_class);
    for (const class_pair& pair : CLASSES) {
        if (pair.native_class == native_class) return pair.priority_class;
    }
    return 0;
}

VELMORA_API BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priority_class) {
    const class_pair* pair = nullptr;
    for (const class_pair& candidate : CLASSES) {
        if (candidate.priority_class == priority_class) pair = &candidate;
    }
    if (pair == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (!process::accepts_process(process)) return frame::fail_status_and_record(STATUS_INVALID_HANDLE);
    const auto status =
        static_cast<NTSTATUS>(host::call(host::SERVICE_PRIORITY_CLASS, pair->native_class, nullptr, process));
    return process::on_failure(status);
}
