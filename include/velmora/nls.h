/* velmora: national language support. Code pages and the conversions between them and
 * UTF-16, text detection, collation (comparisons, sort keys and string search), string
 * mapping, character types and scripts, folding, normalization and IDN. */
#ifndef VELMORA_NLS_H
#define VELMORA_NLS_H

#include <stddef.h>

#include <velmora/records.h>
#include <velmora/types.h>

/* ---- Code pages and conversions ------------------------------------------------------- */

/* Code pages by role, and the Unicode ones. */
#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_MACCP 2u
#define CP_THREAD_ACP 3u
#define CP_UTF7 65000u
#define CP_UTF8 65001u

/* Flags of MultiByteToWideChar and WideCharToMultiByte. */
#define MB_PRECOMPOSED 0x1u
#define MB_COMPOSITE 0x2u
#define MB_USEGLYPHCHARS 0x4u
#define MB_ERR_INVALID_CHARS 0x8u
#define WC_COMPOSITECHECK 0x200u
#define WC_DISCARDNS 0x10u
#define WC_SEPCHARS 0x20u
#define WC_DEFAULTCHAR 0x40u
#define WC_ERR_INVALID_CHARS 0x80u
#define WC_NO_BEST_FIT_CHARS 0x400u

/* A code page's description. */
#define MAX_DEFAULTCHAR 2u
#define MAX_LEADBYTES 12u

typedef struct CPINFO {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;
VELMORA_LAYOUT(sizeof(CPINFO) == 20 && offsetof(CPINFO, DefaultChar) == 4 && offsetof(CPINFO, LeadByte) == 6);

/* Tests and results of IsTextUnicode. */
#define IS_TEXT_UNICODE_ASCII16 0x1
#define IS_TEXT_UNICODE_STATISTICS 0x2
#define IS_TEXT_UNICODE_CONTROLS 0x4
#define IS_TEXT_UNICODE_SIGNATURE 0x8
#define IS_TEXT_UNICODE_REVERSE_ASCII16 0x10
#define IS_TEXT_UNICODE_REVERSE_STATISTICS 0x20
#define IS_TEXT_UNICODE_REVERSE_CONTROLS 0x40
#define IS_TEXT_UNICODE_REVERSE_SIGNATURE 0x80
#define IS_TEXT_UNICODE_ILLEGAL_CHARS 0x100
#define IS_TEXT_UNICODE_ODD_LENGTH 0x200
#define IS_TEXT_UNICODE_DBCS_LEADBYTE 0x400
#define IS_TEXT_UNICODE_NULL_BYTES 0x1000
#define IS_TEXT_UNICODE_UNICODE_MASK 0xF
#define IS_TEXT_UNICODE_REVERSE_MASK 0xF0
#define IS_TEXT_UNICODE_NOT_UNICODE_MASK 0xF00
#define IS_TEXT_UNICODE_NOT_ASCII_MASK 0xF000

VELMORA_API UINT WINAPI GetACP(void);
VELMORA_API UINT WINAPI GetOEMCP(void);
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

/* ---- Collation, sort keys and string search ------------------------------------------- */

typedef const WCHAR* PCNZWCH;
typedef const char* PCNZCH;
typedef struct NLSVERSIONINFO NLSVERSIONINFO; /* not read by these functions */
typedef NLSVERSIONINFO* LPNLSVERSIONINFO;

/* Flags of the comparisons, sort keys and searches. */
#define NORM_IGNORECASE 0x1u
#define NORM_IGNORENONSPACE 0x2u
#define NORM_IGNORESYMBOLS 0x4u
#define SORT_DIGITSASNUMBERS 0x8u
#define LINGUISTIC_IGNORECASE 0x10u
#define LINGUISTIC_IGNOREDIACRITIC 0x20u
#define SORT_STRINGSORT 0x1000u
#define NORM_IGNOREKANATYPE 0x10000u
#define NORM_IGNOREWIDTH 0x20000u
#define NORM_LINGUISTIC_CASING 0x8000000u
#define LOCALE_USE_CP_ACP 0x40000000u

/* Mappings of LCMapStringEx. */
#define LCMAP_LOWERCASE 0x100u
#define LCMAP_UPPERCASE 0x200u
#define LCMAP_SORTKEY 0x400u
#define LCMAP_BYTEREV 0x800u
#define LCMAP_HASH 0x40000u
#define LCMAP_HIRAGANA 0x100000u
#define LCMAP_KATAKANA 0x200000u
#define LCMAP_HALFWIDTH 0x400000u
#define LCMAP_FULLWIDTH 0x800000u
#define LCMAP_LINGUISTIC_CASING 0x1000000u
#define LCMAP_SIMPLIFIED_CHINESE 0x2000000u
#define LCMAP_TRADITIONAL_CHINESE 0x4000000u
#define LCMAP_SORTHANDLE 0x20000000u

/* Locales by name, and the longest name with its terminator. */
#define LOCALE_NAME_USER_DEFAULT NULL
#define LOCALE_NAME_INVARIANT u""
#define LOCALE_NAME_SYSTEM_DEFAULT u"!x-sys-default-locale"
#define LOCALE_NAME_MAX_LENGTH 85u

/* Locales by number. */
#define LOCALE_INVARIANT 0x7Fu
#define LOCALE_SYSTEM_DEFAULT 0x800u
#define LOCALE_USER_DEFAULT 0x400u

/* Flags of the searches. */
#define FIND_STARTSWITH 0x100000u
#define FIND_ENDSWITH 0x200000u
#define FIND_FROMSTART 0x400000u
#define FIND_FROMEND 0x800000u

/* Results of the comparisons. */
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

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

/* ---- Character types, scripts, folding, normalization and IDN ---------------------- */

/* Types of GetStringTypeW and their bits and values. */
#define CT_CTYPE1 0x1u
#define CT_CTYPE2 0x2u
#define CT_CTYPE3 0x4u
#define C1_UPPER 0x1u
#define C1_LOWER 0x2u
#define C1_DIGIT 0x4u
#define C1_SPACE 0x8u
#define C1_PUNCT 0x10u
#define C1_CNTRL 0x20u
#define C1_BLANK 0x40u
#define C1_XDIGIT 0x80u
#define C1_ALPHA 0x100u
#define C1_DEFINED 0x200u
#define C2_OTHERNEUTRAL 11u
#define C3_NONSPACING 0x1u
#define C3_DIACRITIC 0x2u
#define C3_VOWELMARK 0x4u
#define C3_SYMBOL 0x8u

/* Flags of GetStringScripts and FoldStringW. */
#define GSS_ALLOW_INHERITED_COMMON 0x1u
#define MAP_FOLDCZONE 0x10u
#define MAP_PRECOMPOSED 0x20u
#define MAP_COMPOSITE 0x40u
#define MAP_FOLDDIGITS 0x80u
#define MAP_EXPAND_LIGATURES 0x2000u

/* Forms of NormalizeString. */
#define NormalizationOther 0
#define NormalizationC 1
#define NormalizationD 2
#define NormalizationKC 5
#define NormalizationKD 6

/* Flags of the IDN conversions. */
#define IDN_ALLOW_UNASSIGNED 0x1u
#define IDN_USE_STD3_ASCII_RULES 0x2u
#define IDN_EMAIL_ADDRESS 0x4u
#define IDN_RAW_PUNYCODE 0x8u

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

VELMORA_API int WINAPI lstrlen(LPCSTR string);
VELMORA_API int WINAPI lstrlenA(LPCSTR string);
VELMORA_API int WINAPI lstrlenW(LPCWSTR string);

#endif /* VELMORA_NLS_H */
