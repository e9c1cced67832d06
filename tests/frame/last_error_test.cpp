#include <gtest/gtest.h>
#include "frame/frame.h"
TEST(LastError, RoundTrip) { SetLastError(5); EXPECT_EQ(GetLastError(), 5u); }
