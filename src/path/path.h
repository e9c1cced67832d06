// Exports of DOS and NT path names: full path names, the current directory,
// long and short names, and the native-named conversions between DOS and NT paths.
// They are published in <velmora/path.h>.
#pragma once

#include <velmora/path.h>

#include "base/records.h"
#include "base/types.h"
