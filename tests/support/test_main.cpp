// Entry point of every test binary: the stand-in has already set itself up when
// it was loaded; each binary starts from that fresh host state.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
