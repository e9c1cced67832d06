// Exports of the memory family: global and local blocks, memory status, the
// heap functions with code here, and MulDiv. They are published in
// <velmora/memory.h>.
#pragma once

#include <velmora/memory.h>

#include "base/native.h"
#include "base/types.h"
