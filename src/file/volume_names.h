// The names the library gives every drive: its synthetic volume name and its
// device name, both numbered by the letter's ordinal (A = 1 ... Z = 26).
#pragma once

#include "base/types.h"
#include "path/dos_path_rules.h"

namespace velmora::file {

// The cluster geometry every volume reports: 8 sectors of 512 bytes.
inline constexpr DWORD SECTORS_PER_CLUSTER = 8;
inline constexpr DWORD BYTES_PER_SECTOR = 512;
inline constexpr int CLUSTER_SHIFT = 12;  // bytes to clusters

inline constexpr int DRIVE_LETTERS = 26;
inline constexpr DWORD VOLUME_NAME_UNITS = 49;  // "\\?\Volume{...}\" without the NUL

constexpr bool is_drive_letter(WCHAR c) { return path::is_letter(c); }
constexpr WCHAR upper_letter(WCHAR c) { return path::ascii_upper(c); }
constexpr int letter_ordinal(WCHAR letter) { return upper_letter(letter) - u'A' + 1; }

// The host's type of the drive (DRIVE_*).
UINT drive_type_of(WCHAR letter);

// "\\?\Volume{bc657ab0-7036-4f92-9dd5-e3d2202400NN}\" with NN the ordinal in
// lower-case hexadecimal, NUL-terminated.
void volume_name(WCHAR letter, WCHAR (&name)[VOLUME_NAME_UNITS + 1]);

// "\Device\HarddiskVolumeN" with N the ordinal in decimal, NUL-terminated into
// `name` (room for 26 units); returns its length.
DWORD device_name(WCHAR letter, WCHAR* name);

}  // namespace velmora::file
