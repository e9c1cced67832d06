// Shared by the locale table's builders: the picture converter and the
// calendar records, which live in the locale table block.
#pragma once

#include <string>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "nls/data/locale_layout.h"
#include "nlsgen.h"

namespace nlsgen {

enum class YearForm { natural, four_digits };

// Converts a CLDR date/time pattern into the platform's picture language:
// y -> yyyy, L -> M, E -> ddd/dddd, a -> tt, K/k -> h/H, G -> g/gg, literal
// letters quoted, zone and fraction fields dropped, and a narrow or
// non-breaking space next to the AM/PM marker turned into a plain space.
std::u16string convert_pattern(const icu::UnicodeString& cldr, YearForm year);

std::u16string to_u16(const icu::UnicodeString& s);
inline std::u16string convert_pattern(const std::u16string& cldr, YearForm year) {
    return convert_pattern(icu::UnicodeString(cldr.data(), static_cast<int32_t>(cldr.size())), year);
}

// ICU helpers over one locale.
std::u16string best_pattern(const icu::Locale& loc, const char16_t* skeleton);
std::u16string date_pattern(const icu::Locale& loc, int style);  // icu::DateFormat::EStyle
std::u16string time_pattern(const icu::Locale& loc, int style);

// Writes the calendar records (ids 1 to the table's last) into `out`, their
// strings into `pool`. Returns the record count.
std::uint32_t build_calendar_records(const Inputs& in, StringPool& pool, Bytes& out);

// The records are written by the names of nls/data/locale_layout.h.
namespace field = velmora::nls::field;
namespace calendar_field = velmora::nls::calendar_field;

}  // namespace nlsgen
