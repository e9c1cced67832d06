// Exports of the console client. They and their records are published in
// <velmora/console.h>.
#pragma once

#include <velmora/console.h>

#include "base/types.h"
