/*
 * Checks how native statuses and host results turn into a return value and a last error, and which
 * of the helpers also record the status in the thread's TEB. The fixture plants a marker in both
 * places before each test, so a value that was stored can be told from one left alone. Tests that
 * call several helpers put the markers back, or order the calls so that a marker is still intact
 * when it is checked.
 */
#include "frame_fixture.h"
#include "frame/status.h"

namespace velmora::test {
namespace {

constexpr NTSTATUS UNTOUCHED_STATUS = 0x0BADF00D;

class Status : public FrameTest {
protected:
    void SetUp() override {
        // The base SetUp plants the last-error sentinel; this override replaces it, so it has to
        // be called explicitly.
        FrameTest::SetUp();
        NtCurrentTeb()->LastStatusValue = UNTOUCHED_STATUS;
    }
    static NTSTATUS last_status() { return NtCurrentTeb()->LastStatusValue; }
};

TEST_F(Status, FailWithGivesTheZeroOfEveryResultType) {
    // The declared return type of each lambda drives the conversion: the same call yields FALSE, 0
    // or a null pointer.
    auto as_bool = []() -> BOOL { return frame::fail_with(ERROR_INVALID_PARAMETER); };
    auto as_length = []() -> DWORD { return frame::fail_with(ERROR_PATH_NOT_FOUND); };
    auto as_pointer = []() -> WCHAR* { return frame::fail_with(ERROR_NOT_ENOUGH_MEMORY); };
    // A failed handle is INVALID_HANDLE_VALUE here, which is not zero, so it is passed as the
    // second argument.
    auto as_handle = []() -> HANDLE { return frame::fail_with(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE); };
    EXPECT_EQ(as_bool(), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(as_length(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(as_pointer(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(as_handle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(last_status(), UNTOUCHED_STATUS);
}

struct FormCase {
    NTSTATUS status;
    DWORD error;
};

const FormCase form_cases[] = {
    {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
    {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
    {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {STATUS_OBJECT_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
    {STATUS_NAME_TOO_LONG, ERROR_FILENAME_EXCED_RANGE},
};

// The three forms store the same error; they differ in the last status.
TEST_F(Status, TheThreeFormsStoreTheTranslatedError) {
    for (const auto& c : form_cases) {
        SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << c.status);

        NtCurrentTeb()->LastStatusValue = UNTOUCHED_STATUS;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(frame::set_error_from_status(c.status), c.error);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(last_status(), c.status);

        // The form above stored this very status and error. Without new markers, a form that
        // stored nothing would still pass the error check, and this one would fail its status
        // check.
        NtCurrentTeb()->LastStatusValue = UNTOUCHED_STATUS;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(frame::set_error_from_status_no_teb(c.status), c.error);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(last_status(), UNTOUCHED_STATUS);

        NtCurrentTeb()->LastStatusValue = UNTOUCHED_STATUS;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(frame::set_error_and_status(c.status), c.error);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(last_status(), c.status);
    }
}

TEST_F(Status, BoolFromStatusLeavesTheLastErrorOnSuccess) {
    // Success is any status that is not negative, so informational ones such as STATUS_PENDING
    // count as well as zero.
    for (NTSTATUS ok : {STATUS_SUCCESS, STATUS_PENDING, STATUS_OBJECT_NAME_EXISTS}) {
        EXPECT_EQ(frame::bool_from_status(ok), TRUE);
        EXPECT_EQ(frame::bool_from_status_no_teb(ok), TRUE);
        EXPECT_EQ(frame::bool_from_status_and_record(ok), TRUE);
    }
    // One check after the loop is enough, because nothing in it puts a marker back once
    // overwritten.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(last_status(), UNTOUCHED_STATUS);

    // The form that skips the TEB goes first, while the status marker is still there; the
    // recording form then replaces it.
    EXPECT_EQ(frame::bool_from_status_no_teb(STATUS_ACCESS_DENIED), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(last_status(), UNTOUCHED_STATUS);
    EXPECT_EQ(frame::bool_from_status_and_record(STATUS_NO_MEMORY), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(last_status(), STATUS_NO_MEMORY);
}

TEST_F(Status, HostStatusTranslatesWithoutTouchingTheLastStatus) {
    EXPECT_TRUE(frame::host_status(0));
    EXPECT_TRUE(frame::host_status(STATUS_PENDING));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // The helper takes an unsigned value, so the negative status is cast; its top bit still marks
    // it as a failure.
    EXPECT_FALSE(frame::host_status(static_cast<DWORD>(STATUS_OBJECT_PATH_NOT_FOUND)));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(last_status(), UNTOUCHED_STATUS);
}

TEST_F(Status, HostErrorIsStoredUnchanged) {
    EXPECT_TRUE(frame::host_error(0));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // 0xC0000022 has the shape of a native status, yet it must come back as it is and not be
    // translated.
    for (DWORD error : {1u, 5u, 0x12345u, 0xC0000022u}) {
        EXPECT_FALSE(frame::host_error(error));
        EXPECT_EQ(GetLastError(), error);
    }
}

// The last field is the returned value when ok is true and the expected last error when it is
// false.
struct AttributeCase {
    DWORD result;
    bool ok;
    DWORD value_or_error;
};

// A clear top bit makes the result an answer. Otherwise bits 16 to 28 must equal 7 for the low 16
// bits to be the error: 0x80070005 gives 5, while 0x90070003 has facility 0x1007 and becomes
// ERROR_NOT_SUPPORTED.
TEST_F(Status, AttributeOrErrorUsesTheLowHalfOnlyInFacilitySeven) {
    const AttributeCase cases[] = {
        {0x00000000, true, 0},
        {0x00000010, true, 0x10},
        {0x7FFFFFFF, true, 0x7FFFFFFF},
        {0x00070005, true, 0x00070005},  // non-negative: an answer, whatever its bits
        {0x80070005, false, ERROR_ACCESS_DENIED},
        {0x80070002, false, ERROR_FILE_NOT_FOUND},
        {0x8007FFFF, false, 0xFFFF},
        {0xC0070057, false, ERROR_INVALID_PARAMETER},  // severity bits are outside the facility
        {0xA0070003, false, ERROR_PATH_NOT_FOUND},     // so is the customer bit
        {0x90070003, false, ERROR_NOT_SUPPORTED},      // bit 28 belongs to the facility field
        {0x80080005, false, ERROR_NOT_SUPPORTED},
        {0x80170005, false, ERROR_NOT_SUPPORTED},
        {0x80000000, false, ERROR_NOT_SUPPORTED},
        {0xC0000022, false, ERROR_NOT_SUPPORTED},
        {0xFFFFFFFF, false, ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "result 0x" << std::hex << c.result);
        SetLastError(UNTOUCHED);
        DWORD value = 0xDEAD;
        EXPECT_EQ(frame::host_attribute(c.result, &value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value_or_error);
            EXPECT_EQ(GetLastError(), UNTOUCHED);
        } else {
            // A failure must not write the output; the error travels only through the last error.
            EXPECT_EQ(value, 0xDEADu);
            EXPECT_EQ(GetLastError(), c.value_or_error);
            // The plain translation has to agree with the error that host_attribute stored.
            EXPECT_EQ(frame::host_result_error(c.result), c.value_or_error);
        }
    }
}

}  // namespace
}  // namespace velmora::test
