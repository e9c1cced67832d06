// IdnToAscii, IdnToUnicode and IdnToNameprepUnicode: ICU does the work in the stand-in, so the
// oracles are libidn2 and Python's idna package (UTS #46, non-transitional), nameprep and Punycode
// from Python's codecs, with the differences we expect listed and explained.
#include <gtest/gtest.h>
#include <idn2.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/status.h"
#include "nls/nls.h"
#include "tests/nls/guarded_units.h"
#include "tests/nls/unicode_text.h"

namespace {

using namespace velmora;

// Names and oracle results are UTF-8 while the functions under test take UTF-16, so comparisons
// are made on the UTF-8 side.
std::u16string u16(const std::string& s) { return test::utf8_to_utf16(s); }
std::string u8(const std::u16string& s) { return test::utf16_to_utf8(s); }

using IdnFn = int(WINAPI*)(DWORD, LPCWSTR, int, LPWSTR, int);

// The conversion as UTF-8, or "ERR".
std::string ours(IdnFn fn, DWORD flags, const std::string& name) {
    // The length passed is in UTF-16 units without a terminator, so the result carries none
    // either. The last error is not reset here; a caller that checks it must clear it first and
    // read it straight after.
    const std::u16string s = u16(name);
    WCHAR out[512];
    int n = fn(flags, s.data(), static_cast<int>(s.size()), out, 512);
    return n > 0 ? u8(std::u16string(out, static_cast<size_t>(n))) : "ERR";
}

// Non-transitional processing keeps the sharp s, so faß.de becomes xn--fa-hia.de and not fass.de.
// The library allocates the result, which is copied before idn2_free releases it. A failure
// becomes "ERR", the same word ours gives, so two refusals count as agreement whatever their
// reasons.
std::string libidn2_ascii(const std::string& name) {
    char* out = nullptr;
    if (idn2_to_ascii_8z(name.c_str(), &out, IDN2_NONTRANSITIONAL) != IDN2_OK) return "ERR";
    std::string r = out;
    idn2_free(out);
    return r;
}

// The reverse oracle, with the same ownership and the same "ERR" convention; the round trip test
// feeds it the ASCII form that ours has produced.
std::string libidn2_unicode(const std::string& name) {
    char* out = nullptr;
    if (idn2_to_unicode_8z8z(name.c_str(), &out, IDN2_NONTRANSITIONAL) != IDN2_OK) return "ERR";
    std::string r = out;
    idn2_free(out);
    return r;
}

// Runs a Python expression over every name (one a line in a file); its results, "ERR" on an
// exception. Empty when Python or the idna package is missing.
std::vector<std::string> python_over(const std::vector<std::string>& names, const std::string& expression) {
    // Must be a writable array, because mkstemp replaces the X characters in place. The descriptor
    // only serves to create the file; the names are written through a stream opened on the same
    // path.
    char path[] = "/tmp/velmora-idn-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    {
        // The inner scope closes and flushes the stream before Python opens the file.
        std::ofstream f(path);
        for (const std::string& n : names) f << n << "\n";
    }
    // The expression is pasted into the script and sees the current name as n. The try stands
    // inside the loop, so a name that raises prints one "ERR" line and the output stays in step
    // with the input.
    std::string script = "import sys, idna, encodings.idna\n"
                         "for line in open(sys.argv[1], encoding='utf-8'):\n"
                         "    n = line.rstrip('\\n')\n"
                         "    try: print(" + expression + ")\n"
                         "    except Exception: print('ERR')\n";
    std::string script_path = std::string(path) + ".py";
    { std::ofstream(script_path) << script; }
    std::string cmd = "python3 " + script_path + " " + path + " 2>/dev/null";
    std::vector<std::string> out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, p)) {
            std::string l = line;
            if (!l.empty() && l.back() == '\n') l.pop_back();
            out.push_back(l);
        }
        // A failed import ends the script with a nonzero status, and partial output is then
        // dropped.
        if (pclose(p) != 0) out.clear();
    }
    std::remove(path);
    std::remove(script_path.c_str());
    // Callers pair results with names by index, so a differing count makes the whole run unusable.
    // An output line too long for the 1023 characters fgets takes at once would be split in two
    // and caught here as well.
    return out.size() == names.size() ? out : std::vector<std::string>{};
}

// The difference tables are looked up by the exact string, so a name edited here must be edited
// there too.
const std::vector<std::string> NAMES = {
    "example.com", "EXAMPLE.Com", "bücher.de", "Bücher.DE", "faß.de", "ΒΌΛΟΣ.com", "日本語.jp",
    "xn--bcher-kva.de", "a\u200Cb.com", "-abc.com", "abc-.com", "ab--cd.com", "a_b.com",
    "\u0627\u0031.com", "\u0661\u0031.com", "example.com.", "a..b", "\u2603.net", "ドメイン名例.jp",
    "münchen.de", "\u00E9x\u0301.fr", "straße.de", "ﬁnance.com", "①②.com", "xn--zz.com", "\U0001F600.com",
    "παράδειγμα.δοκιμή", "пример.испытание", "例え.テスト", "xn--fa-hia.de", "a.b.c.d.e.f",
};

// Names where an oracle and ICU part ways on purpose, with the reason.
const std::map<std::string, const char*> LIBIDN2_DIFFERENCES = {
    {"\u2603.net", "libidn2 applies IDNA2008's code point rules: symbols are DISALLOWED there, UTS #46 maps them"},
    {"\U0001F600.com", "the same: emoji are DISALLOWED under IDNA2008"},
    {"a..b", "an empty label: ICU reports it; libidn2 passes it through"},
};
// Consulted only when a result differs. An entry that has come to agree is not reported, unlike
// one in the libidn2 table during the ToAscii test.
const std::map<std::string, const char*> PYTHON_DIFFERENCES = {
    {"\u2603.net", "the idna package applies IDNA2008's code point rules: symbols are DISALLOWED"},
    {"\U0001F600.com", "the same: emoji are DISALLOWED under IDNA2008"},
    {"a_b.com", "the idna package refuses '_' (not PVALID); UTS #46 without the STD3 rules maps it through"},
    {"①②.com", "the idna package checks the mapped label against IDNA2008; UTS #46 maps ① to 1 first"},
};

TEST(Idn, ToAsciiAgainstLibidn2AndPython) {
    // idna.encode returns bytes, and decode makes them print as plain text. An empty vector leaves
    // out only the Python half of each round; libidn2 is still compared.
    auto python = python_over(NAMES, "idna.encode(n, uts46=True, transitional=False).decode()");
    for (size_t i = 0; i < NAMES.size(); ++i) {
        const std::string& n = NAMES[i];
        const std::string mine = ours(IdnToAscii, 0, n);
        const std::string lib = libidn2_ascii(n);
        // The table is enforced both ways: a difference must be listed, and a listed name must
        // really differ.
        if (mine != lib) EXPECT_TRUE(LIBIDN2_DIFFERENCES.count(n)) << n << ": ours " << mine << ", libidn2 " << lib;
        else EXPECT_FALSE(LIBIDN2_DIFFERENCES.count(n)) << n << ": listed as a difference but agrees";
        if (python.empty()) continue;
        if (mine != python[i]) { EXPECT_TRUE(PYTHON_DIFFERENCES.count(n)) << n << ": ours " << mine << ", idna " << python[i]; }
    }
}

TEST(Idn, ToUnicodeAgainstLibidn2AndRoundTrips) {
    for (const std::string& n : NAMES) {
        SCOPED_TRACE(n);
        const std::string ascii = ours(IdnToAscii, 0, n);
        // A name that ToAscii refuses has no ASCII form to convert back.
        if (ascii == "ERR") continue;
        const std::string back = ours(IdnToUnicode, 0, ascii);
        // ToUnicode of a successful ToAscii is the mapped name, and ToAscii of that is the same again.
        EXPECT_EQ(ours(IdnToAscii, 0, back), ascii) << n;
        // Going through ASCII or straight from the source must end in the same text: Bücher.DE
        // gives xn--bcher-kva.de and then bücher.de, which is also what ToUnicode makes of
        // Bücher.DE directly.
        EXPECT_EQ(back, ours(IdnToUnicode, 0, n)) << n;
        const std::string lib = libidn2_unicode(ascii);
        if (lib != back) { EXPECT_TRUE(LIBIDN2_DIFFERENCES.count(n)) << n << ": ours " << back << ", libidn2 " << lib; }
    }
}

TEST(Idn, NameprepAndRawPunycodeAgainstPython) {
    // Single labels without dots, because the Python punycode codec encodes its whole input as one
    // label, whereas the raw mode works label by label.
    const std::vector<std::string> labels = {"Bücher", "faß", "ΒΌΛΟΣ", "日本語", "ﬁ", "abc", "Straße", "\u00AD-x"};
    auto nameprep = python_over(labels, "encodings.idna.nameprep(n)");
    // The codec adds no prefix, so it is put on here, and only for labels with a non-ASCII
    // character; "abc" must come through unchanged.
    auto puny = python_over(labels, "'xn--' + n.encode('punycode').decode() if not n.isascii() else n");
    if (nameprep.empty() || puny.empty()) GTEST_SKIP() << "python3 with the idna package is not available";
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(ours(IdnToNameprepUnicode, 0, labels[i]), nameprep[i]) << labels[i];
        EXPECT_EQ(ours(IdnToAscii, IDN_RAW_PUNYCODE, labels[i]), puny[i]) << labels[i];
        // Decodes Python's output, not ours, so an encoder and decoder that share a mistake cannot
        // hide it. Raw mode does no mapping, so "xn--Bcher-kva" gives back "Bücher" with its
        // capital.
        EXPECT_EQ(ours(IdnToUnicode, IDN_RAW_PUNYCODE, puny[i]), labels[i]) << labels[i];
    }
}

// One call and its expected outcome; error is 0 in the rows that succeed.
struct FlagCase {
    const char* name;
    IdnFn fn;
    DWORD flags;
    std::string source;
    std::string result;  // "ERR" with the error below
    DWORD error;
};

TEST(Idn, Flags) {
    // In an e-mail address the part before the last @ is encoded raw and the rest as a domain, so
    // jörg becomes xn--jrg-sna. IDN_ALLOW_UNASSIGNED is accepted by IdnToAscii yet U+0378 is still
    // refused, while for IdnToNameprepUnicode the flag decides whether U+0221 passes.
    const FlagCase cases[] = {
        {"std3 refuses '_'", IdnToAscii, IDN_USE_STD3_ASCII_RULES, "a_b.com", "ERR", ERROR_INVALID_NAME},
        {"without std3 '_' passes", IdnToAscii, 0, "a_b.com", "a_b.com", 0},
        {"allow unassigned accepted", IdnToAscii, IDN_ALLOW_UNASSIGNED, "bücher.de", "xn--bcher-kva.de", 0},
        {"unassigned still refused", IdnToAscii, IDN_ALLOW_UNASSIGNED, "\u0378.com", "ERR", ERROR_INVALID_NAME},
        {"e-mail local part raw", IdnToAscii, IDN_EMAIL_ADDRESS, "jörg@bücher.de", "xn--jrg-sna@xn--bcher-kva.de", 0},
        {"e-mail back", IdnToUnicode, IDN_EMAIL_ADDRESS, "xn--jrg-sna@xn--bcher-kva.de", "jörg@bücher.de", 0},
        {"e-mail: the last @ splits", IdnToAscii, IDN_EMAIL_ADDRESS, "a@b@bücher.de", "a@b@xn--bcher-kva.de", 0},
        {"raw keeps case", IdnToAscii, IDN_RAW_PUNYCODE, "Bücher.DE", "xn--Bcher-kva.DE", 0},
        {"raw bad punycode", IdnToUnicode, IDN_RAW_PUNYCODE, "xn--ab!.de", "ERR", ERROR_INVALID_NAME},
        {"unknown flag bit", IdnToAscii, 0x10, "a.com", "ERR", ERROR_INVALID_PARAMETER},
        {"joiner refused", IdnToAscii, 0, "a\u200Cb.com", "ERR", ERROR_INVALID_NAME},
        {"bidi refused", IdnToAscii, 0, "\u0661\u0031.com", "ERR", ERROR_INVALID_NAME},
        {"nameprep unassigned", IdnToNameprepUnicode, 0, "\u0221", "ERR", ERROR_INVALID_NAME},
        {"nameprep unassigned allowed", IdnToNameprepUnicode, IDN_ALLOW_UNASSIGNED, "\u0221", "\u0221", 0},
        {"nameprep std3", IdnToNameprepUnicode, IDN_USE_STD3_ASCII_RULES, "a_b", "ERR", ERROR_INVALID_NAME},
        {"nameprep e-mail flag", IdnToNameprepUnicode, IDN_EMAIL_ADDRESS, "a", "ERR", ERROR_INVALID_PARAMETER},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so an error left by the previous one cannot satisfy or spoil the
        // check below.
        frame::set_last_error(0);
        EXPECT_EQ(ours(c.fn, c.flags, c.source), c.result) << c.name;
        EXPECT_EQ(frame::last_error(), c.error) << c.name;
    }
}

TEST(Idn, LengthsAndSizes) {
    WCHAR out[64];
    frame::set_last_error(0);
    EXPECT_EQ(IdnToAscii(0, u"bücher.de", -1, out, 64), 17);  // the terminator is counted
    EXPECT_EQ(std::u16string(out), u"xn--bcher-kva.de");
    // Nine units in and an explicit length, so the 16 units of xn--bcher-kva.de are counted
    // without a terminator.
    EXPECT_EQ(IdnToAscii(0, u"bücher.de", 9, nullptr, 0), 16);
    EXPECT_EQ(IdnToAscii(0, u"a", 0, out, 64), 0);
    EXPECT_EQ(frame::last_error(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(IdnToAscii(0, nullptr, 3, out, 64), 0);
    EXPECT_EQ(frame::last_error(), ERROR_INVALID_PARAMETER);
    // 15 is the largest size that must fail, 16 fits exactly with no room for a terminator, and 17
    // leaves one unit over.
    for (int size = 1; size <= 17; ++size) {
        test::GuardedUnits g(static_cast<size_t>(size));
        frame::set_last_error(0);
        int r = IdnToAscii(0, u"bücher.de", 9, g.get(), size);
        EXPECT_EQ(r, size >= 16 ? 16 : 0) << size;
        EXPECT_EQ(frame::last_error(), size >= 16 ? 0u : ERROR_INSUFFICIENT_BUFFER) << size;
    }
}

}  // namespace
