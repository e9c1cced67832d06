// MulDiv: a 64-bit product divided with rounding half away from zero.
#include <climits>
#include <cstdint>

#include "memory/memory.h"

// The checks run in this order: a zero denominator wins over a zero operand,
// which wins over an operand of INT_MIN.
VELMORA_API int WINAPI MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    if (number == 0 || numerator == 0) return 0;
    if (number == INT_MIN || numerator == INT_MIN) return -1;
    std::int64_t product = std::int64_t{number} * numerator;
    std::int64_t magnitude = denominator;
    if (denominator < 0) {
        product = -product;
        magnitude = -magnitude;
    }
    const std::int64_t half = magnitude / 2;
    const std::int64_t quotient = (product < 0 ? product - half : product + half) / magnitude;
    if (quotient < -INT_MAX || quotient > INT_MAX) return -1;
    return static_cast<int>(quotient);
}
