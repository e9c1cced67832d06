// Exports of national language support, one block per family. They are published in
// <velmora/nls.h>.
#pragma once

#include <velmora/locale.h>
#include <velmora/nls.h>

#include <cstddef>

#include "base/records.h"
#include "base/types.h"
