// CopyMemoryNonTemporal: every byte copied whatever the alignment of either
// side, and none written outside the destination.
#include <velmora/velmora.h>

#include <cstring>
#include <vector>

#include "memory_fixture.h"

namespace velmora::test {
namespace {

using CopyMemory = MemoryTest;

// Tries each length at eight pairings of destination and source offset, with lengths on and just
// below 64 and 80 bytes; length 0 must write nothing.
TEST_F(CopyMemory, CopiesEveryAlignmentAndLength) {
    constexpr SIZE_T GUARD = 32;
    // The furthest copy ends at 32 + 15 + 4096 = 4143 of the target's 4224 bytes, so checked bytes
    // remain behind it.
    std::vector<unsigned char> source(4096 + 64), target(4096 + 64 + 2 * GUARD);
    // Neighbouring bytes differ by 7 modulo 256, so a copy shifted by one byte fails the
    // comparison.
    for (SIZE_T i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 7 + 1);
    for (SIZE_T length : {SIZE_T{0}, SIZE_T{1}, SIZE_T{15}, SIZE_T{63}, SIZE_T{64}, SIZE_T{79}, SIZE_T{80},
                          SIZE_T{127}, SIZE_T{1000}, SIZE_T{4096}}) {
        for (SIZE_T to_offset : {SIZE_T{0}, SIZE_T{1}, SIZE_T{8}, SIZE_T{15}}) {
            for (SIZE_T from_offset : {SIZE_T{0}, SIZE_T{3}}) {
                // Refilled for each combination, since bytes left by an earlier copy would trip
                // the guard checks.
                std::memset(target.data(), 0xEE, target.size());
                unsigned char* to = target.data() + GUARD + to_offset;
                CopyMemoryNonTemporal(to, source.data() + from_offset, length);
                ASSERT_EQ(std::memcmp(to, source.data() + from_offset, length), 0)
                    << length << " " << to_offset << " " << from_offset;
                for (unsigned char* p = target.data(); p < to; ++p) ASSERT_EQ(*p, 0xEE) << length;
                for (unsigned char* p = to + length; p < target.data() + target.size(); ++p)
                    ASSERT_EQ(*p, 0xEE) << length;
            }
        }
    }
}

}  // namespace
}  // namespace velmora::test
