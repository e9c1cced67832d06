// WriteConsoleW on a redirected handle: UTF-8 through WriteFile in chunks of
// at most 512 units that never split a surrogate pair, checked against
// iconv's conversion of the same text.
#include <iconv.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "console_fixture.h"

namespace velmora::test {
namespace {

// iconv's UTF-16LE to UTF-8 conversion: the outside oracle.
std::string iconv_utf8(const std::u16string& text) {
    // Naming the byte order keeps byte order marks out of it: "UTF-16" could take a leading U+FEFF
    // as a mark, while "UTF-16LE" converts it like any other unit.
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    // Three bytes per unit is the worst case, since a surrogate pair takes two units for four
    // bytes. The extra 4 keeps the buffer non-empty for empty text.
    std::string out(text.size() * 3 + 4, '\0');
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
    size_t in_left = text.size() * 2;
    char* o = out.data();
    size_t out_left = out.size();
    iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    // iconv counts out_left down as it writes, so the difference is the length of the UTF-8.
    out.resize(out.size() - out_left);
    return out;
}

// A datagram pair keeps each write a message of its own (an empty one too), so the chunks show.
class RedirectedTest : public NoConsoleTest {
protected:
    void SetUp() override {
        NoConsoleTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, fds_), 0);
        // Messages are read only after the write returns, so every chunk of a call has to fit in
        // the socket's queue.
        int size = 1 << 20;
        setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        handle_ = velmora_control_console_redirected_handle(fds_[0]);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override {
        kernel32::CloseHandle(handle_);
        close(fds_[0]);
        close(fds_[1]);
        NoConsoleTest::TearDown();
    }
    std::vector<std::string> messages() {
        std::vector<std::string> seen;
        char buffer[4096];
        for (;;) {
            // An empty queue gives -1 and ends the loop; 0 is an empty datagram and is kept. The
            // buffer exceeds 1536 bytes, the most 512 units can become, so no chunk is truncated.
            const ssize_t n = recv(fds_[1], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0) break;
            seen.emplace_back(buffer, size_t(n));
        }
        return seen;
    }
    int fds_[2];
    HANDLE handle_ = nullptr;
};

std::u16string repeated(char16_t unit, size_t count) { return std::u16string(count, unit); }

TEST_F(RedirectedTest, ChunksAre512UnitsAndKeepPairsWhole) {
    const std::u16string pair = u"\U0001F600";
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<size_t> units;  // units per chunk
    } cases[] = {
        {"1025 ASCII", repeated(u'a', 1025), {512, 512, 1}},
        {"pair across 512", repeated(u'b', 511) + pair + repeated(u'c', 10), {511, 12}},
        {"pair at the very end", repeated(u'd', 510) + pair, {512}},
        {"mixed", repeated(u'\u00E9', 300) + repeated(u'\u4E2D', 300), {512, 88}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh socket pair and handle, so leftovers of a failed row cannot be
        // counted. The fixture's own TearDown then closes the last pair.
        TearDown();
        SetUp();
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleW(handle_, c.text.data(), DWORD(c.text.size()), &written, nullptr));
        EXPECT_EQ(written, c.text.size());
        const auto seen = messages();
        ASSERT_EQ(seen.size(), c.units.size());
        size_t at = 0;
        std::string all;
        for (size_t i = 0; i < seen.size(); ++i) {
            // The expected text is cut by units, not bytes. For "pair across 512" the first chunk
            // stops at 511 and the second holds the pair's 2 units and 10 more, 12 in all.
            EXPECT_EQ(seen[i], iconv_utf8(c.text.substr(at, c.units[i]))) << "chunk " << i;
            at += c.units[i];
            all += seen[i];
        }
        EXPECT_EQ(all, iconv_utf8(c.text));
    }
}

TEST_F(RedirectedTest, CountZeroMakesOneEmptyWrite) {
    // A non-zero start shows that the call itself stores the 0.
    DWORD written = 7;
    ASSERT_TRUE(WriteConsoleW(handle_, u"", 0, &written, nullptr));
    EXPECT_EQ(written, 0u);
    const auto seen = messages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].empty());
}

TEST_F(RedirectedTest, AFailedWriteFailsTheCallAndCountsNothing) {
    // If writing to a closed peer raises the signal, ignoring it lets the write return an error
    // instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    close(fds_[1]);
    // TearDown closes this slot again, and -1 cannot hit a descriptor number reused in the
    // meantime.
    fds_[1] = -1;
    DWORD written = 7;
    EXPECT_FALSE(WriteConsoleW(handle_, u"abc", 3, &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_NE(GetLastError(), UNTOUCHED);
}

TEST_F(NoConsoleTest, CodePageQueriesAnswerUtf8AndKeepTheLastError) {
    EXPECT_EQ(GetConsoleOutputCP(), 65001u);
    EXPECT_EQ(GetConsoleCP(), 65001u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // Only the queries have a fallback without a console; setting even the page they report fails.
    EXPECT_FALSE(SetConsoleCP(65001));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Another failure answers 0.
    velmora_control_console_force_reply(host::CONSOLE_GET_CP, 5, nullptr, 0, 0, 1);
    EXPECT_EQ(GetConsoleCP(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(ConsoleTest, CodePagesAreKeptPerDirection) {
    ASSERT_TRUE(SetConsoleOutputCP(65001));
    // Two different pages are needed here: a single shared value would make the later call show up
    // in both queries.
    ASSERT_TRUE(SetConsoleCP(437));
    EXPECT_EQ(GetConsoleOutputCP(), 65001u);
    EXPECT_EQ(GetConsoleCP(), 437u);
}

}  // namespace
}  // namespace velmora::test
