// A small writer of PE images for the module tests: PE32 or PE32+, sections,
// a resource tree and an export table, laid out as a linker would (headers and
// raw data at 0x200 alignment, sections at 0x1000). The result names where each
// structure lies, so a test can break one field at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace velmora::test::pe_writer {

inline constexpr std::uint32_t FILE_ALIGNMENT = 0x200;
inline constexpr std::uint32_t SECTION_ALIGNMENT = 0x1000;
inline constexpr std::uint32_t READ_ONLY_DATA = 0x40000040;
inline constexpr std::uint32_t CODE = 0x60000020;

// A resource's type and name: a number, or (when `name` is not empty) a string.
struct resource_key {
    std::u16string name;
    std::uint16_t id = 0;
    bool operator<(const resource_key& other) const {
        // Named entries come first, then ids, each in ascending order.
        return std::make_tuple(name.empty(), name, id) < std::make_tuple(other.name.empty(), other.name, other.id);
    }
};

struct resource {
    resource_key type;
    resource_key name;
    std::uint16_t language;
    std::vector<std::uint8_t> data;
};

// An export by name (empty for ordinal only) with its ordinal; its target is an
// offset into the first section, or a forwarder "dll.Name".
struct export_entry {
    std::string name;
    std::uint16_t ordinal;
    std::uint32_t code_offset = 0;
    std::string forwarder;
};

struct section_spec {
    std::string name;
    std::vector<std::uint8_t> raw;
    std::uint32_t virtual_size;
    std::uint32_t characteristics;
};

struct description {
    bool pe32_plus = true;
    std::uint32_t entry_point = 0;
    std::uint32_t directory_count = 16;
    std::vector<section_spec> sections;  // before .rsrc and .edata
    bool resource_section = true;        // .rsrc, even with no resources (an empty root)
    std::vector<resource> resources;
    std::string dll_name = "fixture.dll";
    std::vector<export_entry> exports;   // .edata when not empty
};

struct image {
    std::vector<std::uint8_t> bytes;
    std::size_t nt = 0;             // "PE\0\0"
    std::size_t file_header = 0;
    std::size_t optional = 0;
    std::size_t directories = 0;
    std::size_t section_table = 0;
    std::uint32_t section_count = 0;
    std::size_t resource_raw = 0;   // file offset of the resource tree
    std::uint32_t resource_rva = 0;
    std::uint32_t resource_size = 0;

    template <typename T>
    void put(std::size_t at, T value) {
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    template <typename T>
    T get(std::size_t at) const {
        T value;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        return value;
    }
    std::size_t section_header(std::uint32_t index) const { return section_table + index * 40; }
};

inline std::uint32_t align(std::uint32_t value, std::uint32_t to) { return (value + to - 1) / to * to; }

// The resource tree of `resources` for a section at `rva`: directories, data
// entries, strings, then the data.
inline std::vector<std::uint8_t> resource_tree(const std::vector<resource>& resources, std::uint32_t rva) {
    using languages = std::map<std::uint16_t, const resource*>;
    using names = std::map<resource_key, languages>;
    std::map<resource_key, names> types;
    for (const resource& r : resources) types[r.type][r.name][r.language] = &r;
    std::uint32_t directories = 16 + 8 * static_cast<std::uint32_t>(types.size());
    std::uint32_t data_entries = 0;
    for (const auto& [type, by_name] : types) {
        directories += 16 + 8 * static_cast<std::uint32_t>(by_name.size());
        for (const auto& [name, by_language] : by_name) {
            directories += 16 + 8 * static_cast<std::uint32_t>(by_language.size());
            data_entries += static_cast<std::uint32_t>(by_language.size());
        }
    }
    std::uint32_t strings_at = directories + 16 * data_entries;
    std::uint32_t strings = 0;
    auto string_bytes = [](const resource_key& key) {
        return key.name.empty() ? 0u : static_cast<std::uint32_t>(2 + 2 * key.name.size());
    };
    for (const auto& [type, by_name] : types) {
        strings += string_bytes(type);
        for (const auto& [name, by_language] : by_name) strings += string_bytes(name);
    }
    std::uint32_t data_at = align(strings_at + strings, 8);
    std::uint32_t data_bytes = 0;
    for (const resource& r : resources) data_bytes += align(static_cast<std::uint32_t>(r.data.size()), 8);
    std::vector<std::uint8_t> out(data_at + data_bytes);
    auto put32 = [&](std::uint32_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    auto put16 = [&](std::uint32_t at, std::uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
    std::uint32_t next_directory = 0;
    std::uint32_t next_entry = directories;
    std::uint32_t next_string = strings_at;
    std::uint32_t next_data = data_at;
    auto name_field = [&](const resource_key& key) -> std::uint32_t {
        if (key.name.empty()) return key.id;
        const std::uint32_t at = next_string;
        put16(at, static_cast<std::uint16_t>(key.name.size()));
        std::memcpy(out.data() + at + 2, key.name.data(), 2 * key.name.size());
        next_string += 2 + 2 * static_cast<std::uint32_t>(key.name.size());
        return 0x80000000u | at;
    };
    auto directory = [&](std::uint32_t named, std::uint32_t ids) {
        const std::uint32_t at = next_directory;
        put16(at + 12, static_cast<std::uint16_t>(named));
        put16(at + 14, static_cast<std::uint16_t>(ids));
        next_directory += 16 + 8 * (named + ids);
        return at;
    };
    auto count_named = [](const auto& map) {
        std::uint32_t n = 0;
        for (const auto& [key, value] : map) n += key.name.empty() ? 0 : 1;
        return n;
    };
    const std::uint32_t root_named = count_named(types);
    const std::uint32_t root = directory(root_named, static_cast<std::uint32_t>(types.size()) - root_named);
    std::uint32_t type_index = 0;
    for (const auto& [type, by_name] : types) {
        const std::uint32_t named = count_named(by_name);
        const std::uint32_t type_directory = directory(named, static_cast<std::uint32_t>(by_name.size()) - named);
        put32(root + 16 + 8 * type_index, name_field(type));
        put32(root + 20 + 8 * type_index, 0x80000000u | type_directory);
        ++type_index;
        std::uint32_t name_index = 0;
        for (const auto& [name, by_language] : by_name) {
            const std::uint32_t language_directory = directory(0, static_cast<std::uint32_t>(by_language.size()));
            put32(type_directory + 16 + 8 * name_index, name_field(name));
            put32(type_directory + 20 + 8 * name_index, 0x80000000u | language_directory);
            ++name_index;
            std::uint32_t language_index = 0;
            for (const auto& [language, r] : by_language) {
                put32(language_directory + 16 + 8 * language_index, language);
                put32(language_directory + 20 + 8 * language_index, next_entry);
                put32(next_entry, rva + next_data);
                put32(next_entry + 4, static_cast<std::uint32_t>(r->data.size()));
                std::memcpy(out.data() + next_data, r->data.data(), r->data.size());
                next_data += align(static_cast<std::uint32_t>(r->data.size()), 8);
                next_entry += 16;
                ++language_index;
            }
        }
    }
    return out;
}

// The export directory of `d` for a section at `rva`, the code at `code_rva`.
inline std::vector<std::uint8_t> export_directory(const description& d, std::uint32_t rva, std::uint32_t code_rva) {
    std::uint16_t base = 0xFFFF;
    std::uint16_t last = 0;
    std::vector<const export_entry*> named;
    for (const export_entry& e : d.exports) {
        base = e.ordinal < base ? e.ordinal : base;
        last = e.ordinal > last ? e.ordinal : last;
        if (!e.name.empty()) named.push_back(&e);
    }
    std::sort(named.begin(), named.end(), [](auto* a, auto* b) { return a->name < b->name; });
    const std::uint32_t functions = last - base + 1u;
    const std::uint32_t functions_at = 40;
    const std::uint32_t names_at = functions_at + 4 * functions;
    const std::uint32_t ordinals_at = names_at + 4 * static_cast<std::uint32_t>(named.size());
    std::uint32_t strings_at = ordinals_at + 2 * static_cast<std::uint32_t>(named.size());
    std::vector<std::uint8_t> out(strings_at);
    auto put32 = [&](std::uint32_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    auto put16 = [&](std::uint32_t at, std::uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
    auto add_string = [&](const std::string& s) {
        const std::uint32_t at = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
        return rva + at;
    };
    put32(12, add_string(d.dll_name));
    put32(16, base);
    put32(20, functions);
    put32(24, static_cast<std::uint32_t>(named.size()));
    put32(28, rva + functions_at);
    put32(32, rva + names_at);
    put32(36, rva + ordinals_at);
    for (const export_entry& e : d.exports) {
        const std::uint32_t target = e.forwarder.empty() ? code_rva + e.code_offset : add_string(e.forwarder);
        put32(functions_at + 4 * (e.ordinal - base), target);
    }
    for (std::size_t i = 0; i < named.size(); ++i) {
        put32(names_at + 4 * static_cast<std::uint32_t>(i), add_string(named[i]->name));
        put16(ordinals_at + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(named[i]->ordinal - base));
    }
    return out;
}

inline image write(const description& d) {
    image out;
    std::vector<section_spec> sections = d.sections;
    if (d.resource_section) sections.push_back({".rsrc", {}, 0, READ_ONLY_DATA});
    if (!d.exports.empty()) sections.push_back({".edata", {}, 0, READ_ONLY_DATA});
    const std::uint32_t optional_size = d.pe32_plus ? 240 : 224;
    out.nt = 0x40;
    out.file_header = out.nt + 4;
    out.optional = out.file_header + 20;
    out.directories = out.optional + (d.pe32_plus ? 112 : 96);
    out.section_table = out.optional + optional_size;
    out.section_count = static_cast<std::uint32_t>(sections.size());
    const std::uint32_t headers = align(static_cast<std::uint32_t>(out.section_table + 40 * sections.size()), FILE_ALIGNMENT);
    // Virtual addresses first: the resource tree and the exports hold RVAs.
    std::vector<std::uint32_t> rvas;
    std::uint32_t rva = SECTION_ALIGNMENT;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        rvas.push_back(rva);
        if (sections[i].name == ".rsrc") {
            sections[i].raw = resource_tree(d.resources, rva);
            out.resource_rva = rva;
            out.resource_size = static_cast<std::uint32_t>(sections[i].raw.size());
        }
        if (sections[i].name == ".edata") sections[i].raw = export_directory(d, rva, rvas[0]);
        std::uint32_t span = static_cast<std::uint32_t>(sections[i].raw.size());
        if (sections[i].virtual_size > span) span = sections[i].virtual_size;
        rva += align(span == 0 ? 1 : span, SECTION_ALIGNMENT);
    }
    const std::uint32_t image_size = rva;
    std::uint32_t file_size = headers;
    std::vector<std::uint32_t> raw_offsets;
    for (const section_spec& s : sections) {
        raw_offsets.push_back(s.raw.empty() ? 0 : file_size);
        file_size += align(static_cast<std::uint32_t>(s.raw.size()), FILE_ALIGNMENT);
    }
    out.bytes.assign(file_size, 0);
    out.put<std::uint16_t>(0, 0x5A4D);
    out.put<std::uint32_t>(0x3C, static_cast<std::uint32_t>(out.nt));
    out.put<std::uint32_t>(out.nt, 0x00004550);
    out.put<std::uint16_t>(out.file_header, d.pe32_plus ? 0x8664 : 0x014C);
    out.put<std::uint16_t>(out.file_header + 2, static_cast<std::uint16_t>(sections.size()));
    out.put<std::uint16_t>(out.file_header + 16, static_cast<std::uint16_t>(optional_size));
    out.put<std::uint16_t>(out.file_header + 18, 0x2022);
    out.put<std::uint16_t>(out.optional, d.pe32_plus ? 0x20B : 0x10B);
    out.put<std::uint32_t>(out.optional + 16, d.entry_point);
    if (d.pe32_plus) {
        out.put<std::uint64_t>(out.optional + 24, 0x180000000ull);
    } else {
        out.put<std::uint32_t>(out.optional + 28, 0x10000000u);
    }
    out.put<std::uint32_t>(out.optional + 32, SECTION_ALIGNMENT);
    out.put<std::uint32_t>(out.optional + 36, FILE_ALIGNMENT);
    out.put<std::uint32_t>(out.optional + 56, image_size);
    out.put<std::uint32_t>(out.optional + 60, headers);
    out.put<std::uint16_t>(out.optional + 68, 2);  // subsystem: GUI
    out.put<std::uint32_t>(out.optional + (d.pe32_plus ? 108 : 92), d.directory_count);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::size_t at = out.section_header(static_cast<std::uint32_t>(i));
        std::memcpy(out.bytes.data() + at, sections[i].name.data(), sections[i].name.size() < 8 ? sections[i].name.size() : 8);
        const auto raw_size = static_cast<std::uint32_t>(sections[i].raw.size());
        out.put<std::uint32_t>(at + 8, sections[i].virtual_size > raw_size ? sections[i].virtual_size : raw_size);
        out.put<std::uint32_t>(at + 12, rvas[i]);
        out.put<std::uint32_t>(at + 16, align(raw_size, FILE_ALIGNMENT));
        out.put<std::uint32_t>(at + 20, raw_offsets[i]);
        out.put<std::uint32_t>(at + 36, sections[i].characteristics);
        if (raw_size != 0) std::memcpy(out.bytes.data() + raw_offsets[i], sections[i].raw.data(), raw_size);
        if (sections[i].name == ".rsrc") {
            out.resource_raw = raw_offsets[i];
            out.put<std::uint32_t>(out.directories + 2 * 8, rvas[i]);
            out.put<std::uint32_t>(out.directories + 2 * 8 + 4, raw_size);
        }
        if (sections[i].name == ".edata") {
            out.put<std::uint32_t>(out.directories, rvas[i]);
            out.put<std::uint32_t>(out.directories + 4, raw_size);
        }
    }
    return out;
}

// An image with one resource of each kind the tests look for, and a code section.
inline description sample() {
    description d;
    d.sections.push_back({".text", std::vector<std::uint8_t>(16, 0xC3), 16, CODE});
    d.resources = {
        {{{}, 10}, {{}, 1}, 0x409, {1, 2, 3, 4}},
        {{{}, 10}, {u"NAMED", 0}, 0x409, {5, 6}},
        {{{}, 10}, {u"NAMED", 0}, 0x407, {7}},
        {{u"CUSTOM", 0}, {{}, 7}, 0, {8, 9, 10}},
    };
    return d;
}

}  // namespace velmora::test::pe_writer
