// LoadLibraryExW's flags and names as the native loader receives them, data-file
// loads in both layouts and their failures, and FreeLibrary of every handle kind.
#include <dirent.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "module_fixture.h"

namespace velmora::test {
namespace {

namespace pw = pe_writer;

// Drives LoadLibraryExW and FreeLibrary along two paths. Ordinary loads go to the native loader,
// whose recorded calls are compared with the expected flags and name lengths, and return
// reference-counted, untagged handles. Data-file loads bypass the loader and return a base address
// with a tag in its low bits, valid for a single free. The later tests fail allocations in turn to
// check cleanup, and race threads on one handle. The sentinel UNTOUCHED is set as last error
// before many calls to show whether they changed it.
constexpr ULONG_PTR TAG_MASK = 3;

// 0 stands for a module of the native loader, 1 for a view of the file and 2 for a copy in image
// layout.
ULONG_PTR tag_of(HMODULE h) { return reinterpret_cast<ULONG_PTR>(h) & TAG_MASK; }
// The tag has to be cleared before the memory is read, or each offset would be off by one or two
// bytes.
const BYTE* base_of(HMODULE h) { return reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(h) & ~TAG_MASK); }

class LoadLibrary : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        // One image goes to System32 and another to the app directory, so a load that succeeds or
        // fails tells which directories were searched.
        place_image("Windows/System32/fixture.dll");
        place_image("app/local.dll");
    }
};

TEST_F(LoadLibrary, HandsTheNativeLoaderItsFlagsAndName) {
    // The terminator that c_str adds is the 261st unit, just beyond the 260 in which the name must
    // end.
    const std::u16string unterminated(260, u'a');
    struct row {
        const char* name;
        const char16_t* file;
        DWORD flags;
        bool loads;
        DWORD error;
        ULONG first_argument;  // 0: no loader call
        // Lengths are in bytes: the 11 units of fixture.dll give 22, and 24 with the terminator.
        // Dropping two trailing blanks shortens the length but not the maximum, which stays at (13
        // + 1) * 2 = 28.
        USHORT length;
        USHORT maximum_length;
    } rows[] = {
        {"flags 0", u"fixture.dll", 0, true, UNTOUCHED, 0x1, 22, 24},
        {"no extension", u"fixture", 0, true, UNTOUCHED, 0x1, 14, 16},
        {"trailing blanks dropped", u"fixture.dll  ", 0, true, UNTOUCHED, 0x1, 22, 28},
        {"search system32 without forwarders", u"fixture.dll", 0x4000, true, UNTOUCHED, 0x801, 22, 24},
        {"search system32", u"fixture.dll", 0x800, true, UNTOUCHED, 0x801, 22, 24},
        {"default directories", u"local.dll", 0x1000, true, UNTOUCHED, 0x1001, 18, 20},
        {"altered search with a bare name", u"fixture.dll", 0x8, true, UNTOUCHED, 0x1, 22, 24},
        {"altered search with a drive path", u"C:\\app\\local.dll", 0x8, true, UNTOUCHED, 0x9, 32, 34},
        {"altered search with a relative path", u"app\\local.dll", 0x8, false, ERROR_NOT_SUPPORTED, 0, 0, 0},
        {"altered search with a UNC path", u"\\\\server\\local.dll", 0x8, false, ERROR_NOT_SUPPORTED, 0, 0, 0},
        {"altered search with a short drive path", u"C:\\", 0x8, false, ERROR_NOT_SUPPORTED, 0, 0, 0},
        {"altered search with system32", u"fixture.dll", 0x808, false, ERROR_INVALID_PARAMETER, 0, 0, 0},
        {"flag 0x1", u"fixture.dll", 0x1, false, ERROR_NOT_SUPPORTED, 0, 0, 0},
        {"flag 0x100", u"fixture.dll", 0x100, false, ERROR_NOT_SUPPORTED, 0, 0, 0},
        {"system32 with default directories", u"fixture.dll", 0x1800, false, ERROR_NOT_SUPPORTED, 0, 0, 0},
        {"two blanks", u"  ", 0, false, ERROR_MOD_NOT_FOUND, 0, 0, 0},
        {"empty", u"", 0, false, ERROR_MOD_NOT_FOUND, 0, 0, 0},
        {"no terminator in 260 units", unterminated.c_str(), 0, false, ERROR_FILENAME_EXCED_RANGE, 0, 0, 0},
        {"missing", u"absent.dll", 0, false, ERROR_MOD_NOT_FOUND, 0x1, 20, 22},
        {"not on the system32 search", u"local.dll", 0x800, false, ERROR_MOD_NOT_FOUND, 0x801, 18, 20},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row expects at most one loader call, so the host is reset before the row runs.
        velmora_control_reset_host();
        SetLastError(UNTOUCHED);
        HMODULE module = LoadLibraryExW(r.file, nullptr, r.flags);
        EXPECT_EQ(module != nullptr, r.loads);
        EXPECT_EQ(GetLastError(), r.error);
        const std::vector<velmora_loader_call> calls = loader_calls();
        // These rows are refused before the loader is reached. A missing file differs: the call is
        // recorded and then fails.
        if (r.first_argument == 0) {
            EXPECT_TRUE(calls.empty());
        } else if (calls.size() == 1) {
            EXPECT_EQ(calls[0].first_argument, r.first_argument);
            EXPECT_EQ(calls[0].length, r.length);
            EXPECT_EQ(calls[0].maximum_length, r.maximum_length);
        } else {
            ADD_FAILURE() << calls.size() << " loader calls";
        }
        if (module != nullptr) {
            EXPECT_EQ(tag_of(module), 0u);
            // With tag 0 the handle is the base address itself, so the DOS signature can be read
            // straight through it.
            EXPECT_EQ(std::memcmp(module, "MZ", 2), 0);
            EXPECT_TRUE(FreeLibrary(module));
        }
    }
}

TEST_F(LoadLibrary, RefusesABadCallBeforeLookingAtTheName) {
    EXPECT_EQ(LoadLibraryExW(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(UNTOUCHED);
    // The name here would load, so the refusal is due to the second argument, which must be null.
    EXPECT_EQ(LoadLibraryExW(u"fixture.dll", reinterpret_cast<HANDLE>(4), 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(LoadLibrary, CountsModuleReferencesAndPins) {
    HMODULE first = LoadLibraryExW(u"fixture.dll", nullptr, 0);
    ASSERT_NE(first, nullptr);
    // Another letter case and the narrow-character call still lead to the same module and add a
    // reference to it.
    EXPECT_EQ(LoadLibraryExA("FIXTURE.DLL", nullptr, 0), first);
    EXPECT_EQ(velmora_control_module_load_count(first), 2u);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(velmora_control_module_load_count(first), 1u);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(velmora_control_module_load_count(first), 0u);
    // Once the count is zero an untagged handle reports ERROR_MOD_NOT_FOUND, whereas a spent
    // data-file handle reports ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST_F(LoadLibrary, LoadsDataFilesInBothLayouts) {
    struct row {
        const char* name;
        const char16_t* file;
        DWORD flags;
        // When both data-file flags are given, as in 0x22, image layout wins and the tag is 2.
        ULONG_PTR tag;
    } rows[] = {
        {"data file", u"C:\\app\\local.dll", 0x2, 1},
        {"image resource", u"C:\\app\\local.dll", 0x20, 2},
        {"both", u"C:\\app\\local.dll", 0x22, 2},
        {"data file, altered search", u"C:\\app\\local.dll", 0xA, 1},
        {"system32 with a bare name", u"fixture.dll", 0x802, 1},
        {"system32 with a drive path", u"C:\\app\\local.dll", 0x822, 2},
        {"no extension, by the search", u"C:\\app\\local", 0x2, 1},
        {"trailing blanks", u"C:\\app\\local.dll   ", 0x2, 1},
    };
    const pw::image expected = pw::write(pw::sample());
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SetLastError(UNTOUCHED);
        HMODULE module = LoadLibraryExW(r.file, nullptr, r.flags);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(tag_of(module), r.tag);
        const BYTE* base = base_of(module);
        // The headers up to the section table are the same in both layouts, so this comparison
        // needs no case split.
        EXPECT_EQ(std::memcmp(base, expected.bytes.data(), expected.section_table), 0);
        // The resource tree lies at its file offset in a view, at its RVA in a copy.
        const std::size_t tree = r.tag == 1 ? expected.resource_raw : expected.resource_rva;
        EXPECT_EQ(std::memcmp(base + tree, expected.bytes.data() + expected.resource_raw, expected.resource_size), 0);
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_NE(VirtualQuery(base, &info, sizeof info), 0u);
        EXPECT_EQ(info.Protect, PAGE_READONLY);
        EXPECT_TRUE(FreeLibrary(module));
        // Data-file handles are not counted here: one load allows one free, and the second must be
        // refused.
        EXPECT_FALSE(FreeLibrary(module));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        // The list is not cleared between rows, so it stays empty only if none of the loads so far
        // went through the native loader.
        EXPECT_TRUE(loader_calls().empty());
    }
}

TEST_F(LoadLibrary, RefusesDataFilesThatAreNoImages) {
    pw::description no_resources = pw::sample();
    no_resources.resource_section = false;
    place_image("app/bare.dll", no_resources);
    place("app/text.dll", std::vector<std::uint8_t>(4096, 'x'));
    place("app/empty.dll", {});
    // Straddles the length limit: 240 units are refused as too long, while the 239 left by
    // substr(1) are accepted, searched for and not found.
    const std::u16string long_name(240, u'n');
    struct row {
        const char* name;
        std::u16string file;
        DWORD flags;
        DWORD error;
    } rows[] = {
        {"no resource directory", u"C:\\app\\bare.dll", 0x2, ERROR_BAD_EXE_FORMAT},
        {"no resource directory, copy", u"C:\\app\\bare.dll", 0x20, ERROR_BAD_EXE_FORMAT},
        {"not a PE image", u"C:\\app\\text.dll", 0x2, ERROR_BAD_EXE_FORMAT},
        // No new last error: what the steps before left, the opener's success (0).
        {"zero length", u"C:\\app\\empty.dll", 0x2, ERROR_SUCCESS},
        {"missing", u"C:\\app\\absent.dll", 0x2, ERROR_MOD_NOT_FOUND},
        {"system32 with a relative path", u"app\\local.dll", 0x802, ERROR_INVALID_PARAMETER},
        {"system32 with a name of 240 units", long_name, 0x802, ERROR_FILENAME_EXCED_RANGE},
        {"system32 with a name of 239 units", long_name.substr(1), 0x802, ERROR_MOD_NOT_FOUND},
        {"data file with an unknown flag", u"C:\\app\\local.dll", 0x102, ERROR_NOT_SUPPORTED},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(LoadLibraryExW(r.file.c_str(), nullptr, r.flags), nullptr);
        EXPECT_EQ(GetLastError(), r.error);
    }
}

TEST_F(LoadLibrary, GivesTheModuleHandleOfAFileLoadedAsAModule) {
    HMODULE module = LoadLibraryExW(u"fixture.dll", nullptr, 0);
    ASSERT_NE(module, nullptr);
    // Although the data-file flag is set, the handle is the untagged module and its count rises,
    // so this load needs its own FreeLibrary like any other reference.
    EXPECT_EQ(LoadLibraryExW(u"fixture.dll", nullptr, 0x2), module);
    EXPECT_EQ(velmora_control_module_load_count(module), 2u);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(velmora_control_module_load_count(module), 1u);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LoadLibrary, FindsNoRecordForHandlesItNeverIssued) {
    HMODULE module = LoadLibraryExW(u"C:\\app\\local.dll", nullptr, 0x2);
    ASSERT_NE(module, nullptr);
    const auto base = reinterpret_cast<ULONG_PTR>(base_of(module));
    // The live handle has tag 1. The same base with tag 2 or 3 must not match it, so the lookup
    // has to compare the tag as well as the address.
    for (ULONG_PTR value : {ULONG_PTR{0}, base | 3, base | 2}) {
        SCOPED_TRACE(value & 3);
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(value)));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // The real handle still frees, which shows that the refused calls did not use up its record.
    EXPECT_TRUE(FreeLibrary(module));
}

// The count includes the dot entries and, for /proc/self/fd, the descriptor opendir holds at that
// moment. Both are there in each count, so only differences between two counts mean anything.
std::size_t entries_of(const char* directory) {
    std::size_t n = 0;
    if (DIR* d = opendir(directory)) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// The process's mappings; 0 under ThreadSanitizer, whose runtime maps its own
// metadata as memory is first touched, so that the count says nothing there.
std::size_t mapped_regions() {
#if defined(__SANITIZE_THREAD__)
    return 0;
#endif
    // The kernel lists one mapping per line, so counting lines counts mappings.
    std::ifstream maps("/proc/self/maps");
    std::size_t n = 0;
    for (std::string line; std::getline(maps, line);) ++n;
    return n;
}

// The process heap's live blocks.
std::size_t live_blocks() {
    HANDLE heap = GetProcessHeap();
    // A zeroed entry starts the walk at the beginning of the heap, and HeapWalk then advances it
    // in place. Free blocks are passed over by testing the busy flag.
    PROCESS_HEAP_ENTRY entry{};
    std::size_t n = 0;
    while (HeapWalk(heap, &entry)) n += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 ? 1 : 0;
    return n;
}

// Every allocation of the load failed in turn (the record among them): each
// failure leaves the descriptors, mappings and live heap blocks as they were.
TEST_F(LoadLibrary, FailedLoadsLeaveNothingBehind) {
    // A first load opens what stays open for every later one (the drive root, the resolver's cache).
    EXPECT_TRUE(FreeLibrary(LoadLibraryExW(u"C:\\app\\local.dll", nullptr, 0x20)));
    for (DWORD flags : {0x2u, 0x20u}) {
        SCOPED_TRACE(flags);
        bool loaded = false;
        // Round by round the failure moves one allocation further into the load. Once skip passes
        // the last allocation nothing fails, the load succeeds and the loop ends; the cap of 200
        // stops a load that never gets there, which the check after the loop reports.
        for (std::uint32_t skip = 0; !loaded && skip < 200; ++skip) {
            const std::size_t descriptors = entries_of("/proc/self/fd");
            const std::size_t regions = mapped_regions();
            const std::size_t blocks = live_blocks();
            velmora_control_fail_allocations(skip, 1);
            HMODULE module = LoadLibraryExW(u"C:\\app\\local.dll", nullptr, flags);
            // Failure injection is switched off before the free and the counting, so that neither
            // can meet the planned failure.
            velmora_control_fail_allocations(0, 0);
            if (module != nullptr) {
                loaded = true;
                EXPECT_TRUE(FreeLibrary(module));
            }
            // Checked after the successful round too, where the load and its free must balance
            // out.
            EXPECT_EQ(entries_of("/proc/self/fd"), descriptors) << "allocation " << skip;
            EXPECT_EQ(mapped_regions(), regions) << "allocation " << skip;
            EXPECT_EQ(live_blocks(), blocks) << "allocation " << skip;
        }
        EXPECT_TRUE(loaded);
    }
}

// Every thread loads its own data file, then all race to free the shared handle
// and free their own. No load follows the barrier, so no new view can take a
// freed one's address (and so its tagged handle) during the race.
TEST_F(LoadLibrary, FreesEachDataFileHandleOnce) {
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 50;
    for (int round = 0; round < ROUNDS; ++round) {
        // Rounds alternate between a file view and an image-layout copy, so both kinds of release
        // are raced.
        HMODULE module = LoadLibraryExW(u"C:\\app\\local.dll", nullptr, round % 2 == 0 ? 0x2 : 0x20);
        ASSERT_NE(module, nullptr);
        std::atomic<int> freed{0};
        std::atomic<int> invalid{0};
        // Sized before the threads start, so each thread writes its own slot and nothing is
        // reallocated under another.
        std::vector<HMODULE> loaded(THREADS);
        std::vector<BOOL> freed_own(THREADS);
        // The barrier waits for all four threads, so each must arrive exactly once. A failed load
        // is therefore stored and checked after the join; leaving the thread early would block the
        // others.
        std::barrier all_loaded(THREADS);
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                loaded[t] = LoadLibraryExW(u"C:\\app\\local.dll", nullptr, t % 2 == 0 ? 0x2 : 0x20);
                all_loaded.arrive_and_wait();
                if (FreeLibrary(module)) {
                    // Only two outcomes are counted. A loser that reports some other error lands
                    // in neither counter and makes the sum of invalid frees fall short of three.
                    ++freed;
                } else if (GetLastError() == ERROR_INVALID_HANDLE) {
                    ++invalid;
                }
                freed_own[t] = FreeLibrary(loaded[t]);
            });
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(freed.load(), 1);
        EXPECT_EQ(invalid.load(), THREADS - 1);
        for (int t = 0; t < THREADS; ++t) {
            EXPECT_NE(loaded[t], nullptr);
            EXPECT_TRUE(freed_own[t]);
        }
    }
}

}  // namespace
}  // namespace velmora::test
