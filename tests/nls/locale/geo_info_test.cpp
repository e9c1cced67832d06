// GetGeoInfoW for every geo type of a nation, a region, the world and a synthetic region,
// EnumSystemGeoID's filters and GetUserGeoID's settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/nls.h"
#include "nls/locale/user_settings.h"
#include "support/support.h"

namespace {

using velmora::test::narrow;
using velmora::test::UNTOUCHED;
using velmora::test::w;

struct GeoCase {
    GEOID geo;
    GEOTYPE type;
    const char16_t* text;  // null: 0 without an error unless `error` says otherwise
    DWORD error;
};

TEST(GetGeoInfoW, EveryType) {
    const GeoCase cases[] = {
        {244, GEO_NATION, u"244", UNTOUCHED},         {244, GEO_LATITUDE, u"0.000", UNTOUCHED},
        {244, GEO_LONGITUDE, u"0.000", UNTOUCHED},    {244, GEO_ISO2, u"US", UNTOUCHED},
        {244, GEO_ISO3, u"USA", UNTOUCHED},           {244, GEO_RFC1766, u"en-us", UNTOUCHED},
        {244, GEO_LCID, u"00000409", UNTOUCHED},      {244, GEO_FRIENDLYNAME, u"United States", UNTOUCHED},
        {244, GEO_OFFICIALNAME, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
        {244, GEO_TIMEZONES, nullptr, UNTOUCHED},     {244, GEO_OFFICIALLANGUAGES, nullptr, UNTOUCHED},
        {244, GEO_ISO_UN_NUMBER, u"840", UNTOUCHED},  {244, GEO_PARENT, u"23581", UNTOUCHED},
        {244, GEO_DIALINGCODE, u"1", UNTOUCHED},      {244, GEO_CURRENCYCODE, u"USD", UNTOUCHED},
        {244, GEO_CURRENCYSYMBOL, u"$", UNTOUCHED},   {244, GEO_NAME, u"US", UNTOUCHED},
        {244, GEO_ID, u"244", UNTOUCHED},
        {94, GEO_NATION, u"94", UNTOUCHED},           {94, GEO_ISO2, u"DE", UNTOUCHED},
        {94, GEO_ISO3, u"DEU", UNTOUCHED},            {94, GEO_RFC1766, u"en-de", UNTOUCHED},
        {94, GEO_FRIENDLYNAME, u"Germany", UNTOUCHED}, {94, GEO_ISO_UN_NUMBER, u"276", UNTOUCHED},
        {94, GEO_DIALINGCODE, u"49", UNTOUCHED},      {94, GEO_CURRENCYCODE, u"EUR", UNTOUCHED},
        {94, GEO_CURRENCYSYMBOL, u"\u20AC", UNTOUCHED}, {94, GEO_NAME, u"DE", UNTOUCHED},
        {39070, GEO_NATION, nullptr, UNTOUCHED},      {39070, GEO_ISO2, u"001", UNTOUCHED},
        {39070, GEO_ISO3, u"", UNTOUCHED},            {39070, GEO_ISO_UN_NUMBER, u"001", UNTOUCHED},
        {39070, GEO_PARENT, u"0", UNTOUCHED},         {39070, GEO_NAME, u"001", UNTOUCHED},
        {39070, GEO_ID, u"39070", UNTOUCHED},         {39070, GEO_CURRENCYCODE, u"", UNTOUCHED},
        {2000142, GEO_NATION, nullptr, UNTOUCHED},    {2000142, GEO_NAME, u"142", UNTOUCHED},
        {2000142, GEO_PARENT, u"39070", UNTOUCHED},   {2000142, GEO_FRIENDLYNAME, nullptr, UNTOUCHED},
        {2000142, GEO_ID, u"2000142", UNTOUCHED},
        {244, 0, nullptr, ERROR_INVALID_FLAGS},       {244, 19, nullptr, ERROR_INVALID_FLAGS},
        {12345, GEO_ISO2, nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const GeoCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.geo) + " type " + std::to_string(c.type));
        WCHAR buffer[64];
        SetLastError(UNTOUCHED);
        const int n = GetGeoInfoW(c.geo, c.type, buffer, 64, 0);
        EXPECT_EQ(GetLastError(), c.error);
        if (!c.text) {
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_EQ(n, static_cast<int>(std::u16string(c.text).size() + 1));
        EXPECT_EQ(std::u16string(buffer), c.text) << narrow(buffer);
        EXPECT_EQ(GetGeoInfoW(c.geo, c.type, nullptr, 0, 0), n);
        if (n > 1) {
            EXPECT_EQ(GetGeoInfoW(c.geo, c.type, buffer, n - 1, 0), 0);
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        }
    }
}

TEST(GetGeoInfoW, LanguageAndArguments) {
    WCHAR buffer[32];
    EXPECT_EQ(GetGeoInfoW(94, GEO_RFC1766, buffer, 32, 0x407), 6);
    EXPECT_EQ(std::u16string(buffer), u"de-de");
    EXPECT_EQ(GetGeoInfoW(94, GEO_LCID, buffer, 32, 0x407), 9);
    EXPECT_EQ(std::u16string(buffer), u"00000407");
    struct Refusal {
        const char* what;
        GEOID geo;
        WCHAR* data;
        int length;
        LANGID language;
        DWORD error;
    };
    const Refusal refusals[] = {
        {"negative length", 244, buffer, -1, 0, ERROR_INVALID_PARAMETER},
        {"null buffer with a length", 244, nullptr, 4, 0, ERROR_INVALID_PARAMETER},
        {"unknown geo before the buffer", 1, nullptr, 4, 0, ERROR_INVALID_PARAMETER},
        {"unknown language", 244, buffer, 32, 0x1234, ERROR_INVALID_PARAMETER},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetGeoInfoW(r.geo, GEO_RFC1766, r.data, r.length, r.language), 0);
        EXPECT_EQ(GetLastError(), r.error);
    }
}

std::vector<GEOID>* seen = nullptr;
size_t stop_after = SIZE_MAX;

BOOL WINAPI collect(GEOID geo) {
    seen->push_back(geo);
    return seen->size() < stop_after;
}

TEST(EnumSystemGeoID, ClassesAndParents) {
    struct Case {
        const char* what;
        GEOCLASS geo_class;
        GEOID parent;
        size_t count;
    };
    // Our data: 254 nations and 30 regions, 15 of them synthetic.
    const Case cases[] = {
        {"nations", GEOCLASS_NATION, 0, 254},
        {"regions", GEOCLASS_REGION, 0, 30},
        {"every record", 0, 0, 284},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<GEOID> ids;
        seen = &ids;
        stop_after = SIZE_MAX;
        SetLastError(UNTOUCHED);
        EXPECT_TRUE(EnumSystemGeoID(c.geo_class, c.parent, collect));
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        EXPECT_EQ(ids.size(), c.count);
        for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
    }
    std::vector<GEOID> children;
    seen = &children;
    EXPECT_TRUE(EnumSystemGeoID(0, 23581, collect));
    EXPECT_NE(std::find(children.begin(), children.end(), 244), children.end());
    for (GEOID g : children) {
        WCHAR parent[16];
        ASSERT_GT(GetGeoInfoW(g, GEO_PARENT, parent, 16, 0), 0);
        EXPECT_EQ(std::u16string(parent), u"23581");
    }
    std::vector<GEOID> first;
    seen = &first;
    stop_after = 1;
    EXPECT_TRUE(EnumSystemGeoID(GEOCLASS_NATION, 0, collect));
    EXPECT_EQ(first.size(), 1u);
    stop_after = SIZE_MAX;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(EnumSystemGeoID(15, 0, collect));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_FALSE(EnumSystemGeoID(GEOCLASS_NATION, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

void set_geo(const char16_t* name, DWORD type, const void* data, DWORD size) {
    velmora::test::set_user_value(u"Control Panel\\International\\Geo", name, type, data, size);
}

TEST(GetUserGeoID, Settings) {
    EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 244);
    EXPECT_EQ(GetUserGeoID(GEOCLASS_REGION), 39070);
    EXPECT_EQ(GetUserGeoID(0), GEOID_NOT_AVAILABLE);
    EXPECT_EQ(GetUserGeoID(15), GEOID_NOT_AVAILABLE);
    struct Row {
        const char* value;
        GEOID nation;
    };
    const Row rows[] = {
        {" 94", 94},   {"94x", 244},  {"+94", 94},          {"-5", -5},         {"", 244},
        {" ", 244},    {"+", 244},    {"99999999999", 2147483647}, {"-99999999999", static_cast<GEOID>(0x80000000)},
        {"9 4", 244},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        const std::u16string text = w(r.value);
        set_geo(u"Nation", REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
        EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), r.nation);
    }
    const std::u16string long_value(40, u'1');  // 82 bytes with the terminator
    set_geo(u"Nation", REG_SZ, long_value.c_str(), 82);
    EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 244);
    const DWORD number = 94;
    set_geo(u"Nation", REG_DWORD, &number, 4);
    EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), 244);
    set_geo(u"Region", REG_SZ, u"27114", 12);
    EXPECT_EQ(GetUserGeoID(GEOCLASS_REGION), 27114);
    set_geo(u"Region", REG_BINARY, nullptr, 0);
    set_geo(u"Nation", REG_BINARY, nullptr, 0);
}

}  // namespace
