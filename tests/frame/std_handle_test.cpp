/*
 * Checks how GetStdHandle and SetStdHandle map three device numbers onto the handle fields of the
 * process parameters. The tests write the fields directly, call the pair, and read the fields
 * back, so reads and writes are each held against the record itself.
 */
#include "frame_fixture.h"
#include "base/native.h"
#include "base/teb.h"

namespace velmora::test {
namespace {

HANDLE fake_handle(ULONG_PTR value) { return reinterpret_cast<HANDLE>(value); }

class StdHandle : public FrameTest {
protected:
    // Reaches the record by arrow, or by get() where a pointer to member needs the raw pointer.
    process_parameters_restorer parameters_;
};

struct DeviceCase {
    DWORD device;
    HANDLE RTL_USER_PROCESS_PARAMETERS::* field;
};

TEST_F(StdHandle, EachDeviceSelectsItsOwnField) {
    const DeviceCase cases[] = {
        {static_cast<DWORD>(-10), &RTL_USER_PROCESS_PARAMETERS::StandardInput},
        {static_cast<DWORD>(-11), &RTL_USER_PROCESS_PARAMETERS::StandardOutput},
        {static_cast<DWORD>(-12), &RTL_USER_PROCESS_PARAMETERS::StandardError},
    };
    // Three different values, so a device that reads its neighbour's field shows.
    parameters_->StandardInput = fake_handle(0x100);
    parameters_->StandardOutput = fake_handle(0x200);
    parameters_->StandardError = fake_handle(0x300);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << static_cast<LONG>(c.device));
        EXPECT_EQ(GetStdHandle(c.device), parameters_.get()->*c.field);
        // Any value is stored unchecked, the invalid handle value too.
        for (HANDLE h : {fake_handle(0x40000003), INVALID_HANDLE_VALUE, fake_handle(0)}) {
            EXPECT_TRUE(SetStdHandle(c.device, h));
            EXPECT_EQ(parameters_.get()->*c.field, h);
            EXPECT_EQ(GetStdHandle(c.device), h);
        }
    }
    // INVALID_HANDLE_VALUE was also read back above as a stored value; only the untouched last
    // error tells that from a failure.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(StdHandle, OtherDevicesFailWithInvalidHandle) {
    parameters_->StandardInput = fake_handle(0x100);
    parameters_->StandardOutput = fake_handle(0x200);
    parameters_->StandardError = fake_handle(0x300);
    // -13 and -9 lie just outside the range -12 to -10. The last value, 0xFFFFFEF6, has the same
    // low byte as -10, so a comparison of that byte alone would accept it.
    for (DWORD device : {static_cast<DWORD>(-13), static_cast<DWORD>(-9), 0u, 1u, 2u, 10u, 0xFFFFFFF6u - 0x100}) {
        SCOPED_TRACE(testing::Message() << "device " << static_cast<LONG>(device));
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetStdHandle(device), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(SetStdHandle(device, fake_handle(0x999)));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // A refused set must not have stored 0x999 in any field.
    EXPECT_EQ(parameters_->StandardInput, fake_handle(0x100));
    EXPECT_EQ(parameters_->StandardOutput, fake_handle(0x200));
    EXPECT_EQ(parameters_->StandardError, fake_handle(0x300));
}

}  // namespace
}  // namespace velmora::test
