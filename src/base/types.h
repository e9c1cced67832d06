// Win32 and NT scalar types, fixed to the platform's LLP64 widths in both builds: they,
// the calling conventions and VELMORA_API are published in <velmora/types.h>. What only
// the library's C++ uses stays here.
#pragma once

#include <velmora/types.h>

#include <cstddef>
#include <cstdint>

// NT statuses are signed: a negative value is a failure.
constexpr bool NT_SUCCESS(NTSTATUS s) { return s >= 0; }
