// The code page of file names: always the ANSI code page; there is no OEM mode.
#include "frame/frame.h"

VELMORA_API BOOL WINAPI AreFileApisANSI() { return TRUE; }
