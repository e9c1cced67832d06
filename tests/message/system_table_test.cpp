// The system message table: what callers rely on (the count, the order, the
// final line feeds) and lookups through FormatMessageW.
#include "message_fixture.h"

namespace velmora::test {
namespace {

using message::SYSTEM_MESSAGE_COUNT;
using message::SYSTEM_MESSAGES;

TEST(SystemTable, CodesAscendThenSixHresults) {
    ASSERT_EQ(sizeof(SYSTEM_MESSAGES) / sizeof(SYSTEM_MESSAGES[0]), 787u);
    for (SIZE_T i = 1; i + 6 < SYSTEM_MESSAGE_COUNT; ++i) {
        EXPECT_LT(SYSTEM_MESSAGES[i - 1].code, SYSTEM_MESSAGES[i].code) << i;
    }
    const ULONGLONG hresults[] = {0x80092009, 0x800B0100, 0x80004001, 0x887A0001, 0x887A0022, 0x80004005};
    for (SIZE_T k = 0; k < 6; ++k) EXPECT_EQ(SYSTEM_MESSAGES[SYSTEM_MESSAGE_COUNT - 6 + k].code, hresults[k]);
    EXPECT_EQ(SYSTEM_MESSAGES[SYSTEM_MESSAGE_COUNT - 7].code, 11004u);
}

TEST(SystemTable, EveryTextEndsWithOneLineFeed) {
    for (const auto& record : SYSTEM_MESSAGES) {
        const std::u16string text = record.text;
        ASSERT_GE(text.size(), 2u) << record.code;
        EXPECT_EQ(text.back(), u'\n') << record.code;
        EXPECT_EQ(text.find(u'\n'), text.size() - 1) << record.code;
    }
}

struct Lookup {
    DWORD id;
    const char* text;
};

TEST_F(MessageTest, LooksUpCodes) {
    const Lookup cases[] = {
        {0, "Success.\r\n"},
        {0x80004005, "Call failed.\r\n"},
        {0x887A0001, "Invalid call.\r\n"},
        {0x80070005, "Access denied.\r\n"},
        {0xA0070005, "Access denied.\r\n"},   // bits 29 and 30 are not looked at
        {11004, "Name valid, no data record.\r\n"},
        {317, "Message 0x%1 not found in file %2.\r\n"},
    };
    for (const Lookup& c : cases) {
        SCOPED_TRACE(c.id);
        char16_t buffer[100];
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, c.id,
                                       0x409, buffer, 100, nullptr);
        EXPECT_EQ(narrow(std::u16string(buffer, n)), c.text);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
    char16_t buffer[100];
    for (DWORD missing : {35u, 0x80070023u, 0x80074E20u, 0xC0000005u}) {
        SetLastError(UNTOUCHED);
        EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, missing, 0, buffer, 100, nullptr), 0u);
        EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND) << missing;
    }
}

// The lookup finds, for every record, the text an ordered first-match scan finds.
TEST(SystemTable, LookupMatchesAnOrderedScan) {
    for (const auto& record : SYSTEM_MESSAGES) {
        const DWORD id = static_cast<DWORD>(record.code);
        const WCHAR* text = nullptr;
        ASSERT_EQ(message::find_system_message(id, 0, &text), ERROR_SUCCESS) << id;
        const WCHAR* first = nullptr;
        for (const auto& other : SYSTEM_MESSAGES) {
            if (static_cast<DWORD>(other.code) == id) {
                first = other.text;
                break;
            }
        }
        EXPECT_EQ(text, first) << id;
    }
}

}  // namespace
}  // namespace velmora::test
