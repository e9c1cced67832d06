// MulDiv: the rows of its rules in their order, and random inputs against
// exact 128-bit rounding half away from zero.
#include <climits>
#include <random>

#include "memory_fixture.h"

namespace velmora::test {
namespace {

struct Row {
    const char* name;
    int number, numerator, denominator;
    int result;
};

TEST(MulDiv, Rows) {
    const Row rows[] = {
        {"rounds half up", 5, 3, 2, 8},
        {"rounds half away from zero", -5, 3, 2, -8},
        {"negative denominator", 5, 3, -2, -8},
        {"both negative", -5, 3, -2, 8},
        {"below half rounds down", 10, 1, 3, 3},
        {"above half rounds up", 20, 1, 3, 7},
        {"zero denominator", 1, 1, 0, -1},
        {"zero denominator before zero operand", 0, 5, 0, -1},
        {"zero operand before INT_MIN", 0, INT_MIN, 7, 0},
        {"INT_MIN numerator", 1, INT_MIN, 1, -1},
        {"INT_MIN number", INT_MIN, 1, 1, -1},
        {"INT_MIN denominator", INT_MAX, 2, INT_MIN, -2},
        {"INT_MIN denominator halves", INT_MAX, 1, INT_MIN, -1},
        {"overflow", 0x40000000, 4, 1, -1},
        {"largest result", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
        {"most negative result", -INT_MAX, INT_MAX, INT_MAX, -INT_MAX},
        {"quotient -2^31 is refused", -0x40000000, 2, 1, -1},
        {"wide product", 1000000, 1000000, 1000, 1000000000},
        {"wide product overflows", INT_MAX, INT_MAX, 0x7FFF0000, -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MulDiv(r.number, r.numerator, r.denominator), r.result) << r.name;
}

// Exact: the quotient and remainder of the 128-bit magnitude, rounded up when
// twice the remainder reaches the divisor.
int oracle(int a, int b, int d) {
    if (d == 0) return -1;
    if (a == 0 || b == 0) return 0;
    if (a == INT_MIN || b == INT_MIN) return -1;
    const __int128 n = static_cast<__int128>(a) * b;
    const bool negative = (n < 0) != (d < 0);
    const __int128 un = n < 0 ? -n : n, ud = d < 0 ? -static_cast<__int128>(d) : d;
    __int128 q = un / ud;
    if (2 * (un % ud) >= ud) ++q;
    if (q > INT_MAX) return -1;
    return static_cast<int>(negative ? -q : q);
}

TEST(MulDiv, MatchesExactRounding) {
    std::mt19937 random(0x3D1u);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    std::uniform_int_distribution<int> small(-1000, 1000);
    for (int i = 0; i < 1000000; ++i) {
        // Mix full-range and small operands, so both overflow and rounding ties come up.
        const int a = i % 3 == 0 ? small(random) : any(random);
        const int b = i % 5 == 0 ? small(random) : any(random);
        const int d = i % 2 == 0 ? small(random) : any(random);
        ASSERT_EQ(MulDiv(a, b, d), oracle(a, b, d)) << a << " " << b << " " << d;
    }
}

}  // namespace
}  // namespace velmora::test
