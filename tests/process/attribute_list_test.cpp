// Process-thread attribute lists in caller memory: sizes, the size rules of
// each attribute and the errors of a full list and a repeated attribute.
#include <cstring>

#include "tests/process/process_fixture.h"

namespace velmora::test {
namespace {

using AttributeList = ProcessTest;

// Room for the 24-byte header and four 24-byte entries, aligned for the 8-byte fields in each
// entry.
struct List {
    alignas(8) unsigned char bytes[24 + 24 * 4];
    LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(bytes); }
};

TEST_F(AttributeList, SizeIsAskedAndChecked) {
    SIZE_T size = 0;
    EXPECT_FALSE(InitializeProcThreadAttributeList(nullptr, 3, 0, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // 24 bytes of header plus 3 entries of 24 bytes.
    EXPECT_EQ(size, 96u);
    List list;
    // One byte short: the call fails and replaces the 95 with the size needed.
    size = 95;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(InitializeProcThreadAttributeList(list.get(), 3, 0, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 96u);
    // More than needed. Success also writes the exact size back, so the variable no longer holds
    // the caller's buffer size.
    size = 200;
    SetLastError(UNTOUCHED);
    // The flags value is accepted as it is: none of these 16 bits makes the call fail.
    EXPECT_TRUE(InitializeProcThreadAttributeList(list.get(), 3, 0xFFFF, &size));
    EXPECT_EQ(size, 96u);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    // The list starts with two 32-bit values, a zero and the capacity that was asked for.
    const std::uint32_t header[2] = {0, 3};
    EXPECT_EQ(std::memcmp(list.bytes, header, 8), 0);
    // The size pointer is required even when the memory is large enough.
    EXPECT_FALSE(InitializeProcThreadAttributeList(list.get(), 3, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(AttributeList, EachAttributeTakesItsSizes) {
    // Sizes are checked for each attribute. A handle list takes whole 8-byte handles, so 24 bytes
    // pass as three of them and 12 do not. An attribute that isn't known is refused as
    // unsupported, not as a bad length.
    struct Row {
        DWORD_PTR attribute;
        SIZE_T size;
        DWORD error;  // 0: accepted
    } rows[] = {
        {PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, 8, 0},
        {PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, 4, ERROR_BAD_LENGTH},
        {PROC_THREAD_ATTRIBUTE_HANDLE_LIST, 24, 0},
        {PROC_THREAD_ATTRIBUTE_HANDLE_LIST, 12, ERROR_BAD_LENGTH},
        {PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY, 16, 0},
        {PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY, 12, ERROR_BAD_LENGTH},
        {PROC_THREAD_ATTRIBUTE_CHILD_PROCESS_POLICY, 8, 0},
        {PROC_THREAD_ATTRIBUTE_SECURITY_CAPABILITIES, 24, 0},
        {PROC_THREAD_ATTRIBUTE_MACHINE_TYPE, 2, 0},
        {PROC_THREAD_ATTRIBUTE_MACHINE_TYPE, 4, ERROR_BAD_LENGTH},
        {PROC_THREAD_ATTRIBUTE_GROUP_AFFINITY, 16, 0},
        {PROC_THREAD_ATTRIBUTE_EXTENDED_FLAGS, 4, 0},
        {0x20001, 8, ERROR_NOT_SUPPORTED},
    };
    // As large as the largest size in the table, so no row describes more bytes than there are.
    unsigned char value[24] = {};
    for (const Row& row : rows) {
        // A new list for each row, because some attributes appear twice and a repeat is an error
        // of its own.
        List list;
        SIZE_T size = sizeof list.bytes;
        ASSERT_TRUE(InitializeProcThreadAttributeList(list.get(), 4, 0, &size));
        SetLastError(UNTOUCHED);
        const BOOL ok = UpdateProcThreadAttribute(list.get(), 0, row.attribute, value, row.size, nullptr, nullptr);
        EXPECT_EQ(ok, row.error == 0) << std::hex << row.attribute << " " << row.size;
        EXPECT_EQ(GetLastError(), row.error == 0 ? UNTOUCHED : row.error) << std::hex << row.attribute;
    }
}

TEST_F(AttributeList, RepeatsFullListsAndBadArguments) {
    List list;
    SIZE_T size = sizeof list.bytes;
    // Capacity 2 in memory that could hold four entries, so the list is full by its own count and
    // not by the size of the buffer.
    ASSERT_TRUE(InitializeProcThreadAttributeList(list.get(), 2, 0, &size));
    HANDLE parent = nullptr;
    DWORD processor = 0;
    EXPECT_FALSE(UpdateProcThreadAttribute(nullptr, 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent, 8, nullptr,
                                           nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, nullptr, 8, nullptr,
                                           nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent, 8, nullptr,
                                          nullptr));
    // The refused repeat takes no slot: the next attribute still fits as the second of two.
    EXPECT_FALSE(UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, &parent, 8, nullptr,
                                           nullptr));
    EXPECT_EQ(GetLastError(), ERROR_OBJECT_NAME_EXISTS);
    EXPECT_TRUE(UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_IDEAL_PROCESSOR, &processor, 4,
                                          nullptr, nullptr));
    // Two bytes is a valid size for this attribute, so only the full list can be the reason for
    // the failure.
    EXPECT_FALSE(UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_MACHINE_TYPE, &processor, 2, nullptr,
                                           nullptr));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    // The entries: {attribute, size, value} after the 24-byte header with count 2.
    std::uint64_t entry[3];
    // Skips the header and the first entry to reach the second one.
    std::memcpy(entry, list.bytes + 24 + 24, sizeof entry);
    EXPECT_EQ(entry[0], PROC_THREAD_ATTRIBUTE_IDEAL_PROCESSOR);
    EXPECT_EQ(entry[1], 4u);
    // The entry stores the caller's address, not a copy of the value, so the variable must live as
    // long as the list is in use.
    EXPECT_EQ(entry[2], reinterpret_cast<std::uint64_t>(&processor));
    DeleteProcThreadAttributeList(list.get());
}

}  // namespace
}  // namespace velmora::test
