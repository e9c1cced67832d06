// Exports of the thread pool: pools, work objects, simple callbacks, cleanup
// groups, the callback-instance helpers and the NT-status allocators. They are
// published in <velmora/threadpool.h>.
#pragma once

#include <velmora/threadpool.h>

#include "base/records.h"
#include "base/types.h"
