// Wide string lengths: to the terminator, and bounded so that nothing past the
// limit is read.
#include <gtest/gtest.h>

#include <string>

#include "base/wide_length.h"

namespace {

using velmora::base::bounded_wide_length;
using velmora::base::wide_length;

static_assert(wide_length(u"") == 0);
static_assert(wide_length(u"abc") == 3);

TEST(WideLength, CountsUnitsBeforeTheTerminator) {
    EXPECT_EQ(wide_length(u"a\U0001F600b"), 4u);  // a surrogate pair is two units
    EXPECT_EQ(wide_length(std::u16string(40000, u'x').c_str()), 40000u);
}

TEST(BoundedWideLength, StopsAtTheTerminatorOrTheLimit) {
    struct row {
        const char* what;
        const char16_t* text;
        SIZE_T limit;
        SIZE_T expected;
    };
    const row rows[] = {
        {"shorter than the limit", u"abc", 10, 3},
        {"exactly the limit", u"abc", 3, 3},
        {"longer than the limit", u"abcdef", 4, 4},
        {"empty", u"", 5, 0},
        {"limit zero", u"abc", 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(bounded_wide_length(r.text, r.limit), r.expected);
    }
}

TEST(BoundedWideLength, ReadsNothingPastTheLimit) {
    // Four units without a terminator: reading a fifth would be out of bounds (and caught by ASan).
    const char16_t units[4] = {u'w', u'x', u'y', u'z'};
    EXPECT_EQ(bounded_wide_length(units, 4), 4u);
}

}  // namespace
