/* velmora: atom tables. Short names mapped to 16-bit values, in the process's local table
 * or the global table that every process shares. Values 1 to 0xBFFF are integer atoms,
 * passed as the name argument itself (MAKEINTATOM); string atoms start at 0xC000. */
#ifndef VELMORA_ATOM_H
#define VELMORA_ATOM_H

#include <velmora/types.h>

#define MAXINTATOM 0xC000
#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))

VELMORA_API ATOM WINAPI AddAtomW(LPCWSTR name);
VELMORA_API ATOM WINAPI FindAtomW(LPCWSTR name);
VELMORA_API ATOM WINAPI FindAtomA(LPCSTR name);
VELMORA_API ATOM WINAPI DeleteAtom(ATOM atom);
VELMORA_API ATOM WINAPI GlobalAddAtomW(LPCWSTR name);
VELMORA_API ATOM WINAPI GlobalAddAtomA(LPCSTR name);
VELMORA_API ATOM WINAPI GlobalFindAtomW(LPCWSTR name);
VELMORA_API ATOM WINAPI GlobalDeleteAtom(ATOM atom);

#endif /* VELMORA_ATOM_H */
