// The character property block: the character type copy, the script table and the digit folding
// table, for string types, scripts and FoldStringW.
//
// Layout (byte offsets from the block start, all in nls_layout.h):
//   CHAR_PROPS_TYPE_RECORDS  records of three words (CT_CTYPE1, CT_CTYPE2, CT_CTYPE3)
//   CHAR_PROPS_TYPE_INDEX    three-level byte index from unit to record number
//   CHAR_PROPS_SCRIPT_INDEX  four-level word index (code point bits 12 and up, 8-11, 4-7, 0-3; word
//                            offsets from the index start) to script numbers
//   CHAR_PROPS_SCRIPT_CODES  four ASCII letters per script number (0 Zzzz, 1 Zyyy, 2 Zinh)
//   CHAR_PROPS_SCRIPT_ORDER  script numbers in output order: 1, 2, the others by code, 0 last
//   CHAR_PROPS_DIGITS        three-level delta table (with the supplementary level) to ASCII digits
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "chardata.h"

namespace nlsgen {

namespace {

constexpr std::uint32_t CODE_POINTS = 0x110000;

// The scripts of Unicode 16 that unicode-data 15.0 lacks; the table carries their codes so that
// its numbering holds when their characters get assigned.
constexpr const char* UNICODE_16_SCRIPTS[] = {"Gara", "Gukh", "Krai", "Onao", "Sunu", "Todr", "Tutg"};

void check(bool ok, const std::string& what) {
    if (!ok) fail("character property check failed: " + what);
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    auto e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Long script name -> ISO 15924 code, from PropertyValueAliases.txt (Hrkt is no script of its own
// in Scripts.txt and is left out).
std::map<std::string, std::string> script_aliases(const Inputs& in) {
    std::ifstream f(in.unicode_dir + "/PropertyValueAliases.txt");
    if (!f) fail("cannot read PropertyValueAliases.txt");
    std::map<std::string, std::string> codes;
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("sc ", 0) != 0) continue;
        std::vector<std::string> parts;
        std::istringstream s(line);
        for (std::string part; std::getline(s, part, ';');) parts.push_back(trim(part));
        if (parts.size() < 3 || parts[1] == "Hrkt") continue;
        codes[parts[2]] = parts[1];
    }
    return codes;
}

// Script code of every code point from Scripts.txt; unlisted code points are Zzzz.
std::vector<std::string> script_of_code_points(const Inputs& in, const std::map<std::string, std::string>& codes) {
    std::vector<std::string> script(CODE_POINTS, "Zzzz");
    std::ifstream f(in.unicode_dir + "/Scripts.txt");
    if (!f) fail("cannot read Scripts.txt");
    std::string line;
    while (std::getline(f, line)) {
        line = trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        auto semi = line.find(';');
        std::string range = trim(line.substr(0, semi)), name = trim(line.substr(semi + 1));
        auto dots = range.find("..");
        auto first = static_cast<std::uint32_t>(std::strtoul(range.c_str(), nullptr, 16));
        auto last = dots == std::string::npos ? first
                                              : static_cast<std::uint32_t>(std::strtoul(range.c_str() + dots + 2, nullptr, 16));
        auto it = codes.find(name);
        if (it == codes.end()) fail("Scripts.txt names an unknown script " + name);
        for (std::uint32_t c = first; c <= last; ++c) script[c] = it->second;
    }
    return script;
}

// Four-level word index; leaves of 16 script numbers, inner blocks of 16 word offsets, shared when
// identical. The first level has one entry per 4,096 code points.
std::vector<std::uint16_t> build_script_index(const std::vector<std::uint16_t>& number_of) {
    constexpr std::uint32_t TOP = CODE_POINTS >> 12;
    std::vector<std::uint16_t> t(TOP, 0);
    std::map<std::vector<std::uint16_t>, std::uint16_t> placed;
    auto place = [&](const std::vector<std::uint16_t>& block) {
        auto it = placed.find(block);
        if (it != placed.end()) return it->second;
        if (t.size() + block.size() > 0x10000) fail("script index larger than its word offsets reach");
        auto at = static_cast<std::uint16_t>(t.size());
        t.insert(t.end(), block.begin(), block.end());
        placed.emplace(block, at);
        return at;
    };
    for (std::uint32_t top = 0; top < TOP; ++top) {
        std::vector<std::uint16_t> level2(16);
        for (std::uint32_t j = 0; j < 16; ++j) {
            std::vector<std::uint16_t> level3(16);
            for (std::uint32_t k = 0; k < 16; ++k) {
                std::uint32_t base = top << 12 | j << 8 | k << 4;
                level3[k] = place(std::vector<std::uint16_t>(number_of.begin() + base, number_of.begin() + base + 16));
            }
            level2[j] = place(level3);
        }
        t[top] = place(level2);
    }
    return t;
}

std::uint16_t script_lookup(const std::vector<std::uint16_t>& t, std::uint32_t c) {
    std::uint16_t a = t[c >> 12];
    std::uint16_t b = t[a + ((c >> 8) & 0xF)];
    std::uint16_t d = t[b + ((c >> 4) & 0xF)];
    return t[d + (c & 0xF)];
}

// Code points whose UnicodeData numeric value is one of 0-9, mapped to that ASCII digit.
std::map<std::uint32_t, std::uint32_t> digit_values(const Inputs& in) {
    std::map<std::uint32_t, std::uint32_t> out;
    for (const UnicodeRecord& r : unicode_data(in)) {
        const std::string& value = r.fields[8];
        if (value.size() == 1 && value[0] >= '0' && value[0] <= '9' && r.code != static_cast<std::uint32_t>(value[0]))
            out.emplace(r.code, static_cast<std::uint32_t>(value[0]));
    }
    return out;
}

}  // namespace

bool build_char_props(BuildContext& ctx) {
    Bytes out;

    CharTypeTable types = char_type_table();
    ctx.layout.set("CHAR_PROPS_TYPE_RECORDS", static_cast<std::uint32_t>(out.size()));
    ctx.layout.set("CHAR_PROPS_TYPE_RECORD_COUNT", static_cast<std::uint32_t>(types.records.size()));
    for (const auto& r : types.records)
        for (std::uint16_t w : r) out.u16(w);
    out.align(2);
    ctx.layout.set("CHAR_PROPS_TYPE_INDEX", static_cast<std::uint32_t>(out.size()));
    out.data.insert(out.data.end(), types.index.begin(), types.index.end());

    // Script numbers: 0 Zzzz, 1 Zyyy, 2 Zinh, then every other code in alphabetical order.
    auto aliases = script_aliases(ctx.in);
    std::vector<std::string> codes;
    for (const auto& [name, code] : aliases)
        if (code != "Zzzz" && code != "Zyyy" && code != "Zinh") codes.push_back(code);
    for (const char* code : UNICODE_16_SCRIPTS) {
        check(std::find(codes.begin(), codes.end(), code) == codes.end(), std::string("new script ") + code);
        codes.push_back(code);
    }
    std::sort(codes.begin(), codes.end());
    codes.insert(codes.begin(), {"Zzzz", "Zyyy", "Zinh"});
    check(codes.size() == 171, "171 script codes");
    std::map<std::string, std::uint16_t> number;
    for (std::size_t i = 0; i < codes.size(); ++i) number[codes[i]] = static_cast<std::uint16_t>(i);

    auto script = script_of_code_points(ctx.in, aliases);
    std::vector<std::uint16_t> number_of(CODE_POINTS);
    for (std::uint32_t c = 0; c < CODE_POINTS; ++c) number_of[c] = number.at(script[c]);
    auto index = build_script_index(number_of);
    for (std::uint32_t c = 0; c < CODE_POINTS; ++c) {
        check(script_lookup(index, c) == number_of[c], "script index lookup");
        UErrorCode st = U_ZERO_ERROR;
        const char* icu = uscript_getShortName(uscript_getScript(static_cast<UChar32>(c), &st));
        check(U_SUCCESS(st) && script[c] == icu, "script of a code point against ICU");
    }
    out.align(2);
    ctx.layout.set("CHAR_PROPS_SCRIPT_INDEX", static_cast<std::uint32_t>(out.size()));
    for (std::uint16_t w : index) out.u16(w);
    ctx.layout.set("CHAR_PROPS_SCRIPT_COUNT", static_cast<std::uint32_t>(codes.size()));
    ctx.layout.set("CHAR_PROPS_SCRIPT_CODES", static_cast<std::uint32_t>(out.size()));
    for (const std::string& code : codes)
        for (char ch : code) out.u8(static_cast<std::uint8_t>(ch));
    // Output order: Zyyy and Zinh first, the others alphabetically (their numbers), Zzzz last.
    ctx.layout.set("CHAR_PROPS_SCRIPT_ORDER", static_cast<std::uint32_t>(out.size()));
    for (std::size_t i = 1; i < codes.size(); ++i) out.u8(static_cast<std::uint32_t>(i));
    out.u8(0);

    auto digits = digit_values(ctx.in);
    auto folding = build_delta_table([&digits](std::uint32_t c) {
        auto it = digits.find(c);
        return it == digits.end() ? c : it->second;
    }, true);
    for (std::uint32_t c : {0x0663u, 0x06F5u, 0x096Fu, 0xFF19u, 0x00B2u, 0x2460u, 0x3007u, 0x1D7CEu})
        check(delta_map(folding, c) == digits.at(c), "digit folding");
    check(delta_map(folding, 0x2469) == 0x2469 && delta_map(folding, 'A') == 'A', "digit folding leaves others");
    out.align(2);
    ctx.layout.set("CHAR_PROPS_DIGITS", static_cast<std::uint32_t>(out.size()));
    for (std::uint16_t w : folding) out.u16(w);

    ctx.layout.set("CHAR_PROPS_SIZE", static_cast<std::uint32_t>(out.size()));
    std::printf("nlsgen: character properties: %zu type records, %zu scripts, %zu digits, %zu bytes\n",
                types.records.size(), codes.size(), digits.size(), out.size());
    ctx.emit("char_props.nlsbin", std::move(out));
    return true;
}

}  // namespace nlsgen
