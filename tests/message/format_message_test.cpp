// FormatMessageW/A: the engine's escapes, reflow and inserts, the failures and
// their errors, overflow at every size, the two argument modes, the allocate
// mode and the ANSI twin.
#include <cstdarg>
#include <cstring>

#include "message_fixture.h"

namespace velmora::test {
namespace {

using Format = MessageTest;

constexpr DWORD STRING = FORMAT_MESSAGE_FROM_STRING;
constexpr DWORD ARRAY = FORMAT_MESSAGE_ARGUMENT_ARRAY;
constexpr DWORD IGNORE = FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr DWORD SYSTEM = FORMAT_MESSAGE_FROM_SYSTEM;

const char16_t AB[] = u"ab";
const char16_t XYZ[] = u"xyz";

struct Case {
    const char* name;
    DWORD flags;
    const char16_t* message;
    std::vector<ULONG_PTR> arguments;
    DWORD size;
    const char* text;  // expected output when the call succeeds
    DWORD result;
    DWORD error;       // UNTOUCHED when success leaves the last error alone
};

TEST_F(Format, EdgeCases) {
    const Case cases[] = {
        {"padded number and percent", STRING | ARRAY, u"%1!5d!%%", {42}, 100, "   42%", 6, UNTOUCHED},
        {"%0 ends the message", STRING | IGNORE, u"a%0b", {}, 100, "a", 1, UNTOUCHED},
        {"%n breaks the line", STRING | IGNORE, u"a%nb", {}, 100, "a\r\nb", 4, UNTOUCHED},
        {"%r is a carriage return", STRING | IGNORE, u"a%rb", {}, 100, "a\rb", 3, UNTOUCHED},
        {"%t is a tab", STRING | IGNORE, u"a%tb", {}, 100, "a\tb", 3, UNTOUCHED},
        {"%t with a width breaks", STRING | IGNORE | 20, u"a%tb", {}, 100, "a\r\nb", 4, UNTOUCHED},
        {"other escapes copy the character", STRING, u"%!%.%%", {}, 100, "!.%", 3, UNTOUCHED},
        {"ignore-inserts keeps escapes", STRING | IGNORE, u"%1 %% %!", {}, 100, "%1 %% %!", 8, UNTOUCHED},
        {"ignore-inserts keeps the format", STRING | IGNORE, u"%12!d!", {}, 100, "%12!d!", 6, UNTOUCHED},
        {"line feed becomes CR LF", STRING, u"a\nb\rc\r\nd", {}, 100, "a\r\nb\r\nc\r\nd", 10, UNTOUCHED},
        {"width 255 makes line feeds spaces", STRING | 0xFF, u"a\nb\r\nc", {}, 100, "a b c", 5, UNTOUCHED},
        {"reflow at the break point", STRING | 10, u"aaaa bbbb cccc", {}, 100, "aaaa bbbb\r\ncccc", 15,
         UNTOUCHED},
        {"reflow without a break point", STRING | 10, u"aaaaaaaaaaaa", {}, 100, "aaaaaaaaaa\r\naa", 14,
         UNTOUCHED},
        {"reflow takes the whole blank run", STRING | 6, u"ab  \t cdefgh", {}, 100, "ab\r\ncdefgh\r\n", 12,
         UNTOUCHED},
        {"tab after a space moves the break point", STRING | 4, u"a \tbcde", {}, 100, "a\r\nbcde\r\n", 9,
         UNTOUCHED},
        {"blanks inside an insert do not break", STRING | ARRAY | 5, u"x%1", {text_argument(u"a b c d")}, 100,
         "xa b c d\r\n", 10, UNTOUCHED},
        {"star width", STRING | ARRAY, u"%1!*s!", {5, text_argument(AB)}, 100, "   ab", 5, UNTOUCHED},
        {"two stars", STRING | ARRAY, u"%1!*.*s!", {6, 2, text_argument(XYZ)}, 100, "    xy", 6, UNTOUCHED},
        {"stars follow the highest slot", STRING | ARRAY, u"%3!d! %1!*d! %5!d!", {4, 0, 7, 9, 3}, 100,
         "7    9 3", 8, UNTOUCHED},
        {"two-digit insert", STRING | ARRAY, u"%10%1!d!", {1, 2, 3, 4, 5, 6, 7, 8, 9, text_argument(u"ten")}, 100,
         "ten1", 4, UNTOUCHED},
        {"default conversion is a string", STRING | ARRAY, u"<%1>", {text_argument(AB)}, 100, "<ab>", 4,
         UNTOUCHED},
        {"hexadecimal insert", STRING | ARRAY, u"%1!08X!", {0xBEEF}, 100, "0000BEEF", 8, UNTOUCHED},
        {"only the terminator", STRING, u"%0", {}, 100, "", 0, 235},
        {"empty message", STRING, u"", {}, 100, "", 0, 235},
        {"system message", SYSTEM, nullptr, {}, 100, "Access denied.\r\n", 16, UNTOUCHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        std::vector<char16_t> buffer(c.size + 1, u'#');
        std::vector<ULONG_PTR> arguments = c.arguments;
        const DWORD n = FormatMessageW(c.flags, c.message, 5, 0, buffer.data(), c.size,
                                       arguments.empty() ? nullptr : as_array(arguments.data()));
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.result != 0) {
            EXPECT_EQ(narrow(std::u16string(buffer.data(), n)), c.text);
            EXPECT_EQ(buffer[n], 0);
        }
    }
}

struct Failure {
    const char* name;
    DWORD flags;
    const void* source;
    DWORD id;
    DWORD language;
    DWORD error;
};

TEST_F(Format, Failures) {
    const Failure cases[] = {
        {"no source", 0, nullptr, 5, 0, ERROR_INVALID_PARAMETER},
        {"null format string", STRING, nullptr, 5, 0, ERROR_INVALID_PARAMETER},
        {"percent at the end", STRING, u"abc%", 0, 0, ERROR_INVALID_PARAMETER},
        {"unclosed insert format", STRING | ARRAY, u"%1!d", 0, 0, ERROR_INVALID_PARAMETER},
        {"insert format of 31 units", STRING | ARRAY, u"%1!0123456789012345678901234567890!", 0, 0,
         ERROR_INVALID_PARAMETER},
        {"three stars", STRING | ARRAY, u"%1!***d!", 0, 0, ERROR_INVALID_PARAMETER},
        {"insert without arguments", STRING, u"x %1 y", 0, 0, ERROR_INVALID_PARAMETER},
        {"system insert without arguments", SYSTEM, nullptr, 193, 0, ERROR_INVALID_PARAMETER},
        {"system table language", SYSTEM, nullptr, 5, 0x407, ERROR_RESOURCE_LANG_NOT_FOUND},
        {"missing code", SYSTEM, nullptr, 0x12345, 0, ERROR_MR_MID_NOT_FOUND},
        {"module without a message table", FORMAT_MESSAGE_FROM_HMODULE, nullptr, 1, 0,
         ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        ULONG_PTR none[1] = {};
        char16_t buffer[64];
        va_list* arguments = (c.flags & ARRAY) != 0 ? as_array(none) : nullptr;
        EXPECT_EQ(FormatMessageW(c.flags, c.source, c.id, c.language, buffer, 64, arguments), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(Format, BufferArgumentsAreChecked) {
    char16_t buffer[8];
    EXPECT_EQ(FormatMessageW(STRING, u"x", 0, 0, nullptr, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(FormatMessageW(STRING, u"x", 0, 0, buffer, 0x80000000u, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(FormatMessageA(STRING, "x", 0, 0, nullptr, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(FormatMessageA(STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, "x", 0, 0, nullptr, 8, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(UNTOUCHED);
    char narrow_buffer[8];
    EXPECT_EQ(FormatMessageA(STRING, "x", 0, 0, narrow_buffer, 0x8000, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Every size short of the whole text fails with 122 and leaves a terminated prefix.
TEST_F(Format, OverflowAtEverySize) {
    const ULONG_PTR arguments[] = {text_argument(u"insert text"), 12345};
    const struct {
        DWORD flags;
        const char16_t* message;
    } messages[] = {
        {STRING | ARRAY, u"Value %1 and %2!d! end."},
        {STRING | ARRAY | 8, u"aaaa bbbb cccc dddd"},
        {STRING | ARRAY, u"line%nbreaks%n"},
    };
    for (const auto& m : messages) {
        char16_t full[128];
        const DWORD length = FormatMessageW(m.flags, m.message, 0, 0, full, 128, as_array(arguments));
        ASSERT_GT(length, 0u);
        for (DWORD size = 1; size <= length; ++size) {
            SCOPED_TRACE(size);
            SetLastError(UNTOUCHED);
            std::vector<char16_t> buffer(size + 4, u'#');
            EXPECT_EQ(FormatMessageW(m.flags, m.message, 0, 0, buffer.data(), size, as_array(arguments)), 0u);
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
            EXPECT_EQ(buffer[size - 1], 0);
            EXPECT_EQ(buffer[size], u'#');
            const std::u16string prefix(buffer.data());
            EXPECT_LT(prefix.size(), size);
        }
        SetLastError(UNTOUCHED);
        std::vector<char16_t> exact(length + 1);
        EXPECT_EQ(FormatMessageW(m.flags, m.message, 0, 0, exact.data(), length + 1, as_array(arguments)), length);
        EXPECT_EQ(std::u16string(exact.data()), std::u16string(full));
    }
}

DWORD format_list(DWORD flags, const char16_t* message, char16_t* buffer, DWORD size, ...) {
    va_list list;
    va_start(list, size);
    const DWORD n = FormatMessageW(flags, message, 0, 0, buffer, size, &list);
    va_end(list);
    return n;
}

// Variable-argument and array modes agree, also after starred inserts: an
// insert number denotes the same argument in both.
TEST_F(Format, ArgumentModesAgree) {
    const char16_t* messages[] = {
        u"%1!d! %2!d! %3!x!", u"%3!d! %1!d! %2!d!", u"%1!*d!|%3!d!",       u"%2!*.*d!|%1!d!|%5!d!",
        u"%3!d! %1!*d! %4!d!", u"%1!*d! %2!*d!",    u"%2!-*d!|%1!d!%6!d!",
    };
    const ULONG_PTR array[] = {6, 3, 2, 4, 77, 8};
    for (const char16_t* message : messages) {
        SCOPED_TRACE(narrow(message));
        char16_t by_array[128], by_list[128];
        const DWORD a = FormatMessageW(STRING | ARRAY, message, 0, 0, by_array, 128, as_array(array));
        const DWORD l = format_list(STRING, message, by_list, 128, array[0], array[1], array[2], array[3], array[4],
                                    array[5]);
        ASSERT_GT(a, 0u);
        EXPECT_EQ(a, l);
        EXPECT_EQ(std::u16string(by_array, a), std::u16string(by_list, l));
    }
    // The numbering after a starred insert, spelled out.
    char16_t out[64];
    const DWORD n = format_list(STRING, u"[%1!*d!] %3", out, 64, ULONG_PTR{4}, ULONG_PTR{7}, text_argument(u"c"));
    EXPECT_EQ(narrow(std::u16string(out, n)), "[   7] c");
}

DWORD allocate_list(LPWSTR* out, const char16_t* message, ...) {
    va_list list;
    va_start(list, message);
    const DWORD n = FormatMessageW(STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, message, 0, 0,
                                   reinterpret_cast<LPWSTR>(out), 0, &list);
    va_end(list);
    return n;
}

TEST_F(Format, AllocateModeGrowsAndRestartsTheList) {
    // 70000 units do not fit the first 65536-byte block.
    std::u16string big(70000, u'x');
    ULONG_PTR arguments[] = {text_argument(big.c_str())};
    LPWSTR block = reinterpret_cast<LPWSTR>(1);
    const DWORD n = FormatMessageW(STRING | ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER, u"<%1>", 0, 0,
                                   reinterpret_cast<LPWSTR>(&block), 0, as_array(arguments));
    ASSERT_EQ(n, 70002u);
    EXPECT_EQ(block[0], u'<');
    EXPECT_EQ(block[70001], u'>');
    EXPECT_EQ(block[70002], 0);
    EXPECT_EQ(LocalFree(block), nullptr);

    // The list is read from its start again on the second attempt.
    LPWSTR out = nullptr;
    ASSERT_EQ(allocate_list(&out, u"%1|%2", big.c_str(), u"end"), 70004u);
    EXPECT_EQ(std::u16string(out + 70000), u"|end");
    EXPECT_EQ(LocalFree(out), nullptr);

    // Only a terminator: 235, and no block is handed out.
    block = reinterpret_cast<LPWSTR>(1);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(FormatMessageW(STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, u"%0", 0, 0, reinterpret_cast<LPWSTR>(&block),
                             0, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), 235u);
    EXPECT_EQ(block, nullptr);
}

TEST_F(Format, AnsiCallerConvertsTextAndInserts) {
    // "中文" in code page 950, and an ANSI insert with the default conversion.
    const char message[] = "\xA4\xA4 %1 %2!s! %3!S!";
    const ULONG_PTR arguments[] = {text_argument("\xA4\xE5"), text_argument("narrow"), text_argument(u"wide")};
    char out[64];
    const DWORD n = FormatMessageA(STRING | ARRAY, message, 0, 0, out, 64, as_array(arguments));
    EXPECT_EQ(std::string(out, n), "\xA4\xA4 \xA4\xE5 narrow wide");
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    // Too small: 122; allocate: a LocalAlloc block of at least `size` bytes.
    EXPECT_EQ(FormatMessageA(STRING | ARRAY, message, 0, 0, out, n, as_array(arguments)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char* block = nullptr;
    EXPECT_EQ(FormatMessageA(STRING | ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER, message, 0, 0,
                             reinterpret_cast<LPSTR>(&block), 200, as_array(arguments)),
              n);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block), std::string(out, n));
    EXPECT_GE(LocalSize(block), 200u);
    EXPECT_EQ(LocalFree(block), nullptr);

    SetLastError(UNTOUCHED);
    EXPECT_EQ(FormatMessageA(SYSTEM, nullptr, 0x80070002, 0, out, 64, nullptr), 17u);
    EXPECT_EQ(std::string(out), "File not found.\r\n");
    EXPECT_EQ(FormatMessageA(STRING, "%0", 0, 0, out, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), 235u);
}

}  // namespace
}  // namespace velmora::test
