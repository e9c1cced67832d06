// Exports of the process family: handle identity.
#pragma once

#include "base/types.h"

VELMORA_API DWORD WINAPI GetProcessId(HANDLE process);
VELMORA_API DWORD WINAPI GetThreadId(HANDLE thread);
