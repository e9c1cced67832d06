// The region tracker's answers for memory it does not own: the kernel's
// PROCMAP_QUERY and the parse of /proc/self/maps must give the same record,
// and the line parser reads each field as the kernel writes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/native/regions.h"

namespace velmora::platform::regions {
namespace {

int static_data = 1;
void code_marker() {}

MEMORY_BASIC_INFORMATION record(ULONG_PTR address) {
    MEMORY_BASIC_INFORMATION info;
    std::memset(&info, 0xCC, sizeof info);
    EXPECT_EQ(query(address, &info), STATUS_SUCCESS);
    return info;
}

void expect_same(const MEMORY_BASIC_INFORMATION& a, const MEMORY_BASIC_INFORMATION& b, ULONG_PTR address) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
        << std::hex << address << ": base " << a.AllocationBase << "/" << b.AllocationBase << " size "
        << a.RegionSize << "/" << b.RegionSize << " state " << a.State << "/" << b.State << " protect "
        << a.Protect << "/" << b.Protect << " type " << a.Type << "/" << b.Type;
}

TEST(Regions, KernelQueryAgreesWithTheParse) {
    int on_stack = 0;
    void* heap_block = std::malloc(64);
    std::vector<ULONG_PTR> addresses = {reinterpret_cast<ULONG_PTR>(&on_stack),
                                        reinterpret_cast<ULONG_PTR>(heap_block),
                                        reinterpret_cast<ULONG_PTR>(&static_data),
                                        reinterpret_cast<ULONG_PTR>(&code_marker),
                                        0,
                                        0x7FFE0000,
                                        HIGHEST_USER_ADDRESS};
    // Each mapping's first and last page and the page after it, which may be a gap.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) != 2 || end > HIGHEST_USER_ADDRESS) continue;
        for (ULONG_PTR a : {ULONG_PTR(start), ULONG_PTR(end - PAGE), ULONG_PTR(end)}) addresses.push_back(a);
    }
    for (ULONG_PTR address : addresses) {
        use_map_query(false);
        record(address);  // a first parse settles the allocator it uses
        const MEMORY_BASIC_INFORMATION parsed = record(address);
        use_map_query(true);
        expect_same(record(address), parsed, address);
    }
    std::free(heap_block);
}

struct line_case {
    const char* text;
    bool parses;
    map_line expected;
};

TEST(Regions, MapLinesParseAsTheKernelWritesThem) {
    const line_case cases[] = {
        {"00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/dbus-daemon", true,
         {0x400000, 0x452000, PAGE_EXECUTE_READ, true}},
        {"7ffd6a5b2000-7ffd6a5d3000 rw-p 00000000 00:00 0                          [stack]", true,
         {0x7ffd6a5b2000, 0x7ffd6a5d3000, PAGE_READWRITE, false}},
        {"7f0000000000-7f0000001000 ---p 00000000 00:00 0", true,
         {0x7f0000000000, 0x7f0000001000, PAGE_NOACCESS, false}},
        {"10000-20000 rwxs 00001000 fd:01 42 /memfd:x (deleted)", true,
         {0x10000, 0x20000, PAGE_EXECUTE_READWRITE, true}},
        {"10000-20000 r--p 00000000 00:05 0", true, {0x10000, 0x20000, PAGE_READONLY, false}},
        {"20000-10000 r--p 00000000 00:00 0", false, {}},
        {"10000-20000 rq-p 00000000 00:00 0", false, {}},
        {"10000 20000 r--p 00000000 00:00 0", false, {}},
        {"10000-20000 r--p", false, {}},
        {"10000-20000 r--p 00000000 00:00", false, {}},
        {"", false, {}},
        {"ffffffffffffffffff-0 r--p 0 0 0", false, {}},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.text);
        map_line line{};
        ASSERT_EQ(parse_map_line(c.text, std::strlen(c.text), &line), c.parses) << c.text;
        if (!c.parses) continue;
        EXPECT_EQ(line.start, c.expected.start) << c.text;
        EXPECT_EQ(line.end, c.expected.end) << c.text;
        EXPECT_EQ(line.protect, c.expected.protect) << c.text;
        EXPECT_EQ(line.file, c.expected.file) << c.text;
    }
}

}  // namespace
}  // namespace velmora::platform::regions
