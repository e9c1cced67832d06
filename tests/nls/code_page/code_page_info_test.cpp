// GetACP, GetOEMCP, GetCPInfo, IsValidCodePage, IsDBCSLeadByte(Ex).
#include <gtest/gtest.h>

#include <cstring>

#include "base/errors.h"
#include "frame/frame.h"
#include "nls/nls.h"
#include "support/support.h"

namespace {

using velmora::test::UNTOUCHED;

// Checks the code page queries row by row against tables of expected answers. The table loops
// plant UNTOUCHED as the last error before each call, so the check after it shows whether the
// function set an error or left it alone. Both process pages are 950, so the CP_ACP, CP_OEMCP and
// CP_THREAD_ACP rows expect the same lead bytes, 0x81 to 0xFE, and IsDBCSLeadByte, which takes no
// page, is held to that range too.
TEST(CodePageInfo, ProcessCodePagesAre950) {
    EXPECT_EQ(GetACP(), 950u);
    EXPECT_EQ(GetOEMCP(), 950u);
}

TEST(CodePageInfo, IsValidCodePage) {
    // The aliases 0 to 3 are not valid here, although GetCPInfo accepts them below. FALSE is an
    // answer and not a failure, so the last error must stay as it was.
    struct Case {
        UINT cp;
        BOOL valid;
    } cases[] = {
        {0, FALSE},     {1, FALSE},     {2, FALSE},     {3, FALSE},    {65000, TRUE}, {65001, TRUE},
        {37, TRUE},     {1250, TRUE},   {1252, TRUE},   {950, TRUE},   {932, TRUE},   {10000, TRUE},
        {28605, TRUE},  {869, TRUE},    {875, TRUE},    {20932, TRUE}, {12345, FALSE}, {65002, FALSE},
        {1200, FALSE},  {54936, FALSE}, {0xFFFFFFFF, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.cp);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(IsValidCodePage(c.cp), c.valid) << c.cp;
        EXPECT_EQ(GetLastError(), UNTOUCHED) << c.cp;
    }
}

TEST(CodePageInfo, GetCPInfo) {
    struct Case {
        UINT cp;
        UINT max_char_size;
        BYTE default_char;
        // First and last byte of each range, in pairs, with zeros after them. 932 has 0x81-0x9F
        // and 0xE0-0xFC, then eight zeros, and all twelve bytes are compared.
        BYTE lead[12];
    } cases[] = {
        {65001, 4, '?', {}},
        {65000, 5, '?', {}},
        {1252, 1, '?', {}},
        {1250, 1, '?', {}},
        {37, 1, 0x6F, {}},
        {500, 1, 0x6F, {}},
        {875, 1, 0x6F, {}},
        {1026, 1, 0x6F, {}},
        {CP_ACP, 2, '?', {0x81, 0xFE}},
        {CP_OEMCP, 2, '?', {0x81, 0xFE}},
        {CP_THREAD_ACP, 2, '?', {0x81, 0xFE}},
        {CP_MACCP, 1, '?', {}},  // 10000
        {932, 2, '?', {0x81, 0x9F, 0xE0, 0xFC}},
        {10001, 2, '?', {0x81, 0x9F, 0xE0, 0xFC}},
        {10002, 2, '?', {0x81, 0xFC}},
        {10003, 2, '?', {0xA1, 0xAC, 0xB0, 0xC8, 0xCA, 0xFD}},
        {20949, 2, '?', {0xA1, 0xAC, 0xB0, 0xC8, 0xCA, 0xFD}},
        {10008, 2, '?', {0xA1, 0xA9, 0xB0, 0xF7}},
        {1361, 2, '?', {0x84, 0xD3, 0xD8, 0xDE, 0xE0, 0xF9}},
        {20932, 2, '?', {0x8E, 0x8E, 0xA1, 0xFE}},
        {936, 2, '?', {0x81, 0xFE}},
        {949, 2, '?', {0x81, 0xFE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.cp);
        CPINFO info;
        // With the 0xCC fill, the zeros expected in DefaultChar[1] and in the unused lead slots
        // pass only if the call wrote them.
        std::memset(&info, 0xCC, sizeof info);
        SetLastError(UNTOUCHED);
        ASSERT_TRUE(GetCPInfo(c.cp, &info)) << c.cp;
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        EXPECT_EQ(info.MaxCharSize, c.max_char_size) << c.cp;
        EXPECT_EQ(info.DefaultChar[0], c.default_char) << c.cp;
        EXPECT_EQ(info.DefaultChar[1], 0) << c.cp;
        EXPECT_EQ(std::memcmp(info.LeadByte, c.lead, sizeof c.lead), 0) << c.cp;
    }
}

TEST(CodePageInfo, GetCPInfoFailures) {
    CPINFO info;
    // Each row has one bad argument: a page that is refused with a good pointer, or an accepted
    // page with null.
    struct Case {
        UINT cp;
        CPINFO* info;
    } cases[] = {{12345, &info}, {1200, &info}, {1252, nullptr}, {65001, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.cp);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetCPInfo(c.cp, c.info)) << c.cp;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.cp;
    }
}

TEST(CodePageInfo, IsDBCSLeadByteEx) {
    // Many rows sit at a range end: in 932, 0x9F and 0xE0 are lead bytes, 0xA0 and 0xFD are not.
    // The unknown page 12345 gives FALSE without an error, unlike GetCPInfo.
    struct Case {
        UINT cp;
        BYTE b;
        BOOL lead;
    } cases[] = {
        {CP_ACP, 0x81, TRUE},  {CP_ACP, 0x80, FALSE},   {CP_ACP, 0xFE, TRUE},   {CP_ACP, 0xFF, FALSE},
        {CP_OEMCP, 0xA4, TRUE}, {CP_THREAD_ACP, 0xA4, TRUE}, {950, 0x40, FALSE},
        {932, 0xA0, FALSE},    {932, 0xE0, TRUE},       {932, 0x9F, TRUE},      {932, 0xFD, FALSE},
        {1252, 0x81, FALSE},   {CP_MACCP, 0x81, FALSE}, {65001, 0xC3, FALSE},   {65000, 0x81, FALSE},
        {20932, 0x8E, TRUE},   {20932, 0x8F, FALSE},    {20932, 0xA1, TRUE},    {1361, 0xD5, FALSE},
        {1361, 0xD8, TRUE},    {10003, 0xC9, FALSE},    {10003, 0xFD, TRUE},    {12345, 0x81, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code page " << c.cp << ", byte " << std::hex << static_cast<int>(c.b));
        SetLastError(UNTOUCHED);
        EXPECT_EQ(IsDBCSLeadByteEx(c.cp, c.b), c.lead) << c.cp << " " << int{c.b};
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
    EXPECT_TRUE(IsDBCSLeadByte(0x81));
    EXPECT_FALSE(IsDBCSLeadByte(0x7F));
}

}  // namespace
