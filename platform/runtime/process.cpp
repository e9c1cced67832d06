// kernel32's identity of the current process and thread, its command line,
// string lengths, and ending the process.
#include <unistd.h>

#include <cstdio>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "platform/host/console_model.h"

namespace {

// The pseudo handles of the current process and thread.
const HANDLE CURRENT_PROCESS = reinterpret_cast<HANDLE>(~ULONG_PTR{0});
const HANDLE CURRENT_THREAD = reinterpret_cast<HANDLE>(~ULONG_PTR{1});

}  // namespace

HANDLE WINAPI velmora::kernel32::GetCurrentProcess() { return CURRENT_PROCESS; }

HANDLE WINAPI velmora::kernel32::GetCurrentThread() { return CURRENT_THREAD; }

DWORD WINAPI velmora::kernel32::GetCurrentProcessId() {
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(NtCurrentTeb()->ClientId.UniqueProcess));
}

DWORD WINAPI velmora::kernel32::GetCurrentThreadId() {
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(NtCurrentTeb()->ClientId.UniqueThread));
}

LPWSTR WINAPI velmora::kernel32::GetCommandLineW() {
    return RtlGetCurrentPeb()->ProcessParameters->CommandLine.Buffer;
}

int WINAPI velmora::kernel32::lstrlenW(LPCWSTR s) {
    if (s == nullptr) return 0;
    int length = 0;
    while (s[length] != 0) ++length;
    return length;
}

int WINAPI velmora::kernel32::lstrlenA(LPCSTR s) {
    if (s == nullptr) return 0;
    int length = 0;
    while (s[length] != 0) ++length;
    return length;
}

// The process ends at once with every thread; only buffered C output is
// flushed, as nothing of the process runs after it. Linux keeps the low 8
// bits of the exit code.
void WINAPI velmora::kernel32::ExitProcess(UINT code) {
    std::fflush(nullptr);
    velmora::platform::host::console::restore_terminal();
    _exit(static_cast<int>(code));
}

// Only the current process can be ended here; nothing is flushed.
BOOL WINAPI velmora::kernel32::TerminateProcess(HANDLE process, UINT code) {
    if (process != CURRENT_PROCESS) {
        NtCurrentTeb()->LastErrorValue = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    _exit(static_cast<int>(code));
}
