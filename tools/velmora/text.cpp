// `velmora map`, `velmora idn` and `velmora chars`: the library's string mapping, folding,
// normalization, IDN conversion and character classification over UTF-8 text.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/collation/collation_internal.h"
#include "nls/code_page/utf8_scalar.h"
#include "nls/nls.h"
#include "nls/mapping/string_mapping.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::nls;
using velmora::tool::error_text;
using velmora::tool::Parsed;
using velmora::tool::parse_options;
using velmora::tool::to_utf8;

// --- UTF-8 <-> UTF-16 ------------------------------------------------------------

// Decodes well-formed UTF-8 (no surrogates, no overlong forms); false with the offset of the
// first byte that starts a bad sequence. `complete` false lets an unfinished sequence at the end
// stay unread (*consumed stops before it).
bool decode_utf8(const std::string& in, bool complete, std::u16string* out, size_t* consumed, size_t* bad) {
    // Read as unsigned bytes, since plain char may be signed and a byte such as 0xE2 would then
    // compare as less than 0x80.
    const auto* s = reinterpret_cast<const std::uint8_t*>(in.data());
    size_t i = 0;
    while (i < in.size()) {
        // ASCII bytes skip the decoder: the byte is its own value and has length 1. Everything
        // else goes through utf8::decode with the number of bytes left, so that it can stay inside
        // the input.
        const utf8::decoded c = s[i] < 0x80 ? utf8::decoded{1, s[i], false} : utf8::decode(s + i, in.size() - i);
        if (c.bad) {
            // A sequence whose lead byte runs past the input waits for more, unless it is complete.
            const unsigned length = utf8::sequence_length(s[i]);
            // Example: a block ends with E2 82, the first two bytes of a three-byte sequence. i +
            // 3 is past the end, so the loop stops with i at E2, and the caller keeps both bytes
            // for the next block. A length of 0 means the byte cannot start a sequence, so waiting
            // would not help.
            if (!complete && length != 0 && i + length > in.size()) break;
            // The comma stores the offset and then yields false. Text decoded before the bad byte
            // has already been appended to out, and *consumed is not written on this path.
            return *bad = i, false;
        }
        char16_t units[2];
        // encode_utf16 fills units and returns how many it wrote. It runs before append is
        // entered, so append sees the finished array.
        out->append(units, utf8::encode_utf16(c.value, units));
        i += c.length;
    }
    *consumed = i;
    return true;
}

// Uses the last error, so nothing that could change it may run between the failing call and this
// one. The result is the exit status for a library error.
int library_error(const char* command) {
    std::fprintf(stderr, "velmora %s: %s\n", command, error_text(GetLastError()).c_str());
    return 1;
}

// The offset is counted in bytes from the start of the text being read: of the operand, or of the
// whole of standard input when map_stdin adds what it has already consumed.
int bad_utf8(const char* command, unsigned long long offset) {
    std::fprintf(stderr, "velmora %s: invalid UTF-8 at byte %llu\n", command, offset);
    return 1;
}

// --- map -------------------------------------------------------------------------------

enum class Engine { lcmap, normalize, fold };

// One row ties the word typed on the command line to the function that does the work and the
// number passed to it. The meaning of flags depends on engine, so the two must be changed
// together.
struct Mode {
    const char* name;
    Engine engine;
    DWORD flags;  // LCMapStringEx or FoldStringW flags, or the normalization form
};

// run_map searches this table by name, so names must stay unique. A new mode also needs a mention
// in map_usage.
constexpr Mode MODES[] = {
    {"upper", Engine::lcmap, LCMAP_UPPERCASE},
    {"lower", Engine::lcmap, LCMAP_LOWERCASE},
    {"hiragana", Engine::lcmap, LCMAP_HIRAGANA},
    {"katakana", Engine::lcmap, LCMAP_KATAKANA},
    {"half", Engine::lcmap, LCMAP_HALFWIDTH},
    {"full", Engine::lcmap, LCMAP_FULLWIDTH},
    {"simplified", Engine::lcmap, LCMAP_SIMPLIFIED_CHINESE},
    {"traditional", Engine::lcmap, LCMAP_TRADITIONAL_CHINESE},
    {"strip-marks", Engine::lcmap, NORM_IGNORENONSPACE},
    {"strip-symbols", Engine::lcmap, NORM_IGNORESYMBOLS},
    {"nfc", Engine::normalize, NormalizationC},
    {"nfd", Engine::normalize, NormalizationD},
    {"nfkc", Engine::normalize, NormalizationKC},
    {"nfkd", Engine::normalize, NormalizationKD},
    {"digits", Engine::fold, MAP_FOLDDIGITS},
    {"ligatures", Engine::fold, MAP_EXPAND_LIGATURES},
};

// Serves both --help (stdout, 0) and a missing MODE (stderr, 2).
int map_usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora map MODE [--locale NAME] [TEXT...]\n\n"
                 "Maps each TEXT (or standard input, when no TEXT is given) and prints the result.\n"
                 "MODE: upper, lower (LCMapStringEx; with --locale, the locale's linguistic casing),\n"
                 "      hiragana, katakana, half, full, simplified, traditional, strip-marks,\n"
                 "      strip-symbols (LCMapStringEx), nfc, nfd, nfkc, nfkd (NormalizeString),\n"
                 "      digits, ligatures (FoldStringW).\n"
                 "Standard input is read in blocks that never split a surrogate pair or a combining\n"
                 "sequence.\n\n"
                 "Exit status: 0 on success, 1 on bad UTF-8 (with its byte offset) or a library\n"
                 "error (with its code and name), 2 on bad arguments.\n");
    return code;
}

// Maps one text; false with the last error set.
bool map_text(const Mode& mode, const char16_t* locale, const std::u16string& in, std::u16string* out) {
    // Cleared first because map_stdin passes the same string for block after block.
    out->clear();
    // Empty text is answered here, because LCMapStringEx and its relatives treat a source length
    // of 0 as a bad parameter rather than as nothing to do.
    if (in.empty()) return true;
    const int n = static_cast<int>(in.size());
    DWORD flags = mode.flags;
    // Linguistic casing is valid only together with upper or lower casing, so it is not added for
    // the other LCMapStringEx modes. With --locale tr-TR it is what makes "i" become a dotted
    // capital I.
    if (mode.engine == Engine::lcmap && locale && (flags & (LCMAP_UPPERCASE | LCMAP_LOWERCASE)))
        flags |= LCMAP_LINGUISTIC_CASING;
    // Gives the three functions one shape, a destination and its size, so that the code below can
    // make a sizing call and a real call without asking which engine it has. Normalization is what
    // falls out of the switch.
    auto run = [&](WCHAR* d, int size) {
        switch (mode.engine) {
        case Engine::lcmap: return LCMapStringEx(locale, flags, in.data(), n, d, size, nullptr, nullptr, 0);
        case Engine::fold: return FoldStringW(flags, in.data(), n, d, size);
        default: break;
        }
        // NormalizeString gives an estimate on a short buffer: grow until it fits.
        int r = NormalizeString(static_cast<int>(flags), in.data(), n, d, size);
        return r;
    };
    // Normalization has its own loop because its sizing answer is an estimate; the sizes that the
    // other two engines return can be used as they are.
    if (mode.engine == Engine::normalize) {
        // A first guess that usually avoids a second pass: 100 units of input start with room for
        // 316.
        int size = n * 3 + 16;
        for (;;) {
            out->assign(static_cast<size_t>(size), 0);
            const int r = run(out->data(), size);
            // The last error is tested as well as the result, because NormalizeString can return 0
            // both for an empty result and for a failure.
            if (r >= 0 && GetLastError() == ERROR_SUCCESS) {
                out->resize(static_cast<size_t>(r));
                return true;
            }
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
            // A negative result is the suggested size with its sign turned. With a size of 316, a
            // result of -400 gives 400, while -200 or 0 gives 632. The size therefore grows on
            // each round and the loop cannot repeat the same attempt.
            size = -r > size ? -r : size * 2;
        }
    }
    // With no buffer and size 0, LCMapStringEx and FoldStringW return the number of units needed
    // and write nothing.
    const int needed = run(nullptr, 0);
    if (needed <= 0) return GetLastError() == ERROR_SUCCESS;  // everything removed
    out->assign(static_cast<size_t>(needed), 0);
    const int r = run(out->data(), needed);
    if (r <= 0) return false;
    // The result can be shorter than the buffer, so the string is cut to the units actually
    // written.
    out->resize(static_cast<size_t>(r));
    return true;
}

// Tells whether a unit may belong to the character before it, in which case a block must not start
// with it. The fixed ranges come first; the rest is left to the CT_CTYPE3 classes.
bool is_mark_or_tail(char16_t u) {
    if (u >= 0xDC00 && u <= 0xDFFF) return true;  // the second half of a pair
    if (u == 0xFF9E || u == 0xFF9F) return true;  // half-width voiced marks compose full-width
    if (u >= 0x1160 && u <= 0x11FF) return true;  // Hangul vowels and trailing consonants compose
    // Starts at 0 so that a failed lookup counts as "not a mark".
    WORD type3 = 0;
    GetStringTypeW(CT_CTYPE3, reinterpret_cast<const WCHAR*>(&u), 1, &type3);
    return (type3 & (C3_NONSPACING | C3_DIACRITIC | C3_VOWELMARK)) != 0;
}

// Where a block may end: before its last unit that starts a new combining sequence (0 when the
// block has none, and all of it waits for more).
size_t safe_cut(const std::u16string& s) {
    // The condition tests i and then lowers it, so the body sees size - 1 down to 0 and the
    // unsigned index does not wrap. For "abc" the answer is 2: "ab" can go out, while "c" waits,
    // since a mark may follow it. For "e" followed by U+0301 it is 0.
    for (size_t i = s.size(); i-- > 0;)
        if (!is_mark_or_tail(s[i])) return i;
    return 0;
}

// A short count means stdout refused part of the text; callers then stop with status 1 and print
// no message.
bool write_out(const std::string& s) { return std::fwrite(s.data(), 1, s.size(), stdout) == s.size(); }

// Keeps two leftovers between reads: bytes holds an unfinished UTF-8 sequence, and pending holds
// UTF-16 units that a later mark might still join. Both are settled at end of input. The mapped
// text is written as it is, with no line feed added.
int map_stdin(const Mode& mode, const char16_t* locale) {
    constexpr size_t BLOCK = 64 * 1024;
    std::string bytes;
    std::u16string pending, mapped;
    unsigned long long offset = 0;  // of bytes[0] in the input
    std::vector<char> buf(BLOCK);
    for (;;) {
        const ssize_t got = ::read(0, buf.data(), buf.size());
        // A signal interrupted the read before data arrived, so it is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            std::fprintf(stderr, "velmora map: cannot read the input: %s\n", std::strerror(errno));
            return 1;
        }
        // A read of 0 bytes is the end of input. The loop body still runs once more with end set,
        // which is how the leftovers get mapped or reported.
        const bool end = got == 0;
        bytes.append(buf.data(), static_cast<size_t>(got));
        size_t consumed = 0, bad = 0;
        // At the end the input counts as complete, so an unfinished sequence still in bytes is now
        // an error. bad is relative to bytes[0], hence the addition. Blocks mapped earlier have
        // already been written by then.
        if (!decode_utf8(bytes, end, &pending, &consumed, &bad)) return bad_utf8("map", offset + bad);
        bytes.erase(0, consumed);
        // Must move by the same amount as the erase above, or later error messages would name the
        // wrong byte.
        offset += consumed;
        // At the end nothing more can join the last character, so everything goes out; before that
        // the cut leaves at least the last unit behind.
        const size_t cut = end ? pending.size() : safe_cut(pending);
        if (cut) {
            if (!map_text(mode, locale, pending.substr(0, cut), &mapped)) return library_error("map");
            if (!write_out(to_utf8(mapped.data(), mapped.size()))) return 1;
            pending.erase(0, cut);
        }
        if (end) return 0;
    }
}

int run_map(int argc, char** argv) {
    const char* locale_arg = nullptr;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{nullptr, "--locale", nullptr, &locale_arg}}, operands)) {
    case Parsed::help: return map_usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    // A MODE is required even when the text comes from standard input.
    if (operands.empty()) return map_usage(stderr, 2);
    const Mode* mode = nullptr;
    for (const Mode& m : MODES)
        if (std::strcmp(m.name, operands[0]) == 0) mode = &m;
    if (!mode) {
        std::fprintf(stderr, "velmora map: unknown mode '%s' (see velmora map --help)\n", operands[0]);
        return 2;
    }
    std::u16string locale;
    // The locale name arrives as UTF-8 like the texts, and a bad byte in it is reported by its
    // offset within the name.
    if (locale_arg) {
        size_t consumed, bad;
        if (!decode_utf8(locale_arg, true, &locale, &consumed, &bad)) return bad_utf8("map", bad);
    }
    // Null, not an empty string, stands for "no --locale"; map_text tests the pointer to decide on
    // linguistic casing.
    const char16_t* locale_name = locale_arg ? locale.c_str() : nullptr;
    // operands[0] is the mode, so a size of 1 means that no TEXT was given.
    if (operands.size() == 1) return map_stdin(*mode, locale_name);
    // The texts are handled one at a time, so results printed before a failing one remain on
    // stdout. Each result gets a line feed here, unlike standard input.
    for (size_t i = 1; i < operands.size(); ++i) {
        std::u16string text, mapped;
        size_t consumed, bad;
        if (!decode_utf8(operands[i], true, &text, &consumed, &bad)) return bad_utf8("map", bad);
        if (!map_text(*mode, locale_name, text, &mapped)) return library_error("map");
        if (!write_out(to_utf8(mapped.data(), mapped.size()) + "\n")) return 1;
    }
    return 0;
}

// --- idn -------------------------------------------------------------------------------

int idn_usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora idn ascii|unicode|nameprep [--std3] NAME...\n\n"
                 "Converts each NAME with IdnToAscii, IdnToUnicode or IdnToNameprepUnicode and\n"
                 "prints the result.\n\n"
                 "  --std3  apply the STD3 ASCII rules (IDN_USE_STD3_ASCII_RULES)\n\n"
                 "Exit status: 0 on success, 1 on bad UTF-8 or a library error, 2 on bad arguments.\n");
    return code;
}

int run_idn(int argc, char** argv) {
    bool std3 = false;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{nullptr, "--std3", &std3}}, operands)) {
    case Parsed::help: return idn_usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    // Needs the conversion and at least one name.
    if (operands.size() < 2) return idn_usage(stderr, 2);
    using IdnFn = int(WINAPI*)(DWORD, LPCWSTR, int, LPWSTR, int);
    // The three functions share one signature, so the choice is made once and the loop below is
    // the same for them.
    IdnFn fn = nullptr;
    if (std::strcmp(operands[0], "ascii") == 0) fn = IdnToAscii;
    else if (std::strcmp(operands[0], "unicode") == 0) fn = IdnToUnicode;
    else if (std::strcmp(operands[0], "nameprep") == 0) fn = IdnToNameprepUnicode;
    if (!fn) {
        std::fprintf(stderr, "velmora idn: unknown conversion '%s' (see velmora idn --help)\n", operands[0]);
        return 2;
    }
    const DWORD flags = std3 ? IDN_USE_STD3_ASCII_RULES : 0;
    for (size_t i = 1; i < operands.size(); ++i) {
        std::u16string name;
        size_t consumed, bad;
        if (!decode_utf8(operands[i], true, &name, &consumed, &bad)) return bad_utf8("idn", bad);
        // Rejected here with the code a bad argument gets, so that an empty name ends in an
        // ordinary library-style message.
        if (name.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return library_error("idn");
        }
        // The first call asks for the size in units; the second, with the same flags and name,
        // fills a buffer of that size.
        const int needed = fn(flags, name.data(), static_cast<int>(name.size()), nullptr, 0);
        if (needed <= 0) return library_error("idn");
        std::u16string out(static_cast<size_t>(needed), 0);
        // Only n units are written out, so the length comes from this call and not from the sizing
        // call.
        const int n = fn(flags, name.data(), static_cast<int>(name.size()), out.data(), needed);
        if (n <= 0) return library_error("idn");
        if (!write_out(to_utf8(out.data(), static_cast<size_t>(n)) + "\n")) return 1;
    }
    return 0;
}

// --- chars -----------------------------------------------------------------------------

int chars_usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora chars TEXT\n\n"
                 "Prints each code point of TEXT with its character types (GetStringTypeW:\n"
                 "CT_CTYPE1, CT_CTYPE2, CT_CTYPE3 of each of its units) and its script\n"
                 "(GetStringScripts).\n\n"
                 "Exit status: 0 on success, 1 on bad UTF-8 or a library error, 2 on bad arguments.\n");
    return code;
}

// Walks the text by code points while the classification works on UTF-16 units, so a code point
// above U+FFFF gets one script but two sets of ctype columns. An empty TEXT prints nothing and
// succeeds.
int run_chars(int argc, char** argv) {
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {}, operands)) {
    case Parsed::help: return chars_usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (operands.size() != 1) return chars_usage(stderr, 2);
    std::u16string text;
    size_t consumed, bad;
    if (!decode_utf8(operands[0], true, &text, &consumed, &bad)) return bad_utf8("chars", bad);
    for (size_t i = 0; i < text.size();) {
        // The decoder writes pairs whole, so a high surrogate here is followed by its low half;
        // the bounds check keeps the read of text[i + 1] inside the string.
        const size_t units = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
        const WCHAR* p = reinterpret_cast<const WCHAR*>(text.data() + i);
        // One row per character type and one column per unit; two columns suffice because units is
        // 1 or 2.
        WORD types[3][2] = {};
        const DWORD kinds[3] = {CT_CTYPE1, CT_CTYPE2, CT_CTYPE3};
        for (int k = 0; k < 3; ++k)
            if (!GetStringTypeW(kinds[k], p, static_cast<int>(units), types[k])) return library_error("chars");
        WCHAR scripts[64];
        if (GetStringScripts(GSS_ALLOW_INHERITED_COMMON, p, static_cast<int>(units), scripts, 64) == 0)
            return library_error("chars");
        // GetStringScripts ends its list with a null, which sets the length here. It also puts a
        // semicolon after each script, so "Latn;" is trimmed to "Latn" below.
        std::u16string script(reinterpret_cast<const char16_t*>(scripts));
        if (!script.empty() && script.back() == u';') script.pop_back();
        // Joins the pair. For D83D DE00: 0x3D shifted left by 10 is 0xF400, plus 0x200, plus
        // 0x10000, gives U+1F600.
        const char32_t c = units == 2 ? 0x10000 + ((text[i] - 0xD800u) << 10) + (text[i + 1] - 0xDC00u) : text[i];
        std::string line;
        char buf[96];
        std::snprintf(buf, sizeof buf, "U+%04X\t", static_cast<unsigned>(c));
        line += buf;
        // Control characters below U+0020 and DEL show as a dot, so that a tab or line feed in
        // TEXT does not break up the tab-separated output line.
        line += (c >= 0x20 && c != 0x7F) ? to_utf8(text.data() + i, units) : std::string(".");
        for (size_t u = 0; u < units; ++u) {
            std::snprintf(buf, sizeof buf, "\tctype1=0x%04X ctype2=%u ctype3=0x%04X", types[0][u], types[1][u], types[2][u]);
            line += buf;
        }
        line += "\tscript=" + to_utf8(script.data(), script.size()) + "\n";
        if (!write_out(line)) return 1;
        i += units;
    }
    return 0;
}

}  // namespace

VELMORA_COMMAND("map", "map text: case, kana, width, Chinese, marks, normalization, digits, ligatures", run_map);
VELMORA_COMMAND("idn", "convert domain names to ASCII, to Unicode or through nameprep", run_idn);
VELMORA_COMMAND("chars", "show each code point's character types and script", run_chars);
