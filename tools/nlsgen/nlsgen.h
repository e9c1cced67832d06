// Shared parts of the NLS data generator: byte output, the string pool of the
// locale table, the block builder table, and the inputs every builder reads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nlsgen {

// Little-endian byte buffer for one generated file.
struct Bytes {
    std::vector<std::uint8_t> data;

    std::size_t size() const { return data.size(); }
    void u8(std::uint32_t v) { data.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v) { u8(v); u8(v >> 8); }
    void u32(std::uint32_t v) { u16(v); u16(v >> 16); }
    void zeros(std::size_t n) { data.insert(data.end(), n, 0); }
    void align(std::size_t a) { while (data.size() % a) u8(0); }
    void text16(const std::u16string& s, std::size_t units);  // fixed-width field, NUL-padded
    void put_text16(std::size_t at, const std::u16string& s, std::size_t units);
    void append(const Bytes& b) { data.insert(data.end(), b.data.begin(), b.data.end()); }
    void put_u16(std::size_t at, std::uint32_t v);
    void put_u32(std::size_t at, std::uint32_t v);
};

// Word array of strings, string lists and word lists, de-duplicated by content.
// A string reference r: word r is the length n, then n units and a NUL.
// A string list: word r is the count c, then c unaligned u32 string references.
// A word list: word r is the count c, then c words (and a NUL word when asked).
struct StringPool {
    std::vector<std::uint16_t> words{0, 0};  // reference 0: the empty string (length 0, NUL)
    std::map<std::u16string, std::uint32_t> strings;
    std::map<std::vector<std::uint16_t>, std::uint32_t> lists;

    std::uint32_t add(const std::u16string& s);
    std::uint32_t add_list(const std::vector<std::u16string>& items);
    std::uint32_t add_words(const std::vector<std::uint16_t>& items, bool nul_after);
    std::u16string get(std::uint32_t ref) const;
};

// Values the builders share: what one block needs of another (the geo table's
// identifiers for the locale records, the sort list for the registry seed) is
// read from the committed tables once, here.
struct Inputs {
    std::string tables_dir;   // tools/nlsgen/tables
    std::string unicode_dir;  // /usr/share/unicode
    std::string icu_version;
    std::string unicode_data_version;  // Debian package version of unicode-data
};

// One row of a tab-separated hand table; '#' lines and blank lines are skipped.
using Row = std::vector<std::string>;
std::vector<Row> read_table(const Inputs& in, const std::string& file);

// UnicodeData.txt, parsed once on first use: one entry per assigned code point
// (ranges expanded), fields split at ';'.
struct UnicodeRecord {
    std::uint32_t code;
    std::vector<std::string> fields;  // the 15 fields, fields[0] the code point
};
const std::vector<UnicodeRecord>& unicode_data(const Inputs& in);

// Layout constants a builder used; written to nls_layout.h as
// `inline constexpr std::uint32_t NAME = value;` under the block's section.
struct Layout {
    std::vector<std::pair<std::string, std::uint32_t>> constants;
    void set(const std::string& name, std::uint32_t value) { constants.emplace_back(name, value); }
};

// One generated file.
struct Output {
    std::string file;  // name under src/nls/data/
    Bytes bytes;
};

struct BuildContext {
    const Inputs& in;
    Layout& layout;
    std::vector<Output>& outputs;
    void emit(const std::string& file, Bytes bytes) { outputs.push_back({file, std::move(bytes)}); }
};

// A block builder: writes its file(s) through ctx.emit; returns false (after
// printing why) when its self-checks fail.
using BuildFn = bool (*)(BuildContext& ctx);

struct Builder {
    const char* name;
    const char* file;  // the block's main output file
    BuildFn build;
};

// UTF-8 <-> UTF-16 for the builders.
std::u16string u16(const std::string& utf8);
std::string u8(const std::u16string& s);

// Fails the run with a message; builders call it on a broken self-check.
[[noreturn]] void fail(const std::string& message);

// The builders, one per file.
bool build_locale_table(BuildContext& ctx);
bool build_geo_table(BuildContext& ctx);
bool build_sort_table(BuildContext& ctx);
bool build_char_mapping(BuildContext& ctx);
bool build_normalization(BuildContext& ctx);
bool build_char_props(BuildContext& ctx);
// Order checks of the sort table against ICU, run by --verify after the blocks are built.
bool verify_sort_table();
bool build_sorting_seed(BuildContext& ctx);
bool build_upcase_table(BuildContext& ctx);

}  // namespace nlsgen
