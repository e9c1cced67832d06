// Exports of the registry family over the runtime's key store. They are
// published in <velmora/registry.h>.
#pragma once

#include <velmora/registry.h>

#include "base/types.h"
