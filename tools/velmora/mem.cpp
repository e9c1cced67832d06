// `velmora mem`: the memory status and this process's memory counters, and with
// --heaps one line per heap from a walk under its lock.
#include <cstdio>
#include <vector>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "frame/frame.h"
#include "memory/memory.h"
#include "memory/memory_counters.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

VELMORA_API ULONG WINAPI GetProcessHeaps(ULONG count, PHANDLE heaps);

namespace {

using namespace velmora::tool;

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora mem [--heaps]\n\n"
                 "Prints the memory status (GlobalMemoryStatusEx): the memory load, total and available\n"
                 "physical memory, page file and virtual space, then this process's working set and\n"
                 "pagefile usage with their peaks, in bytes.\n\n"
                 "  --heaps  also one line per heap of the process (GetProcessHeaps, HeapWalk): its\n"
                 "           regions, busy blocks and their bytes, free bytes, and the largest free\n"
                 "           block (HeapCompact)\n");
    return code;
}

void print_pair(const char* label, unsigned long long total, unsigned long long available) {
    std::printf("%-16stotal %llu, available %llu\n", label, total, available);
}

struct HeapFigures {
    unsigned long long regions = 0, busy = 0, busy_bytes = 0, free_bytes = 0;
};

// Walks `heap` under its lock, so the figures are of one still heap.
bool walk(HANDLE heap, HeapFigures* out) {
    if (!RtlLockHeap(heap)) return false;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
        if (entry.wFlags & PROCESS_HEAP_REGION) {
            ++out->regions;
        } else if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
            ++out->busy;
            out->busy_bytes += entry.cbData;
        } else if (!(entry.wFlags & PROCESS_HEAP_UNCOMMITTED_RANGE)) {
            out->free_bytes += entry.cbData;
        }
    }
    const DWORD error = GetLastError();
    RtlUnlockHeap(heap);
    SetLastError(error);
    return error == ERROR_NO_MORE_ITEMS;
}

int print_heaps() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr));
    heaps.resize(GetProcessHeaps(ULONG(heaps.size()), heaps.data()));
    for (HANDLE heap : heaps) {
        HeapFigures figures;
        if (!walk(heap, &figures)) {
            std::fprintf(stderr, "velmora mem: HeapWalk of %p failed: %s\n", heap, error_text(GetLastError()).c_str());
            return 1;
        }
        const SIZE_T largest = HeapCompact(heap, 0);
        std::printf("heap %p%s: %llu regions, %llu busy blocks (%llu bytes), %llu free bytes, largest free %llu\n",
                    heap, heap == velmora::kernel32::GetProcessHeap() ? " (process)" : "", figures.regions,
                    figures.busy, figures.busy_bytes, figures.free_bytes, static_cast<unsigned long long>(largest));
    }
    return 0;
}

int run_mem(int argc, char** argv) {
    bool heaps = false;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{nullptr, "--heaps", &heaps}}, operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (!operands.empty()) {
        std::fprintf(stderr, "velmora mem: unexpected argument '%s' (see velmora mem --help)\n", operands[0]);
        return 2;
    }
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        std::fprintf(stderr, "velmora mem: GlobalMemoryStatusEx failed: %s\n", error_text(GetLastError()).c_str());
        return 1;
    }
    VM_COUNTERS counters{};
    const NTSTATUS counted =
        velmora::memory::process_memory_counters(velmora::kernel32::GetCurrentProcess(), &counters);
    if (counted != 0) {
        std::fprintf(stderr, "velmora mem: the memory counters failed: status 0x%08X\n", unsigned(counted));
        return 1;
    }
    std::printf("%-16s%u%%\n", "memory load", unsigned(status.dwMemoryLoad));
    print_pair("physical", status.ullTotalPhys, status.ullAvailPhys);
    print_pair("page file", status.ullTotalPageFile, status.ullAvailPageFile);
    print_pair("virtual", status.ullTotalVirtual, status.ullAvailVirtual);
    std::printf("%-16s%llu (peak %llu)\n", "working set", static_cast<unsigned long long>(counters.WorkingSetSize),
                static_cast<unsigned long long>(counters.PeakWorkingSetSize));
    std::printf("%-16s%llu (peak %llu)\n", "pagefile usage", static_cast<unsigned long long>(counters.PagefileUsage),
                static_cast<unsigned long long>(counters.PeakPagefileUsage));
    return heaps ? print_heaps() : 0;
}

}  // namespace

VELMORA_COMMAND("mem", "memory status, this process's memory counters and its heaps", run_mem);
