// Layout of the geo table block (geo.nlsbin): its header, the geo records in identifier order
// and the name index in code order. tools/nlsgen writes the block by these names and the
// readers read it by them. Dependency-free. Text fields are NUL-padded UTF-16 of a fixed width.
#pragma once

#include <cstdint>

namespace velmora::nls {

// Byte offsets of the header's fields.
namespace geo_header {
inline constexpr std::uint32_t SIGNATURE = 0;      // u"geo", 4 units
inline constexpr std::uint32_t SIGNATURE_UNITS = 4;
inline constexpr std::uint32_t BLOCK_SIZE = 8;     // u32, the whole block
inline constexpr std::uint32_t RECORDS = 12;       // u32 offset
inline constexpr std::uint32_t RECORD_COUNT = 16;  // u32
inline constexpr std::uint32_t NAME_INDEX = 20;    // u32 offset
inline constexpr std::uint32_t NAME_COUNT = 24;    // u32
inline constexpr std::uint32_t SIZE = 0x1C;
}  // namespace geo_header

// Byte offsets of a geo record's fields.
namespace geo_field {
inline constexpr std::uint32_t ID = 0;              // u32 geo identifier
inline constexpr std::uint32_t LATITUDE = 4;        // text
inline constexpr std::uint32_t LONGITUDE = 28;      // text
inline constexpr std::uint32_t COORDINATE_UNITS = 12;
inline constexpr std::uint32_t CLASS = 52;          // u32, GEOCLASS_NATION or GEOCLASS_REGION
inline constexpr std::uint32_t PARENT = 56;         // u32 geo identifier
inline constexpr std::uint32_t ISO2 = 60;           // text
inline constexpr std::uint32_t ISO3 = 68;           // text
inline constexpr std::uint32_t ISO_UNITS = 4;
inline constexpr std::uint32_t NUMERIC = 76;        // u16 ISO 3166 number
inline constexpr std::uint32_t DIALING_CODE = 78;   // u16
inline constexpr std::uint32_t CURRENCY = 80;       // text, ISO 4217 code
inline constexpr std::uint32_t CURRENCY_UNITS = 4;
inline constexpr std::uint32_t CURRENCY_SYMBOL = 88;  // text
inline constexpr std::uint32_t CURRENCY_SYMBOL_UNITS = 8;
inline constexpr std::uint32_t SIZE = 104;
}  // namespace geo_field
static_assert(geo_field::LATITUDE + 2 * geo_field::COORDINATE_UNITS == geo_field::LONGITUDE);
static_assert(geo_field::ISO2 + 2 * geo_field::ISO_UNITS == geo_field::ISO3);
static_assert(geo_field::CURRENCY_SYMBOL + 2 * geo_field::CURRENCY_SYMBOL_UNITS == geo_field::SIZE);

// A name index entry: the two-letter code and its record's identifier.
namespace geo_name_entry {
inline constexpr std::uint32_t CODE = 0;  // text
inline constexpr std::uint32_t CODE_UNITS = 4;
inline constexpr std::uint32_t ID = 8;    // u32
inline constexpr std::uint32_t SIZE = 12;
}  // namespace geo_name_entry

}  // namespace velmora::nls
