// Output buffers, the string pool, hand tables and the Unicode data files.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unicode/unistr.h>

#include "nlsgen.h"

namespace nlsgen {

// Requires at least one unit of room beyond the text, so every field ends in a zero: "geo" fits a
// field of 4 units with one zero after it, while 4 units of text would stop the generator.
void Bytes::text16(const std::u16string& s, std::size_t units) {
    if (s.size() >= units) fail("text field too long: " + nlsgen::u8(s));
    for (char16_t c : s) u16(c);
    zeros((units - s.size()) * 2);
}

// Overwrites a field already present at byte offset `at`. All `units` units are written, zeros
// after the text, so nothing of an earlier longer value stays behind.
void Bytes::put_text16(std::size_t at, const std::u16string& s, std::size_t units) {
    if (s.size() >= units) fail("text field too long: " + nlsgen::u8(s));
    for (std::size_t i = 0; i < units; ++i) put_u16(at + 2 * i, i < s.size() ? s[i] : 0);
}

// Writes the low byte first and drops bits above 16. The bytes must already exist, since at()
// throws past the end of the buffer; builders call zeros() before patching.
void Bytes::put_u16(std::size_t at, std::uint32_t v) {
    data.at(at) = static_cast<std::uint8_t>(v);
    data.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

// Low word first, which with put_u16 makes the whole value little-endian: 0x000F4240 is stored as
// 40 42 0F 00.
void Bytes::put_u32(std::size_t at, std::uint32_t v) {
    put_u16(at, v & 0xFFFF);
    put_u16(at + 2, v >> 16);
}

// A reference is the word index of the length word, followed by the units and a closing zero that
// the length doesn't count. Equal strings share one entry. The empty string is reference 0 and
// adds nothing, and since get() has no special case for 0, the word there must be zero for it to
// read back as empty.
std::uint32_t StringPool::add(const std::u16string& s) {
    if (s.empty()) return 0;
    if (s.size() > 0xFFFF) fail("string too long for the pool");
    auto it = strings.find(s);
    if (it != strings.end()) return it->second;
    auto ref = static_cast<std::uint32_t>(words.size());
    words.push_back(static_cast<std::uint16_t>(s.size()));
    words.insert(words.end(), s.begin(), s.end());
    words.push_back(0);
    strings.emplace(s, ref);
    return ref;
}

// Writes a count, then each string's reference as low word and high word: references 5 and 0x10002
// give 2, 5, 0, 2, 1.
std::uint32_t StringPool::add_list(const std::vector<std::u16string>& items) {
    std::vector<std::uint16_t> body{static_cast<std::uint16_t>(items.size())};
    for (const auto& s : items) {
        std::uint32_t r = add(s);
        body.push_back(static_cast<std::uint16_t>(r));
        body.push_back(static_cast<std::uint16_t>(r >> 16));
    }
    body.push_back(0xFFFF);  // key tag: lists and word lists never share an entry
    auto it = lists.find(body);
    if (it != lists.end()) return it->second;
    // Taken only after the loop, because add() may have appended new strings to `words`; an
    // earlier position would point at one of those.
    auto ref = static_cast<std::uint32_t>(words.size());
    // The tag is part of the lookup key only, so the last element is left out of the pool.
    words.insert(words.end(), body.begin(), body.end() - 1);
    lists.emplace(body, ref);
    return ref;
}

std::uint32_t StringPool::add_words(const std::vector<std::uint16_t>& items, bool nul_after) {
    std::vector<std::uint16_t> body{static_cast<std::uint16_t>(items.size())};
    body.insert(body.end(), items.begin(), items.end());
    // The count stays items.size(), so the extra zero is not counted. It is part of the key, which
    // keeps lists with and without it as separate entries.
    if (nul_after) body.push_back(0);
    body.push_back(0xFFFE);
    auto it = lists.find(body);
    if (it != lists.end()) return it->second;
    auto ref = static_cast<std::uint32_t>(words.size());
    words.insert(words.end(), body.begin(), body.end() - 1);
    lists.emplace(body, ref);
    return ref;
}

// The stored length, not the closing zero, sets the end, so a string with embedded zeros comes
// back whole.
std::u16string StringPool::get(std::uint32_t ref) const {
    std::uint16_t n = words.at(ref);
    return std::u16string(words.begin() + ref + 1, words.begin() + ref + 1 + n);
}

std::vector<Row> read_table(const Inputs& in, const std::string& file) {
    std::ifstream f(in.tables_dir + "/" + file);
    if (!f) fail("cannot read table " + file);
    std::vector<Row> rows;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        Row row;
        std::size_t start = 0;
        for (;;) {
            std::size_t tab = line.find('\t', start);
            // Empty fields are kept, so columns hold their positions: "a", two tabs and "b" give
            // three fields. Nothing is trimmed.
            row.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Parsed once and kept for the whole run, so the directory of the first successful call decides
// the contents. Records are padded to 15 fields because getline yields no field after a final
// semicolon, and callers index fields directly.
const std::vector<UnicodeRecord>& unicode_data(const Inputs& in) {
    static std::vector<UnicodeRecord> records;
    if (!records.empty()) return records;
    std::ifstream f(in.unicode_dir + "/UnicodeData.txt");
    if (!f) fail("cannot read " + in.unicode_dir + "/UnicodeData.txt (apt-get install unicode-data)");
    std::string line;
    std::uint32_t range_start = 0;
    while (std::getline(f, line)) {
        UnicodeRecord r;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, ';')) r.fields.push_back(field);
        while (r.fields.size() < 15) r.fields.emplace_back();
        r.code = static_cast<std::uint32_t>(std::strtoul(r.fields[0].c_str(), nullptr, 16));
        const std::string& name = r.fields[1];
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ", First>") == 0) {
            range_start = r.code;
            continue;
        }
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ", Last>") == 0) {
            // A range stands in the file as a First and a Last line; only here do its code points
            // become records, both ends included. AC00 to D7A3 gives 11,172 records, each a copy
            // of the Last line with its own code.
            for (std::uint32_t c = range_start; c <= r.code; ++c) {
                UnicodeRecord e = r;
                e.code = c;
                records.push_back(e);
            }
            continue;
        }
        records.push_back(std::move(r));
    }
    return records;
}

// Ill-formed UTF-8 doesn't fail here; ICU puts U+FFFD in its place.
std::u16string u16(const std::string& utf8) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
    return std::u16string(s.getBuffer(), s.getBuffer() + s.length());
}

std::string u8(const std::u16string& s) {
    std::string out;
    icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())).toUTF8String(out);
    return out;
}

// Ends the process with status 1. Callers rely on it not returning: they go straight on as if the
// checked condition held.
void fail(const std::string& message) {
    std::fprintf(stderr, "nlsgen: %s\n", message.c_str());
    std::exit(1);
}

}  // namespace nlsgen
