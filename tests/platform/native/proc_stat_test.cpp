// The /proc stat line parsers: fields counted after the command name's last
// parenthesis, whatever the name holds, and lines that hold no fields.
#include <gtest/gtest.h>

#include <string>

#include "platform/native/proc_stat.h"

namespace velmora::platform {
namespace {

constexpr const char* REST = " S 1 2 3 0 -1 4194560 100 0 0 0 37 12 0 0 20 0 1 0 4242 9000 300";

TEST(ProcStat, FieldsAfterTheCommandName) {
    struct Row {
        std::string line;
        bool parsed;
    } rows[] = {
        {"123 (sleep)" + std::string(REST) + "\n", true},
        {"123 (a b) c)" + std::string(REST), true},       // spaces and a ')' in the name
        {"123 (x)" + std::string(REST).substr(0, 40), false},  // cut before starttime
        {"123 sleep" + std::string(REST), false},         // no name in parentheses
        {"", false},
    };
    for (const Row& row : rows) {
        stat_fields fields{1, 1, 1};
        EXPECT_EQ(parse_stat_line(row.line.data(), row.line.size(), &fields), row.parsed) << row.line;
        if (row.parsed) {
            EXPECT_EQ(fields.user_ticks, 37u) << row.line;
            EXPECT_EQ(fields.kernel_ticks, 12u) << row.line;
            EXPECT_EQ(fields.start_ticks, 4242u) << row.line;
        }
    }
    std::string with_nul = "123 (x)" + std::string(REST);
    with_nul[2] = '\0';
    stat_fields fields{};
    EXPECT_FALSE(parse_stat_line(with_nul.data(), with_nul.size(), &fields));
    const std::string long_line(2048, '(');
    EXPECT_FALSE(parse_stat_line(long_line.data(), long_line.size(), &fields));
}

TEST(ProcStat, ParentNiceAndPolicy) {
    // Fields 3 to 41 after the name: ppid 77, nice -5, policy 2.
    const std::string tail =
        " S 77 2 3 0 -1 4194560 100 0 0 0 37 12 0 0 15 -5 1 0 4242 9000 300 18446744073709551615 1 1 0 0 0 0 0 0 0"
        " 0 0 0 17 3 50 2";
    struct Row {
        const char* name;
        std::string line;
        bool parsed;
    } rows[] = {
        {"a plain name", "9 (sleep)" + tail + "\n", true},
        {"a name with ') ('", "9 (a) (b)" + tail, true},
        {"cut before the policy", "9 (x)" + tail.substr(0, tail.size() - 2), false},
        {"empty", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stat_identity identity{1, 1, 1};
        EXPECT_EQ(parse_stat_identity(row.line.data(), row.line.size(), &identity), row.parsed);
        if (row.parsed) {
            EXPECT_EQ(identity.parent, 77);
            EXPECT_EQ(identity.nice, -5);
            EXPECT_EQ(identity.policy, 2u);
        }
    }
}

}  // namespace
}  // namespace velmora::platform
