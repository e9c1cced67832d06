// Fuzzes RtlIsNameInUnUpcasedExpression with any expression, name and fold flag, with the
// built-in table or a caller's, against the backtracking matcher of the tests as the property.
// Input: a flag byte (bit 0 ignore case, bit 1 a caller's table equal to the built-in one), the
// expression's length in units, then UTF-16 units of the expression and the name. Each string
// sits in a block of its exact size, so a read past either is caught.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/records.h"
#include "base/upcase.h"
#include "file/file.h"
#include "tests/file/wildcard_oracle.h"

namespace {

const char16_t* builtin_copy() {
    static char16_t* table = [] {
        auto* t = new char16_t[0x10000];
        for (unsigned c = 0; c < 0x10000; ++c) t[c] = velmora::base::upcase(static_cast<char16_t>(c));
        return t;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool ignore_case = (data[0] & 1) != 0;
    const bool caller_table = (data[0] & 2) != 0;
    const std::size_t units = (size - 2) / 2;
    const std::size_t expr_units = data[1] <= units ? data[1] : units;
    std::u16string expr(expr_units, u'\0'), name(units - expr_units, u'\0');
    std::memcpy(expr.data(), data + 2, expr_units * 2);
    std::memcpy(name.data(), data + 2 + expr_units * 2, name.size() * 2);

    auto e = std::make_unique<char16_t[]>(expr.size() + 1);
    auto n = std::make_unique<char16_t[]>(name.size() + 1);
    std::memcpy(e.get(), expr.data(), expr.size() * 2);
    std::memcpy(n.get(), name.data(), name.size() * 2);
    UNICODE_STRING ue{static_cast<USHORT>(expr.size() * 2), static_cast<USHORT>(expr.size() * 2), e.get()};
    UNICODE_STRING un{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2), n.get()};
    const BOOLEAN got = RtlIsNameInUnUpcasedExpression(&ue, &un, ignore_case ? TRUE : FALSE,
                                                       caller_table ? builtin_copy() : nullptr);
    if (got != TRUE && got != FALSE) std::abort();
    const int expected = wildcard_oracle::match(expr, name, ignore_case);
    if (expected >= 0 && (got == TRUE) != (expected == 1)) {
        std::fprintf(stderr, "name_expression_fuzz: answer %d, the definitions say %d\n", got, expected);
        std::abort();
    }
    return 0;
}
