// The stand-in's RtlNormalizeString and IDN routines: their statuses and lengths, Punycode
// against RFC 3492's samples, and first calls from many threads at once (run under tsan too).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/punycode.h"
#include "support/support.h"

namespace {

// Before any other call in this binary: the instances are fetched and published while racing.
TEST(NativeNormalize, FirstCallsFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<int> ok(16, 0);
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([t, &ok] {
            const ULONG forms[] = {1, 2, 5, 6};
            WCHAR out[16];
            LONG n = 16;
            bool good = RtlNormalizeString(forms[t % 4], u"e\u0301", 2, out, &n) == STATUS_SUCCESS;
            n = 32;
            WCHAR ascii[32];
            good = good && RtlIdnToAscii(t & 2, u"b\u00fccher.de", 9, ascii, &n) == STATUS_SUCCESS && n == 16;
            n = 32;
            good = good && RtlIdnToNameprepUnicode(0, u"B\u00fccher", 6, ascii, &n) == STATUS_SUCCESS;
            ok[static_cast<size_t>(t)] = good;
        });
    }
    for (auto& t : threads) t.join();
    for (int v : ok) EXPECT_TRUE(v);
}

struct StatusCase {
    const char* name;
    ULONG form;
    const WCHAR* source;
    LONG length;
    LONG capacity;
    NTSTATUS status;
    LONG written;  // the length written back
};

TEST(NativeNormalize, StatusesAndLengths) {
    const StatusCase cases[] = {
        {"form C", 1, u"e\u0301", 2, 8, STATUS_SUCCESS, 1},
        {"form D", 2, u"\u00e9", 1, 8, STATUS_SUCCESS, 2},
        {"length query", 6, u"\ufb01", 1, 0, STATUS_SUCCESS, 2},
        {"too small gives the exact length", 2, u"\u00e9\u00e9", 2, 3, STATUS_BUFFER_TOO_SMALL, 4},
        {"-1 runs through the terminator", 1, u"ab", -1, 8, STATUS_SUCCESS, 3},
        {"unknown form", 3, u"ab", 2, 8, STATUS_OBJECT_NAME_NOT_FOUND, 8},
        {"lone surrogate index", 1, u"a\u00e9\xdc00" u"b", 4, 8, STATUS_NO_UNICODE_TRANSLATION, 2},
        {"null source", 1, nullptr, 2, 8, STATUS_INVALID_PARAMETER, 8},
        {"length below -1", 1, u"ab", -2, 8, STATUS_INVALID_PARAMETER, 8},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        WCHAR out[8];
        LONG n = c.capacity;
        EXPECT_EQ(RtlNormalizeString(c.form, c.source, c.length, c.capacity ? out : nullptr, &n), c.status);
        EXPECT_EQ(n, c.written);
    }
}

TEST(NativeIdn, PunycodeSamples) {
    // RFC 3492 section 7.1: (A) Arabic, (L) Japanese with ASCII, (S) ASCII only.
    struct Sample { std::u32string text; std::u16string encoded; };
    const Sample samples[] = {
        {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
         u"egbpdaj6bu4bxfgehfvwxn"},
        {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", u"3B-ww4c5e180e575a65lsy2b"},
        {U"-> $1.00 <-", u"-> $1.00 <--"},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(velmora::test::narrow(s.encoded));
        std::u16string encoded;
        ASSERT_TRUE(velmora::platform::punycode_encode(s.text, &encoded));
        EXPECT_EQ(encoded, s.encoded);
        std::u32string decoded;
        ASSERT_TRUE(velmora::platform::punycode_decode(s.encoded, &decoded));
        EXPECT_EQ(decoded, s.text);
    }
    std::u32string decoded;
    EXPECT_FALSE(velmora::platform::punycode_decode(u"a!b", &decoded));
    EXPECT_FALSE(velmora::platform::punycode_decode(u"99999999999999", &decoded));
}

TEST(NativeIdn, Refusals) {
    WCHAR out[32];
    LONG n = 32;
    EXPECT_EQ(RtlIdnToAscii(0x10, u"a.com", 5, out, &n), STATUS_INVALID_PARAMETER);
    n = 32;
    EXPECT_EQ(RtlIdnToAscii(0, u"a\u200cb", 3, out, &n), STATUS_INVALID_IDN_NORMALIZATION);
    n = 3;
    EXPECT_EQ(RtlIdnToAscii(0, u"b\u00fccher.de", 9, out, &n), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 16);
    n = -1;
    EXPECT_EQ(RtlIdnToUnicode(0, u"a", 1, out, &n), STATUS_INVALID_PARAMETER);
    n = 32;
    EXPECT_EQ(RtlIdnToNameprepUnicode(0x4, u"a", 1, out, &n), STATUS_INVALID_PARAMETER);
}

}  // namespace
