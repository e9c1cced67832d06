/* velmora: modules. GetModuleHandleW, forwarded to the runtime: the main module for a
 * null name, otherwise a module already loaded under that name. */
#ifndef VELMORA_MODULE_H
#define VELMORA_MODULE_H

#include <velmora/types.h>

VELMORA_API HMODULE WINAPI GetModuleHandleW(LPCWSTR name);

#endif /* VELMORA_MODULE_H */
