// Character type records (CT_CTYPE1/2/3) and case weights, from the Unicode character properties.
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "chardata.h"

namespace nlsgen {

namespace {

// CT_CTYPE1 bits, which combine freely: a character can be upper case, a hex digit and alphabetic
// at once.
enum : std::uint16_t {
    C1_UPPER = 0x1, C1_LOWER = 0x2, C1_DIGIT = 0x4, C1_SPACE = 0x8, C1_PUNCT = 0x10, C1_CNTRL = 0x20,
    C1_BLANK = 0x40, C1_XDIGIT = 0x80, C1_ALPHA = 0x100, C1_DEFINED = 0x200,
};
// CT_CTYPE2 values are exclusive codes, not flags, so they are assigned and never ORed together.
enum : std::uint16_t {
    C2_LEFTTORIGHT = 1, C2_RIGHTTOLEFT = 2, C2_EUROPENUMBER = 3, C2_EUROPESEPARATOR = 4,
    C2_EUROPETERMINATOR = 5, C2_ARABICNUMBER = 6, C2_COMMONSEPARATOR = 7, C2_BLOCKSEPARATOR = 8,
    C2_SEGMENTSEPARATOR = 9, C2_WHITESPACE = 10, C2_OTHERNEUTRAL = 11, C2_NOTAPPLICABLE = 0,
};
// CT_CTYPE3 bits, combined like those of CT_CTYPE1.
enum : std::uint16_t {
    C3_NONSPACING = 0x1, C3_DIACRITIC = 0x2, C3_VOWELMARK = 0x4, C3_SYMBOL = 0x8, C3_KATAKANA = 0x10,
    C3_HIRAGANA = 0x20, C3_HALFWIDTH = 0x40, C3_FULLWIDTH = 0x80, C3_IDEOGRAPH = 0x100,
    C3_KASHIDA = 0x200, C3_LEXICAL = 0x400, C3_HIGHSURROGATE = 0x800, C3_LOWSURROGATE = 0x1000,
    C3_ALPHA = 0x8000,
};

// Decides both C1_PUNCT and C3_SYMBOL, so a change here alters two of the three type words.
bool is_punct_or_symbol(std::int8_t gc) {
    return gc == U_DASH_PUNCTUATION || gc == U_START_PUNCTUATION || gc == U_END_PUNCTUATION ||
           gc == U_CONNECTOR_PUNCTUATION || gc == U_OTHER_PUNCTUATION || gc == U_INITIAL_PUNCTUATION ||
           gc == U_FINAL_PUNCTUATION || gc == U_MATH_SYMBOL || gc == U_CURRENCY_SYMBOL ||
           gc == U_MODIFIER_SYMBOL || gc == U_OTHER_SYMBOL;
}

bool is_letter(std::int8_t gc) {
    return gc == U_UPPERCASE_LETTER || gc == U_LOWERCASE_LETTER || gc == U_TITLECASE_LETTER ||
           gc == U_MODIFIER_LETTER || gc == U_OTHER_LETTER;
}

}  // namespace

// Derives the three words independently, except that C3_ALPHA depends on the finished first word
// and on C3_IDEOGRAPH. For 'A' the result is 0x0381 (defined, alpha, hex digit, upper), 1 (left to
// right) and 0x8040 (alpha, half width).
std::array<std::uint16_t, 3> char_type_of(std::uint32_t u) {
    auto gc = static_cast<std::int8_t>(u_charType(static_cast<UChar32>(u)));
    auto c = static_cast<UChar32>(u);
    std::uint16_t t1 = 0, t2 = 0, t3 = 0;
    if (gc != U_UNASSIGNED) t1 |= C1_DEFINED;
    if (gc == U_UPPERCASE_LETTER || gc == U_TITLECASE_LETTER) t1 |= C1_UPPER;
    if (gc == U_LOWERCASE_LETTER) t1 |= C1_LOWER;
    if (gc == U_DECIMAL_DIGIT_NUMBER) t1 |= C1_DIGIT;
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) t1 |= C1_SPACE;
    if (is_punct_or_symbol(gc)) t1 |= C1_PUNCT;
    if (gc == U_CONTROL_CHAR) t1 |= C1_CNTRL;
    // Tab has the control category, not the space separator one, so it is named explicitly.
    if (gc == U_SPACE_SEPARATOR || u == 0x09) t1 |= C1_BLANK;
    if (u_hasBinaryProperty(c, UCHAR_HEX_DIGIT)) t1 |= C1_XDIGIT;
    bool mark = gc == U_NON_SPACING_MARK || gc == U_ENCLOSING_MARK || gc == U_COMBINING_SPACING_MARK;
    // The Alphabetic property also covers many vowel signs and the Roman numerals, which are
    // excluded here: U+2160 is a letter number and gets no C1_ALPHA. Circled letters such as
    // U+24B6 are symbols by category but still qualify through the property.
    if (is_letter(gc) || (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) && !mark && gc != U_LETTER_NUMBER))
        t1 |= C1_ALPHA;

    switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT: t2 = C2_LEFTTORIGHT; break;
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC: t2 = C2_RIGHTTOLEFT; break;
    case U_EUROPEAN_NUMBER: t2 = C2_EUROPENUMBER; break;
    case U_EUROPEAN_NUMBER_SEPARATOR: t2 = C2_EUROPESEPARATOR; break;
    case U_EUROPEAN_NUMBER_TERMINATOR: t2 = C2_EUROPETERMINATOR; break;
    case U_ARABIC_NUMBER: t2 = C2_ARABICNUMBER; break;
    case U_COMMON_NUMBER_SEPARATOR: t2 = C2_COMMONSEPARATOR; break;
    case U_BLOCK_SEPARATOR: t2 = C2_BLOCKSEPARATOR; break;
    case U_SEGMENT_SEPARATOR: t2 = C2_SEGMENTSEPARATOR; break;
    case U_WHITE_SPACE_NEUTRAL: t2 = C2_WHITESPACE; break;
    case U_OTHER_NEUTRAL:
    case U_DIR_NON_SPACING_MARK: t2 = C2_OTHERNEUTRAL; break;
    // Embedding and override controls and boundary neutrals have no code of their own and end up
    // here.
    default: t2 = C2_NOTAPPLICABLE; break;
    }
    // ICU reports a default direction even for unassigned code points and surrogates, so the value
    // from the switch is cleared for them.
    if (gc == U_UNASSIGNED || gc == U_SURROGATE) t2 = C2_NOTAPPLICABLE;

    if (gc == U_NON_SPACING_MARK || gc == U_ENCLOSING_MARK) t3 |= C3_NONSPACING;
    if (u_hasBinaryProperty(c, UCHAR_DIACRITIC) && mark) t3 |= C3_DIACRITIC;
    if (mark && u_getIntPropertyValue(c, UCHAR_INDIC_SYLLABIC_CATEGORY) == U_INSC_VOWEL_DEPENDENT)
        t3 |= C3_VOWELMARK;
    if (is_punct_or_symbol(gc) || gc == U_SPACE_SEPARATOR) t3 |= C3_SYMBOL;
    UErrorCode st = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(c, &st);
    // The long vowel mark U+30FC is used with both kana and its script property is Common, so it
    // is named here and on the next line and receives both bits.
    if (script == USCRIPT_KATAKANA || u == 0x30FC) t3 |= C3_KATAKANA;
    if (script == USCRIPT_HIRAGANA || u == 0x30FC) t3 |= C3_HIRAGANA;
    auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    // Narrow covers ASCII, so 'A' counts as half width just as the halfwidth katakana do. Neutral
    // and ambiguous characters get neither width bit.
    if (width == U_EA_NARROW || width == U_EA_HALFWIDTH) t3 |= C3_HALFWIDTH;
    if (width == U_EA_FULLWIDTH) t3 |= C3_FULLWIDTH;
    if (u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC)) t3 |= C3_IDEOGRAPH;
    if (u == 0x0640) t3 |= C3_KASHIDA;
    if (gc == U_MODIFIER_LETTER && u_hasBinaryProperty(c, UCHAR_EXTENDER)) t3 |= C3_LEXICAL;
    if (u >= 0xD800 && u <= 0xDBFF) t3 |= C3_HIGHSURROGATE;
    if (u >= 0xDC00 && u <= 0xDFFF) t3 |= C3_LOWSURROGATE;
    // Must follow the ideograph test. U+4E00 is a letter and has C1_ALPHA, but as an ideograph it
    // does not get C3_ALPHA.
    if ((t1 & C1_ALPHA) && !(t3 & C3_IDEOGRAPH)) t3 |= C3_ALPHA;
    return {t1, t2, t3};
}

// Gives each distinct triple a number in order of first appearance and stores one byte per unit.
// `number` is only the reverse lookup from triple to record, so `records` and the map must grow
// together.
CharTypeTable char_type_table() {
    CharTypeTable table;
    std::map<std::array<std::uint16_t, 3>, std::uint8_t> number;
    table.record_of_unit.resize(0x10000);
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
        auto r = char_type_of(u);
        auto it = number.find(r);
        if (it == number.end()) {
            // Record numbers are 8 bits wide, so 256 records use 0 to 255; the next one would wrap
            // to 0 and alias the first record.
            if (table.records.size() == 256) fail("more than 256 character type records");
            it = number.emplace(r, static_cast<std::uint8_t>(table.records.size())).first;
            table.records.push_back(r);
        }
        table.record_of_unit[u] = it->second;
    }
    // The index is built from the complete unit array, so this has to come after the loop.
    table.index = build_byte_index(table.record_of_unit);
    return table;
}

// Starts from 0x02 and adds bits, so the weight is never 0. 'A' gives 0x12, the wide U+FF21 gives
// 0x13, and the Roman numeral U+2160, upper case with a compatibility decomposition, gives 0x1A.
std::uint8_t case_weight_of(std::uint32_t cp) {
    auto c = static_cast<UChar32>(cp);
    std::uint8_t w = 0x02;
    auto gc = u_charType(c);
    // The Uppercase property adds characters whose category is not a letter, such as the Roman
    // numerals and circled capitals.
    if (gc == U_UPPERCASE_LETTER || gc == U_TITLECASE_LETTER || u_hasBinaryProperty(c, UCHAR_UPPERCASE))
        w |= 0x10;
    switch (u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE)) {
    case U_DT_FONT: case U_DT_CIRCLE: case U_DT_SUPER: case U_DT_SUB: case U_DT_SQUARE:
    case U_DT_FRACTION: case U_DT_COMPAT: case U_DT_INITIAL: case U_DT_MEDIAL: case U_DT_FINAL:
    case U_DT_ISOLATED: case U_DT_VERTICAL: case U_DT_SMALL:
        w |= 0x08;
        break;
    case U_DT_WIDE:
        w |= 0x01;
        break;
    // Canonical, narrow and no-break decompositions add nothing, so U+00A0 keeps the plain 0x02.
    default:
        break;
    }
    return w;
}

}  // namespace nlsgen
