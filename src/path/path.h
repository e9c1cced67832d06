// Exports of DOS and NT path names: full path names, the current directory,
// long and short names, and the native-named conversions between DOS and NT paths.
// They are published in <velmora/path.h>.
#pragma once

#include <velmora/path.h>

#include "base/hresult.h"
#include "base/records.h"
#include "base/types.h"

// Path string functions. The bounded family answers HRESULTs (S_OK, S_FALSE,
// E_INVALIDARG, E_OUTOFMEMORY, and those of errors 122 and 206) and never
// touches the last error; the older family works in buffers of 260 units.
inline constexpr ULONG PATHCCH_NONE = 0x00;
inline constexpr ULONG PATHCCH_ALLOW_LONG_PATHS = 0x01;
inline constexpr ULONG PATHCCH_FORCE_ENABLE_LONG_NAME_PROCESS = 0x02;
inline constexpr ULONG PATHCCH_FORCE_DISABLE_LONG_NAME_PROCESS = 0x04;
inline constexpr ULONG PATHCCH_DO_NOT_NORMALIZE_SEGMENTS = 0x08;
inline constexpr ULONG PATHCCH_ENSURE_IS_EXTENDED_LENGTH_PATH = 0x10;
inline constexpr ULONG PATHCCH_ENSURE_TRAILING_SLASH = 0x20;
inline constexpr SIZE_T PATHCCH_MAX_CCH = 0x8000;

VELMORA_API HRESULT WINAPI PathCchSkipRoot(PCWSTR path, PCWSTR* root_end);
VELMORA_API BOOL WINAPI PathCchIsRoot(PCWSTR path);
VELMORA_API HRESULT WINAPI PathCchStripPrefix(PWSTR path, SIZE_T size);
VELMORA_API HRESULT WINAPI PathCchStripToRoot(PWSTR path, SIZE_T size);
VELMORA_API HRESULT WINAPI PathCchRemoveFileSpec(PWSTR path, SIZE_T size);
VELMORA_API BOOL WINAPI PathIsUNCEx(PCWSTR path, PCWSTR* server);
VELMORA_API HRESULT WINAPI PathCchAddBackslash(PWSTR path, SIZE_T size);
VELMORA_API HRESULT WINAPI PathCchAddBackslashEx(PWSTR path, SIZE_T size, PWSTR* end, SIZE_T* remaining);
VELMORA_API HRESULT WINAPI PathCchRemoveBackslash(PWSTR path, SIZE_T size);
VELMORA_API HRESULT WINAPI PathCchFindExtension(PCWSTR path, SIZE_T size, PCWSTR* extension);
VELMORA_API HRESULT WINAPI PathCchAddExtension(PWSTR path, SIZE_T size, PCWSTR extension);
VELMORA_API HRESULT WINAPI PathCchRemoveExtension(PWSTR path, SIZE_T size);
VELMORA_API HRESULT WINAPI PathCchRenameExtension(PWSTR path, SIZE_T size, PCWSTR extension);
VELMORA_API HRESULT WINAPI PathAllocCanonicalize(PCWSTR path, ULONG flags, PWSTR* result);
VELMORA_API HRESULT WINAPI PathCchCanonicalize(PWSTR dst, SIZE_T size, PCWSTR path);
VELMORA_API HRESULT WINAPI PathCchCanonicalizeEx(PWSTR dst, SIZE_T size, PCWSTR path, ULONG flags);
VELMORA_API HRESULT WINAPI PathAllocCombine(PCWSTR first, PCWSTR second, ULONG flags, PWSTR* result);
VELMORA_API HRESULT WINAPI PathCchCombine(PWSTR dst, SIZE_T size, PCWSTR first, PCWSTR second);
VELMORA_API HRESULT WINAPI PathCchCombineEx(PWSTR dst, SIZE_T size, PCWSTR first, PCWSTR second, ULONG flags);
VELMORA_API HRESULT WINAPI PathCchAppend(PWSTR path, SIZE_T size, PCWSTR more);
VELMORA_API HRESULT WINAPI PathCchAppendEx(PWSTR path, SIZE_T size, PCWSTR more, ULONG flags);

VELMORA_API BOOL WINAPI PathIsUNCW(PCWSTR path);
VELMORA_API BOOL WINAPI PathIsUNCServerW(PCWSTR path);
VELMORA_API PWSTR WINAPI PathFindFileNameW(PCWSTR path);
VELMORA_API PWSTR WINAPI PathFindExtensionW(PCWSTR path);
VELMORA_API PWSTR WINAPI PathFindNextComponentW(PCWSTR path);
VELMORA_API int WINAPI PathGetDriveNumberW(PCWSTR path);
VELMORA_API BOOL WINAPI PathIsFileSpecW(PCWSTR path);
VELMORA_API BOOL WINAPI PathIsRelativeW(PCWSTR path);
VELMORA_API BOOL WINAPI PathIsRootW(PCWSTR path);
VELMORA_API PWSTR WINAPI PathSkipRootW(PCWSTR path);
VELMORA_API PWSTR WINAPI PathGetArgsW(PCWSTR path);
VELMORA_API BOOL WINAPI PathIsSameRootW(PCWSTR a, PCWSTR b);
VELMORA_API BOOL WINAPI PathIsPrefixW(PCWSTR prefix, PCWSTR path);
VELMORA_API int WINAPI PathCommonPrefixW(PCWSTR a, PCWSTR b, PWSTR out);
VELMORA_API BOOL WINAPI PathIsValidCharW(WCHAR c, DWORD mask);
VELMORA_API BOOL WINAPI PathIsValidCharA(char c, DWORD mask);
VELMORA_API BOOL WINAPI PathRemoveFileSpecW(PWSTR path);
VELMORA_API BOOL WINAPI PathStripToRootW(PWSTR path);
VELMORA_API PWSTR WINAPI PathAddBackslashW(PWSTR path);
VELMORA_API PWSTR WINAPI PathRemoveBackslashW(PWSTR path);
VELMORA_API PWSTR WINAPI PathCombineW(PWSTR dst, PCWSTR dir, PCWSTR file);
VELMORA_API BOOL WINAPI PathAppendW(PWSTR path, PCWSTR more);
VELMORA_API BOOL WINAPI PathQuoteSpacesW(PWSTR path);
VELMORA_API BOOL WINAPI PathUnquoteSpacesW(PWSTR path);
VELMORA_API void WINAPI PathRemoveBlanksW(PWSTR path);
VELMORA_API void WINAPI PathStripPathW(PWSTR path);

namespace velmora::path {

// Units of the fixed buffers that the operations taking a name convert into.
inline constexpr DWORD PATH_BUFFER_UNITS = 260;

// GetFullPathNameW for callers that must know why it failed: its answer, and in
// *error the last error it set, or 0 when it failed without setting one (a
// null, empty or blank name). The caller's last error is left as it was.
DWORD full_path_name(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part, DWORD* error);

// The conversion of every operation that takes a name: its full path into
// `full`. Returns the length, or 0 with the last error set: GetFullPathNameW's
// own, 3 where it set none (a failure always sets one), 206 for 260 units or more.
DWORD convert_name(LPCWSTR name, WCHAR (&full)[PATH_BUFFER_UNITS]);

}  // namespace velmora::path
