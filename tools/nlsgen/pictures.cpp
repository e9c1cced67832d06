// CLDR date and time patterns in the platform's picture language.
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include "locale_gen.h"

namespace nlsgen {

// Fetches a locale's date and time patterns from ICU and rewrites CLDR patterns in the platform's
// picture language. The pattern getters return UTF-16 text that still uses CLDR field letters, and
// stop through fail when ICU has no pattern to give. The rewriting splits a pattern into fields
// and literal text, maps each field by its letter and length, and then joins the parts with fresh
// quoting and trimmed ends.
std::u16string to_u16(const icu::UnicodeString& s) {
    return std::u16string(s.getBuffer(), s.getBuffer() + s.length());
}

namespace {

// ASCII only, because CLDR reserves just these letters for fields. A character such as 年 is
// literal without quotes.
bool is_ascii_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

std::u16string repeat(char16_t c, int n) { return std::u16string(static_cast<std::size_t>(n), c); }

// The platform field for a CLDR field run, or empty to drop the field.
std::u16string map_field(char16_t c, int n, YearForm year) {
    switch (c) {
    case u'G': return n >= 4 ? u"gg" : u"g";
    case u'y': case u'Y': case u'u': case u'r':
        // Only yy under the natural form stays short; y, yyy and longer runs all become four
        // digits.
        if (n == 2 && year == YearForm::natural) return u"yy";
        return u"yyyy";
    // Five letters ask for CLDR's narrow name, which falls back to the abbreviated one.
    case u'M': case u'L': return n >= 5 ? u"MMM" : repeat(u'M', n);
    case u'd': return repeat(u'd', n > 2 ? 2 : n);
    case u'E': case u'c': case u'e':
        // One or two letters of c or e mean a numeric weekday, which is dropped. A short E is a
        // name and is kept.
        if ((c == u'c' || c == u'e') && n <= 2) return u"";
        return n == 4 ? u"dddd" : u"ddd";
    // K counts hours from 0 to 11 and k below from 1 to 24; both are folded into the nearest
    // platform clock.
    case u'h': case u'K': return repeat(u'h', n > 2 ? 2 : n);
    case u'H': case u'k': return repeat(u'H', n > 2 ? 2 : n);
    case u'm': return repeat(u'm', n > 2 ? 2 : n);
    case u's': return repeat(u's', n > 2 ? 2 : n);
    case u'a': case u'b': case u'B': return u"tt";
    default: return u"";
    }
}

// Covers the no-break and narrow no-break spaces too, which CLDR puts before day period markers.
bool is_space(char16_t c) { return c == u' ' || c == 0x00A0 || c == 0x202F; }

}  // namespace

std::u16string convert_pattern(const icu::UnicodeString& cldr, YearForm year) {
    // Tokens: fields (mapped) and literal runs.
    struct Token {
        bool field;
        std::u16string text;
    };
    std::vector<Token> tokens;
    // Appends to the current literal, so two literal tokens never stand side by side, even when a
    // field between them was dropped.
    auto literal = [&](char16_t c) {
        if (tokens.empty() || tokens.back().field) tokens.push_back({false, u""});
        tokens.back().text += c;
    };
    const int32_t n = cldr.length();
    for (int32_t i = 0; i < n;) {
        char16_t c = cldr.charAt(i);
        if (c == u'\'') {
            // A doubled apostrophe is one literal apostrophe, outside quotes as well as inside
            // them.
            if (i + 1 < n && cldr.charAt(i + 1) == u'\'') {
                literal(u'\'');
                i += 2;
                continue;
            }
            // An unclosed quote takes the rest of the pattern as literal text.
            for (++i; i < n; ++i) {
                if (cldr.charAt(i) == u'\'') {
                    if (i + 1 < n && cldr.charAt(i + 1) == u'\'') {
                        literal(u'\'');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal(cldr.charAt(i));
            }
            continue;
        }
        if (is_ascii_letter(c)) {
            int32_t j = i;
            while (j < n && cldr.charAt(j) == c) ++j;
            // In "h:mm a z" the z maps to nothing and the blank before it goes too, leaving an
            // empty literal token and the result "h:mm tt".
            std::u16string f = map_field(c, j - i, year);
            if (!f.empty()) tokens.push_back({true, f});
            else if (!tokens.empty() && !tokens.back().field) {
                // A dropped field takes the blank before it along.
                auto& t = tokens.back().text;
                while (!t.empty() && is_space(t.back())) t.pop_back();
            }
            i = j;
            continue;
        }
        literal(c);
        ++i;
    }
    // Spaces next to the AM/PM marker become plain spaces.
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (!tokens[k].field || tokens[k].text != u"tt") continue;
        // Only the character touching the marker changes. The emptiness test is needed because a
        // dropped field can strip a literal bare.
        if (k > 0 && !tokens[k - 1].field && !tokens[k - 1].text.empty() && is_space(tokens[k - 1].text.back()))
            tokens[k - 1].text.back() = u' ';
        if (k + 1 < tokens.size() && !tokens[k + 1].field && !tokens[k + 1].text.empty() &&
            is_space(tokens[k + 1].text.front()))
            tokens[k + 1].text.front() = u' ';
    }
    std::u16string out;
    for (const Token& t : tokens) {
        if (t.field) {
            out += t.text;
            continue;
        }
        // Literal letters and apostrophes are quoted; other characters stand as they are.
        bool quoted = false;
        // Quotes open and close around each stretch that needs them: " de " becomes a blank, 'de'
        // and a blank, while o'clock becomes 'o''clock'.
        for (char16_t c : t.text) {
            bool needs = is_ascii_letter(c) || c == u'\'';
            if (needs && !quoted) {
                out += u'\'';
                quoted = true;
            } else if (!needs && quoted) {
                out += u'\'';
                quoted = false;
            }
            if (c == u'\'') out += u"''";
            else out += c;
        }
        // Without this the next field would be swallowed by the open quote.
        if (quoted) out += u'\'';
    }
    while (!out.empty() && is_space(out.back())) out.pop_back();
    // Leading blanks remain when the first field was dropped, as in "cc d", which ends as "d".
    std::size_t first = 0;
    while (first < out.size() && is_space(out[first])) ++first;
    return out.substr(first);
}

std::u16string best_pattern(const icu::Locale& loc, const char16_t* skeleton) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(loc, status));
    if (U_FAILURE(status)) fail(std::string("no pattern generator for ") + loc.getName());
    // The skeleton names the wanted fields, such as yMMMM; the locale decides their order and the
    // text between them.
    icu::UnicodeString p = gen->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) fail(std::string("no best pattern for ") + loc.getName());
    return to_u16(p);
}

namespace {

std::u16string pattern_of(icu::DateFormat* f, const icu::Locale& loc) {
    // Takes ownership first, so the format is freed on return. A null format also fails the cast
    // below and is reported the same way.
    std::unique_ptr<icu::DateFormat> owner(f);
    auto* s = dynamic_cast<icu::SimpleDateFormat*>(f);
    if (!s) fail(std::string("no date pattern for ") + loc.getName());
    icu::UnicodeString p;
    s->toPattern(p);
    return to_u16(p);
}

}  // namespace

// The style is cast unchecked, so callers must pass an EStyle value such as kShort.
std::u16string date_pattern(const icu::Locale& loc, int style) {
    return pattern_of(icu::DateFormat::createDateInstance(static_cast<icu::DateFormat::EStyle>(style), loc), loc);
}

std::u16string time_pattern(const icu::Locale& loc, int style) {
    return pattern_of(icu::DateFormat::createTimeInstance(static_cast<icu::DateFormat::EStyle>(style), loc), loc);
}

}  // namespace nlsgen
