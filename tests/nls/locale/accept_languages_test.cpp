// GetAcceptLanguagesW: the default tag at every length that matters, the user's value, and
// the host copy of a long value.
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "frame/frame.h"
#include "host/services.h"
#include "nls/locale/user_settings.h"
#include "nls/nls.h"
#include "platform/control.h"

namespace {

constexpr char16_t KEY[] = u"Software\\Microsoft\\Internet Explorer\\International";
constexpr HRESULT OK = 0;
constexpr HRESULT FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT OUT_OF_MEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT INSUFFICIENT = static_cast<HRESULT>(0x8007007Au);

void set_accept(const std::u16string& text) {
    velmora::test::set_user_value(KEY, u"AcceptLanguage", REG_SZ, text.c_str(),
                                  static_cast<DWORD>((text.size() + 1) * 2));
}

class AcceptLanguages : public ::testing::Test {
protected:
    void TearDown() override {
        velmora::test::set_user_value(KEY, u"AcceptLanguage", REG_BINARY, nullptr, 0);
        velmora_control_force_host_result(velmora::host::SERVICE_MEMORY_COPY, 0, 0);
    }
};

TEST_F(AcceptLanguages, DefaultTag) {
    struct Case {
        DWORD length;
        HRESULT result;
        DWORD length_after;
        std::u16string written;  // the units the buffer holds after the call
    };
    const Case cases[] = {
        {10, OK, 5, std::u16string(u"en-us\0", 6)},
        {6, OK, 5, std::u16string(u"en-us\0", 6)},
        {5, INSUFFICIENT, 0, u"en-us"},
        {1, INSUFFICIENT, 0, u"e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        WCHAR buffer[16];
        for (WCHAR& u : buffer) u = u'#';
        DWORD length = c.length;
        EXPECT_EQ(GetAcceptLanguagesW(buffer, &length), c.result);
        EXPECT_EQ(length, c.length_after);
        EXPECT_EQ(std::u16string(buffer, c.written.size()), c.written);
        EXPECT_EQ(buffer[c.written.size()], u'#');
    }
    WCHAR buffer[4];
    DWORD length = 0;
    EXPECT_EQ(GetAcceptLanguagesW(buffer, &length), FAIL);
    length = 4;
    EXPECT_EQ(GetAcceptLanguagesW(nullptr, &length), FAIL);
    EXPECT_EQ(GetAcceptLanguagesW(buffer, nullptr), FAIL);
    length = 0x80000000u;
    EXPECT_EQ(GetAcceptLanguagesW(buffer, &length), OUT_OF_MEMORY);
}

TEST_F(AcceptLanguages, UserValue) {
    set_accept(u"de-DE,fr;q=0.5");
    WCHAR buffer[64];
    DWORD length = 64;
    EXPECT_EQ(GetAcceptLanguagesW(buffer, &length), OK);
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(std::u16string(buffer), u"de-DE,fr;q=0.5");
    // A value that does not fit gives way to the default.
    length = 14;
    EXPECT_EQ(GetAcceptLanguagesW(buffer, &length), OK);
    EXPECT_EQ(std::u16string(buffer), u"en-us");
}

// A value of 256 bytes or more is offered to the host, which may copy it or leave it.
TEST_F(AcceptLanguages, LongValueThroughTheHost) {
    const std::u16string value = u"de-DE," + std::u16string(140, u'x');
    set_accept(value);
    for (DWORD host_answer : {0u, 1u}) {
        SCOPED_TRACE(host_answer);
        velmora_control_force_host_result(velmora::host::SERVICE_MEMORY_COPY, host_answer, 1);
        const std::uint64_t before = velmora_control_host_call_count(velmora::host::SERVICE_MEMORY_COPY);
        std::u16string buffer(200, u'#');
        DWORD length = 200;
        EXPECT_EQ(GetAcceptLanguagesW(buffer.data(), &length), OK);
        EXPECT_EQ(velmora_control_host_call_count(velmora::host::SERVICE_MEMORY_COPY), before + 1);
        EXPECT_EQ(length, value.size());
        // A forced nonzero answer says the host copied; it did not, so the buffer keeps its units.
        if (host_answer == 0) {
            EXPECT_EQ(buffer.substr(0, value.size()), value);
        } else {
            EXPECT_EQ(buffer[0], u'#');
        }
    }
}

}  // namespace
