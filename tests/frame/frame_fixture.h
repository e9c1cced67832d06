// The fixture of the call frame's tests: each case starts with a sentinel as
// the last error, so a success that touches it, or a failure that does not
// set it, shows.
#pragma once

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/status.h"
#include "frame/frame.h"
#include "support/support.h"

namespace velmora::test {

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override { SetLastError(UNTOUCHED); }
};

}  // namespace velmora::test
