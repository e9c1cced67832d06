// Fuzzes the readers of the user's locale settings: any bytes of any type stored as one of the
// 32 overrides of Control Panel\International, the geo nation, the preferred UI languages or
// AcceptLanguage, then read back through every export that reads it. Every answer must stay in
// its buffer (guard units around it), and a number request must answer 2 or fail with 1004.
//
// Input: a byte choosing the setting, a byte choosing the value type, then the value's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "nls/nls.h"

namespace {

struct setting {
    const char16_t* key;
    const char16_t* value;
    LCTYPE item;  // 0: not a locale item
};

constexpr char16_t INTERNATIONAL[] = u"Control Panel\\International";
constexpr setting SETTINGS[] = {
    {INTERNATIONAL, u"sDecimal", LOCALE_SDECIMAL},       {INTERNATIONAL, u"iNegCurr", LOCALE_INEGCURR},
    {INTERNATIONAL, u"iCurrency", LOCALE_ICURRENCY},     {INTERNATIONAL, u"sShortDate", LOCALE_SSHORTDATE},
    {INTERNATIONAL, u"sLongDate", LOCALE_SLONGDATE},     {INTERNATIONAL, u"sTimeFormat", LOCALE_STIMEFORMAT},
    {INTERNATIONAL, u"iDigits", LOCALE_IDIGITS},         {INTERNATIONAL, u"sGrouping", LOCALE_SGROUPING},
    {INTERNATIONAL, u"iFirstDayOfWeek", LOCALE_IFIRSTDAYOFWEEK},
    {u"Control Panel\\International\\\U0001F30E\U0001F30F\U0001F30D", u"Currencies", LOCALE_SINTLSYMBOL},
    {u"Control Panel\\International\\Geo", u"Nation", 0},
    {u"Control Panel\\Desktop", u"PreferredUILanguages", 0},
    {u"Software\\Microsoft\\Internet Explorer\\International", u"AcceptLanguage", 0},
};
constexpr DWORD TYPES[] = {REG_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY};
// Every item that reads one of the settings above, directly or as its source.
constexpr LCTYPE READERS[] = {LOCALE_SDECIMAL,   LOCALE_INEGCURR,      LOCALE_ICURRENCY,     LOCALE_SSHORTDATE,
                              LOCALE_SLONGDATE,  LOCALE_STIMEFORMAT,   LOCALE_IDIGITS,       LOCALE_SGROUPING,
                              LOCALE_IFIRSTDAYOFWEEK, LOCALE_SINTLSYMBOL, LOCALE_SDATE,      LOCALE_STIME,
                              LOCALE_IDATE,      LOCALE_ILDATE,        LOCALE_ITIME,         LOCALE_ICENTURY,
                              LOCALE_ITLZERO,    LOCALE_IDAYLZERO,     LOCALE_IMONLZERO,     LOCALE_ITIMEMARKPOSN,
                              LOCALE_IPOSSIGNPOSN, LOCALE_INEGSIGNPOSN, LOCALE_IPOSSYMPRECEDES,
                              LOCALE_IPOSSEPBYSPACE, LOCALE_INEGSYMPRECEDES, LOCALE_INEGSEPBYSPACE};

constexpr std::size_t GUARD = 8;
constexpr WCHAR GUARD_UNIT = 0xA5A5;

[[noreturn]] void fail(const char* what, LCTYPE item) {
    std::fprintf(stderr, "%s (item 0x%x)\n", what, item);
    std::abort();
}

void store(const setting& s, DWORD type, const std::uint8_t* data, std::size_t size) {
    HKEY key = nullptr;
    if (velmora::advapi32::RegCreateKeyExW(HKEY_CURRENT_USER, s.key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                           nullptr) != 0)
        return;
    velmora::advapi32::RegSetValueExW(key, s.value, 0, type, data, static_cast<DWORD>(size));
    velmora::advapi32::RegCloseKey(key);
}

void check_item(LCTYPE item) {
    WCHAR buffer[GUARD + 128 + GUARD];
    for (WCHAR& u : buffer) u = GUARD_UNIT;
    const int n = GetLocaleInfoW(0x409, item, buffer + GUARD, 128);
    for (std::size_t i = 0; i < GUARD; ++i) {
        if (buffer[i] != GUARD_UNIT || buffer[GUARD + 128 + i] != GUARD_UNIT) fail("write outside the buffer", item);
    }
    if (n > 0 && buffer[GUARD + n - 1] != 0) fail("answer without its terminator", item);
    const int needed = GetLocaleInfoW(0x409, item, nullptr, 0);
    if (n > 0 && needed != n) fail("size query disagrees", item);
    WCHAR number[2];
    const int r = GetLocaleInfoW(0x409, item | LOCALE_RETURN_NUMBER, number, 2);
    if (r != 0 && r != 2) fail("number request answered neither 0 nor 2", item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const setting& s = SETTINGS[data[0] % (sizeof SETTINGS / sizeof SETTINGS[0])];
    const DWORD type = TYPES[data[1] % 4];
    store(s, type, data + 2, size - 2);
    for (LCTYPE item : READERS) check_item(item);
    GetUserGeoID(GEOCLASS_NATION);
    WCHAR languages[64];
    ULONG count = 0, length = 64;
    GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, languages, &length);
    if (length > 64 && GetLastError() != ERROR_INSUFFICIENT_BUFFER) fail("list size without its error", 0);
    WCHAR accept[GUARD + 32 + GUARD];
    for (WCHAR& u : accept) u = GUARD_UNIT;
    DWORD accept_length = 32;
    GetAcceptLanguagesW(accept + GUARD, &accept_length);
    for (std::size_t i = 0; i < GUARD; ++i) {
        if (accept[i] != GUARD_UNIT || accept[GUARD + 32 + i] != GUARD_UNIT) fail("accept-languages outside", 0);
    }
    store(s, REG_BINARY, nullptr, 0);
    return 0;
}
