// The geo table block: nations and regions with their platform identifiers
// (tables/geoids.tsv), parents, ISO codes, dialling codes and currencies.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/uregion.h>

#include "nls/data/geo_layout.h"
#include "nlsgen.h"

namespace nlsgen {

namespace {

// The block is written by the names of nls/data/geo_layout.h.
namespace geo_header = velmora::nls::geo_header;
namespace geo_field = velmora::nls::geo_field;
namespace geo_name_entry = velmora::nls::geo_name_entry;

// Stored in the CLASS field, and also tested while records are built: only k_nation records get an
// ISO 3166 alpha code, dialling code and currency.
constexpr std::uint32_t k_nation = 16;
constexpr std::uint32_t k_region = 14;

// Region code (column 0) to decimal identifier (column 1), read on first use and then cached. A
// repeated identifier stops the run, since records are keyed by it.
const std::map<std::string, std::uint32_t>& geo_ids(const Inputs& in) {
    static std::map<std::string, std::uint32_t> ids;
    if (!ids.empty()) return ids;
    std::set<std::uint32_t> seen;
    for (const Row& r : read_table(in, "geoids.tsv")) {
        auto id = static_cast<std::uint32_t>(std::strtoul(r.at(1).c_str(), nullptr, 10));
        if (!seen.insert(id).second) fail("geoids.tsv: identifier used twice: " + r.at(1));
        ids[r.at(0)] = id;
    }
    return ids;
}

// Unlike geoids.tsv, repeated values are accepted here, because regions may share a dialling code,
// as the United States and Canada share 1.
const std::map<std::string, std::uint32_t>& dialing_codes(const Inputs& in) {
    static std::map<std::string, std::uint32_t> codes;
    if (codes.empty())
        for (const Row& r : read_table(in, "dialing_codes.tsv"))
            codes[r.at(0)] = static_cast<std::uint32_t>(std::strtoul(r.at(1).c_str(), nullptr, 10));
    return codes;
}

// The identifier of a region code: the table's, else the synthetic scheme.
std::uint32_t id_of(const Inputs& in, const URegion* region) {
    const char* code = uregion_getRegionCode(region);
    auto it = geo_ids(in).find(code);
    if (it != geo_ids(in).end()) return it->second;
    int32_t numeric = uregion_getNumericCode(region);
    // 0 means no identifier; build_geo_table leaves such a region out, and a parent of 0 means
    // none.
    if (numeric <= 0) return 0;
    bool nation = uregion_getType(region) == URGN_TERRITORY;
    // Separate bases keep a territory and a larger region with the same numeric code apart:
    // territory 10 becomes 1000010, region 10 would become 2000010.
    return (nation ? 1000000u : 2000000u) + static_cast<std::uint32_t>(numeric);
}

// Regions other than nations carry their three-digit numeric code in iso2 and leave iso3, dial,
// currency and symbol empty or zero.
struct GeoRecord {
    std::uint32_t id, cls, parent;
    std::string iso2, iso3;
    std::uint32_t numeric, dial;
    std::u16string currency, symbol;
};

}  // namespace

// An empty region yields 244, which build_geo_table checks to be the United States. A code ICU
// rejects yields 0.
std::uint32_t geo_id_of_region(const Inputs& in, const std::string& region) {
    if (region.empty()) return 244;
    UErrorCode status = U_ZERO_ERROR;
    const URegion* r = uregion_getRegionFromCode(region.c_str(), &status);
    if (U_FAILURE(status)) return 0;
    return id_of(in, r);
}

std::uint32_t dialing_code_of_region(const Inputs& in, const std::string& region) {
    auto it = dialing_codes(in).find(region);
    return it == dialing_codes(in).end() ? 0 : it->second;
}

// Collects a record per ICU region, sorts by identifier, then writes header, fixed-size records
// and name index in that order. The header offsets are computed before any record is written, so
// the size check at the end guards them.
bool build_geo_table(BuildContext& ctx) {
    const Inputs& in = ctx.in;
    std::vector<GeoRecord> records;
    for (URegionType type : {URGN_TERRITORY, URGN_WORLD, URGN_CONTINENT, URGN_SUBCONTINENT, URGN_GROUPING}) {
        UErrorCode status = U_ZERO_ERROR;
        UEnumeration* e = uregion_getAvailable(type, &status);
        const char* code;
        while (U_SUCCESS(status) && (code = uenum_next(e, nullptr, &status))) {
            UErrorCode s2 = U_ZERO_ERROR;
            const URegion* region = uregion_getRegionFromCode(code, &s2);
            if (U_FAILURE(s2)) continue;
            // Groupings only where the platform has them (Latin America and the Caribbean).
            if (type == URGN_GROUPING && !geo_ids(in).count(code)) continue;
            std::uint32_t id = id_of(in, region);
            if (id == 0) continue;
            GeoRecord g{};
            g.id = id;
            g.cls = type == URGN_TERRITORY ? k_nation : k_region;
            // The parent is stored as an identifier, computed the same way as the region's own, so
            // it doesn't depend on the order of enumeration.
            const URegion* parent = uregion_getContainingRegion(region);
            g.parent = parent ? id_of(in, parent) : 0;
            // ICU reports a missing numeric code as a negative number, which would turn into a
            // huge unsigned value without the clamp.
            g.numeric = static_cast<std::uint32_t>(std::max(0, uregion_getNumericCode(region)));
            if (g.cls == k_nation) {
                g.iso2 = code;
                char iso3[8] = {0};
                // The undetermined language lets ICU answer from the region alone, as in "und_US".
                std::string und = std::string("und_") + code;
                const char* c3 = uloc_getISO3Country(und.c_str());
                g.iso3 = c3 ? c3 : "";
                g.dial = dialing_code_of_region(in, code);
                UChar cur[4] = {0};
                UErrorCode cs = U_ZERO_ERROR;
                if (ucurr_forLocale(und.c_str(), cur, 4, &cs) == 3 && U_SUCCESS(cs)) {
                    g.currency.assign(cur, cur + 3);
                    char likely[ULOC_FULLNAME_CAPACITY];
                    UErrorCode ls = U_ZERO_ERROR;
                    // The symbol depends on the language, so the region's likely one is filled in
                    // first: und_US becomes en_Latn_US, where USD shows as "$".
                    uloc_addLikelySubtags(und.c_str(), likely, sizeof likely, &ls);
                    UBool choice = false;
                    int32_t len = 0;
                    UErrorCode ns = U_ZERO_ERROR;
                    const UChar* sym = ucurr_getName(cur, likely, UCURR_SYMBOL_NAME, &choice, &len, &ns);
                    // Symbols of up to 7 units are kept; a longer one, or a failed lookup, falls
                    // back to the three-letter currency code.
                    if (U_SUCCESS(ns) && len < 8) g.symbol.assign(sym, sym + len);
                    else g.symbol = g.currency;
                }
                (void)iso3;
            } else {
                char num[8];
                // Zero padding gives the usual three-digit form, so numeric code 1 becomes "001".
                std::snprintf(num, sizeof num, "%03u", g.numeric);
                g.iso2 = num;
            }
            records.push_back(g);
        }
        uenum_close(e);
    }
    // Fixes the order of the records in the block, and puts equal identifiers side by side so that
    // comparing neighbours finds every duplicate.
    std::sort(records.begin(), records.end(), [](const GeoRecord& a, const GeoRecord& b) { return a.id < b.id; });
    for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i - 1].id == records[i].id) fail("two geo records share an identifier");

    // Pairs sort by code first, and digits come before letters, so "001" precedes "US". Entries
    // hold the identifier, not the record's position.
    std::vector<std::pair<std::string, std::uint32_t>> index;
    for (const GeoRecord& g : records) index.push_back({g.iso2, g.id});
    std::sort(index.begin(), index.end());

    const std::uint32_t names_off = geo_header::SIZE + static_cast<std::uint32_t>(records.size()) * geo_field::SIZE;
    const std::uint32_t size = names_off + static_cast<std::uint32_t>(index.size()) * geo_name_entry::SIZE;
    Bytes b;
    b.zeros(geo_header::SIZE);
    b.put_text16(geo_header::SIGNATURE, u"geo", geo_header::SIGNATURE_UNITS);
    b.put_u32(geo_header::BLOCK_SIZE, size);
    b.put_u32(geo_header::RECORDS, geo_header::SIZE);
    b.put_u32(geo_header::RECORD_COUNT, static_cast<std::uint32_t>(records.size()));
    b.put_u32(geo_header::NAME_INDEX, names_off);
    b.put_u32(geo_header::NAME_COUNT, static_cast<std::uint32_t>(index.size()));
    for (const GeoRecord& g : records) {
        // Each record is filled in its own zeroed buffer, so the geo_field offsets count from the
        // start of the record.
        Bytes r;
        r.zeros(geo_field::SIZE);
        r.put_u32(geo_field::ID, g.id);
        r.put_text16(geo_field::LATITUDE, u"0.000", geo_field::COORDINATE_UNITS);
        r.put_text16(geo_field::LONGITUDE, u"0.000", geo_field::COORDINATE_UNITS);
        r.put_u32(geo_field::CLASS, g.cls);
        r.put_u32(geo_field::PARENT, g.parent);
        r.put_text16(geo_field::ISO2, u16(g.iso2), geo_field::ISO_UNITS);
        r.put_text16(geo_field::ISO3, u16(g.iso3), geo_field::ISO_UNITS);
        r.put_u16(geo_field::NUMERIC, g.numeric);
        r.put_u16(geo_field::DIALING_CODE, g.dial);
        r.put_text16(geo_field::CURRENCY, g.currency, geo_field::CURRENCY_UNITS);
        r.put_text16(geo_field::CURRENCY_SYMBOL, g.symbol, geo_field::CURRENCY_SYMBOL_UNITS);
        b.append(r);
    }
    // The name index, sorted by code.
    for (const auto& [code, id] : index) {
        Bytes e;
        e.zeros(geo_name_entry::SIZE);
        e.put_text16(geo_name_entry::CODE, u16(code), geo_name_entry::CODE_UNITS);
        e.put_u32(geo_name_entry::ID, id);
        b.append(e);
    }
    // Catches a mismatch between the bytes appended and the size already written to the header.
    if (b.size() != size) fail("geo block size");

    auto find = [&](std::uint32_t id) -> const GeoRecord* {
        for (const GeoRecord& g : records)
            if (g.id == id) return &g;
        return nullptr;
    };
    // geo_id_of_region returns 244 as a literal, so a changed geoids.tsv must not move that number
    // to another region.
    const GeoRecord* us = find(244);
    const GeoRecord* world = find(39070);
    if (!us || us->iso2 != "US" || us->cls != k_nation) fail("244 must be the United States");
    if (!world || world->cls != k_region) fail("39070 must be the world region");

    ctx.layout.set("GEO_RECORD_COUNT", static_cast<std::uint32_t>(records.size()));
    ctx.layout.set("GEO_RECORD_SIZE", geo_field::SIZE);
    ctx.emit("geo.nlsbin", std::move(b));
    std::size_t synthetic = 0;
    // Each comparison adds 0 or 1; the range spans both synthetic bases used by id_of.
    for (const GeoRecord& g : records) synthetic += g.id >= 1000000 && g.id < 3000000;
    std::printf("geo: %zu records (%zu with synthetic identifiers)\n", records.size(), synthetic);
    return true;
}

}  // namespace nlsgen
