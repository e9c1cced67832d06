// Exports of the process family: handle identity, threads and processes. They
// are published in <velmora/process.h>.
#pragma once

#include <velmora/process.h>

#include "base/types.h"
