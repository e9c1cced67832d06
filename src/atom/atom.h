// Exports of the atom family: local and global atom tables. They are published in
// <velmora/atom.h>.
#pragma once

#include <velmora/atom.h>

#include "base/types.h"
