// GetCommandLineA: one conversion, shared by every thread and kept for the process.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/control.h"
#include "process/process.h"

namespace {

TEST(GetCommandLineA, ConvertsOnceAndEveryThreadSeesTheSameCopy) {
    ASSERT_TRUE(velmora_control_set_command_line(u"prog.exe \u4E00 \u00E9 \U0001F600"));
    std::vector<char*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = GetCommandLineA(); });
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (char* p : seen) EXPECT_EQ(p, seen[0]);
    // U+00E9 has no Big5 form and takes its decomposition's 'e'; each half of the pair gives '?'.
    EXPECT_STREQ(seen[0], "prog.exe \xA4\x40 e ??");

    // The copy is kept: a later change of the command line is not seen.
    ASSERT_TRUE(velmora_control_set_command_line(u"other.exe"));
    EXPECT_EQ(GetCommandLineA(), seen[0]);
}

}  // namespace
