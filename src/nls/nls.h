// Exports of national language support, one block per family.
#pragma once

#include <cstddef>

#include "base/records.h"
#include "base/types.h"

// ---- Code pages and conversions -------------------------------------------------------

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF7 = 65000;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x1;
inline constexpr DWORD MB_COMPOSITE = 0x2;
inline constexpr DWORD MB_USEGLYPHCHARS = 0x4;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
inline constexpr DWORD WC_COMPOSITECHECK = 0x200;
inline constexpr DWORD WC_DISCARDNS = 0x10;
inline constexpr DWORD WC_SEPCHARS = 0x20;
inline constexpr DWORD WC_DEFAULTCHAR = 0x40;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

inline constexpr UINT MAX_DEFAULTCHAR = 2;
inline constexpr UINT MAX_LEADBYTES = 12;

struct CPINFO {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
};
using LPCPINFO = CPINFO*;
static_assert(sizeof(CPINFO) == 20 && offsetof(CPINFO, DefaultChar) == 4 && offsetof(CPINFO, LeadByte) == 6);

inline constexpr INT IS_TEXT_UNICODE_ASCII16 = 0x1;
inline constexpr INT IS_TEXT_UNICODE_STATISTICS = 0x2;
inline constexpr INT IS_TEXT_UNICODE_CONTROLS = 0x4;
inline constexpr INT IS_TEXT_UNICODE_SIGNATURE = 0x8;
inline constexpr INT IS_TEXT_UNICODE_REVERSE_ASCII16 = 0x10;
inline constexpr INT IS_TEXT_UNICODE_REVERSE_STATISTICS = 0x20;
inline constexpr INT IS_TEXT_UNICODE_REVERSE_CONTROLS = 0x40;
inline constexpr INT IS_TEXT_UNICODE_REVERSE_SIGNATURE = 0x80;
inline constexpr INT IS_TEXT_UNICODE_ILLEGAL_CHARS = 0x100;
inline constexpr INT IS_TEXT_UNICODE_ODD_LENGTH = 0x200;
inline constexpr INT IS_TEXT_UNICODE_DBCS_LEADBYTE = 0x400;
inline constexpr INT IS_TEXT_UNICODE_NULL_BYTES = 0x1000;
inline constexpr INT IS_TEXT_UNICODE_UNICODE_MASK = 0xF;
inline constexpr INT IS_TEXT_UNICODE_REVERSE_MASK = 0xF0;
inline constexpr INT IS_TEXT_UNICODE_NOT_UNICODE_MASK = 0xF00;
inline constexpr INT IS_TEXT_UNICODE_NOT_ASCII_MASK = 0xF000;

VELMORA_API UINT WINAPI GetACP();
VELMORA_API UINT WINAPI GetOEMCP();
VELMORA_API BOOL WINAPI GetCPInfo(UINT code_page, LPCPINFO info);
VELMORA_API BOOL WINAPI IsValidCodePage(UINT code_page);
VELMORA_API BOOL WINAPI IsDBCSLeadByte(BYTE test_char);
VELMORA_API BOOL WINAPI IsDBCSLeadByteEx(UINT code_page, BYTE test_char);
VELMORA_API int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length,
                                           LPWSTR destination, int destination_length);
VELMORA_API int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_length,
                                           LPSTR destination, int destination_length, LPCSTR default_char,
                                           LPBOOL used_default_char);
VELMORA_API BOOL WINAPI IsTextUnicode(const void* buffer, int size, INT* result);
VELMORA_API LPSTR WINAPI GetCommandLineA();

// ---- Collation, sort keys and string search -------------------------------------------

using PCNZWCH = const WCHAR*;
using PCNZCH = const char*;
using LPARAM = LONG_PTR;
using LPINT = int*;
struct NLSVERSIONINFO;  // not read by these functions
using LPNLSVERSIONINFO = NLSVERSIONINFO*;

inline constexpr DWORD FIND_STARTSWITH = 0x100000;
inline constexpr DWORD FIND_ENDSWITH = 0x200000;
inline constexpr DWORD FIND_FROMSTART = 0x400000;
inline constexpr DWORD FIND_FROMEND = 0x800000;

// Results of the comparisons.
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

VELMORA_API int WINAPI CompareStringEx(LPCWSTR locale_name, DWORD flags, LPCWSTR string1, int length1,
                                       LPCWSTR string2, int length2, LPNLSVERSIONINFO version, LPVOID reserved,
                                       LPARAM parameter);
VELMORA_API int WINAPI CompareStringW(LCID locale, DWORD flags, PCNZWCH string1, int length1, PCNZWCH string2,
                                      int length2);
VELMORA_API int WINAPI CompareStringA(LCID locale, DWORD flags, PCNZCH string1, int length1, PCNZCH string2,
                                      int length2);
VELMORA_API int WINAPI lstrcmpW(LPCWSTR string1, LPCWSTR string2);
VELMORA_API int WINAPI lstrcmpiW(LPCWSTR string1, LPCWSTR string2);
VELMORA_API int WINAPI lstrcmpA(LPCSTR string1, LPCSTR string2);
VELMORA_API int WINAPI lstrcmpiA(LPCSTR string1, LPCSTR string2);
VELMORA_API BOOL WINAPI ChrCmpIW(WCHAR unit1, WCHAR unit2);
VELMORA_API int WINAPI CompareStringOrdinal(LPCWSTR string1, int length1, LPCWSTR string2, int length2,
                                            BOOL ignore_case);
VELMORA_API int WINAPI FindNLSStringEx(LPCWSTR locale_name, DWORD flags, LPCWSTR source, int source_length,
                                       LPCWSTR value, int value_length, LPINT found_length,
                                       LPNLSVERSIONINFO version, LPVOID reserved, LPARAM sort_handle);
VELMORA_API int WINAPI FindNLSString(LCID locale, DWORD flags, LPCWSTR source, int source_length, LPCWSTR value,
                                     int value_length, LPINT found_length);
VELMORA_API int WINAPI FindStringOrdinal(DWORD flags, LPCWSTR source, int source_length, LPCWSTR value,
                                         int value_length, BOOL ignore_case);
VELMORA_API LPWSTR WINAPI StrRStrIW(LPCWSTR source, LPCWSTR last, LPCWSTR search);
// ---- Character types, scripts, folding, normalization and IDN ----------------------

inline constexpr DWORD CT_CTYPE1 = 0x1;
inline constexpr DWORD CT_CTYPE2 = 0x2;
inline constexpr DWORD CT_CTYPE3 = 0x4;
inline constexpr WORD C1_UPPER = 0x1;
inline constexpr WORD C1_LOWER = 0x2;
inline constexpr WORD C1_DIGIT = 0x4;
inline constexpr WORD C1_SPACE = 0x8;
inline constexpr WORD C1_PUNCT = 0x10;
inline constexpr WORD C1_CNTRL = 0x20;
inline constexpr WORD C1_BLANK = 0x40;
inline constexpr WORD C1_XDIGIT = 0x80;
inline constexpr WORD C1_ALPHA = 0x100;
inline constexpr WORD C1_DEFINED = 0x200;
inline constexpr WORD C2_OTHERNEUTRAL = 11;
inline constexpr WORD C3_NONSPACING = 0x1;
inline constexpr WORD C3_DIACRITIC = 0x2;
inline constexpr WORD C3_VOWELMARK = 0x4;
inline constexpr WORD C3_SYMBOL = 0x8;

inline constexpr DWORD GSS_ALLOW_INHERITED_COMMON = 0x1;

inline constexpr DWORD MAP_FOLDCZONE = 0x10;
inline constexpr DWORD MAP_PRECOMPOSED = 0x20;
inline constexpr DWORD MAP_COMPOSITE = 0x40;
inline constexpr DWORD MAP_FOLDDIGITS = 0x80;
inline constexpr DWORD MAP_EXPAND_LIGATURES = 0x2000;

// NORM_FORM values of NormalizeString.
inline constexpr int NormalizationOther = 0;
inline constexpr int NormalizationC = 1;
inline constexpr int NormalizationD = 2;
inline constexpr int NormalizationKC = 5;
inline constexpr int NormalizationKD = 6;

inline constexpr DWORD IDN_ALLOW_UNASSIGNED = 0x1;
inline constexpr DWORD IDN_USE_STD3_ASCII_RULES = 0x2;
inline constexpr DWORD IDN_EMAIL_ADDRESS = 0x4;
inline constexpr DWORD IDN_RAW_PUNYCODE = 0x8;

VELMORA_API BOOL WINAPI GetStringTypeW(DWORD type, LPCWSTR source, int length, LPWORD types);
VELMORA_API BOOL WINAPI GetStringTypeExW(LCID locale, DWORD type, LPCWSTR source, int length, LPWORD types);
VELMORA_API BOOL WINAPI IsCharAlphaNumericA(CHAR ch);
VELMORA_API int WINAPI GetStringScripts(DWORD flags, LPCWSTR string, int length, LPWSTR scripts, int scripts_length);
VELMORA_API int WINAPI FoldStringW(DWORD flags, LPCWSTR source, int source_length, LPWSTR destination,
                                   int destination_length);
VELMORA_API int WINAPI NormalizeString(int form, LPCWSTR source, int source_length, LPWSTR destination,
                                       int destination_length);
VELMORA_API int WINAPI IdnToAscii(DWORD flags, LPCWSTR source, int source_length, LPWSTR destination,
                                  int destination_length);
VELMORA_API int WINAPI IdnToUnicode(DWORD flags, LPCWSTR source, int source_length, LPWSTR destination,
                                    int destination_length);
VELMORA_API int WINAPI IdnToNameprepUnicode(DWORD flags, LPCWSTR source, int source_length, LPWSTR destination,
                                            int destination_length);

// ---- String mapping ---------------------------------------------------------------------

VELMORA_API int WINAPI LCMapStringEx(LPCWSTR locale_name, DWORD flags, LPCWSTR source, int source_length,
                                     LPWSTR destination, int destination_length, LPNLSVERSIONINFO version,
                                     LPVOID reserved, LPARAM sort_handle);
VELMORA_API int WINAPI LCMapStringW(LCID locale, DWORD flags, LPCWSTR source, int source_length,
                                    LPWSTR destination, int destination_length);
VELMORA_API int WINAPI LCMapStringA(LCID locale, DWORD flags, LPCSTR source, int source_length, LPSTR destination,
                                    int destination_length);
VELMORA_API LPWSTR WINAPI CharLowerW(LPWSTR string_or_unit);
VELMORA_API DWORD WINAPI CharLowerBuffW(LPWSTR string, DWORD length);
VELMORA_API LPWSTR WINAPI CharPrevW(LPCWSTR start, LPCWSTR current);
