// Exports of the call frame: last error, error modes, system time and file
// times, tick counts, the standard handles and the ANSI environment setter.
// They are published in <velmora/frame.h>.
#pragma once

#include <velmora/frame.h>
#include <velmora/time_zone.h>

#include "base/records.h"
#include "base/types.h"
