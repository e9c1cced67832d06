// GetLastError and SetLastError: the calling thread's last error in its thread block.
#include "base/teb.h"
#include "frame/frame.h"

VELMORA_API DWORD WINAPI GetLastError() { return NtCurrentTeb()->LastErrorValue; }

VELMORA_API void WINAPI SetLastError(DWORD code) { NtCurrentTeb()->LastErrorValue = code; }
