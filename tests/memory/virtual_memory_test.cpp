// VirtualAlloc, VirtualFree, VirtualQuery and VirtualProtect over the
// stand-in's region tracker, with the kernel's own list of mappings as the
// oracle of what the tracker reports.
#include <sys/mman.h>
#include <unistd.h>
#include <velmora/velmora.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "memory_fixture.h"

namespace velmora::test {
namespace {

// Tables of arguments and short scenarios check what the calls return, which last error they leave
// and what a query then reports. Tables that expect error codes set the last error to UNTOUCHED
// first, so a code left by an earlier call cannot pass for the right one. The random part has a
// fixed order: random_sequence changes memory and hands back the bases still live,
// check_against_kernel compares their tracked runs with /proc/self/maps, and release_all frees
// them. A granule is 16 pages; allocation bases align to it, while sizes count in pages.
constexpr SIZE_T PAGE = 0x1000, GRANULE = 0x10000;
constexpr ULONG_PTR HIGHEST = 0x7FFFFFFEFFFF;

using VirtualMemory = MemoryTest;

char* address_at(char* base, SIZE_T offset) { return base + offset; }

// A release takes the whole allocation, so its size must be 0. The state is queried between the
// refused and the accepted call to show that the refusal changed nothing.
TEST_F(VirtualMemory, ReleaseWithSizeFailsBeforeReleasingAnything) {
    char* p = static_cast<char*>(VirtualAlloc(nullptr, GRANULE, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(VirtualFree(p, PAGE, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(query(p).State, MEM_RESERVE);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_EQ(query(p).State, MEM_FREE);
}

// The result is the size of the full structure, 48 bytes, whatever length the caller gives, while
// the copy stops at the shorter of the two. The result therefore does not tell how much was filled
// in.
TEST_F(VirtualMemory, QueryWritesOnlyTheAskedBytesAndAnswers48) {
    char* p = static_cast<char*>(VirtualAlloc(nullptr, PAGE, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    // 47 cuts the structure one byte short. 4096 claims more room than the 64-byte buffer has,
    // which works because no more than 48 bytes are written.
    for (SIZE_T length : {SIZE_T{0}, SIZE_T{16}, SIZE_T{47}, SIZE_T{48}, SIZE_T{4096}}) {
        unsigned char buffer[64];
        std::memset(buffer, 0xCC, sizeof buffer);
        EXPECT_EQ(VirtualQuery(p, reinterpret_cast<PMEMORY_BASIC_INFORMATION>(buffer), length), 48u) << length;
        const SIZE_T written = length < 48 ? length : 48;
        for (SIZE_T i = written; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xCC) << length << " at " << i;
        // BaseAddress is the first field and takes 8 bytes. Length 0 is left out because the
        // buffer then still holds the fill.
        if (written >= 8) { EXPECT_EQ(*reinterpret_cast<void**>(buffer), p); }
    }
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

struct allocation_case {
    const char* name;
    SIZE_T size;
    DWORD type, protect;
    DWORD error;  // 0: succeeds
};

TEST_F(VirtualMemory, AllocationArgumentsTable) {
    const allocation_case cases[] = {
        {"reserve", GRANULE, MEM_RESERVE, PAGE_NOACCESS, 0},
        {"commit without address reserves too", PAGE, MEM_COMMIT, PAGE_READWRITE, 0},
        {"reserve and commit, odd size", 5000, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY, 0},
        {"top down", GRANULE, MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE, 0},
        {"guard page", PAGE, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD, 0},
        {"zero size", 0, MEM_COMMIT, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {"no kind", PAGE, MEM_TOP_DOWN, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {"unknown type bit", PAGE, MEM_COMMIT | 0x4, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {"release is no allocation type", PAGE, MEM_COMMIT | MEM_RELEASE, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
        {"two protections", PAGE, MEM_COMMIT, PAGE_READWRITE | PAGE_READONLY, ERROR_INVALID_PARAMETER},
        {"no protection", PAGE, MEM_COMMIT, 0, ERROR_INVALID_PARAMETER},
        {"copy-on-write private memory", PAGE, MEM_COMMIT, PAGE_WRITECOPY, ERROR_INVALID_PARAMETER},
        {"guard without access", PAGE, MEM_COMMIT, PAGE_NOACCESS | PAGE_GUARD, ERROR_INVALID_PARAMETER},
        {"no cache and write combine", PAGE, MEM_COMMIT, PAGE_READWRITE | PAGE_NOCACHE | PAGE_WRITECOMBINE,
         ERROR_INVALID_PARAMETER},
        {"large pages", PAGE, MEM_COMMIT | MEM_RESERVE | MEM_LARGE_PAGES, PAGE_READWRITE, 1314},
        {"physical", PAGE, MEM_RESERVE | MEM_PHYSICAL, PAGE_READWRITE, 1314},
        {"write watch without a reservation", PAGE, MEM_COMMIT | MEM_WRITE_WATCH, PAGE_READWRITE,
         ERROR_INVALID_PARAMETER},
        {"more than the address space", SIZE_T{1} << 60, MEM_RESERVE, PAGE_READWRITE, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        void* p = VirtualAlloc(nullptr, c.size, c.type, c.protect);
        if (c.error == 0) {
            ASSERT_NE(p, nullptr) << "last error " << GetLastError();
            EXPECT_EQ(reinterpret_cast<ULONG_PTR>(p) % GRANULE, 0u);
            const auto info = query(p);
            EXPECT_EQ(info.AllocationBase, p);
            EXPECT_EQ(info.AllocationProtect, c.protect);
            // A commit with a null address reserves as well, so the commit bit alone decides the
            // state expected here.
            EXPECT_EQ(info.State, (c.type & MEM_COMMIT) ? MEM_COMMIT : MEM_RESERVE);
            EXPECT_EQ(info.Type, MEM_PRIVATE);
            // Sizes round up to whole pages: 5000 gives (5000 + 4095) / 4096 = 2 pages, 8192
            // bytes.
            EXPECT_EQ(info.RegionSize, (c.size + PAGE - 1) / PAGE * PAGE);
            EXPECT_EQ(GetLastError(), UNTOUCHED);
            EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
        } else {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

TEST_F(VirtualMemory, FromAppRefusesExecuteProtections) {
    for (DWORD protect : {PAGE_EXECUTE, PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_WRITECOPY}) {
        SetLastError(UNTOUCHED);
        EXPECT_EQ(VirtualAllocFromApp(nullptr, PAGE, MEM_COMMIT, protect), nullptr) << protect;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << protect;
    }
    void* p = VirtualAllocFromApp(nullptr, PAGE, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

// Reserve, commit inside, decommit and recommit, with the runs each leaves.
TEST_F(VirtualMemory, CommitDecommitRecommitKeepsTheReservationWhole) {
    char* base = static_cast<char*>(VirtualAlloc(nullptr, 4 * GRANULE, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    char* middle = address_at(base, 5 * PAGE);
    // The address rounds down to page 5 of the 64 reserved, but the end does not move with it:
    // bytes 10 to 8201 from middle touch three pages, so pages 5, 6 and 7 are committed.
    EXPECT_EQ(VirtualAlloc(middle + 10, 2 * PAGE, MEM_COMMIT, PAGE_READWRITE), middle);
    middle[0] = 'x';
    middle[PAGE + 100] = 'y';

    auto before = query(base);
    EXPECT_EQ(before.State, MEM_RESERVE);
    EXPECT_EQ(before.Protect, 0u);
    EXPECT_EQ(before.RegionSize, 5 * PAGE);
    // A query counts from the page asked about, not from the start of the run. Asking inside page
    // 6 gives page 6 as the base and a size of two pages, 6 and 7, while AllocationBase still
    // names the reservation.
    auto committed = query(middle + PAGE + 5);
    EXPECT_EQ(committed.BaseAddress, middle + PAGE);
    EXPECT_EQ(committed.AllocationBase, base);
    EXPECT_EQ(committed.State, MEM_COMMIT);
    EXPECT_EQ(committed.Protect, PAGE_READWRITE);
    EXPECT_EQ(committed.RegionSize, 2 * PAGE) << "the range reaches a third page";
    auto after = query(middle + 3 * PAGE);
    EXPECT_EQ(after.State, MEM_RESERVE);
    EXPECT_EQ(after.RegionSize, 4 * GRANULE - 8 * PAGE);

    // Page 5 goes back to the reserved state and joins the run before it, so the run at base grows
    // from 5 to 6 pages.
    EXPECT_TRUE(VirtualFree(middle, PAGE, MEM_DECOMMIT));
    EXPECT_EQ(query(middle).State, MEM_RESERVE);
    EXPECT_EQ(query(base).RegionSize, 6 * PAGE);
    // The hole never opened: a fixed mapping there is refused by the kernel.
    EXPECT_EQ(mmap(middle, PAGE, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0), MAP_FAILED);
    EXPECT_EQ(VirtualAlloc(middle, PAGE, MEM_COMMIT, PAGE_READWRITE), middle);
    EXPECT_EQ(middle[0], 0) << "a recommitted page reads zeros";
    EXPECT_EQ(middle[PAGE + 100], 'y') << "the page left committed kept its contents";

    // Decommit with size 0 reaches the end of the allocation.
    EXPECT_TRUE(VirtualFree(base, 0, MEM_DECOMMIT));
    EXPECT_EQ(query(base).RegionSize, 4 * GRANULE);
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

struct free_case {
    const char* name;
    SIZE_T offset, size;
    DWORD type;
    DWORD error;
};

TEST_F(VirtualMemory, FreeArgumentsTable) {
    const free_case cases[] = {
        {"release not at the base", PAGE, 0, MEM_RELEASE, 487},
        {"release with a size", 0, PAGE, MEM_RELEASE, ERROR_INVALID_PARAMETER},
        {"both kinds", 0, 0, MEM_RELEASE | MEM_DECOMMIT, ERROR_INVALID_PARAMETER},
        {"no kind", 0, 0, 0, ERROR_INVALID_PARAMETER},
        {"decommit past the allocation", GRANULE - PAGE, 2 * PAGE, MEM_DECOMMIT, 487},
    };
    // The last row starts at page 15, the final page of the allocation, and runs one page beyond
    // it. The whole call is refused rather than cut to fit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char* p = static_cast<char*>(VirtualAlloc(nullptr, GRANULE, MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(p, nullptr);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(VirtualFree(p + c.offset, c.size, c.type));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(query(p).State, MEM_COMMIT) << "nothing was lost";
        EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    }
}

TEST_F(VirtualMemory, ReservingTakenAddressesFails) {
    char* p = static_cast<char*>(VirtualAlloc(nullptr, GRANULE, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VirtualAlloc(p, GRANULE, MEM_RESERVE, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), 487u);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    // Now the address is free again and may be asked for.
    EXPECT_EQ(VirtualAlloc(p + 123, PAGE, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE), p);
    // The reserve rounds the address down to the granule. The range ends at byte 123 + 4096 = 4219
    // from p, which lies in the second page.
    EXPECT_EQ(query(p).RegionSize, 2 * PAGE) << "from the granule's start to the end of the range";
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

// With a null address a commit reserves by itself, but with an explicit one it needs an existing
// allocation. Reserving and releasing first yields an address known to be free.
TEST_F(VirtualMemory, CommitOutsideAnyAllocationFails) {
    char* p = static_cast<char*>(VirtualAlloc(nullptr, GRANULE, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_EQ(VirtualAlloc(p, PAGE, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), 487u);
    EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), 487u);
}

TEST_F(VirtualMemory, OtherProcessesAreRefused) {
    const HANDLE other = reinterpret_cast<HANDLE>(ULONG_PTR{0x1234});
    EXPECT_EQ(VirtualAllocEx(other, nullptr, PAGE, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    SetLastError(UNTOUCHED);
    MEMORY_BASIC_INFORMATION info;
    EXPECT_EQ(VirtualQueryEx(reinterpret_cast<HANDLE>(ULONG_PTR{0x100000000}), &info, &info, sizeof info), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(VirtualQueryEx(kernel32::GetCurrentProcess(), &info, &info, sizeof info), 48u);
}

TEST_F(VirtualMemory, ProtectReturnsTheOldProtectionAndRefusesBadRanges) {
    char* p = static_cast<char*>(VirtualAlloc(nullptr, 2 * GRANULE, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(VirtualAlloc(p, 2 * PAGE, MEM_COMMIT, PAGE_READWRITE), p);
    DWORD old = 0;
    // One byte is enough to change its whole page. Page 1 stays read-write, so the run at p
    // shrinks to one page.
    EXPECT_TRUE(VirtualProtect(p + 10, 1, PAGE_READONLY, &old));
    EXPECT_EQ(old, PAGE_READWRITE);
    EXPECT_EQ(query(p).Protect, PAGE_READONLY);
    EXPECT_EQ(query(p).RegionSize, PAGE);
    // The two pages now differ in protection. The old value handed back is that of the first page,
    // read-only, not the read-write of page 1.
    EXPECT_TRUE(VirtualProtect(p, 2 * PAGE, PAGE_READWRITE | PAGE_GUARD, &old));
    EXPECT_EQ(old, PAGE_READONLY);
    EXPECT_EQ(query(p).Protect, PAGE_READWRITE | PAGE_GUARD) << "the guard bit is kept";

    struct {
        const char* name;
        SIZE_T offset, size;
        DWORD protect;
        bool null_old;
        DWORD error;
    } const cases[] = {
        {"null old protection", 0, PAGE, PAGE_READWRITE, true, 998},
        {"uncommitted page", PAGE, 2 * PAGE, PAGE_READWRITE, false, 487},
        {"bad protection", 0, PAGE, 0x3, false, ERROR_INVALID_PARAMETER},
        {"over two allocations", 2 * GRANULE - PAGE, 2 * PAGE, PAGE_READWRITE, false, 487},
    };
    // The second row covers page 1, which is committed, and page 2, which is not. The last row
    // begins in page 31 and ends one page past the reservation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(VirtualProtect(p + c.offset, c.size, c.protect, c.null_old ? nullptr : &old));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

using VirtualMemoryDeathTest = VirtualMemory;

// A guard page has no access in the kernel, so the first write faults. EXPECT_DEATH runs the
// statement in a child process, which is why the parent can still release p.
TEST_F(VirtualMemoryDeathTest, TouchingAGuardPageEndsTheProcess) {
    char* p = static_cast<char*>(VirtualAlloc(nullptr, PAGE, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD));
    ASSERT_NE(p, nullptr);
    EXPECT_DEATH({ *static_cast<volatile char*>(p) = 1; }, "");
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

int static_data[1024];
void code_marker() {}

// The query must answer for every kind of memory the library probes.
TEST_F(VirtualMemory, ProbeTable) {
    int on_stack = 0;
    void* heap_block = HeapAlloc(heap(), 0, 64);
    char* released = static_cast<char*>(VirtualAlloc(nullptr, GRANULE, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_TRUE(VirtualFree(released, 0, MEM_RELEASE));
    struct {
        const char* name;
        const void* address;
        DWORD state, protect;
    } const cases[] = {
        {"stack", &on_stack, MEM_COMMIT, PAGE_READWRITE},
        {"heap block", heap_block, MEM_COMMIT, PAGE_READWRITE},
        {"static data", static_data, MEM_COMMIT, PAGE_READWRITE},
        {"code", reinterpret_cast<const void*>(&code_marker), MEM_COMMIT, PAGE_EXECUTE_READ},
        {"shared page", reinterpret_cast<const void*>(ULONG_PTR{0x7FFE0000}), MEM_COMMIT, PAGE_READONLY},
        {"gateway page", reinterpret_cast<const void*>(ULONG_PTR{0x7FF000051000}), MEM_COMMIT, PAGE_EXECUTE_READ},
        {"released reservation", released, MEM_FREE, PAGE_NOACCESS},
        {"null", nullptr, MEM_FREE, PAGE_NOACCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = query(c.address);
        EXPECT_EQ(info.State, c.state);
        EXPECT_EQ(info.Protect, c.protect);
        const auto base = reinterpret_cast<ULONG_PTR>(info.BaseAddress);
        // The base is the address rounded down to its page, for free memory too. The null row
        // gives base 0 and needs a region size above 0 to pass the next check.
        EXPECT_EQ(base, reinterpret_cast<ULONG_PTR>(c.address) & ~(PAGE - 1));
        EXPECT_GT(base + info.RegionSize, reinterpret_cast<ULONG_PTR>(c.address));
        if (c.state == MEM_COMMIT) { EXPECT_TRUE(info.Type == MEM_PRIVATE || info.Type == MEM_MAPPED); }
        if (c.state == MEM_FREE) { EXPECT_EQ(info.Type, 0u); }
    }
    MEMORY_BASIC_INFORMATION info;
    SetLastError(UNTOUCHED);
    // The first address past the range makes the query fail with 0 bytes instead of being reported
    // as free memory.
    EXPECT_EQ(VirtualQuery(reinterpret_cast<const void*>(HIGHEST + 1), &info, sizeof info), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HeapFree(heap(), 0, heap_block);
}

// The kernel's protection of each page of [start, end), as the platform names it.
struct kernel_run {
    ULONG_PTR start, end;
    DWORD protect;
};
// The result is a snapshot, so memory mapped or changed afterwards needs a new call. A line
// starting 7f0000000000-7f0000002000 rw-p becomes a run of two pages with PAGE_READWRITE.
std::vector<kernel_run> kernel_runs() {
    std::vector<kernel_run> runs;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, perms) != 3) continue;
        const bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
        // Execute is tested first, then write, then read, so a writable page counts as read-write
        // even without the read flag. The fourth character, private or shared, is ignored.
        const DWORD protect = x ? (w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE)
                                : w ? PAGE_READWRITE : r ? PAGE_READONLY : PAGE_NOACCESS;
        runs.push_back({start, end, protect});
    }
    return runs;
}

// An address in no run gives 0, which differs from PAGE_NOACCESS. A page the tracker calls
// reserved must therefore really be mapped without access; a hole in the kernel's list would fail
// the comparison.
DWORD kernel_protection_at(const std::vector<kernel_run>& runs, ULONG_PTR address) {
    for (const auto& r : runs) {
        if (r.start <= address && address < r.end) return r.protect;
    }
    return 0;
}

// What the kernel must show for a tracked run: copy-on-write pages are
// writable private pages to it.
DWORD expected_kernel(const MEMORY_BASIC_INFORMATION& info) {
    // Reserved and guard pages must be mapped without access in the kernel, whatever protection
    // the tracker records for them.
    if (info.State != MEM_COMMIT || (info.Protect & PAGE_GUARD) != 0) return PAGE_NOACCESS;
    // The low byte holds the base protection. The mask drops modifier bits such as PAGE_NOCACHE,
    // which the permission flags do not show.
    switch (info.Protect & 0xFF) {
    case PAGE_WRITECOPY: return PAGE_READWRITE;
    case PAGE_EXECUTE_WRITECOPY: return PAGE_EXECUTE_READWRITE;
    default: return info.Protect & 0xFF;
    }
}

// A region the random sequences made: an allocation or a view.
struct live_region {
    char* base;
    SIZE_T pages;
    bool view;
};

// Random reserve, commit, protect, decommit, release and views mapped and
// unmapped; then every tracked run of every live region must agree with the
// kernel page by page.
void random_sequence(unsigned seed, int steps, std::vector<char*>* live_out) {
    std::mt19937 random(seed);
    // Views of a committed section and of a reserved one, whose pages commit one by one.
    HANDLE sections[2];
    for (DWORD i = 0; i < 2; ++i) {
        // Each section is 4 granules long, the same as the largest view drawn below, so a view
        // never reaches past its section.
        sections[i] = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr,
                                         PAGE_EXECUTE_READWRITE | (i == 0 ? SEC_COMMIT : SEC_RESERVE), 0,
                                         DWORD(4 * GRANULE), nullptr);
        // A fatal failure returns from this function alone; live_out then stays as the caller
        // passed it, and the caller goes on.
        ASSERT_NE(sections[i], nullptr);
    }
    const DWORD view_access[] = {FILE_MAP_READ, FILE_MAP_WRITE, FILE_MAP_COPY, FILE_MAP_READ | FILE_MAP_EXECUTE,
                                 FILE_MAP_COPY | FILE_MAP_EXECUTE};
    std::vector<live_region> regions;
    const DWORD protections[] = {PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE, PAGE_EXECUTE_READ,
                                 PAGE_READWRITE | PAGE_GUARD};
    for (int step = 0; step < steps; ++step) {
        // With no region in the list the choice is 0 or 5, reserve or map. The other operations
        // pick a region by a remainder of regions.size(), which must not be 0.
        const int op = regions.empty() ? int(random() % 2) * 5 : int(random() % 6);
        const DWORD protect = protections[random() % 5];
        const SIZE_T granules = 1 + random() % 4;
        if (op == 0) {
            char* p = static_cast<char*>(VirtualAlloc(nullptr, granules * GRANULE, MEM_RESERVE, protect));
            if (p != nullptr) regions.push_back({p, granules * GRANULE / PAGE, false});
            continue;
        }
        if (op == 5) {
            HANDLE section = sections[random() % 2];
            char* p = static_cast<char*>(MapViewOfFile(section, view_access[random() % 5], 0, 0, granules * GRANULE));
            if (p != nullptr) regions.push_back({p, granules * GRANULE / PAGE, true});
            continue;
        }
        // Ranges stay inside the region: beyond it lies memory the test does not own.
        const size_t which = random() % regions.size();
        char* base = regions[which].base;
        const SIZE_T pages = regions[which].pages;
        // first is below pages and count is at most pages - first: with 16 pages and first 14,
        // count is 1 or 2. The range is never empty and ends within the region.
        const SIZE_T first = random() % pages, count = 1 + random() % (pages - first);
        char* at = base + first * PAGE;
        DWORD old = 0;
        switch (op) {
        // These three calls may fail, for instance a protect over reserved pages. Their results
        // are not checked, because tracker and kernel must agree after a refusal too.
        case 1: VirtualAlloc(at, count * PAGE, MEM_COMMIT, protect); break;
        case 2: VirtualProtect(at, count * PAGE, protect, &old); break;
        case 3: VirtualFree(at, count * PAGE, MEM_DECOMMIT); break;
        case 4:
            if (random() % 3 == 0) {
                EXPECT_TRUE(regions[which].view ? UnmapViewOfFile(base) : VirtualFree(base, 0, MEM_RELEASE));
                // A released base must leave the list at once, or a later step could change memory
                // that by then belongs to another thread.
                regions.erase(regions.begin() + long(which));
            }
            break;
        }
    }
    // The views outlive the handle; the caller releases what is left.
    for (HANDLE section : sections) EXPECT_TRUE(CloseHandle(section));
    live_out->clear();
    for (const live_region& r : regions) live_out->push_back(r.base);
}

// Releases what a sequence left, allocations and views alike.
void release_all(const std::vector<char*>& live) {
    for (char* p : live) {
        // The list holds bare addresses, so the tracked Type has to tell a view from an
        // allocation.
        MEMORY_BASIC_INFORMATION info = query(p);
        EXPECT_TRUE(info.Type == MEM_MAPPED ? UnmapViewOfFile(p) : VirtualFree(p, 0, MEM_RELEASE));
    }
}

// The maps file is read once at the start, so the regions in live must not change until the
// function returns. The threaded test joins its threads before calling it.
void check_against_kernel(const std::vector<char*>& live) {
    const auto runs = kernel_runs();
    for (char* base : live) {
        // Adds up runs from the base until a query names another AllocationBase, which marks the
        // end of the region. The list carries no sizes, so they are recovered here.
        const SIZE_T size = [&] {
            SIZE_T total = 0;
            for (char* p = base;; p += query(p).RegionSize) {
                const auto info = query(p);
                if (info.AllocationBase != base) break;
                total += info.RegionSize;
            }
            return total;
        }();
        // A size of 0 means the tracker does not know the base. Without this check the loop below
        // would not run and the comparison would pass.
        ASSERT_GT(size, 0u);
        for (char* p = base; p < base + size;) {
            const auto info = query(p);
            // One tracked run may cover several kernel mappings or part of one, so each page is
            // looked up by itself.
            for (char* q = p; q < p + info.RegionSize; q += PAGE) {
                ASSERT_EQ(kernel_protection_at(runs, reinterpret_cast<ULONG_PTR>(q)), expected_kernel(info))
                    << "page " << static_cast<void*>(q) << " of run " << info.BaseAddress << " state " << info.State
                    << " protect " << info.Protect;
            }
            p += info.RegionSize;
        }
    }
}

TEST_F(VirtualMemory, TrackerAgreesWithTheKernelOnOneThread) {
    // A failed comparison returns from check_against_kernel alone, so the regions are still
    // released before the next seed starts.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::vector<char*> live;
        random_sequence(seed, 200, &live);
        check_against_kernel(live);
        release_all(live);
    }
}

TEST_F(VirtualMemory, TrackerAgreesWithTheKernelOnSeveralThreads) {
    constexpr int THREADS = 4;
    std::vector<std::vector<char*>> live(THREADS);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it. Each thread fills its own
    // element of live, which already has its full size, so the threads need no lock for it.
    for (int t = 0; t < THREADS; ++t) threads.emplace_back([&, t] { random_sequence(100 + t, 300, &live[t]); });
    for (auto& t : threads) t.join();
    for (const auto& l : live) {
        check_against_kernel(l);
        release_all(l);
    }
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

TEST_F(VirtualMemory, LockAndUnlockTrackLockedPages) {
    char* p = static_cast<char*>(VirtualAlloc(nullptr, GRANULE, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(VirtualAlloc(p, 2 * PAGE, MEM_COMMIT, PAGE_READWRITE), p);
    struct {
        const char* name;
        BOOL(WINAPI* call)(LPVOID, SIZE_T);
        SIZE_T offset, size;
        DWORD error;  // 0: succeeds
    } const steps[] = {
        {"unlock before any lock", VirtualUnlock, 0, PAGE, 158},
        {"lock reserved pages", VirtualLock, PAGE, 2 * PAGE, 487},
        {"lock", VirtualLock, 0, PAGE, 0},
        {"unlock a range with an unlocked page", VirtualUnlock, 0, 2 * PAGE, 158},
        {"unlock", VirtualUnlock, 0, PAGE, 0},
        {"unlock twice", VirtualUnlock, 0, PAGE, 158},
    };
    // The rows share one allocation and run in order. The refused lock reaches from committed page
    // 1 into reserved page 2 and must leave page 1 unlocked, or the unlock over pages 0 and 1
    // would succeed. That refused unlock must in turn keep page 0 locked for the next row.
    for (const auto& s : steps) {
        SetLastError(UNTOUCHED);
        EXPECT_EQ(s.call(p + s.offset, s.size), s.error == 0 ? TRUE : FALSE) << s.name;
        EXPECT_EQ(GetLastError(), s.error == 0 ? UNTOUCHED : s.error) << s.name;
    }
    // A decommit drops the lock with the page.
    ASSERT_TRUE(VirtualLock(p, PAGE));
    ASSERT_TRUE(VirtualFree(p, PAGE, MEM_DECOMMIT));
    // The page is committed anew, so the unlock is refused for want of a lock and not for want of
    // memory.
    ASSERT_EQ(VirtualAlloc(p, PAGE, MEM_COMMIT, PAGE_READWRITE), p);
    EXPECT_FALSE(VirtualUnlock(p, PAGE));
    EXPECT_EQ(GetLastError(), 158u);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST_F(VirtualMemory, OfferedPagesAreInaccessibleUntilReclaimedAndKept) {
    char* p = static_cast<char*>(VirtualAlloc(nullptr, 2 * PAGE, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    p[0] = 'k';
    // Valid priorities run from 1 to 4, so these are the values just outside. The error is the
    // return value itself.
    for (int priority : {0, 5}) {
        EXPECT_EQ(OfferVirtualMemory(p, PAGE, OFFER_PRIORITY(priority)), ERROR_INVALID_PARAMETER) << priority;
    }
    EXPECT_EQ(OfferVirtualMemory(p, PAGE, VmOfferPriorityNormal), 0u);
    // The page cannot be read while it is offered, so its contents are checked after the reclaim.
    // The maps file is read anew for each check.
    EXPECT_EQ(kernel_protection_at(kernel_runs(), reinterpret_cast<ULONG_PTR>(p)), PAGE_NOACCESS);
    EXPECT_EQ(ReclaimVirtualMemory(p, PAGE), 0u) << "kept";
    EXPECT_EQ(p[0], 'k');
    EXPECT_EQ(kernel_protection_at(kernel_runs(), reinterpret_cast<ULONG_PTR>(p)), PAGE_READWRITE);
    char* reserved = static_cast<char*>(VirtualAlloc(nullptr, GRANULE, MEM_RESERVE, PAGE_READWRITE));
    EXPECT_EQ(OfferVirtualMemory(reserved, PAGE, VmOfferPriorityLow), 487u);
    EXPECT_TRUE(VirtualFree(reserved, 0, MEM_RELEASE));
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST_F(VirtualMemory, ResetOnlyHintsSoTheUndoKeepsTheContents) {
    char* p = static_cast<char*>(VirtualAlloc(nullptr, PAGE, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    p[10] = 'r';
    // A reset marks the contents as disposable but leaves the page committed, so p can still be
    // read after the undo.
    EXPECT_EQ(VirtualAlloc(p, PAGE, MEM_RESET, PAGE_READWRITE), p);
    EXPECT_EQ(VirtualAlloc(p, PAGE, MEM_RESET_UNDO, PAGE_READWRITE), p);
    EXPECT_EQ(p[10], 'r');
    EXPECT_EQ(VirtualAlloc(p, PAGE, MEM_RESET | MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

}  // namespace
}  // namespace velmora::test
