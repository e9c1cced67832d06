// Exports of the modules family: loading and freeing, module handles and file
// names, DLL directories and the loader's thin wrappers. They are published in
// <velmora/module.h>.
#pragma once

#include <velmora/module.h>

#include "base/native.h"
#include "base/types.h"
