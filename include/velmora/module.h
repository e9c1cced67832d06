/* velmora: modules. The file name of a loaded module, and the handle of the main module
 * (a null name) or of a module already loaded under a name. */
#ifndef VELMORA_MODULE_H
#define VELMORA_MODULE_H

#include <velmora/types.h>

VELMORA_API DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size);
VELMORA_API HMODULE WINAPI GetModuleHandleW(LPCWSTR name);

#endif /* VELMORA_MODULE_H */
