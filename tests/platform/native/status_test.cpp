// Status translation: the published mapping, its rules, and what each form records.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"

namespace {

// Checks how NTSTATUS values become Win32 error codes, and which per-thread fields each call
// writes. Two tables of status and expected error run through the same call: one holds values
// mapped one by one, the other values decided by their bit pattern. The fixture then seeds the
// calling thread's TEB with two markers before each of its tests, so a field that a call leaves
// alone can be told from one it writes.
struct Row {
    ULONG status;
    ULONG error;
};

TEST(StatusTranslation, PublishedMapping) {
    const Row rows[] = {
        {0x00000000, 0},    {0x00000102, 1460}, {0x00000103, 997},  {0x00000105, 234},  {0x00000107, 1301},
        {0x40000000, 183},  {0x80000005, 234},  {0x80000006, 18},   {0x8000000D, 299},  {0x8000001A, 259},
        {0xC0000001, 31},   {0xC0000002, 1},    {0xC0000003, 87},   {0xC0000004, 24},   {0xC0000005, 998},
        {0xC0000008, 6},    {0xC000000B, 87},   {0xC000000D, 87},   {0xC000000F, 2},    {0xC0000010, 1},
        {0xC0000011, 38},   {0xC0000017, 8},    {0xC0000022, 5},    {0xC0000023, 122},  {0xC0000024, 6},
        {0xC0000030, 87},   {0xC0000033, 123},  {0xC0000034, 2},    {0xC0000035, 183},  {0xC0000039, 161},
        {0xC000003A, 3},    {0xC000003B, 161},  {0xC0000043, 32},   {0xC0000046, 288},  {0xC0000047, 298},
        {0xC0000052, 255},  {0xC0000054, 33},   {0xC0000056, 5},    {0xC0000061, 1314}, {0xC0000078, 1337},
        {0xC0000079, 1338}, {0xC000007B, 193},  {0xC000007C, 1008}, {0xC000007E, 158},  {0xC0000088, 487},
        {0xC0000089, 1812}, {0xC000008A, 1813}, {0xC000008B, 1814}, {0xC0000095, 534},  {0xC00000B0, 233},
        {0xC00000B2, 535},  {0xC00000B3, 536},  {0xC00000BA, 5},    {0xC00000BB, 50},   {0xC00000D9, 232},
        {0xC00000EF, 87},   {0xC00000F1, 87},   {0xC00000FA, 87},   {0xC0000101, 145},  {0xC0000103, 267},
        {0xC0000106, 206},  {0xC0000109, 317},  {0xC000010D, 1368}, {0xC0000120, 995},  {0xC0000135, 126},
        {0xC0000139, 127},  {0xC000013A, 572},  {0xC000014B, 109},  {0xC0000162, 1113}, {0xC0000204, 1815},
        {0xC0000225, 1168}, {0xC0000275, 4390}, {0xC0000602, 1653}, {0xC0000717, 1113},
        // Waits and alerts that have a code of their own.
        {0x00000001, 731},  {0x00000003, 733},  {0x0000003F, 734},  {0x00000080, 735},  {0x000000BF, 736},
        {0x000000C0, 737},  {0x00000100, 738},  {0x00000101, 739},
        // Statuses the stand-in itself returns.
        {0xC0000184, 22},   {0xC0000191, 587},  {0xC0000264, 288},  {0xC0000904, 223},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "status 0x" << row.status);
        EXPECT_EQ(RtlNtStatusToDosErrorNoTeb(static_cast<NTSTATUS>(row.status)), row.error);
    }
}

TEST(StatusTranslation, Rules) {
    const Row rows[] = {
        {0x80070005, 5},              // a Win32 error as an HRESULT
        {0x8007007A, 122},
        {0x80070490, 1168},
        {0xC0070020, 32},             // a Win32 error as a status
        {0xD000000D, 87},             // the reserved bit does not matter
        {0xD0000017, 8},
        {0xE0001234, 0xE0001234},     // customer codes pass through
        {0xC0001234, 317},            // unknown
        {0x8000FFFF, 317},
        {0x00001234, 317},
        {0xC0370000, 317},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "status 0x" << row.status);
        EXPECT_EQ(RtlNtStatusToDosErrorNoTeb(static_cast<NTSTATUS>(row.status)), row.error);
    }
}

struct StatusForms : testing::Test {
    void SetUp() override {
        // The TEB outlives a single test, so values left by an earlier one must be overwritten.
        // The two markers differ from each other and from what the tests expect to be written.
        NtCurrentTeb()->LastErrorValue = 0x1111;
        NtCurrentTeb()->LastStatusValue = 0x2222;
    }
};

TEST_F(StatusForms, WithTebRecordsTheStatusOnly) {
    EXPECT_EQ(RtlNtStatusToDosError(STATUS_ACCESS_DENIED), ERROR_ACCESS_DENIED);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, STATUS_ACCESS_DENIED);
    // The marker must survive: this form returns the error to the caller and does not store it.
    EXPECT_EQ(NtCurrentTeb()->LastErrorValue, 0x1111u);
}

TEST_F(StatusForms, NoTebTouchesNothing) {
    EXPECT_EQ(RtlNtStatusToDosErrorNoTeb(STATUS_ACCESS_DENIED), ERROR_ACCESS_DENIED);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, 0x2222);
    EXPECT_EQ(NtCurrentTeb()->LastErrorValue, 0x1111u);
}

TEST_F(StatusForms, SetFromStatusRecordsBoth) {
    RtlSetLastWin32ErrorAndNtStatusFromNtStatus(STATUS_INVALID_PARAMETER);
    // One call fills both fields: the translated error, 87 for 0xC000000D, and the status as it
    // was passed in.
    EXPECT_EQ(NtCurrentTeb()->LastErrorValue, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, STATUS_INVALID_PARAMETER);
}

TEST_F(StatusForms, SetAndRestoreLastErrorLeaveTheStatus) {
    RtlSetLastWin32Error(77);
    EXPECT_EQ(NtCurrentTeb()->LastErrorValue, 77u);
    // All 32 bits set shows that the value is stored whole, without being cut or translated.
    RtlRestoreLastWin32Error(0xFFFFFFFF);
    EXPECT_EQ(NtCurrentTeb()->LastErrorValue, 0xFFFFFFFFu);
    EXPECT_EQ(NtCurrentTeb()->LastStatusValue, 0x2222);
}

}  // namespace
