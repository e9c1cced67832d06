// SetEnvironmentVariableA: its strings converted by the allocating ANSI form, then the wide
// export, which sets the variable through the host's entry. GetEnvironmentVariableA: the
// value in ANSI bytes, sized with its NUL, the caller's last error kept.
#include <atomic>
#include <string>
#include <thread>

#include "frame_fixture.h"
#include "base/runtime.h"
#include "platform/control.h"

namespace velmora::test {
namespace {

class EnvironmentA : public FrameTest {
protected:
    static constexpr const char* NAME = "VELMORA_FRAME_TEST";
    static constexpr const char16_t* WIDE_NAME = u"VELMORA_FRAME_TEST";

    void TearDown() override {
        velmora_control_fail_allocations(0, 0);
        velmora_control_set_environment_variable(WIDE_NAME, nullptr);
    }

    // The variable's value, or "<unset>".
    static std::u16string value() {
        WCHAR buffer[256];
        DWORD n = kernel32::GetEnvironmentVariableW(WIDE_NAME, buffer, 256);
        return n == 0 ? u"<unset>" : std::u16string(buffer, n);
    }
};

TEST_F(EnvironmentA, SetsAndDeletes) {
    ASSERT_TRUE(SetEnvironmentVariableA(NAME, "one \xA4\xA4"));
    EXPECT_EQ(value(), u"one \u4E2D");
    ASSERT_TRUE(SetEnvironmentVariableA(NAME, ""));
    ASSERT_TRUE(SetEnvironmentVariableA(NAME, nullptr));
    EXPECT_EQ(value(), u"<unset>");
}

TEST_F(EnvironmentA, NullNameIsAVariableNotFound) {
    EXPECT_FALSE(SetEnvironmentVariableA(nullptr, "x"));
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SetEnvironmentVariableA(nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST_F(EnvironmentA, FailedConversionChangesNothing) {
    ASSERT_TRUE(SetEnvironmentVariableA(NAME, "before"));
    for (std::uint32_t skip : {0u, 1u}) {  // the name's conversion, then the value's
        SCOPED_TRACE(testing::Message() << "allocations let through " << skip);
        SetLastError(UNTOUCHED);
        velmora_control_fail_allocations(skip, 1);
        EXPECT_FALSE(SetEnvironmentVariableA(NAME, "after"));
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        velmora_control_fail_allocations(0, 0);
        EXPECT_EQ(value(), u"before");
    }
}

TEST_F(EnvironmentA, ReadsInAnsiBytes) {
    ASSERT_TRUE(SetEnvironmentVariableA(NAME, "ab \xA4\xA4"));  // 5 bytes: two for the one wide unit
    struct Case {
        const char* name;
        DWORD size;
        bool with_buffer;
        DWORD result;
        DWORD error;
        const char* text;  // what the buffer holds after the call
    };
    const Case cases[] = {
        {"exact room", 6, true, 5, UNTOUCHED, "ab \xA4\xA4"},
        {"one byte short", 5, true, 6, UNTOUCHED, "#"},
        {"no room", 0, true, 6, UNTOUCHED, "#"},
        {"room but no buffer", 6, false, 0, ERROR_INVALID_PARAMETER, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[16] = "#";
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetEnvironmentVariableA(NAME, c.with_buffer ? buffer : nullptr, c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.text != nullptr) {
            EXPECT_STREQ(buffer, c.text);
        }
    }
}

TEST_F(EnvironmentA, EmptyAndMissingValues) {
    ASSERT_TRUE(SetEnvironmentVariableA(NAME, ""));
    char buffer[8] = "#";
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetEnvironmentVariableA(NAME, buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // empty: 0 with the error cleared
    EXPECT_EQ(buffer[0], 0);
    ASSERT_TRUE(SetEnvironmentVariableA(NAME, nullptr));
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetEnvironmentVariableA(NAME, buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST_F(EnvironmentA, AllocationFailuresLeaveNothingBehind) {
    ASSERT_TRUE(SetEnvironmentVariableA(NAME, "value"));
    for (std::uint32_t skip : {0u, 1u}) {  // the name's buffer, then the value's
        SCOPED_TRACE(testing::Message() << "allocations let through " << skip);
        char buffer[8];
        velmora_control_fail_allocations(skip, 1);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetEnvironmentVariableA(NAME, buffer, 8), 0u);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        velmora_control_fail_allocations(0, 0);
    }
    char buffer[8];
    EXPECT_EQ(GetEnvironmentVariableA(NAME, buffer, 8), 5u);
}

// A reader racing a writer that grows and shrinks the value sees the old or the new value whole.
TEST_F(EnvironmentA, ReadsWhileTheValueChangesSize) {
    const std::string short_value = "s";
    const std::string long_value(300, 'L');
    ASSERT_TRUE(SetEnvironmentVariableA(NAME, short_value.c_str()));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) SetEnvironmentVariableA(NAME, (i % 2 ? short_value : long_value).c_str());
        stop = true;
    });
    int torn = 0;
    while (!stop.load()) {
        char buffer[512];
        const DWORD n = GetEnvironmentVariableA(NAME, buffer, sizeof buffer);
        const std::string value(buffer, n < sizeof buffer ? n : 0);
        if (value != short_value && value != long_value) ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace velmora::test
