// Exports of the call frame: last error, error modes, system time and file
// times, tick counts and the standard handles.
#pragma once

#include "base/records.h"
#include "base/types.h"

VELMORA_API DWORD WINAPI GetLastError();
VELMORA_API void WINAPI SetLastError(DWORD code);
