// Registry export text: decoding, reading and writing .reg files.
#include "tools/common/reg_file.h"

#include <cstdio>

namespace velmora::tool::reg_file {
namespace {

constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;
// Tested after a byte and its comma, so a line passes it a little: a continued line wraps at 77
// columns, 2 of indent and 25 bytes of 3, before its backslash.
constexpr std::size_t WRAP_COLUMN = 76;

bool is_space(char16_t c) { return c == u' ' || c == u'\t'; }

// Spaces and tabs go from both ends, a carriage return only from the end, where cutting a CRLF
// line at its line feed leaves it. A string of blanks gives an empty one.
std::u16string trim(const std::u16string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && is_space(s[a])) ++a;
    while (b > a && (is_space(s[b - 1]) || s[b - 1] == u'\r')) --b;
    return s.substr(a, b - a);
}

int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A quoted string starting at s[*at] == '"'; *at moves past the closing quote.
bool read_quoted(const std::u16string& s, std::size_t* at, std::u16string* out) {
    out->clear();
    for (std::size_t i = *at + 1; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'\\' || s[i + 1] == u'"')) {
            out->push_back(s[++i]);
        } else if (s[i] == u'"') {
            *at = i + 1;
            return true;
        } else {
            out->push_back(s[i]);
        }
    }
    return false;
}

// Wants two digits for each byte and a comma between bytes, with blanks allowed around them. Empty
// text gives no bytes and true, a trailing comma is accepted, and a lone digit or a double comma
// is refused.
bool read_hex_bytes(const std::u16string& s, std::vector<std::uint8_t>* out) {
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        if (i == s.size()) break;
        if (i + 1 >= s.size() || hex_digit(s[i]) < 0 || hex_digit(s[i + 1]) < 0) return false;
        out->push_back(static_cast<std::uint8_t>(hex_digit(s[i]) * 16 + hex_digit(s[i + 1])));
        i += 2;
        while (i < s.size() && is_space(s[i])) ++i;
        if (i < s.size() && s[i] != u',') return false;
        ++i;
    }
    return true;
}

// The data after '=': false when it is none of the forms.
bool read_data(const std::u16string& s, value* v) {
    if (s == u"-") {
        v->remove = true;
        return true;
    }
    if (!s.empty() && s[0] == u'"') {
        std::size_t at = 0;
        std::u16string text;
        if (!read_quoted(s, &at, &text) || !trim(s.substr(at)).empty()) return false;
        v->type = REG_SZ;
        // Low byte first, then a terminating NUL that the quoted form leaves out: "A" becomes 41
        // 00 00 00.
        for (char16_t c : text) {
            v->data.push_back(static_cast<std::uint8_t>(c));
            v->data.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        v->data.push_back(0);
        v->data.push_back(0);
        return true;
    }
    if (s.rfind(u"dword:", 0) == 0) {
        std::u16string digits = s.substr(6);
        // At most 8 digits, so n cannot overflow 32 bits. Fewer are accepted: dword:1f is 31 and
        // is stored as 1f 00 00 00.
        if (digits.empty() || digits.size() > 8) return false;
        std::uint32_t n = 0;
        for (char16_t c : digits) {
            if (hex_digit(c) < 0) return false;
            n = n * 16 + static_cast<std::uint32_t>(hex_digit(c));
        }
        v->type = REG_DWORD;
        for (int i = 0; i < 4; ++i) v->data.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        return true;
    }
    std::size_t colon = s.find(u':');
    if (colon == std::u16string::npos) return false;
    std::u16string kind = s.substr(0, colon);
    if (kind == u"hex") {
        v->type = REG_BINARY;
    } else if (kind.size() > 5 && kind.rfind(u"hex(", 0) == 0 && kind.back() == u')' && kind.size() <= 13) {
        // The length check above leaves 1 to 8 digits between the parentheses, so t fits in 32
        // bits; hex(2) gives type 2.
        std::uint32_t t = 0;
        for (std::size_t i = 4; i + 1 < kind.size(); ++i) {
            if (hex_digit(kind[i]) < 0) return false;
            t = t * 16 + static_cast<std::uint32_t>(hex_digit(kind[i]));
        }
        v->type = t;
    } else {
        return false;
    }
    return read_hex_bytes(s.substr(colon + 1), &v->data);
}

std::u16string quoted(const std::u16string& s) {
    std::u16string out = u"\"";
    for (char16_t c : s) {
        if (c == u'\\' || c == u'"') out.push_back(u'\\');
        out.push_back(c);
    }
    return out + u"\"";
}

// REG_SZ data that reads back the same as "text": UTF-16 text with one NUL at the end only.
bool is_plain_text(const value& v) {
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2 != 0) return false;
    // The last unit is left out of this search, since it is the terminator. A NUL before it, like
    // a missing terminator, sends the value to the hex(1) form in format_value, which keeps each
    // byte.
    for (std::size_t i = 0; i + 2 < v.data.size(); i += 2)
        if (v.data[i] == 0 && v.data[i + 1] == 0) return false;
    return v.data[v.data.size() - 2] == 0 && v.data.back() == 0;
}

std::u16string ascii(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

}  // namespace

// Chooses by the first bytes: FF FE means UTF-16 with the low byte first, anything else is read as
// UTF-8, with or without its own mark. On false, text may hold the part decoded so far.
bool decode(const std::string& bytes, std::u16string* text) {
    text->clear();
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) return false;
        for (std::size_t i = 2; i < bytes.size(); i += 2)
            text->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return true;
    }
    std::size_t i = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Continuation bytes promised by the lead byte: 0xC3 gives 1, 0xE2 gives 2. A stray
        // continuation byte such as 0x80, or a lead from 0xF8 up, gives -1.
        const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= bytes.size()) return false;
        // The shifted mask drops the length bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. E2
        // 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
        std::uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            // Split into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and
            // lower ten bits DE00.
            c -= 0x10000;
            text->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            text->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            text->push_back(static_cast<char16_t>(c));
        }
        i += 1 + static_cast<std::size_t>(extra);
    }
    return true;
}

// Stops at the first bad line; sections then holds what was read before it. A value belongs to the
// last key line above it.
bool parse(const std::u16string& text, std::vector<section>* sections, std::string* error) {
    sections->clear();
    std::size_t at = 0, line_number = 0;
    bool header = false;
    auto fail = [&](const char* what) {
        *error = "line " + std::to_string(line_number) + ": " + what;
        return false;
    };
    while (at < text.size()) {
        // One logical line: physical lines joined while they end in '\'.
        std::u16string line;
        for (;;) {
            std::size_t end = text.find(u'\n', at);
            std::u16string piece = text.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
            at = end == std::u16string::npos ? text.size() : end + 1;
            ++line_number;
            piece = trim(piece);
            // A backslash on the last line has nothing to join, so it stays in the text. Pieces
            // are trimmed before joining, so the indent that format_value puts on a continued line
            // vanishes.
            if (!piece.empty() && piece.back() == u'\\' && at < text.size()) {
                line += piece.substr(0, piece.size() - 1);
                continue;
            }
            line += piece;
            break;
        }
        if (line.empty() || line[0] == u';') continue;
        if (!header) {
            if (line != HEADER) return fail("not a registry export (no version 5.00 header)");
            header = true;
            continue;
        }
        if (line[0] == u'[') {
            if (line.back() != u']' || line.size() < 3) return fail("a key line needs its closing ']'");
            section s;
            s.remove = line[1] == u'-';
            s.key = line.substr(s.remove ? 2 : 1, line.size() - (s.remove ? 3 : 2));
            // [] is already refused by length, but [-] is long enough and only here turns out to
            // have no key.
            if (s.key.empty()) return fail("a key line names no key");
            sections->push_back(std::move(s));
            continue;
        }
        if (sections->empty()) return fail("a value before the first key");
        value v;
        std::size_t pos = 0;
        // @ leaves the name empty, which is how the default value is stored; a quoted empty name
        // is refused, as it could not be told apart from it.
        if (line[0] == u'@') {
            pos = 1;
        } else if (line[0] == u'"') {
            if (!read_quoted(line, &pos, &v.name)) return fail("a value name needs its closing quote");
            if (v.name.empty()) return fail("an empty value name (the default value is @)");
        } else {
            return fail("neither a key nor a value");
        }
        while (pos < line.size() && is_space(line[pos])) ++pos;
        if (pos >= line.size() || line[pos] != u'=') return fail("a value needs '=' after its name");
        if (!read_data(trim(line.substr(pos + 1)), &v)) return fail("data of no known form");
        if (sections->back().remove) return fail("a value under a key being deleted");
        sections->back().values.push_back(std::move(v));
    }
    if (!header) return fail("not a registry export (empty)");
    return true;
}

std::u16string format_value(const value& v) {
    std::u16string line = v.name.empty() ? std::u16string(u"@") : quoted(v.name);
    line += u'=';
    if (v.remove) return line + u"-";
    if (is_plain_text(v)) {
        std::u16string text;
        for (std::size_t i = 0; i + 2 < v.data.size(); i += 2)
            text.push_back(static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8)));
        return line + quoted(text);
    }
    char buffer[32];
    // A REG_DWORD whose data is not 4 bytes long falls through to hex(4), which can hold any
    // length.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        std::snprintf(buffer, sizeof buffer, "dword:%08x",
                      static_cast<unsigned>(v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) |
                                            (static_cast<std::uint32_t>(v.data[3]) << 24)));
        return line + ascii(buffer);
    }
    if (v.type == REG_BINARY) {
        line += u"hex:";
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(v.type));
        line += ascii(buffer);
    }
    std::size_t column = line.size();
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", v.data[i]);
        line += ascii(buffer);
        column += 2;
        if (i + 1 < v.data.size()) {
            line += u',';
            ++column;
            if (column >= WRAP_COLUMN) {
                line += u"\\\r\n  ";
                column = 2;
            }
        }
    }
    return line;
}

// A section marked remove must come without values, since parse refuses a value under a deleted
// key.
std::u16string format(const std::vector<section>& sections) {
    std::u16string text = std::u16string(HEADER) + u"\r\n\r\n";
    for (const section& s : sections) {
        text += (s.remove ? u"[-" : u"[") + s.key + u"]\r\n";
        for (const value& v : s.values) text += format_value(v) + u"\r\n";
        text += u"\r\n";
    }
    return text;
}

// The leading FF FE is what makes decode take its UTF-16 branch.
std::string encode(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

}  // namespace velmora::tool::reg_file
