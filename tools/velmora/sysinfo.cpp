// `velmora sysinfo`: the system information (GetSystemInfo), cores, caches and
// packages (GetLogicalProcessorInformation), NUMA nodes, the processor
// features present by name, and the memory status.
#include <cstdio>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "memory/memory.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

// The stream and exit code are parameters, so the caller decides where the text goes and what the
// process returns; --help passes stdout and 0.
int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora sysinfo\n\n"
                 "Prints the system information (GetSystemInfo): architecture, page size, address range,\n"
                 "processors and their level and revision; then the processor cores, caches and packages\n"
                 "(GetLogicalProcessorInformation), the NUMA nodes and their processors, the processor\n"
                 "features present (IsProcessorFeaturePresent) by name, and the memory status.\n");
    return code;
}

// Pairs a feature number with the name to print for it, since IsProcessorFeaturePresent takes a
// number and gives back no name. To report another feature, add a row to FEATURES; the loop in
// run_sysinfo needs no change.
struct feature_name {
    DWORD feature;
    const char* name;
};
constexpr feature_name FEATURES[] = {
    {PF_COMPARE_EXCHANGE_DOUBLE, "PF_COMPARE_EXCHANGE_DOUBLE"},
    {PF_MMX_INSTRUCTIONS_AVAILABLE, "PF_MMX_INSTRUCTIONS_AVAILABLE"},
    {PF_XMMI_INSTRUCTIONS_AVAILABLE, "PF_XMMI_INSTRUCTIONS_AVAILABLE"},
    {PF_3DNOW_INSTRUCTIONS_AVAILABLE, "PF_3DNOW_INSTRUCTIONS_AVAILABLE"},
    {PF_RDTSC_INSTRUCTION_AVAILABLE, "PF_RDTSC_INSTRUCTION_AVAILABLE"},
    {PF_PAE_ENABLED, "PF_PAE_ENABLED"},
    {PF_XMMI64_INSTRUCTIONS_AVAILABLE, "PF_XMMI64_INSTRUCTIONS_AVAILABLE"},
    {PF_NX_ENABLED, "PF_NX_ENABLED"},
    {PF_SSE3_INSTRUCTIONS_AVAILABLE, "PF_SSE3_INSTRUCTIONS_AVAILABLE"},
    {PF_COMPARE_EXCHANGE128, "PF_COMPARE_EXCHANGE128"},
    {PF_XSAVE_ENABLED, "PF_XSAVE_ENABLED"},
    {PF_RDWRFSGSBASE_AVAILABLE, "PF_RDWRFSGSBASE_AVAILABLE"},
    {PF_FASTFAIL_AVAILABLE, "PF_FASTFAIL_AVAILABLE"},
    {PF_RDRAND_INSTRUCTION_AVAILABLE, "PF_RDRAND_INSTRUCTION_AVAILABLE"},
    {PF_RDTSCP_INSTRUCTION_AVAILABLE, "PF_RDTSCP_INSTRUCTION_AVAILABLE"},
    {PF_SSSE3_INSTRUCTIONS_AVAILABLE, "PF_SSSE3_INSTRUCTIONS_AVAILABLE"},
    {PF_SSE4_1_INSTRUCTIONS_AVAILABLE, "PF_SSE4_1_INSTRUCTIONS_AVAILABLE"},
    {PF_SSE4_2_INSTRUCTIONS_AVAILABLE, "PF_SSE4_2_INSTRUCTIONS_AVAILABLE"},
    {PF_AVX_INSTRUCTIONS_AVAILABLE, "PF_AVX_INSTRUCTIONS_AVAILABLE"},
    {PF_AVX2_INSTRUCTIONS_AVAILABLE, "PF_AVX2_INSTRUCTIONS_AVAILABLE"},
    {PF_AVX512F_INSTRUCTIONS_AVAILABLE, "PF_AVX512F_INSTRUCTIONS_AVAILABLE"},
};

// The default case covers CacheUnified together with values the switch does not list, so a new
// cache type would show as "unified" until it gets its own case.
const char* cache_type_name(PROCESSOR_CACHE_TYPE type) {
    switch (type) {
    case CacheInstruction: return "instruction";
    case CacheData: return "data";
    case CacheTrace: return "trace";
    default: return "unified";
    }
}

// Prints one line per record in the order the library returns them. On false the last error still
// belongs to the failed call, and the caller turns it into a message with fail().
bool print_processors() {
    DWORD length = 0;
    // The sizing call: with no buffer it is expected to fail, so its result is ignored and only
    // the byte count left in length matters.
    GetLogicalProcessorInformation(nullptr, &length);
    // length counts bytes while the vector counts records: with 32-byte records, 320 bytes give 10
    // of them.
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records(length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    // If the data no longer fits the size asked for a moment ago, this call fails and the command
    // reports it; there is no retry.
    if (!GetLogicalProcessorInformation(records.data(), &length)) return false;
    for (const auto& r : records) {
        // Widened to match %llx, as the mask's own type depends on the platform's pointer size.
        const auto mask = static_cast<unsigned long long>(r.ProcessorMask);
        // Relationship says which member of the record's union is filled in, so each case reads
        // its own member. Kinds without a case print nothing.
        switch (r.Relationship) {
        case RelationProcessorCore:
            std::printf("core            mask 0x%llx%s\n", mask, (r.ProcessorCore.Flags & LTP_PC_SMT) ? " (smt)" : "");
            break;
        case RelationCache:
            std::printf("cache L%u %-11s mask 0x%llx, %u bytes, %u-way, line %u\n", unsigned(r.Cache.Level),
                        cache_type_name(r.Cache.Type), mask, unsigned(r.Cache.Size), unsigned(r.Cache.Associativity),
                        unsigned(r.Cache.LineSize));
            break;
        case RelationProcessorPackage: std::printf("package         mask 0x%llx\n", mask); break;
        case RelationNumaNode: std::printf("node %-10u mask 0x%llx\n", unsigned(r.NumaNode.NodeNumber), mask); break;
        }
    }
    return true;
}

// Reads the last error itself, so call it straight after the failing function, before anything
// else can overwrite the code. Returns the exit status, which lets callers write "return
// fail(...)".
int fail(const char* what) {
    std::fprintf(stderr, "velmora sysinfo: %s failed: %s\n", what, error_text(GetLastError()).c_str());
    return 1;
}

int run_sysinfo(int argc, char** argv) {
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {}, operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (!operands.empty()) {
        std::fprintf(stderr, "velmora sysinfo: unexpected argument '%s' (see velmora sysinfo --help)\n", operands[0]);
        return 2;
    }
    SYSTEM_INFO info{};
    // GetSystemInfo returns nothing, so the last error is the one sign of failure. It has to be
    // cleared first, or a code left by an earlier call would be taken for a failure here.
    SetLastError(0);
    GetSystemInfo(&info);
    if (GetLastError() != 0) return fail("GetSystemInfo");
    std::printf("%-16s%u\n", "architecture", unsigned(info.wProcessorArchitecture));
    std::printf("%-16s%u\n", "page size", unsigned(info.dwPageSize));
    std::printf("%-16s%u\n", "granularity", unsigned(info.dwAllocationGranularity));
    std::printf("%-16s%p-%p\n", "addresses", info.lpMinimumApplicationAddress, info.lpMaximumApplicationAddress);
    std::printf("%-16s%u (mask 0x%llx)\n", "processors", unsigned(info.dwNumberOfProcessors),
                static_cast<unsigned long long>(info.dwActiveProcessorMask));
    std::printf("%-16s%u, level %u, revision 0x%04x\n", "processor type", unsigned(info.dwProcessorType),
                unsigned(info.wProcessorLevel), unsigned(info.wProcessorRevision));
    // The lines printed so far stay on stdout when this or a later step fails; the exit status of
    // 1 tells a script that the report is cut short.
    if (!print_processors()) return fail("GetLogicalProcessorInformation");
    // This is a node number, not a count: a machine with nodes 0 and 1 reports 1.
    ULONG highest = 0;
    if (!GetNumaHighestNodeNumber(&highest)) return fail("GetNumaHighestNodeNumber");
    std::printf("%-16s%u\n", "highest node", unsigned(highest));
    for (const auto& f : FEATURES) {
        if (IsProcessorFeaturePresent(f.feature)) std::printf("feature         %s\n", f.name);
    }
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx checks dwLength to learn which structure it was given, so it must be
    // set before the call.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return fail("GlobalMemoryStatusEx");
    std::printf("%-16s%u%%, physical %llu of %llu available\n", "memory load", unsigned(status.dwMemoryLoad),
                status.ullAvailPhys, status.ullTotalPhys);
    return 0;
}

}  // namespace

VELMORA_COMMAND("sysinfo", "system information, processors, caches, nodes, features and memory", run_sysinfo);
