// Registry export text (.reg, version 5.00): the reader and the writer that
// `velmora reg import` and `export` share. Pure text work, no registry calls.
//
// The text: a header line, then sections "[KEY]" (or "[-KEY]", delete the key's
// tree), each followed by value lines: "name" or @ (the default value), '=',
// then "text" (REG_SZ, '\' and '"' escaped), dword:8 hex digits, hex:bytes
// (REG_BINARY), hex(T):bytes (type T in hex) or - (delete the value). A line
// ending in '\' continues on the next; lines starting with ';' are comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::tool::reg_file {

inline constexpr char16_t HEADER[] = u"Windows Registry Editor Version 5.00";

struct value {
    std::u16string name;  // empty for the default value
    bool remove = false;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

struct section {
    std::u16string key;  // the full name, "HKEY_CURRENT_USER\Software\..."
    bool remove = false;
    std::vector<value> values;
};

// The file's bytes as text: UTF-16LE after its byte-order mark, else UTF-8
// (with or without a mark). False when neither fits.
bool decode(const std::string& bytes, std::u16string* text);

// Reads the text into sections; false with "line N: what" in `error`.
bool parse(const std::u16string& text, std::vector<section>* sections, std::string* error);

// One value line (continued with '\' past 80 columns), without its line end.
std::u16string format_value(const value& v);

// The whole text of `sections`, lines ended with CR LF, and its UTF-16LE bytes
// with their byte-order mark, as the platform writes them.
std::u16string format(const std::vector<section>& sections);
std::string encode(const std::u16string& text);

}  // namespace velmora::tool::reg_file
