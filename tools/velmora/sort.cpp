// `velmora sort`: sorts the lines of files or standard input (UTF-8) by a locale's
// linguistic order with the library's CompareStringEx.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/collation_internal.h"
#include "nls/nls.h"
#include "tools/velmora/command.h"

namespace {

using namespace velmora::nls;

// Reads whole inputs into memory, sorts their lines with CompareStringEx and writes them back byte
// for byte. run_sort parses the options, tries the locale and flags on a dummy comparison, then
// splits each input into Line records, with to_utf16 supplying the text to compare. Output starts
// after all inputs have been read and converted, so an unreadable file or a line that is not UTF-8
// ends the run with nothing on standard output. The flag names pair with the bits that parse_flags
// combines.
struct FlagName {
    const char* name;
    DWORD flag;
};

// Both the help text and parse_flags walk this table, so a new entry is accepted and documented at
// once.
constexpr FlagName k_flags[] = {
    {"ignorecase", NORM_IGNORECASE},
    {"ignorenonspace", NORM_IGNORENONSPACE},
    {"ignoresymbols", NORM_IGNORESYMBOLS},
    {"digitsasnumbers", SORT_DIGITSASNUMBERS},
    {"linguisticignorecase", LINGUISTIC_IGNORECASE},
    {"linguisticignorediacritic", LINGUISTIC_IGNOREDIACRITIC},
    {"stringsort", SORT_STRINGSORT},
    {"ignorekanatype", NORM_IGNOREKANATYPE},
    {"ignorewidth", NORM_IGNOREWIDTH},
    {"linguisticcasing", NORM_LINGUISTIC_CASING},
};

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora sort [--locale NAME] [--flags FLAG,...] [--reverse] [--unique] [FILE...]\n\n"
                 "Sorts the lines of the FILEs (or of standard input when there are none, or for '-') by the\n"
                 "linguistic order of locale NAME (default: the user's locale, en-US) and writes them to\n"
                 "standard output. Text is UTF-8; a CR before the line feed is kept with its line.\n\n"
                 "  --locale NAME  a locale name such as sv-SE, de-DE_phoneb or ja-JP\n"
                 "  --flags LIST   comparison flags, separated by commas:\n"
                 "                 ");
    for (std::size_t i = 0; i < sizeof k_flags / sizeof k_flags[0]; ++i)
        std::fprintf(out, "%s%s", i ? "," : "", k_flags[i].name);
    std::fprintf(out,
                 "\n  --reverse      the greatest line first\n"
                 "  --unique       of lines that compare equal, keep the first\n\n"
                 "Exit status: 0 on success, 1 when a file cannot be read or a line is not UTF-8,\n"
                 "2 on bad arguments (an unknown locale or flag among them).\n");
    return code;
}

// Adds to *flags rather than replacing it, so repeated --flags options accumulate. On failure the
// bits of the words before the bad one are already set.
bool parse_flags(const std::string& list, DWORD* flags) {
    std::size_t start = 0;
    // With <= the loop also visits an empty word at the end: "ignorecase," has size 11, start
    // becomes 11, and the empty word is refused as unknown. An empty list fails the same way.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string word = list.substr(start, end - start);
        bool known = false;
        for (const FlagName& f : k_flags) {
            if (word == f.name) {
                *flags |= f.flag;
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "velmora sort: unknown flag '%s' (see velmora sort --help)\n", word.c_str());
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool read_all(std::FILE* f, std::string* out) {
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
    // fread returns 0 both at end of file and on an error; ferror tells them apart.
    return !std::ferror(f);
}

// The two forms are kept side by side because comparison ignores the final CR while output must
// retain it.
struct Line {
    std::string bytes;   // as read, without the line feed
    std::u16string text;  // what is compared: without a final CR
};

bool to_utf16(const std::string& bytes, std::u16string* out) {
    std::size_t n = bytes.size();
    if (n && bytes[n - 1] == '\r') --n;
    // MultiByteToWideChar returns 0 for a zero length, which the test below would take for bad
    // UTF-8. Blank lines therefore succeed here with *out untouched.
    if (!n) return true;
    // The first call measures and validates: MB_ERR_INVALID_CHARS makes it fail on malformed bytes
    // instead of substituting a replacement character. The second call fills the buffer.
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(n), nullptr, 0);
    if (units <= 0) return false;
    out->resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(n),
                        reinterpret_cast<LPWSTR>(out->data()), units);
    return true;
}

int run_sort(int argc, char** argv) {
    // Stays null without --locale, which CompareStringEx takes as the user's default locale.
    const char16_t* locale = nullptr;
    std::u16string locale_name;
    std::string locale_arg;
    DWORD flags = 0;
    bool reverse = false, unique = false;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return usage(stdout, 0);
        if (arg == "--locale" || arg == "--flags") {
            if (i + 1 == argc) {
                std::fprintf(stderr, "velmora sort: %s needs a value\n", arg.c_str());
                return usage(stderr, 2);
            }
            const std::string value = argv[++i];
            if (arg == "--flags") {
                if (!parse_flags(value, &flags)) return 2;
            } else {
                locale_arg = value;
                // Clearing lets a later --locale replace an earlier one. The pointer is taken
                // after the loop because appending can move the string's storage.
                locale_name.clear();
                for (unsigned char c : value) locale_name += static_cast<char16_t>(c);
                locale = locale_name.c_str();
            }
        } else if (arg == "--reverse" || arg == "-r") {
            reverse = true;
        } else if (arg == "--unique" || arg == "-u") {
            unique = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "velmora sort: unknown option '%s'\n", arg.c_str());
            return usage(stderr, 2);
        } else {
            files.push_back(argv[i]);
        }
    }
    // The locale is checked before any input is read.
    if (CompareStringEx(locale, flags, u"a", 1, u"a", 1, nullptr, nullptr, 0) == 0) {
        // An invalid parameter is put down to the locale name, since the strings and lengths
        // passed are fixed and valid. Other errors are reported as refused flags.
        if (GetLastError() == ERROR_INVALID_PARAMETER)
            std::fprintf(stderr, "velmora sort: unknown locale '%s' (see velmora locale --list)\n",
                         locale_arg.c_str());
        else
            std::fprintf(stderr, "velmora sort: the flags are refused (error %u)\n", GetLastError());
        return 2;
    }
    if (files.empty()) files.push_back("-");

    std::vector<Line> lines;
    for (const char* name : files) {
        std::string data;
        const bool is_stdin = std::strcmp(name, "-") == 0;
        // Binary mode keeps CR bytes and offsets as they are in the file on platforms that
        // translate text.
        std::FILE* f = is_stdin ? stdin : std::fopen(name, "rb");
        if (!f) {
            std::fprintf(stderr, "velmora sort: %s: %s\n", name, std::strerror(errno));
            return 1;
        }
        const bool ok = read_all(f, &data);
        if (!is_stdin) std::fclose(f);
        if (!ok) {
            std::fprintf(stderr, "velmora sort: %s: read error\n", name);
            return 1;
        }
        std::size_t start = 0, number = 0;
        // Stopping at data.size() means a final line feed does not start an extra blank line:
        // "a\nb" and "a\nb\n" both give two lines. number restarts for each file, as the error
        // message needs.
        while (start < data.size()) {
            std::size_t end = data.find('\n', start);
            if (end == std::string::npos) end = data.size();
            Line line;
            line.bytes = data.substr(start, end - start);
            ++number;
            if (!to_utf16(line.bytes, &line.text)) {
                std::fprintf(stderr, "velmora sort: %s: line %zu is not UTF-8\n", is_stdin ? "<stdin>" : name,
                             number);
                return 1;
            }
            lines.push_back(std::move(line));
            start = end + 1;
        }
    }

    // Lengths are passed explicitly because the text may contain NUL characters.
    auto compare = [&](const Line& a, const Line& b) {
        return CompareStringEx(locale, flags, a.text.data(), static_cast<int>(a.text.size()), b.text.data(),
                               static_cast<int>(b.text.size()), nullptr, nullptr, 0);
    };
    // Stability keeps lines that compare equal in input order, which --unique relies on to keep
    // the first. For --reverse the wanted result changes instead of the sorted output being
    // flipped, so equal lines keep their input order there too.
    std::stable_sort(lines.begin(), lines.end(), [&](const Line& a, const Line& b) {
        return compare(a, b) == (reverse ? CSTR_GREATER_THAN : CSTR_LESS_THAN);
    });
    const Line* previous = nullptr;
    for (const Line& line : lines) {
        // Sorting has put equal lines next to each other, so comparing with the last line written
        // is enough. With ignorecase, "a", "A", "b" prints "a" and "b".
        if (unique && previous && compare(*previous, line) == CSTR_EQUAL) continue;
        // fwrite takes a length and so copies embedded NULs. The line feed is added even if the
        // last input line had none.
        std::fwrite(line.bytes.data(), 1, line.bytes.size(), stdout);
        std::fputc('\n', stdout);
        previous = &line;
    }
    // Flushing here brings out write errors still held in the buffer, so they can affect the exit
    // status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

VELMORA_COMMAND("sort", "sort lines by a locale's linguistic order", run_sort);
