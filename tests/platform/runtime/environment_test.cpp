// The environment block: reading, setting through the gateway entry, deleting,
// ordering, expansion, and concurrent replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "base/runtime.h"
#include "base/teb.h"
#include "host/gateway.h"
#include "platform/control.h"
#include "support/support.h"

namespace {

namespace k32 = velmora::kernel32;
using velmora::test::UNTOUCHED;

// Looks the entry up in the gateway on each call and casts it to the function type, so the tests
// go through the same entry as a program would. A null value deletes the variable.
BOOL set(const char16_t* name, const char16_t* value) {
    return velmora::host::entry<velmora::host::SetEnvironmentVariableFn>(
        velmora::host::ENTRY_SET_ENVIRONMENT_VARIABLE)(name, value);
}
// A reference into the calling thread's TEB, so a test can plant a marker as well as read the
// result. Each thread has its own.
DWORD& last_error() { return NtCurrentTeb()->LastErrorValue; }

// A missing variable and an empty one both come back as an empty string, because the count is 0
// for each; callers check last_error() to tell them apart. A value that doesn't fit returns the
// size it needs, which is 256 or more, and becomes the "<too long>" text.
std::u16string get(const char16_t* name) {
    char16_t buffer[256];
    DWORD n = k32::GetEnvironmentVariableW(name, buffer, 256);
    return n < 256 ? std::u16string(buffer, n) : std::u16string(u"<too long>");
}

// The names of the block, in order.
std::vector<std::u16string> names() {
    std::vector<std::u16string> out;
    // Walks the live block in place, without a copy, so it is called only in tests where no other
    // thread is replacing the environment.
    const auto* p = static_cast<const char16_t*>(NtCurrentPeb()->ProcessParameters->Environment);
    while (*p != 0) {
        std::u16string entry(p);
        // The search starts at index 1 because a drive-directory name begins with '='. In
        // "=C:=C:\" the separator is found at 3, which gives "=C:"; a search from 0 would give an
        // empty name.
        size_t eq = entry.find(u'=', 1);
        out.push_back(entry.substr(0, eq));
        p += entry.size() + 1;
    }
    return out;
}

class Environment : public ::testing::Test {
protected:
    void SetUp() override { last_error() = UNTOUCHED; }
    void TearDown() override {
        // The block belongs to the whole process, so what one test sets would be seen by the next.
        // Deleting an absent name succeeds, so a test need not have set all four. A test that sets
        // another name must delete it or add it here.
        for (const char16_t* name : {u"VelmoraA", u"VelmoraB", u"velmora_empty", u"=Q:"}) set(name, nullptr);
    }
};

TEST_F(Environment, StartsWithTheDriveCDirectoryAndTheLinuxEnvironment) {
    EXPECT_EQ(get(u"=C:"), u"C:\\");
    EXPECT_EQ(get(u"=c:"), u"C:\\");
    // Checked only if the process was started with a PATH. The lower-case lookup also shows that
    // names from Linux are matched without case.
    if (std::getenv("PATH") != nullptr) { EXPECT_FALSE(get(u"path").empty()); }
}

TEST_F(Environment, ReadsWithThePublishedSizes) {
    ASSERT_TRUE(set(u"VelmoraA", u"value"));
    char16_t buffer[8];
    EXPECT_EQ(k32::GetEnvironmentVariableW(u"velmoraa", buffer, 8), 5u);
    EXPECT_EQ(std::u16string(buffer), u"value");
    // Five units hold the characters of "value" but not its terminator, so the result is the size
    // needed, 6. On success the count leaves the terminator out, hence 5 above.
    EXPECT_EQ(k32::GetEnvironmentVariableW(u"VelmoraA", buffer, 5), 6u);
    EXPECT_EQ(k32::GetEnvironmentVariableW(u"VelmoraA", nullptr, 0), 6u);
    ASSERT_TRUE(set(u"velmora_empty", u""));
    // An empty value returns 0 just as a missing one does. Only the written terminator and the
    // untouched last error mark it as found.
    EXPECT_EQ(k32::GetEnvironmentVariableW(u"velmora_empty", buffer, 8), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(last_error(), UNTOUCHED);
    // A prefix of a set name and the whole "name=value" text must both miss: the lookup compares
    // complete names, not the start of an entry.
    for (const char16_t* missing : {u"VelmoraMissing", u"", u"Velmora", u"VelmoraA=value"}) {
        last_error() = UNTOUCHED;
        EXPECT_EQ(k32::GetEnvironmentVariableW(missing, buffer, 8), 0u);
        EXPECT_EQ(last_error(), ERROR_ENVVAR_NOT_FOUND);
    }
    // A null name is answered like an unknown one here, while setting a null name is an invalid
    // parameter.
    EXPECT_EQ(k32::GetEnvironmentVariableW(nullptr, buffer, 8), 0u);
    EXPECT_EQ(last_error(), ERROR_ENVVAR_NOT_FOUND);
}

TEST_F(Environment, SetsReplacesAndDeletes) {
    EXPECT_TRUE(set(u"VelmoraA", u"1"));
    EXPECT_TRUE(set(u"VELMORAA", u"2"));
    EXPECT_EQ(get(u"VelmoraA"), u"2");
    size_t copies = 0;
    // Either spelling may be the one kept after the replacement, so both are counted, and together
    // they must come to exactly one entry.
    for (const auto& n : names()) copies += n == u"VELMORAA" || n == u"VelmoraA";
    EXPECT_EQ(copies, 1u);
    EXPECT_TRUE(set(u"velmoraa", nullptr));
    // get() gives the same empty string for an empty value, so the last error on the next line is
    // what proves the deletion.
    EXPECT_EQ(get(u"VelmoraA"), u"");
    EXPECT_EQ(last_error(), ERROR_ENVVAR_NOT_FOUND);
    // The failed read above left its error behind. It is cleared so that the final check covers
    // the calls from here on.
    last_error() = UNTOUCHED;
    EXPECT_TRUE(set(u"VelmoraA", nullptr));  // deleting what is not there
    EXPECT_TRUE(set(u"=Q:", u"Q:\\dir"));
    EXPECT_EQ(get(u"=q:"), u"Q:\\dir");
    EXPECT_EQ(last_error(), UNTOUCHED);
}

TEST_F(Environment, RefusesBadNames) {
    struct Case {
        const char16_t* name;
        DWORD error;
    };
    // Must outlive the table below, which keeps only a pointer to its characters.
    std::u16string long_name(32767, u'n');
    const Case cases[] = {
        {nullptr, ERROR_INVALID_PARAMETER},
        {u"", ERROR_INVALID_PARAMETER},
        {u"a=b", ERROR_INVALID_PARAMETER},
        {long_name.c_str(), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(velmora::test::narrow(c.name).substr(0, 40));
        last_error() = UNTOUCHED;
        EXPECT_FALSE(set(c.name, u"v"));
        EXPECT_EQ(last_error(), c.error);
    }
    std::u16string long_value(32767, u'v');
    EXPECT_FALSE(set(u"VelmoraA", long_value.c_str()));
    EXPECT_EQ(last_error(), ERROR_FILENAME_EXCED_RANGE);
    // The limit is 32766 units plus the terminator. One more unit is refused above, and this value
    // reports a needed size of 32766 + 1 = 32767.
    std::u16string longest_value(32766, u'v');
    EXPECT_TRUE(set(u"VelmoraA", longest_value.c_str()));
    EXPECT_EQ(k32::GetEnvironmentVariableW(u"VelmoraA", nullptr, 0), 32767u);
}

TEST_F(Environment, KeepsNamesInOrderWithoutCase) {
    // Set in reverse order and in different case, so neither insertion order nor a comparison by
    // code unit, which puts 'V' before 'v', gives the expected result.
    ASSERT_TRUE(set(u"VelmoraB", u"b"));
    ASSERT_TRUE(set(u"velmoraa", u"a"));
    const auto list = names();
    // Compares with case, so the names must be stored as they were spelled. A name that isn't
    // found gives list.size(), which is why the first one is asserted to be in range.
    auto position = [&](const std::u16string& n) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == n) return i;
        }
        return list.size();
    };
    ASSERT_LT(position(u"velmoraa"), list.size());
    EXPECT_EQ(position(u"velmoraa") + 1, position(u"VelmoraB"));
    EXPECT_EQ(list.front(), u"=C:");
}

TEST_F(Environment, ControlSetsAndClears) {
    EXPECT_TRUE(velmora_control_set_environment_variable(u"VelmoraA", u"x"));
    EXPECT_EQ(get(u"VelmoraA"), u"x");
    // The removal is not read back with get(), since a missing name would set the last error that
    // the final check expects untouched.
    EXPECT_TRUE(velmora_control_set_environment_variable(u"VelmoraA", nullptr));
    EXPECT_FALSE(velmora_control_set_environment_variable(u"a=b", u"x"));
    EXPECT_EQ(last_error(), UNTOUCHED);  // the control never sets the last error
}

TEST_F(Environment, Expands) {
    ASSERT_TRUE(set(u"VelmoraA", u"alpha"));
    ASSERT_TRUE(set(u"VelmoraB", u""));
    struct Case {
        const char16_t* source;
        const char16_t* result;
    };
    // An unknown name stays as written together with both percent signs, and its closing sign does
    // not open another name. In "%Missing%VelmoraA%" the text after the second sign is therefore
    // plain; otherwise the result would be "%Missingalpha". A set but empty variable expands to
    // nothing.
    const Case cases[] = {
        {u"%VelmoraA%", u"alpha"},
        {u"x%velmoraa%y%VELMORAA%", u"xalphayalpha"},
        {u"[%VelmoraB%]", u"[]"},
        {u"%Missing%", u"%Missing%"},
        {u"%Missing%VelmoraA%", u"%Missing%VelmoraA%"},
        {u"100%", u"100%"},
        {u"%%", u"%%"},
        {u"a%VelmoraA", u"a%VelmoraA"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(velmora::test::narrow(c.source));
        char16_t buffer[64];
        const std::u16string expected = c.result;
        // The count includes the terminator whether or not there is a buffer: 6 for "alpha", 1 for
        // the empty source.
        EXPECT_EQ(k32::ExpandEnvironmentStringsW(c.source, buffer, 64), expected.size() + 1);
        EXPECT_EQ(std::u16string(buffer), expected);
        EXPECT_EQ(k32::ExpandEnvironmentStringsW(c.source, nullptr, 0), expected.size() + 1);
        // A buffer of exactly the text's length is one unit short for the terminator, so the
        // needed size is returned again. An empty result is left out because its size here would
        // be 0.
        if (!expected.empty()) {
            EXPECT_EQ(k32::ExpandEnvironmentStringsW(c.source, buffer, static_cast<DWORD>(expected.size())),
                      expected.size() + 1);
        }
    }
}

TEST_F(Environment, ReadersSurviveConcurrentReplacement) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    // Set before the readers start, since a missing variable would read as empty and be counted as
    // wrong.
    ASSERT_TRUE(set(u"VelmoraA", u"one"));
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The two values differ in length and in letters, so a count taken from one with
                // characters from the other matches neither.
                const std::u16string v = get(u"VelmoraA");
                if (v != u"one" && v != u"twenty-two") wrong.fetch_add(1);
            }
        });
    }
    // Even rounds write "twenty-two" and odd ones "one". VelmoraB is deleted on every third round
    // and set on the others, so the block also grows and shrinks while it is read.
    for (int i = 0; i < 3000; ++i) {
        set(u"VelmoraA", i % 2 ? u"one" : u"twenty-two");
        set(u"VelmoraB", i % 3 ? u"x" : nullptr);
    }
    // The readers loop until they see this, so it must come before the joins. The count is read
    // after them, when no reader can still add to it.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The block as "name=value" strings, each NUL-terminated, ending with an empty one.
std::vector<std::u16string> entries_of(const char16_t* block) {
    std::vector<std::u16string> out;
    // Copies each entry, so the list stays valid after the block it came from is replaced or
    // freed.
    for (const char16_t* p = block; *p != 0; p += std::char_traits<char16_t>::length(p) + 1) out.emplace_back(p);
    return out;
}

TEST_F(Environment, TheWholeBlockIsCopiedOutAndReplaced) {
    ASSERT_TRUE(set(u"VelmoraA", u"one"));
    // Kept until the end of the test: it is both the reference for the comparisons and the block
    // that is put back.
    LPWCH copy = k32::GetEnvironmentStringsW();
    ASSERT_NE(copy, nullptr);
    const std::vector<std::u16string> before = entries_of(copy);
    EXPECT_EQ(before, entries_of(static_cast<const char16_t*>(NtCurrentPeb()->ProcessParameters->Environment)));
    // Linux's environment is in it, as the process started with it.
    std::ifstream start("/proc/self/environ", std::ios::binary);
    // The file holds the entries separated by NUL bytes, so NUL is the delimiter in place of a
    // newline.
    for (std::string text; std::getline(start, text, '\0');) {
        bool ascii = true;
        for (unsigned char c : text) ascii = ascii && c < 0x80;
        // Widening byte by byte is right only for ASCII, so other entries are skipped. VelmoraA is
        // skipped because this test has just given it its own value.
        if (!ascii || text.rfind("VelmoraA=", 0) == 0) continue;
        const std::u16string wide(text.begin(), text.end());
        EXPECT_NE(std::find(before.begin(), before.end(), wide), before.end()) << text;
    }

    // A block of entries that each have a name replaces the whole environment, "=X:" ones too.
    const char16_t fresh[] = u"b=2\0=Q:=Q:\\dir\0A=1\0";
    ASSERT_TRUE(k32::SetEnvironmentStringsW(const_cast<LPWCH>(fresh)));
    // The input was not in order: "b" came first and is now last. "=C:" is gone as well, since
    // nothing of the old block is kept.
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"=Q:", u"A", u"b"}));
    EXPECT_EQ(get(u"=Q:"), u"Q:\\dir");
    EXPECT_EQ(get(u"VelmoraA"), u"");

    // One entry without a name refuses the block and changes nothing.
    for (std::u16string block : {std::u16string(u"x=1\0=\0", 7), std::u16string(u"x=1\0novalue\0", 13)}) {
        last_error() = UNTOUCHED;
        EXPECT_FALSE(k32::SetEnvironmentStringsW(block.data()));
        EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
        // The valid "x=1" comes before the bad entry, so its absence shows that no part of a
        // refused block takes effect.
        EXPECT_EQ(names(), (std::vector<std::u16string>{u"=Q:", u"A", u"b"}));
    }

    // Back to the block the process had.
    ASSERT_TRUE(k32::SetEnvironmentStringsW(copy));
    EXPECT_EQ(entries_of(static_cast<const char16_t*>(NtCurrentPeb()->ProcessParameters->Environment)), before);
    EXPECT_TRUE(k32::FreeEnvironmentStringsW(copy));
}

}  // namespace
