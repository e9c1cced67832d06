// GetNLSVersionEx: the NLS and defined versions of a locale's sort, its effective LCID and
// the sort's GUID.
#include <cstring>

#include "frame/status.h"
#include "nls/locale/locale_info.h"
#include "nls/nls.h"

namespace velmora::nls {

namespace {

constexpr DWORD NLS_VERSION = 0x60502;
// The first form of the record ends before the effective LCID.
constexpr DWORD SHORT_VERSION_SIZE = 12;

}  // namespace

}  // namespace velmora::nls

namespace nls = velmora::nls;

VELMORA_API BOOL WINAPI GetNLSVersionEx(NLS_FUNCTION function, LPCWSTR name, LPNLSVERSIONINFOEX information) {
    if (function != COMPARE_STRING) return velmora::frame::fail_with(ERROR_INVALID_FLAGS);
    if (!information) return velmora::frame::fail_with(ERROR_INVALID_PARAMETER);
    const DWORD size = information->dwNLSVersionInfoSize;
    if (size != nls::SHORT_VERSION_SIZE && size < sizeof(NLSVERSIONINFOEX))
        return velmora::frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    const BYTE* sort = nls::sort_for_locale(name);
    if (!sort) return FALSE;
    information->dwNLSVersion = nls::NLS_VERSION;
    information->dwDefinedVersion = nls::NLS_VERSION;
    if (size >= sizeof(NLSVERSIONINFOEX)) {
        nls::locale_match match;
        LCID effective = nls::DEFAULT_LOCALE_LCID;
        if (nls::find_locale_by_name(name, &match))
            effective = nls::is_specific(match.record) ? match.lcid
                                                        : nls::record_u16(match.record, nls::field::DEFAULT_LANGUAGE);
        information->dwEffectiveId = effective;
        std::memcpy(&information->guidCustomVersion, sort + nls::sort_field::GUID_BYTES, sizeof(GUID));
    }
    return TRUE;
}
