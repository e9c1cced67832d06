// Win32 error codes the library sets, under their published names: they are published
// in <velmora/errors.h>.
#pragma once

#include <velmora/errors.h>

#include "base/types.h"
