// The /proc stat line parser: fields counted after the command name's last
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

}  // namespace
}  // namespace velmora::platform
