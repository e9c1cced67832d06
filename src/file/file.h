// Exports of file and directory operations: attributes, directories, delete,
// move, copy, links, temporary names, existence, and the operations on file
// handles (information, times, sizes, pointers, type, flags, flush, locks,
// final path), directory listings and change notification, and drives and volumes.
// They are published in <velmora/file.h> and <velmora/volume.h>.
#pragma once

#include <velmora/file.h>
#include <velmora/volume.h>
#include <velmora/pipe.h>

#include "base/file_records.h"
#include "base/find_records.h"
#include "base/records.h"
#include "base/types.h"
