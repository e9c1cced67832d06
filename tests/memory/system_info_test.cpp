// System information against the machine's own tools: getconf, nproc, the
// kernel's CPU flags and its node list; ids unique across threads.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "memory_fixture.h"

namespace velmora::test {
namespace {

using SystemInfo = MemoryTest;

std::string command_output(const char* command) {
    // The output keeps its final newline, which is why callers append "\n" to the values they
    // compare. If the command cannot be started, the result is empty.
    std::string text;
    if (std::FILE* pipe = popen(command, "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
        pclose(pipe);
    }
    return text;
}

std::set<std::string> cpu_flags() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::set<std::string> flags;
    for (std::string line; std::getline(cpuinfo, line);) {
        // The search position 0 turns rfind into a prefix test. Only the first processor's line is
        // used, as the loop stops after it.
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string w; words >> w;) flags.insert(w);
        break;
    }
    return flags;
}

TEST_F(SystemInfo, AgreesWithGetconfAndNproc) {
    SYSTEM_INFO info;
    // The fill proves that the call writes every checked field, including wReserved, which must
    // come back as zero.
    std::memset(&info, 0xCC, sizeof info);
    GetSystemInfo(&info);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(info.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    EXPECT_EQ(info.wReserved, 0);
    EXPECT_EQ(std::to_string(info.dwPageSize) + "\n", command_output("getconf PAGESIZE"));
    // With --all nproc counts the installed processors; without it, the number would shrink with
    // the affinity of the test process.
    EXPECT_EQ(std::to_string(info.dwNumberOfProcessors) + "\n", command_output("nproc --all"));
    EXPECT_EQ(info.dwProcessorType, PROCESSOR_AMD_X8664);
    EXPECT_EQ(info.dwAllocationGranularity, 0x10000u);
    EXPECT_EQ(info.lpMinimumApplicationAddress, reinterpret_cast<LPVOID>(0x10000));
    EXPECT_EQ(info.lpMaximumApplicationAddress, reinterpret_cast<LPVOID>(0x7FFFFFFEFFFF));
    const std::string family = command_output("grep -m1 '^cpu family' /proc/cpuinfo | sed 's/.*: //'");
    EXPECT_EQ(std::to_string(info.wProcessorLevel) + "\n", family);
    // The pattern also matches the "model name" line, so the result depends on -m1 and on the
    // plain model number coming first in the listing.
    const std::string model = command_output("grep -m1 '^model\\s' /proc/cpuinfo | sed 's/.*: //'");
    // The revision holds the model in its high byte and the stepping in its low byte, so 0x5504
    // gives model 0x55, that is 85.
    EXPECT_EQ(std::to_string(info.wProcessorRevision >> 8) + "\n", model);

    SYSTEM_INFO native;
    GetNativeSystemInfo(&native);
    // The structure has no padding on this platform, so comparing its raw bytes compares exactly
    // its fields.
    EXPECT_EQ(std::memcmp(&info, &native, sizeof info), 0);
}

// Feature numbers against the kernel's names for the same bits.
TEST_F(SystemInfo, FeaturesMatchTheKernelsFlags) {
    const auto flags = cpu_flags();
    // With no flags read, every feature would be expected to be absent, and the comparison below
    // would say nothing about the machine.
    ASSERT_FALSE(flags.empty());
    // The names are the kernel's own spelling, which can differ from the usual one: SSE3 is listed
    // as "pni".
    const struct {
        DWORD feature;
        const char* flag;
    } cases[] = {
        {PF_COMPARE_EXCHANGE_DOUBLE, "cx8"},        {PF_MMX_INSTRUCTIONS_AVAILABLE, "mmx"},
        {PF_XMMI_INSTRUCTIONS_AVAILABLE, "sse"},    {PF_RDTSC_INSTRUCTION_AVAILABLE, "tsc"},
        {PF_PAE_ENABLED, "pae"},                    {PF_XMMI64_INSTRUCTIONS_AVAILABLE, "sse2"},
        {PF_NX_ENABLED, "nx"},                      {PF_SSE3_INSTRUCTIONS_AVAILABLE, "pni"},
        {PF_COMPARE_EXCHANGE128, "cx16"},           {PF_XSAVE_ENABLED, "xsave"},
        {PF_RDWRFSGSBASE_AVAILABLE, "fsgsbase"},    {PF_RDRAND_INSTRUCTION_AVAILABLE, "rdrand"},
        {PF_RDTSCP_INSTRUCTION_AVAILABLE, "rdtscp"}, {PF_SSSE3_INSTRUCTIONS_AVAILABLE, "ssse3"},
        {PF_SSE4_1_INSTRUCTIONS_AVAILABLE, "sse4_1"}, {PF_SSE4_2_INSTRUCTIONS_AVAILABLE, "sse4_2"},
        {PF_AVX_INSTRUCTIONS_AVAILABLE, "avx"},     {PF_AVX2_INSTRUCTIONS_AVAILABLE, "avx2"},
        {PF_AVX512F_INSTRUCTIONS_AVAILABLE, "avx512f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // Checks both directions: a feature claimed without its flag fails, and so does a flag
        // whose feature is denied.
        EXPECT_EQ(IsProcessorFeaturePresent(c.feature) != FALSE, flags.count(c.flag) != 0);
    }
    for (DWORD beyond : {64u, 65u, 0xFFFFFFFFu}) EXPECT_FALSE(IsProcessorFeaturePresent(beyond)) << beyond;
}

TEST_F(SystemInfo, NumaNodesMatchTheKernelsList) {
    ULONG highest = 0xCCCC;
    ASSERT_TRUE(GetNumaHighestNodeNumber(&highest));
    const std::string online = command_output("cat /sys/devices/system/node/online 2>/dev/null");
    if (!online.empty()) {
        // The list is made of ranges and single numbers in rising order, so the highest node
        // follows the last separator: "0,2-5" gives 5. A lone "0" has no separator and is parsed
        // whole. Where the kernel offers no list, this check is skipped.
        const auto last = online.find_last_of("-,");
        EXPECT_EQ(std::stoul(last == std::string::npos ? online : online.substr(last + 1)), highest);
    }
    ULONG_PTR all = 0;
    for (ULONG node = 0; node <= highest; ++node) {
        GROUP_AFFINITY mask{};
        ASSERT_TRUE(GetNumaNodeProcessorMaskEx(USHORT(node), &mask));
        // Tested before the mask is merged; afterwards the node would always overlap with itself.
        EXPECT_EQ(all & mask.Mask, 0u) << "nodes share no processor";
        all |= mask.Mask;
    }
    EXPECT_NE(all, 0u);
    GROUP_AFFINITY mask{};
    SetLastError(UNTOUCHED);
    // Nodes are numbered from zero up to and including the highest, so this is the first one that
    // does not exist.
    EXPECT_FALSE(GetNumaNodeProcessorMaskEx(USHORT(highest + 1), &mask));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SystemInfo, PowerStatusIsUnknown) {
    SYSTEM_POWER_STATUS status;
    // The fill value differs from both 0 and 0xFF, so neither expected result can come from a
    // field left unwritten.
    std::memset(&status, 0x11, sizeof status);
    ASSERT_TRUE(GetSystemPowerStatus(&status));
    EXPECT_EQ(status.ACLineStatus, 0xFF);
    EXPECT_EQ(status.BatteryFlag, 0xFF);
    EXPECT_EQ(status.BatteryLifePercent, 0xFF);
    EXPECT_EQ(status.SystemStatusFlag, 0);
    EXPECT_EQ(status.BatteryLifeTime, 0xFFFFFFFFu);
    EXPECT_EQ(status.BatteryFullLifeTime, 0xFFFFFFFFu);
    EXPECT_FALSE(GetSystemPowerStatus(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(SystemInfo, SystemRootIsTheSharedPagesString) {
    // The shared user data page is mapped at 0x7FFE0000 and keeps the system root string at offset
    // 0x30.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(RtlGetNtSystemRoot()), 0x7FFE0030u);
}

TEST_F(SystemInfo, LocallyUniqueIdsAreUniqueAcrossThreads) {
    constexpr int THREADS = 8, CALLS = 100000;
    // The outer vector gets its full size before any thread starts, and each thread writes only
    // its own element, so no lock is needed.
    std::vector<std::vector<ULONGLONG>> ids(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&ids, t] {
            ids[t].reserve(CALLS);
            for (int i = 0; i < CALLS; ++i) {
                LUID luid{};
                // A failing thread just stops, and its short list is then caught by the size check
                // after the joins.
                if (!AllocateLocallyUniqueId(&luid)) return;
                // HighPart is signed, so it passes through ULONG first; widening it directly would
                // spread a set sign bit over the upper half.
                ids[t].push_back(ULONGLONG(ULONG(luid.HighPart)) << 32 | luid.LowPart);
            }
        });
    }
    for (auto& t : threads) t.join();
    std::set<ULONGLONG> all;
    for (const auto& list : ids) {
        ASSERT_EQ(list.size(), size_t(CALLS));
        for (ULONGLONG id : list) {
            EXPECT_GT(id, 0x3E7u) << "above the well-known logon ids";
            all.insert(id);
        }
    }
    // A set keeps one copy of each id, so a repeat within a thread or between threads makes it
    // smaller than 8 * 100000 = 800000.
    EXPECT_EQ(all.size(), size_t(THREADS) * CALLS);
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> logical_processors() {
    DWORD length = 0;
    // The first call has no buffer and must fail, but it reports the size needed; the second call
    // fills a vector of exactly that size.
    EXPECT_FALSE(GetLogicalProcessorInformation(nullptr, &length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length % sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION), 0u);
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records(length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    EXPECT_TRUE(GetLogicalProcessorInformation(records.data(), &length));
    EXPECT_EQ(length, records.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    return records;
}

// Distinct values of one column of `lscpu -p` (core, socket, node).
size_t lscpu_distinct(const char* column) {
    const std::string text = command_output((std::string("lscpu -p=") + column + " 2>/dev/null").c_str());
    std::set<std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // lscpu prints one line per processor after heading lines that start with '#'. An empty
        // line, meaning no value in the column, is not counted, so a missing tool gives 0.
        if (!line.empty() && line[0] != '#') values.insert(line);
    }
    return values.size();
}

TEST_F(SystemInfo, LogicalProcessorsAgreeWithLscpu) {
    const auto records = logical_processors();
    size_t cores = 0, packages = 0, nodes = 0;
    std::map<std::pair<int, int>, std::pair<DWORD, size_t>> caches;  // (level, type) -> (size, instances)
    for (const auto& r : records) {
        if (r.Relationship == RelationProcessorCore) ++cores;
        if (r.Relationship == RelationProcessorPackage) ++packages;
        if (r.Relationship == RelationNumaNode) ++nodes;
        if (r.Relationship == RelationCache) {
            auto& entry = caches[{r.Cache.Level, r.Cache.Type}];
            // Caches of the same level and type share one entry, and the last size seen stays.
            // This fits lscpu, which lists one size per kind of cache.
            entry.first = r.Cache.Size;
            ++entry.second;
        }
    }
    // The lookup prints nothing when the tool is missing. The records have been read by then, so
    // the checks inside logical_processors run even where the rest is skipped.
    if (command_output("command -v lscpu").empty()) GTEST_SKIP() << "no lscpu here";
    EXPECT_EQ(cores, lscpu_distinct("core"));
    EXPECT_EQ(packages, lscpu_distinct("socket"));
    // Without node information lscpu yields 0 distinct values, while the records must still
    // describe one node.
    EXPECT_EQ(nodes, std::max<size_t>(1, lscpu_distinct("node")));
    // lscpu -C: one row per cache after a heading row, which the number fields skip.
    const std::string table = command_output("lscpu -C=TYPE,LEVEL,ONE-SIZE -B 2>/dev/null");
    std::istringstream lines(table);
    size_t rows = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string type;
        int level = 0;
        unsigned long long size = 0;
        if (!(fields >> type >> level >> size)) continue;
        ++rows;
        const int kind = type == "Data" ? CacheData : type == "Instruction" ? CacheInstruction : CacheUnified;
        const auto it = caches.find({level, kind});
        ASSERT_NE(it, caches.end()) << line;
        EXPECT_EQ(it->second.first, size) << line;
    }
    // Each row was found among the records, so equal counts mean that the records contain no
    // further kind of cache.
    EXPECT_EQ(rows, caches.size());
}

TEST_F(SystemInfo, LogicalProcessorInformationRefusesANullLength) {
    SYSTEM_LOGICAL_PROCESSOR_INFORMATION one;
    EXPECT_FALSE(GetLogicalProcessorInformation(&one, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DWORD length = sizeof one;
    SetLastError(UNTOUCHED);
    // Room for one record is normally too little, but a system that describes itself in a single
    // record may succeed, so the error is checked only on failure. The length must then have grown
    // to the size needed.
    if (!GetLogicalProcessorInformation(&one, &length)) {
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_GT(length, sizeof one);
    }
}

}  // namespace
}  // namespace velmora::test
