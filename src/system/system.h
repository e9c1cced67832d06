// Exports of system identity: versions, version tests, computer names, fixed
// identity answers and QISearch. They are published in <velmora/system.h>.
#pragma once

#include <velmora/system.h>

#include "base/types.h"
