// GetACP, GetOEMCP, GetCPInfo, IsValidCodePage, IsDBCSLeadByte, IsDBCSLeadByteEx
// over the table of known code page descriptors.
#include <cstring>

#include "base/errors.h"
#include "frame/status.h"
#include "nls/code_page/code_page_table.h"
#include "nls/nls.h"

namespace velmora::nls {
namespace {

// Serves as the answer of both GetACP and GetOEMCP and as what the CP_ACP family resolves to, so
// it needs a row in DESCRIPTORS, or GetCPInfo(CP_ACP) would fail.
constexpr WORD ANSI_CODE_PAGE = 950;
constexpr WORD MAC_CODE_PAGE = 10000;

// Single-byte descriptors: default '?' except the EBCDIC pages, whose '?' is 0x6F.
#define SBCS(cp) {cp, 1, {0x3F, 0}, {}}
#define EBCDIC(cp) {cp, 1, {0x6F, 0}, {}}
// The arguments fill lead_ranges from the front and the rest is zero-initialized, which supplies
// the ending 0: 932 gives 81-9F, E0-FC, then eight zero bytes.
#define DBCS(cp, ...) {cp, 2, {0x3F, 0}, {__VA_ARGS__}}

// UTF-7 and UTF-8 first, then the table code pages in their published order.
constexpr code_page_descriptor DESCRIPTORS[] = {
    {65000, 5, {0x3F, 0}, {}},
    {65001, 4, {0x3F, 0}, {}},
    EBCDIC(37),
    SBCS(10000),
    DBCS(10001, 0x81, 0x9F, 0xE0, 0xFC),
    DBCS(10002, 0x81, 0xFC),
    DBCS(10003, 0xA1, 0xAC, 0xB0, 0xC8, 0xCA, 0xFD),
    SBCS(10004),
    SBCS(10005),
    SBCS(10006),
    SBCS(10007),
    DBCS(10008, 0xA1, 0xA9, 0xB0, 0xF7),
    SBCS(10010),
    SBCS(10017),
    SBCS(10021),
    SBCS(10029),
    SBCS(10079),
    SBCS(10081),
    SBCS(10082),
    EBCDIC(1026),
    SBCS(1250),
    SBCS(1251),
    SBCS(1252),
    SBCS(1253),
    SBCS(1254),
    SBCS(1255),
    SBCS(1256),
    SBCS(1257),
    SBCS(1258),
    DBCS(1361, 0x84, 0xD3, 0xD8, 0xDE, 0xE0, 0xF9),
    SBCS(20127),
    SBCS(20866),
    DBCS(20932, 0x8E, 0x8E, 0xA1, 0xFE),
    DBCS(20949, 0xA1, 0xAC, 0xB0, 0xC8, 0xCA, 0xFD),
    SBCS(21866),
    SBCS(28591),
    SBCS(28592),
    SBCS(28593),
    SBCS(28594),
    SBCS(28595),
    SBCS(28596),
    SBCS(28597),
    SBCS(28598),
    SBCS(28599),
    SBCS(28603),
    SBCS(28605),
    SBCS(437),
    EBCDIC(500),
    SBCS(708),
    SBCS(720),
    SBCS(737),
    SBCS(775),
    SBCS(850),
    SBCS(852),
    SBCS(855),
    SBCS(857),
    SBCS(860),
    SBCS(861),
    SBCS(862),
    SBCS(863),
    SBCS(864),
    SBCS(865),
    SBCS(866),
    SBCS(869),
    SBCS(874),
    EBCDIC(875),
    DBCS(932, 0x81, 0x9F, 0xE0, 0xFC),
    DBCS(936, 0x81, 0xFE),
    DBCS(949, 0x81, 0xFE),
    DBCS(950, 0x81, 0xFE),
};
// Stops the build when a row is lost or added without updating the count. It does not notice a
// duplicate, of which the search would return the first.
static_assert(sizeof DESCRIPTORS / sizeof DESCRIPTORS[0] == 70);

#undef SBCS
#undef EBCDIC
#undef DBCS

// CP_ACP, CP_OEMCP and CP_THREAD_ACP stand for the ANSI code page, CP_MACCP for the Macintosh one.
UINT resolve_descriptor_code_page(UINT code_page) {
    if (code_page == CP_ACP || code_page == CP_OEMCP || code_page == CP_THREAD_ACP) return ANSI_CODE_PAGE;
    if (code_page == CP_MACCP) return MAC_CODE_PAGE;
    // Any other number passes through unchecked; the null from the descriptor search is what
    // rejects an unknown one.
    return code_page;
}

}  // namespace

// A linear search, since the rows are not in numeric order (437 follows 28605). The pointer is
// into static constant data, so it stays valid and is not to be freed.
const code_page_descriptor* find_code_page_descriptor(UINT code_page) {
    for (const code_page_descriptor& d : DESCRIPTORS)
        if (d.code_page == code_page) return &d;
    return nullptr;
}

}  // namespace velmora::nls

using namespace velmora;

VELMORA_API UINT WINAPI GetACP() { return nls::ANSI_CODE_PAGE; }

VELMORA_API UINT WINAPI GetOEMCP() { return nls::ANSI_CODE_PAGE; }

VELMORA_API BOOL WINAPI IsValidCodePage(UINT code_page) {
    // CP_THREAD_ACP is 3, so the placeholders 0 to 3 are refused here, although GetCPInfo resolves
    // and accepts them.
    if (code_page <= CP_THREAD_ACP) return FALSE;
    return nls::find_code_page_descriptor(code_page) != nullptr;
}

VELMORA_API BOOL WINAPI GetCPInfo(UINT code_page, LPCPINFO info) {
    if (info == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const nls::code_page_descriptor* d = nls::find_code_page_descriptor(nls::resolve_descriptor_code_page(code_page));
    if (d == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    info->MaxCharSize = d->max_char_size;
    // Both copies take their size from the destination, so the descriptor's arrays must be at
    // least as large. The zero tail of the lead ranges goes along and ends the caller's list.
    std::memcpy(info->DefaultChar, d->default_char, sizeof info->DefaultChar);
    std::memcpy(info->LeadByte, d->lead_ranges, sizeof info->LeadByte);
    return TRUE;
}

VELMORA_API BOOL WINAPI IsDBCSLeadByteEx(UINT code_page, BYTE test_char) {
    if (code_page == CP_UTF8) return FALSE;
    const nls::code_page_descriptor* d = nls::find_code_page_descriptor(nls::resolve_descriptor_code_page(code_page));
    if (d == nullptr || d->max_char_size != 2) return FALSE;
    // The bound of 12 covers a list of six pairs with no ending 0. For 932, 0xE5 misses 81-9F and
    // matches E0-FC; 0xA1 misses both and stops at the 0.
    for (int i = 0; i < 12 && d->lead_ranges[i] != 0; i += 2)
        if (test_char >= d->lead_ranges[i] && test_char <= d->lead_ranges[i + 1]) return TRUE;
    return FALSE;
}

// CP_ACP resolves to 950, so this is TRUE exactly for 0x81 to 0xFE.
VELMORA_API BOOL WINAPI IsDBCSLeadByte(BYTE test_char) { return IsDBCSLeadByteEx(CP_ACP, test_char); }
