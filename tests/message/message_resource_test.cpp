// The module source: the message-table walk with each of its checks, and
// FormatMessageW/A over a served table, with the system table as fallback.
#include "message_fixture.h"
#include "message_table_fixture.h"

namespace velmora::test {
namespace {

using Resource = MessageTest;

std::vector<BYTE> sample_table() {
    return message_table({{100, {{u"first %1\r\n", ""}, {u"", "ansi \xA4\xA4 text"}, {u"third", ""}}},
                          {0x20000, {{u"far", ""}}}});
}

TEST_F(Resource, FormatsModuleMessages) {
    served_table served(sample_table(), 0x409);
    const ULONG_PTR arguments[] = {reinterpret_cast<ULONG_PTR>(u"x")};
    struct Case {
        DWORD id;
        const char* text;
    } cases[] = {{100, "first x\r\n"}, {101, "ansi ? text"}, {102, "third"}, {0x20000, "far"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        char16_t buffer[64];
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, c.id,
                                       0, buffer, 64, as_array(arguments));
        EXPECT_EQ(narrow(std::u16string(buffer, n)), c.text);
    }
    char narrow_buffer[64];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 101, 0, narrow_buffer, 64, nullptr), 12u);
    EXPECT_EQ(std::string(narrow_buffer), "ansi \xA4\xA4 text");

    char16_t buffer[64];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 103, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE, nullptr, 100, 0x407, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
    // Not in the module: the system table answers.
    SetLastError(UNTOUCHED);
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, buffer,
                                   64, nullptr);
    EXPECT_EQ(narrow(std::u16string(buffer, n)), "Access denied.\r\n");
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

struct Malformed {
    const char* name;
    std::vector<BYTE> bytes;
    DWORD id;
    NTSTATUS status;
};

std::vector<BYTE> patched(std::vector<BYTE> bytes, SIZE_T at, std::vector<BYTE> with) {
    if (bytes.size() < at + with.size()) bytes.resize(at + with.size());
    std::copy(with.begin(), with.end(), bytes.begin() + at);
    return bytes;
}

TEST(MessageTableWalk, RefusesMalformedTables) {
    const std::vector<BYTE> good = message_table({{1, {{u"ab", ""}, {u"cd", ""}}}});
    // One block: entries start at 16; each entry is 4 + 8 bytes.
    const Malformed cases[] = {
        {"under four bytes", {1, 0, 0}, 1, STATUS_INVALID_IMAGE_FORMAT},
        {"blocks beyond the size", patched(good, 0, {9, 0, 0, 0}), 1, STATUS_INVALID_IMAGE_FORMAT},
        {"no block holds the id", good, 3, STATUS_MESSAGE_NOT_FOUND},
        {"entry offset beyond the size", patched(good, 12, {0xFF, 0, 0, 0}), 1, STATUS_INVALID_IMAGE_FORMAT},
        {"odd entry offset", patched(good, 12, {17, 0, 0, 0}), 1, STATUS_INVALID_IMAGE_FORMAT},
        {"entry length below 5", patched(good, 16, {4, 0}), 2, STATUS_INVALID_IMAGE_FORMAT},
        {"entry length beyond the bytes", patched(good, 28, {0x40, 0}), 2, STATUS_INVALID_IMAGE_FORMAT},
        {"wide text without terminator", patched(good, 20, {'a', 0, 'b', 0, 'c', 0, 'd', 0}), 1,
         STATUS_INVALID_IMAGE_FORMAT},
        {"ansi text without terminator", patched(good, 18, {0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}), 1,
         STATUS_INVALID_IMAGE_FORMAT},
        {"fewer than four bytes left", std::vector<BYTE>(good.begin(), good.end() - 10), 2,
         STATUS_INVALID_IMAGE_FORMAT},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        message::table_text found{};
        EXPECT_EQ(message::find_table_text(c.bytes.data(), c.bytes.size(), c.id, &found), c.status);
    }
    message::table_text found{};
    ASSERT_EQ(message::find_table_text(good.data(), good.size(), 2, &found), STATUS_SUCCESS);
    EXPECT_TRUE(found.wide);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(found.text)), u"cd");
    EXPECT_EQ(message::find_table_text(nullptr, 100, 1, &found), STATUS_INVALID_IMAGE_FORMAT);
}

}  // namespace
}  // namespace velmora::test
