// Processor, NUMA and logical processor information from cpuid and /sys.
#include "platform/native/processor_information.h"

#include <cpuid.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/system_records.h"

namespace velmora::platform {
namespace {

struct cpuid_words {
    // Filled in the order eax, ebx, ecx, edx, which the bit numbers used further down rely on.
    unsigned a, b, c, d;
};

// The subleaf is passed on every call, because leaves such as 7 select their contents by ecx and
// would otherwise depend on whatever the register held.
cpuid_words cpuid(unsigned leaf, unsigned subleaf = 0) {
    cpuid_words w{};
    __cpuid_count(leaf, subleaf, w.a, w.b, w.c, w.d);
    return w;
}

// Family, model and stepping as the platform reports them: the level is the
// display family, the revision model << 8 | stepping.
SYSTEM_PROCESSOR_INFORMATION processor() {
    const cpuid_words w = cpuid(1);
    // For eax 0x000906EA the stepping is 0xA, the base model 0xE and the base family 6; the
    // extended model 9 then makes the model 0x9E and the revision 0x9E0A.
    const unsigned base_family = (w.a >> 8) & 0xF, base_model = (w.a >> 4) & 0xF, stepping = w.a & 0xF;
    // The extended family counts only when the base family is 0xF, and it is added, not shifted
    // in: 0x00A20F10 gives 0xF + 0xA = 25.
    const unsigned family = base_family == 0xF ? base_family + ((w.a >> 20) & 0xFF) : base_family;
    const unsigned model = base_family == 0x6 || base_family == 0xF ? base_model | (((w.a >> 16) & 0xF) << 4)
                                                                   : base_model;
    SYSTEM_PROCESSOR_INFORMATION info{};
    info.ProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info.ProcessorLevel = static_cast<USHORT>(family);
    info.ProcessorRevision = static_cast<USHORT>(model << 8 | stepping);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes one processor; the upper limit of 64 matches
    // the width of the affinity masks built below.
    info.MaximumProcessors = static_cast<USHORT>(processors < 1 ? 1 : processors > 64 ? 64 : processors);
    return info;
}

// The CPU list of a node directory ("0-3,8-11") as a mask of the first 64.
ULONG_PTR cpu_mask(const char* list) {
    // "0-3,8-11" sets bits 0 to 3, steps over the comma, then sets bits 8 to 11, giving 0x0F0F. An
    // empty list gives 0, which callers take as "nothing known".
    ULONG_PTR mask = 0;
    for (const char* s = list; *s != 0 && *s != '\n';) {
        char* next = nullptr;
        const unsigned long first = std::strtoul(s, &next, 10);
        // strtoul leaves `next` at `s` when it finds no number; without this exit the loop would
        // never advance on such text.
        if (next == s) break;
        unsigned long last = first;
        s = next;
        if (*s == '-') {
            last = std::strtoul(s + 1, &next, 10);
            s = next;
        }
        // The limit on `cpu` keeps the shift below the mask's 64 bits, where a larger count would
        // be undefined, and also ends a very long range early.
        for (unsigned long cpu = first; cpu <= last && cpu < 64; ++cpu) mask |= ULONG_PTR{1} << cpu;
        if (*s == ',') ++s;
    }
    return mask;
}

// Nodes from /sys; a system without the directory is one node of every processor.
SYSTEM_NUMA_INFORMATION numa() {
    SYSTEM_NUMA_INFORMATION info{};
    DIR* dir = opendir("/sys/devices/system/node");
    bool any = false;
    if (dir != nullptr) {
        for (dirent* entry; (entry = readdir(dir)) != nullptr;) {
            unsigned node = 0;
            char tail = 0;
            // Exactly one conversion means the name is "node" plus a number and nothing else: a
            // trailing character would fill `tail` and return 2, and names such as "possible"
            // return 0. The limit of 16 keeps the index within the affinity array.
            if (std::sscanf(entry->d_name, "node%u%c", &node, &tail) != 1 || node >= 16) continue;
            char path[64], list[256] = {};
            std::snprintf(path, sizeof path, "/sys/devices/system/node/node%u/cpulist", node);
            if (std::FILE* f = std::fopen(path, "r")) {
                if (std::fgets(list, sizeof list, f) == nullptr) list[0] = 0;
                std::fclose(f);
            }
            // A node without processors has an empty list and so a mask of 0; it still counts
            // towards the highest node number, and logical_processors passes over it.
            info.ActiveProcessorsGroupAffinity[node].Mask = cpu_mask(list);
            // readdir promises no order, so the largest number seen is kept, not the last one.
            if (!any || node > info.HighestNodeNumber) info.HighestNodeNumber = node;
            any = true;
        }
        closedir(dir);
    }
    if (!any) {
        const long processors = sysconf(_SC_NPROCESSORS_ONLN);
        // Shifting a 64-bit one by 64 is undefined, so 64 or more processors take the all-ones
        // mask directly; 8 processors give (1 << 8) - 1 = 0xFF.
        info.ActiveProcessorsGroupAffinity[0].Mask =
            processors >= 64 ? ~ULONG_PTR{0} : (ULONG_PTR{1} << (processors < 1 ? 1 : processors)) - 1;
    }
    return info;
}

// A file that can't be opened or is empty gives an empty string. The newline is kept, since the
// number parsers, cpu_mask and cache_type all stop before it or ignore it.
std::string read_line(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, f) != nullptr) text = buffer;
        std::fclose(f);
    }
    return text;
}

// Processors that share a core, cache or package each produce the same record, so only the first
// is kept. Caches are also told apart by level and type, because a core's first-level data and
// instruction caches have equal masks.
void add_unique(std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION>& out,
                const SYSTEM_LOGICAL_PROCESSOR_INFORMATION& record) {
    for (const auto& r : out) {
        if (r.ProcessorMask == record.ProcessorMask && r.Relationship == record.Relationship &&
            (r.Relationship != RelationCache ||
             (r.Cache.Level == record.Cache.Level && r.Cache.Type == record.Cache.Type)))
            return;
    }
    out.push_back(record);
}

// Compares prefixes because the text still ends in a newline; anything else, an empty string
// included, counts as unified.
PROCESSOR_CACHE_TYPE cache_type(const std::string& name) {
    if (name.rfind("Data", 0) == 0) return CacheData;
    if (name.rfind("Instruction", 0) == 0) return CacheInstruction;
    return CacheUnified;
}

// Cores, caches and packages of the first 64 processors from
// /sys/devices/system/cpu, then the nodes of the NUMA map.
std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> logical_processors() {
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> out;
    const std::string root = "/sys/devices/system/cpu/";
    const ULONG_PTR online = cpu_mask(read_line(root + "online").c_str());
    // Collected apart from the cores so that the result comes out grouped: cores, caches,
    // packages, then nodes.
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> caches, packages;
    for (unsigned cpu = 0; cpu < 64; ++cpu) {
        if ((online >> cpu & 1) == 0) continue;
        const std::string dir = root + "cpu" + std::to_string(cpu) + "/";
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION core{};
        core.ProcessorMask = cpu_mask(read_line(dir + "topology/thread_siblings_list").c_str());
        // Without a readable sibling list the processor stands as a core of its own, so no core
        // record has an empty mask.
        if (core.ProcessorMask == 0) core.ProcessorMask = ULONG_PTR{1} << cpu;
        core.Relationship = RelationProcessorCore;
        // Clearing the lowest set bit leaves something only when two or more threads share the
        // core: 0b11 & 0b10 is non-zero, 0b01 & 0b00 is zero.
        core.ProcessorCore.Flags = (core.ProcessorMask & (core.ProcessorMask - 1)) != 0 ? LTP_PC_SMT : 0;
        add_unique(out, core);
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION package{};
        package.ProcessorMask = cpu_mask(read_line(dir + "topology/core_siblings_list").c_str());
        if (package.ProcessorMask == 0) package.ProcessorMask = ULONG_PTR{1} << cpu;
        package.Relationship = RelationProcessorPackage;
        add_unique(packages, package);
        // The number of caches isn't known beforehand; the first index without a level file ends
        // the walk.
        for (unsigned index = 0;; ++index) {
            const std::string cache = dir + "cache/index" + std::to_string(index) + "/";
            const std::string level = read_line(cache + "level");
            if (level.empty()) break;
            SYSTEM_LOGICAL_PROCESSOR_INFORMATION record{};
            record.ProcessorMask = cpu_mask(read_line(cache + "shared_cpu_list").c_str());
            record.Relationship = RelationCache;
            record.Cache.Level = static_cast<BYTE>(std::atoi(level.c_str()));
            record.Cache.Associativity = static_cast<BYTE>(std::atoi(read_line(cache + "ways_of_associativity").c_str()));
            record.Cache.LineSize = static_cast<WORD>(std::atoi(read_line(cache + "coherency_line_size").c_str()));
            const std::string size = read_line(cache + "size");  // "48K", "2048K", "32M"
            char* unit = nullptr;
            // `unit` is left at the suffix, so "48K" becomes 48 << 10 = 49152 bytes; a number
            // without a suffix is taken as bytes.
            unsigned long bytes = std::strtoul(size.c_str(), &unit, 10);
            if (unit != nullptr && *unit == 'K') bytes <<= 10;
            if (unit != nullptr && *unit == 'M') bytes <<= 20;
            record.Cache.Size = static_cast<DWORD>(bytes);
            record.Cache.Type = cache_type(read_line(cache + "type"));
            add_unique(caches, record);
        }
    }
    for (const auto& r : caches) out.push_back(r);
    for (const auto& r : packages) out.push_back(r);
    const SYSTEM_NUMA_INFORMATION nodes = numa();
    for (ULONG node = 0; node <= nodes.HighestNodeNumber && node < 16; ++node) {
        if (nodes.ActiveProcessorsGroupAffinity[node].Mask == 0) continue;
        SYSTEM_LOGICAL_PROCESSOR_INFORMATION record{};
        record.ProcessorMask = nodes.ActiveProcessorsGroupAffinity[node].Mask;
        record.Relationship = RelationNumaNode;
        record.NumaNode.NodeNumber = node;
        out.push_back(record);
    }
    return out;
}

}  // namespace

NTSTATUS query_processor_information(ULONG info_class, PVOID information, ULONG length, PULONG return_length) {
    if (info_class == SystemProcessorInformation) {
        // The length is checked before the pointer in each class, so a null buffer of the wrong
        // length reports the mismatch, not an access violation.
        if (length != sizeof(SYSTEM_PROCESSOR_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
        if (information == nullptr) return STATUS_ACCESS_VIOLATION;
        const SYSTEM_PROCESSOR_INFORMATION info = processor();
        std::memcpy(information, &info, sizeof info);
        if (return_length != nullptr) *return_length = sizeof info;
        return STATUS_SUCCESS;
    }
    if (info_class == SystemNumaProcessorMap) {
        // A 4-byte buffer gets only the highest node number.
        if (length != sizeof(ULONG) && length < sizeof(SYSTEM_NUMA_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
        if (information == nullptr) return STATUS_ACCESS_VIOLATION;
        const SYSTEM_NUMA_INFORMATION info = numa();
        const ULONG written = length == sizeof(ULONG) ? sizeof(ULONG) : sizeof info;
        std::memcpy(information, &info, written);
        if (return_length != nullptr) *return_length = written;
        return STATUS_SUCCESS;
    }
    if (info_class == SystemLogicalProcessorInformation) {
        const auto records = logical_processors();
        const auto needed = static_cast<ULONG>(records.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
        // Stored before the length check, so a caller can ask with length 0, read the size it
        // needs and call again with a large enough buffer.
        if (return_length != nullptr) *return_length = needed;
        if (length < needed) return STATUS_INFO_LENGTH_MISMATCH;
        if (information == nullptr) return STATUS_ACCESS_VIOLATION;
        std::memcpy(information, records.data(), needed);
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_INFO_CLASS;
}

void processor_features(std::uint8_t features[64]) {
    std::memset(features, 0, 64);
    const cpuid_words one = cpuid(1);
    const unsigned max_leaf = cpuid(0).a;
    // Beyond the highest basic leaf cpuid may return another leaf's data, so older processors get
    // zero words and their leaf 7 features read as absent.
    const cpuid_words seven = max_leaf >= 7 ? cpuid(7) : cpuid_words{};
    const cpuid_words extended = cpuid(0x80000001);
    struct rule {
        unsigned feature;
        unsigned word;  // the register's bits
        unsigned bit;
    };
    // Bit 27 of leaf 1's ecx tells that the system has enabled XSAVE, not merely that the
    // processor has it.
    const rule rules[] = {
        {PF_COMPARE_EXCHANGE_DOUBLE, one.d, 8},      {PF_MMX_INSTRUCTIONS_AVAILABLE, one.d, 23},
        {PF_XMMI_INSTRUCTIONS_AVAILABLE, one.d, 25}, {PF_3DNOW_INSTRUCTIONS_AVAILABLE, extended.d, 31},
        {PF_RDTSC_INSTRUCTION_AVAILABLE, one.d, 4},  {PF_PAE_ENABLED, one.d, 6},
        {PF_XMMI64_INSTRUCTIONS_AVAILABLE, one.d, 26}, {PF_NX_ENABLED, extended.d, 20},
        {PF_SSE3_INSTRUCTIONS_AVAILABLE, one.c, 0},  {PF_COMPARE_EXCHANGE128, one.c, 13},
        {PF_XSAVE_ENABLED, one.c, 27},               {PF_RDWRFSGSBASE_AVAILABLE, seven.b, 0},
        {PF_RDRAND_INSTRUCTION_AVAILABLE, one.c, 30}, {PF_RDTSCP_INSTRUCTION_AVAILABLE, extended.d, 27},
        {PF_SSSE3_INSTRUCTIONS_AVAILABLE, one.c, 9}, {PF_SSE4_1_INSTRUCTIONS_AVAILABLE, one.c, 19},
        {PF_SSE4_2_INSTRUCTIONS_AVAILABLE, one.c, 20}, {PF_AVX_INSTRUCTIONS_AVAILABLE, one.c, 28},
        {PF_AVX2_INSTRUCTIONS_AVAILABLE, seven.b, 5}, {PF_AVX512F_INSTRUCTIONS_AVAILABLE, seven.b, 16},
    };
    // Each feature constant is an index into the 64-byte array, so a new rule must stay below 64.
    // AVX2, for one, takes bit 5 of leaf 7's ebx, stored as 0 or 1.
    for (const rule& r : rules) features[r.feature] = (r.word >> r.bit) & 1;
    features[PF_FASTFAIL_AVAILABLE] = 1;  // the stand-in ends the process on a fail-fast request
}

}  // namespace velmora::platform
