// The small process-level exports: Beep through the host's tone service, the
// placeholder compatibility mode, pointer encoding, the native string helpers,
// and the native functions answered without the system.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "frame/frame.h"
#include "host/services.h"
#include "platform/control.h"
#include "support/support.h"
#include "process/process.h"

namespace velmora::test {
namespace {


UNICODE_STRING counted(std::u16string_view text) {
    UNICODE_STRING s;
    s.Buffer = const_cast<WCHAR*>(reinterpret_cast<const WCHAR*>(text.data()));
    s.Length = static_cast<USHORT>(text.size() * 2);
    s.MaximumLength = s.Length;
    return s;
}

class ProcessMisc : public ::testing::Test {
protected:
    void SetUp() override {
        velmora_control_reset_host();
        SetLastError(UNTOUCHED);
    }
};

TEST_F(ProcessMisc, BeepChecksItsFrequencyAndSleepsItsDuration) {
    struct Case {
        DWORD frequency;
        DWORD duration;
        bool result;
        DWORD error;
        std::uint64_t host_calls;
    };
    const Case cases[] = {
        {36, 100, false, ERROR_INVALID_PARAMETER, 0},
        {32768, 100, false, ERROR_INVALID_PARAMETER, 0},
        {440, 0, true, UNTOUCHED, 0},
        {37, 1, true, UNTOUCHED, 2},
        {32767, 1, true, UNTOUCHED, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz for " << c.duration << " ms");
        const std::uint64_t before = velmora_control_host_call_count(host::SERVICE_TONE);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(Beep(c.frequency, c.duration), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_TONE) - before, c.host_calls);
    }
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Beep(880, 60));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    std::uint32_t frequency = 0, duration = 0;
    EXPECT_EQ(velmora_control_tones(&frequency, &duration), 3u);
    EXPECT_EQ(frequency, 880u);
    EXPECT_EQ(duration, 60u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);

    velmora_control_force_host_result(host::SERVICE_TONE, 0xC0000010, 1);
    EXPECT_FALSE(Beep(440, 1000));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(ProcessMisc, PlaceholderModeIsPerThread) {
    ASSERT_EQ(ZorvindRtlSetThreadPlaceholderCompatibilityMode(2), 0);
    EXPECT_EQ(ZorvindRtlQueryThreadPlaceholderCompatibilityMode(), 2);
    EXPECT_EQ(ZorvindRtlSetThreadPlaceholderCompatibilityMode(4), -1);
    EXPECT_EQ(ZorvindRtlSetThreadPlaceholderCompatibilityMode(-1), -1);
    EXPECT_EQ(ZorvindRtlQueryThreadPlaceholderCompatibilityMode(), 2);
    CHAR other = 9;
    std::thread([&other] { other = ZorvindRtlQueryThreadPlaceholderCompatibilityMode(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(ZorvindRtlSetThreadPlaceholderCompatibilityMode(3), 2);
    EXPECT_EQ(ZorvindRtlSetThreadPlaceholderCompatibilityMode(0), 3);
}

TEST_F(ProcessMisc, PointersDecodeToThemselves) {
    int object = 0;
    for (PVOID pointer : {static_cast<PVOID>(nullptr), static_cast<PVOID>(&object), reinterpret_cast<PVOID>(~0ull)}) {
        const PVOID encoded = EncodePointer(pointer);
        EXPECT_EQ(DecodePointer(encoded), pointer);
    }
    EXPECT_NE(EncodePointer(&object), static_cast<PVOID>(&object));
    EXPECT_NE(EncodePointer(nullptr), nullptr);  // the cookie itself, rotated
}

TEST_F(ProcessMisc, FindUnicodeSubstring) {
    const std::u16string full_text = u"Hello World hello";
    UNICODE_STRING full = counted(full_text);
    struct Case {
        const char* name;
        std::u16string search;
        BOOLEAN insensitive;
        std::ptrdiff_t at;  // -1: null
    };
    const Case cases[] = {
        {"at the start", u"Hello", FALSE, 0},
        {"in the middle", u"World", FALSE, 6},
        {"at the very end", u"hello", FALSE, 12},
        {"without case", u"WORLD", TRUE, 6},
        {"case counts", u"WORLD", FALSE, -1},
        {"the whole string", full_text, FALSE, 0},
        {"longer than the string", full_text + u"!", FALSE, -1},
        {"missing", u"xyz", TRUE, -1},
        {"empty search", u"", FALSE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UNICODE_STRING search = counted(c.search);
        const PWSTR found = RtlFindUnicodeSubstring(&full, &search, c.insensitive);
        if (c.at < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, full.Buffer + c.at);
        }
        // Against std::u16string_view::find, where case counts.
        if (!c.insensitive && !c.search.empty()) {
            const std::size_t expected = std::u16string_view(full_text).find(c.search);
            EXPECT_EQ(found == nullptr, expected == std::u16string_view::npos);
        }
    }
    UNICODE_STRING odd = counted(u"World");
    odd.Length = 9;
    EXPECT_EQ(RtlFindUnicodeSubstring(&full, &odd, FALSE), nullptr);
    EXPECT_EQ(RtlFindUnicodeSubstring(nullptr, &odd, FALSE), nullptr);
    UNICODE_STRING no_buffer{};
    no_buffer.Length = 2;
    EXPECT_EQ(RtlFindUnicodeSubstring(&full, &no_buffer, FALSE), nullptr);
}

TEST_F(ProcessMisc, StringFromGuidIntoTheCallersBuffer) {
    // bytes_le 33221100-5544-7766-8899-aabbccddeeff, as Python's uuid.UUID(bytes_le=...) reads them.
    const GUID guid = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
    const std::u16string expected = u"{00112233-4455-6677-8899-AABBCCDDEEFF}";
    WCHAR buffer[40];
    for (auto& unit : buffer) unit = u'#';
    UNICODE_STRING text{0, 78, buffer};
    ASSERT_EQ(RtlStringFromGUIDEx(&guid, &text, FALSE), STATUS_SUCCESS);
    EXPECT_EQ(text.Length, 76);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), expected);
    EXPECT_EQ(buffer[39], u'#');

    UNICODE_STRING small{0, 76, buffer};
    EXPECT_EQ(RtlStringFromGUIDEx(&guid, &small, FALSE), STATUS_BUFFER_TOO_SMALL);
    UNICODE_STRING no_buffer{0, 78, nullptr};
    EXPECT_EQ(RtlStringFromGUIDEx(&guid, &no_buffer, FALSE), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(RtlStringFromGUIDEx(nullptr, &text, FALSE), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlStringFromGUIDEx(&guid, nullptr, TRUE), STATUS_INVALID_PARAMETER);

    UNICODE_STRING allocated{};
    ASSERT_EQ(RtlStringFromGUIDEx(&guid, &allocated, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(allocated.Buffer), allocated.Length / 2), expected);
    EXPECT_EQ(allocated.MaximumLength, 78);
    RtlFreeUnicodeString(&allocated);
}

TEST_F(ProcessMisc, ApiSetImplementedAsTheLoaderSeesIt) {
    struct Case {
        const char* name;
        const char* contract;
        NTSTATUS status;
    };
    const Case cases[] = {
        {"a present contract", "api-ms-win-core-synch-l1-2-0", STATUS_SUCCESS},
        {"with its extension", "api-ms-win-core-synch-l1-2-0.dll", STATUS_SUCCESS},
        {"in the schema, not present", "api-ms-win-core-synch-l9-9-9", STATUS_APISET_NOT_PRESENT},
        {"outside the schema", "kernel32", STATUS_APISET_NOT_PRESENT},
        {"empty", "", STATUS_INVALID_PARAMETER},
        {"null", nullptr, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtlSetLastWin32Error(UNTOUCHED);
        EXPECT_EQ(RtlIsApiSetImplemented(c.contract), c.status);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
}

TEST_F(ProcessMisc, NativeFunctionsAnsweredWithoutTheSystem) {
    const std::u16string driver = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\x";
    UNICODE_STRING name = counted(driver);
    EXPECT_EQ(NtLoadDriver(&name), STATUS_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(NtLoadDriver(nullptr), STATUS_INVALID_PARAMETER);
    UNICODE_STRING empty = counted(u"");
    EXPECT_EQ(NtLoadDriver(&empty), STATUS_INVALID_PARAMETER);
    UNICODE_STRING odd = name;
    odd.Length = 3;
    odd.MaximumLength = 4;
    EXPECT_EQ(NtLoadDriver(&odd), STATUS_INVALID_PARAMETER);
    UNICODE_STRING short_maximum = name;
    short_maximum.MaximumLength = 2;
    EXPECT_EQ(NtLoadDriver(&short_maximum), STATUS_INVALID_PARAMETER);

    GUID vendor{};
    ULONG length = 0;
    EXPECT_EQ(NtQuerySystemEnvironmentValueEx(&name, &vendor, nullptr, &length, nullptr), STATUS_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(NtQuerySystemEnvironmentValueEx(&name, nullptr, nullptr, &length, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(NtQuerySystemEnvironmentValueEx(&name, &vendor, nullptr, nullptr, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZwFilterBootOption(0, 0, 0, nullptr, 0), STATUS_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(NtSetSystemInformation(0, nullptr, 4), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(NtSetSystemInformation(0, nullptr, 0), STATUS_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(NtSetSystemInformation(0, &length, 4), STATUS_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(NtQuerySecurityPolicy(nullptr, nullptr, nullptr, 0, nullptr, nullptr), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

}  // namespace
}  // namespace velmora::test
