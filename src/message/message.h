// Exports of message formatting: FormatMessageW and FormatMessageA, published
// in <velmora/message.h>.
#pragma once

#include <velmora/message.h>

#include "base/types.h"
