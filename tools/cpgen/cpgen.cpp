// cpgen: writes the 1252 and 950 code page tables of src/nls/data in the NLS code
// page table layout, from ICU's converters and the decompositions of UnicodeData.txt.
//
//   cpgen [--out DIR] [--ucd DIR]      write cp1252.nls, cp950.nls, code_pages.manifest into DIR
//   cpgen --verify [--out DIR] [--ucd DIR]
//                                     regenerate into a temporary directory and compare with DIR
//
// The tables are binary and have no room for a banner, so the manifest beside them
// names the generator, its inputs and their versions, and the SHA-256 of each table.
#include <unicode/ucnv.h>
#include <unicode/uversion.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nls/code_page/code_page_reader.h"
#include "tools/common/sha256.h"

namespace {

namespace fs = std::filesystem;
using velmora::tools::sha256_hex;

// ---- Inputs -------------------------------------------------------------------------------

// First code point of each character's decomposition (canonical or compatibility), 0 for none.
struct Decompositions {
    std::vector<char32_t> first = std::vector<char32_t>(0x110000, 0);
    std::string unicode_version = "unknown";
};

bool load_decompositions(const std::string& ucd, Decompositions& out) {
    std::ifstream in(ucd + "/UnicodeData.txt");
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, ';')) fields.push_back(field);
        if (fields.size() < 6 || fields[5].empty()) continue;
        std::string decomposition = fields[5];
        if (decomposition[0] == '<') decomposition = decomposition.substr(decomposition.find('>') + 2);
        const unsigned long cp = std::stoul(fields[0], nullptr, 16);
        out.first[cp] = static_cast<char32_t>(std::stoul(decomposition, nullptr, 16));
    }
    std::ifstream age(ucd + "/DerivedAge.txt");
    if (age && std::getline(age, line) && line.rfind("# DerivedAge-", 0) == 0)
        out.unicode_version = line.substr(13, line.size() - 13 - 4);
    return true;
}

// The installed version of a Debian package, or "unknown".
std::string package_version(const char* name) {
    std::ifstream in("/var/lib/dpkg/status");
    std::string line;
    bool in_package = false;
    while (std::getline(in, line)) {
        if (line.rfind("Package: ", 0) == 0) in_package = line.substr(9) == name;
        if (in_package && line.rfind("Version: ", 0) == 0) return line.substr(9);
    }
    return "unknown";
}

struct Converter {
    UConverter* cnv = nullptr;
    Converter(const char* name, bool fallback) {
        UErrorCode e = U_ZERO_ERROR;
        cnv = ucnv_open(name, &e);
        if (U_FAILURE(e)) {
            std::fprintf(stderr, "cpgen: ICU has no converter %s: %s\n", name, u_errorName(e));
            std::exit(2);
        }
        ucnv_setFallback(cnv, fallback);
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    }
    ~Converter() { ucnv_close(cnv); }

    // The one UTF-16 unit that the bytes convert to, or -1.
    int to_unit(const std::uint8_t* bytes, int n) {
        ucnv_reset(cnv);
        UErrorCode e = U_ZERO_ERROR;
        UChar out[8];
        const int len = ucnv_toUChars(cnv, out, 8, reinterpret_cast<const char*>(bytes), n, &e);
        return U_SUCCESS(e) && len == 1 ? out[0] : -1;
    }
    // The byte (< 256) or lead/trail pair (lead << 8 | trail) for one unit, or -1.
    int from_unit(char16_t unit) {
        ucnv_reset(cnv);
        UErrorCode e = U_ZERO_ERROR;
        char out[8];
        const UChar in = unit;
        const int len = ucnv_fromUChars(cnv, out, 8, &in, 1, &e);
        if (U_FAILURE(e)) return -1;
        if (len == 1) return static_cast<std::uint8_t>(out[0]);
        if (len == 2) return static_cast<std::uint8_t>(out[0]) << 8 | static_cast<std::uint8_t>(out[1]);
        return -1;
    }
};

// ---- Tables -------------------------------------------------------------------------------

struct CodePage {
    const char* icu_name;
    std::uint16_t number;
    std::uint8_t lead_first, lead_last;  // 0, 0 for a single-byte code page
};

struct Counts {
    int bytes_mapped = 0, pairs_mapped = 0, pairs_private = 0, pairs_fallback = 0;
    int units_roundtrip = 0, units_fallback = 0, units_best_fit = 0, units_default = 0;
};

struct Table {
    std::vector<std::uint8_t> bytes;
    Counts counts;
    std::string icu_canonical;
};

constexpr std::uint16_t DEFAULT_CHAR = 0x3F;

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

Table build(const CodePage& cp, const Decompositions& decompositions) {
    Converter with(cp.icu_name, true), without(cp.icu_name, false);
    Table table;
    UErrorCode e = U_ZERO_ERROR;
    table.icu_canonical = ucnv_getName(with.cnv, &e);
    const bool dbcs = cp.lead_first != 0;
    auto is_lead = [&](int b) { return dbcs && b >= cp.lead_first && b <= cp.lead_last; };

    std::array<std::uint16_t, 256> mb{};
    for (int b = 0; b < 256; ++b) {
        if (is_lead(b)) continue;  // a lead byte's own entry is not used for conversion
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        const int unit = with.to_unit(&byte, 1);
        mb[b] = unit < 0 ? DEFAULT_CHAR : static_cast<std::uint16_t>(unit);
        if (unit >= 0) ++table.counts.bytes_mapped;
    }

    std::vector<std::array<std::uint16_t, 256>> trails;
    for (int lead = cp.lead_first; dbcs && lead <= cp.lead_last; ++lead) {
        std::array<std::uint16_t, 256> trail{};
        for (int t = 0; t < 256; ++t) {
            const std::uint8_t pair[2] = {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(t)};
            const int unit = with.to_unit(pair, 2);
            trail[t] = unit < 0 ? DEFAULT_CHAR : static_cast<std::uint16_t>(unit);
            if (unit < 0) continue;
            ++table.counts.pairs_mapped;
            if (unit >= 0xE000 && unit <= 0xF8FF) ++table.counts.pairs_private;
            if (without.to_unit(pair, 2) != unit) ++table.counts.pairs_fallback;
        }
        trails.push_back(trail);
    }

    // Wide-char table: ICU's mapping with fallbacks, then best fit through decompositions.
    std::vector<int> icu(0x10000, -1);
    for (int u = 0; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        icu[u] = with.from_unit(static_cast<char16_t>(u));
        if (icu[u] < 0) continue;
        if (without.from_unit(static_cast<char16_t>(u)) == icu[u])
            ++table.counts.units_roundtrip;
        else
            ++table.counts.units_fallback;
    }
    std::vector<std::uint16_t> wide(0x10000, DEFAULT_CHAR);
    for (int u = 0; u < 0x10000; ++u) {
        if (icu[u] >= 0) {
            wide[u] = static_cast<std::uint16_t>(icu[u]);
            continue;
        }
        char32_t c = decompositions.first[u];
        while (c != 0 && !(c < 0x10000 && icu[c] >= 0)) c = decompositions.first[c];
        if (c != 0) {
            wide[u] = static_cast<std::uint16_t>(icu[c]);
            ++table.counts.units_best_fit;
        } else {
            ++table.counts.units_default;
        }
    }

    // The layout of nls/data/code_page_layout.h: header, W, multibyte table, glyph flag, DBCS
    // flag [, offsets, trail tables], wide table.
    namespace header = velmora::nls::code_page_header;
    namespace body = velmora::nls::code_page_body;
    std::vector<std::uint8_t>& out = table.bytes;
    std::array<std::uint16_t, header::LEAD_RANGES> fields{};
    fields[header::SIZE] = header::HEADER_WORDS;
    fields[header::CODE_PAGE] = static_cast<std::uint16_t>(cp.number);
    fields[header::MAX_CHAR_SIZE] = dbcs ? 2 : 1;
    fields[header::DEFAULT_CHAR] = DEFAULT_CHAR;
    fields[header::UNICODE_DEFAULT_CHAR] = DEFAULT_CHAR;
    fields[header::TRANSLATED_DEFAULT_CHAR] = wide[DEFAULT_CHAR];
    fields[header::TRANSLATED_UNICODE_DEFAULT_CHAR] = mb[DEFAULT_CHAR];
    for (std::uint16_t v : fields) put16(out, v);
    std::array<std::uint8_t, header::LEAD_RANGE_BYTES> ranges{};
    if (dbcs) ranges[0] = cp.lead_first, ranges[1] = cp.lead_last;
    out.insert(out.end(), ranges.begin(), ranges.end());
    const std::size_t after_w =
        body::MULTIBYTE_UNITS + 1 + 1 + (dbcs ? body::DBCS_OFFSET_WORDS + body::TRAIL_UNITS * trails.size() : 0);
    put16(out, static_cast<std::uint16_t>(after_w));
    for (std::uint16_t v : mb) put16(out, v);
    put16(out, 0);  // no glyph table
    put16(out, static_cast<std::uint16_t>(trails.size()));
    if (dbcs) {
        for (std::uint32_t b = 0; b < body::DBCS_OFFSET_WORDS; ++b)
            put16(out, is_lead(b) ? static_cast<std::uint16_t>(body::TRAIL_UNITS * (1 + b - cp.lead_first)) : 0);
        for (const auto& trail : trails)
            for (std::uint16_t v : trail) put16(out, v);
        for (std::uint16_t v : wide) put16(out, v);
    } else {
        for (std::uint16_t v : wide) {
            if (v > 0xFF) {
                std::fprintf(stderr, "cpgen: %u maps a unit to a pair\n", cp.number);
                std::exit(2);
            }
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return table;
}

// ---- Self-checks of the pinned values -----------------------------------------------------

// A table read back through the library's own reader, from a copy in words.
struct Reader {
    std::vector<std::uint16_t> words;
    velmora::nls::code_page_table table;

    explicit Reader(const std::vector<std::uint8_t>& bytes) : words((bytes.size() + 1) / 2) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            words[i / 2] = static_cast<std::uint16_t>(words[i / 2] | bytes[i] << (8 * (i % 2)));
        table = velmora::nls::read_code_page_table(words.data());
    }
    std::uint16_t byte_unit(int b) const { return table.multibyte[b]; }
    std::uint16_t pair_unit(int lead, int trail) const {
        return table.pair_unit(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail));
    }
    std::uint16_t unit_char(char16_t u) const { return table.char_of(u); }
};

bool self_check(const Table& t1252, const Table& t950) {
    const Reader a{t1252.bytes}, b{t950.bytes};
    struct Check {
        const char* what;
        unsigned got, want;
    } checks[] = {
        {"1252 U+0100", a.unit_char(0x100), 'A'},      {"1252 U+FF21", a.unit_char(0xFF21), 'A'},
        {"1252 U+3000", a.unit_char(0x3000), ' '},     {"1252 byte 0x80", a.byte_unit(0x80), 0x20AC},
        {"950 byte 0x80", b.byte_unit(0x80), 0x80},    {"950 byte 0xFF", b.byte_unit(0xFF), 0xF8F8},
        {"950 U+0080", b.unit_char(0x80), 0x80},       {"950 U+F8F8", b.unit_char(0xF8F8), 0xFF},
        {"950 U+E000", b.unit_char(0xE000), 0xFA40},   {"950 FA 40", b.pair_unit(0xFA, 0x40), 0xE000},
        {"950 A4 40", b.pair_unit(0xA4, 0x40), 0x4E00}, {"950 U+4E00", b.unit_char(0x4E00), 0xA440},
        {"950 byte 0x81", b.byte_unit(0x81), 0},
    };
    bool ok = true;
    // The converters copy bytes below 0x80 without a lookup when a whole block is ASCII.
    for (int c = 0; c < 0x80; ++c) {
        if (a.byte_unit(c) == c && a.unit_char(static_cast<char16_t>(c)) == c && b.byte_unit(c) == c &&
            b.unit_char(static_cast<char16_t>(c)) == c)
            continue;
        std::fprintf(stderr, "cpgen: self-check: 0x%02X is not ASCII in both directions\n", c);
        ok = false;
    }
    for (const Check& c : checks) {
        if (c.got == c.want) continue;
        std::fprintf(stderr, "cpgen: self-check %s gives 0x%X, expected 0x%X\n", c.what, c.got, c.want);
        ok = false;
    }
    return ok;
}

// ---- Output -------------------------------------------------------------------------------

bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string manifest(const Table& t1252, const Table& t950, const Decompositions& d) {
    UVersionInfo version;
    u_getVersion(version);
    char icu_version[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, icu_version);
    std::ostringstream m;
    m << "# Code page tables of velmora, generated by tools/cpgen (cpgen). Do not edit.\n"
      << "# Regenerate: configure with -DVELMORA_CPGEN=ON, build the target `codepages`; check: cpgen --verify.\n"
      << "# Layout: NLS code page table (13-word header, multibyte table, DBCS offsets and trail\n"
      << "# tables for 950, wide-char table), little-endian.\n"
      << "# Inputs:\n"
      << "#   ICU " << icu_version << " (libicu72 " << package_version("libicu72") << "), converters\n"
      << "#     windows-1252 = " << t1252.icu_canonical << ", windows-950 = " << t950.icu_canonical
      << ", read with and without fallbacks\n"
      << "#   UnicodeData.txt of Unicode " << d.unicode_version << " (unicode-data "
      << package_version("unicode-data") << "), decompositions for best fit\n"
      << "# Wide-char table: ICU mapping with fallbacks; a unit ICU leaves unmapped takes the mapping\n"
      << "# of its decomposition's first character (followed down the decompositions); else '?'.\n";
    for (const Table* t : {&t1252, &t950}) {
        const Counts& c = t->counts;
        const char* name = t == &t1252 ? "1252" : "950";
        m << "# " << name << ": " << c.bytes_mapped << " single bytes mapped, " << c.pairs_mapped << " pairs ("
          << c.pairs_private << " private use, " << c.pairs_fallback << " by fallback only); units: "
          << c.units_roundtrip << " round trip, " << c.units_fallback << " ICU fallback, " << c.units_best_fit
          << " best fit from decompositions, " << c.units_default << " default\n";
    }
    m << "# file\tbytes\tsha256\n";
    m << "cp1252.nls\t" << t1252.bytes.size() << "\t" << sha256_hex(t1252.bytes) << "\n";
    m << "cp950.nls\t" << t950.bytes.size() << "\t" << sha256_hex(t950.bytes) << "\n";
    return m.str();
}

int generate(const fs::path& dir, const std::string& ucd) {
    Decompositions decompositions;
    if (!load_decompositions(ucd, decompositions)) {
        std::fprintf(stderr, "cpgen: cannot read %s/UnicodeData.txt (install the unicode-data package)\n",
                     ucd.c_str());
        return 2;
    }
    const Table t1252 = build({"windows-1252", 1252, 0, 0}, decompositions);
    const Table t950 = build({"windows-950", 950, 0x81, 0xFE}, decompositions);
    if (!self_check(t1252, t950)) return 1;
    const std::string text = manifest(t1252, t950, decompositions);
    if (!write_file(dir / "cp1252.nls", t1252.bytes) || !write_file(dir / "cp950.nls", t950.bytes) ||
        !write_file(dir / "code_pages.manifest", std::vector<std::uint8_t>(text.begin(), text.end()))) {
        std::fprintf(stderr, "cpgen: cannot write into %s\n", dir.c_str());
        return 2;
    }
    return 0;
}

int verify(const fs::path& dir, const std::string& ucd) {
    char templ[] = "/tmp/cpgen-XXXXXX";
    if (mkdtemp(templ) == nullptr) {
        std::perror("cpgen: mkdtemp");
        return 2;
    }
    const fs::path temp = templ;
    int status = generate(temp, ucd);
    if (status == 0) {
        for (const char* name : {"cp1252.nls", "cp950.nls", "code_pages.manifest"}) {
            if (read_file(temp / name) == read_file(dir / name)) continue;
            std::fprintf(stderr, "cpgen: %s differs from a fresh generation\n", (dir / name).c_str());
            status = 1;
        }
        if (status == 0) std::printf("cpgen: the code page tables in %s are up to date\n", dir.c_str());
    }
    std::error_code ignored;
    fs::remove_all(temp, ignored);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path out = VELMORA_DATA_DIR;
    std::string ucd = "/usr/share/unicode";
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verify") {
            check = true;
        } else if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--ucd" && i + 1 < argc) {
            ucd = argv[++i];
        } else {
            std::fprintf(stderr, "usage: cpgen [--verify] [--out DIR] [--ucd DIR]\n");
            return 2;
        }
    }
    return check ? verify(out, ucd) : generate(out, ucd);
}
