// Toolhelp snapshots: the argument and size checks, the shared cursors, the
// process and thread lists against /proc and a spawned child, the heap list,
// and snapshots whose writable mapping was changed under the enumerators.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <velmora/memory.h>

#include "base/loader_records.h"
#include "tests/process/process_fixture.h"

// Passed to posix_spawnp so that the child gets this process's environment.
extern char** environ;

namespace velmora::test {
namespace {

// The snapshot header's published byte offsets.
constexpr std::size_t PROCESS_COUNT_AT = 0;
// The cursor lies in the mapping itself and not with the handle, which is why duplicated handles
// move it for each other.
constexpr std::size_t PROCESS_CURSOR_AT = 4;
constexpr std::size_t PROCESS_OFFSET_AT = 8;
constexpr std::size_t THREAD_COUNT_AT = 12;
constexpr std::size_t THREAD_OFFSET_AT = 20;

// Collects the numeric directory names of /proc. For "self" the conversion stops at the first
// letter, so *end is not 0 and the name is skipped.
std::set<DWORD> proc_pids() {
    std::set<DWORD> pids;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(entry->d_name, &end, 10);
        if (*end == 0 && pid != 0) pids.insert(DWORD(pid));
    }
    closedir(proc);
    return pids;
}

// The kernel's own list of this process's threads. "." and ".." convert to 0 and are dropped.
std::set<DWORD> own_tasks() {
    std::set<DWORD> tids;
    DIR* tasks = opendir("/proc/self/task");
    while (const dirent* entry = readdir(tasks)) {
        const unsigned long tid = std::strtoul(entry->d_name, nullptr, 10);
        if (tid != 0) tids.insert(DWORD(tid));
    }
    closedir(tasks);
    return tids;
}

// Walks the snapshot from its first entry and checks that the walk stopped because the list ended
// and not for another reason. It starts the cursor over, so it can be used again on the same
// handle.
std::vector<PROCESSENTRY32W> processes_of(HANDLE snapshot) {
    std::vector<PROCESSENTRY32W> list;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        list.push_back(entry);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    return list;
}

// The thread list covers the whole system, so callers pick out the owner or thread they want.
std::vector<THREADENTRY32> threads_of(HANDLE snapshot) {
    std::vector<THREADENTRY32> list;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        list.push_back(entry);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    return list;
}

// The result points into the list and is valid only while that vector is neither changed nor
// destroyed. Null means the process is not listed.
const PROCESSENTRY32W* find_process(const std::vector<PROCESSENTRY32W>& list, DWORD pid) {
    for (const PROCESSENTRY32W& entry : list) {
        if (entry.th32ProcessID == pid) return &entry;
    }
    return nullptr;
}

// Threads parked on a condition until the object goes.
struct parked_threads {
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;

    // Returns only after each thread has counted itself, so all of them exist when a snapshot is
    // taken next. A thread may not be waiting yet at that point, but the predicate covers this.
    explicit parked_threads(int count) {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this] {
                ++started;
                std::unique_lock<std::mutex> guard(lock);
                wake.wait(guard, [this] { return done; });
            });
        }
        while (started.load() < count) std::this_thread::yield();
    }
    ~parked_threads() {
        {
            // done changes under the lock. Otherwise a thread could check it, miss the
            // notification before it starts to wait, and block the join below for good.
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads) thread.join();
    }
};

class Toolhelp : public ProcessTest {
protected:
    // Records a failed creation as a test failure and returns it without passing it to keep,
    // because INVALID_HANDLE_VALUE is nothing to close.
    HANDLE snapshot(DWORD flags, DWORD pid = 0) {
        HANDLE handle = CreateToolhelp32Snapshot(flags, pid);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        return handle == INVALID_HANDLE_VALUE ? handle : keep(handle);
    }
};

TEST_F(Toolhelp, CreationChecksItsFlagsAndProcess) {
    // The parent serves as a process that is certainly not this one.
    const DWORD other = DWORD(getppid());
    struct Case {
        const char* name;
        DWORD flags;
        DWORD pid;
        DWORD error;  // 0: a snapshot
    };
    // The inherit bit alone selects nothing and fails like no flags at all. Modules and heaps
    // belong to one process and refuse another's id, while the process list ignores the id.
    const Case cases[] = {
        {"no kind", 0, 0, ERROR_CALL_NOT_IMPLEMENTED},
        {"only the inherit bit", TH32CS_INHERIT, 0, ERROR_CALL_NOT_IMPLEMENTED},
        {"modules of another process", TH32CS_SNAPMODULE, other, ERROR_PARTIAL_COPY},
        {"heaps of another process", TH32CS_SNAPHEAPLIST, other, ERROR_PARTIAL_COPY},
        {"processes, any id", TH32CS_SNAPPROCESS, other, 0},
        {"modules of this process by id", TH32CS_SNAPMODULE, DWORD(getpid()), 0},
        {"module32 alone", TH32CS_SNAPMODULE32, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        HANDLE handle = CreateToolhelp32Snapshot(c.flags, c.pid);
        if (c.error != 0) {
            EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
        } else {
            EXPECT_NE(handle, INVALID_HANDLE_VALUE);
            keep(handle);
        }
    }
}

TEST_F(Toolhelp, EachRecordSizeAtItsBoundary) {
    // One snapshot of every kind serves all cases, since each First call starts its own list over.
    HANDLE all = snapshot(TH32CS_SNAPALL);
    struct Case {
        const char* name;
        DWORD size;
        // Functions without captures let five record types share one table. Each one passes a
        // full-size record and only dwSize claims less, so the check under test is of the stated
        // size alone.
        BOOL (*call)(HANDLE, DWORD);
    };
    const Case cases[] = {
        {"Thread32First 27", 27, [](HANDLE s, DWORD n) { THREADENTRY32 e{}; e.dwSize = n; return Thread32First(s, &e); }},
        {"Thread32First 28", 28, [](HANDLE s, DWORD n) { THREADENTRY32 e{}; e.dwSize = n; return Thread32First(s, &e); }},
        {"Process32First 303", 303,
         [](HANDLE s, DWORD n) { PROCESSENTRY32 e{}; e.dwSize = n; return Process32First(s, &e); }},
        {"Process32First 304", 304,
         [](HANDLE s, DWORD n) { PROCESSENTRY32 e{}; e.dwSize = n; return Process32First(s, &e); }},
        {"Process32FirstW 567", 567,
         [](HANDLE s, DWORD n) { PROCESSENTRY32W e{}; e.dwSize = n; return Process32FirstW(s, &e); }},
        {"Process32FirstW 568", 568,
         [](HANDLE s, DWORD n) { PROCESSENTRY32W e{}; e.dwSize = n; return Process32FirstW(s, &e); }},
        {"Module32First 567", 567,
         [](HANDLE s, DWORD n) { MODULEENTRY32 e{}; e.dwSize = n; return Module32First(s, &e); }},
        {"Module32First 568", 568,
         [](HANDLE s, DWORD n) { MODULEENTRY32 e{}; e.dwSize = n; return Module32First(s, &e); }},
        {"Module32FirstW 1079", 1079,
         [](HANDLE s, DWORD n) { MODULEENTRY32W e{}; e.dwSize = n; return Module32FirstW(s, &e); }},
        {"Module32FirstW 1080", 1080,
         [](HANDLE s, DWORD n) { MODULEENTRY32W e{}; e.dwSize = n; return Module32FirstW(s, &e); }},
        {"Heap32ListFirst 31", 31, [](HANDLE s, DWORD n) { HEAPLIST32 e{}; e.dwSize = n; return Heap32ListFirst(s, &e); }},
        {"Heap32ListFirst 32", 32, [](HANDLE s, DWORD n) { HEAPLIST32 e{}; e.dwSize = n; return Heap32ListFirst(s, &e); }},
    };
    // Each pair is (too small, exact): the first fails with 122, the second reads an entry.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        const bool exact = i % 2 == 1;
        EXPECT_EQ(c.call(all, c.size), exact ? TRUE : FALSE);
        EXPECT_EQ(GetLastError(), exact ? UNTOUCHED : ERROR_INSUFFICIENT_BUFFER);
    }
    // A null record gets the same error as one that is too small.
    EXPECT_FALSE(Thread32First(all, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(Toolhelp, CursorsAreSharedByDuplicatesAndFirstStartsOver) {
    HANDLE original = snapshot(TH32CS_SNAPPROCESS);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(kernel32::GetCurrentProcess(), original, kernel32::GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    keep(copy);
    PROCESSENTRY32W first{}, second{}, again{};
    first.dwSize = second.dwSize = again.dwSize = sizeof first;
    ASSERT_TRUE(Process32FirstW(original, &first));
    // First on the original moved the shared cursor past entry 0, so Next on the copy returns
    // entry 1. With a cursor per handle the copy would return entry 0 again.
    ASSERT_TRUE(Process32NextW(copy, &second));
    EXPECT_NE(first.th32ProcessID, second.th32ProcessID);
    // First through the copy resets the cursor, whichever handle moved it.
    ASSERT_TRUE(Process32FirstW(copy, &again));
    EXPECT_EQ(again.th32ProcessID, first.th32ProcessID);
    // The system list starts with id 0 and an empty name.
    EXPECT_EQ(first.th32ProcessID, 0u);
    EXPECT_EQ(first.szExeFile[0], 0);
    EXPECT_EQ(first.dwSize, sizeof(PROCESSENTRY32W));
}

TEST_F(Toolhelp, SpawnedChildIsListedUntilReaped) {
    pid_t child = 0;
    char sleep_name[] = "sleep";
    char thirty[] = "30";
    char* argv[] = {sleep_name, thirty, nullptr};
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    // posix_spawn returns once the child runs; its exe is sleep once exec is done.
    std::vector<PROCESSENTRY32W> list;
    const PROCESSENTRY32W* entry = nullptr;
    // Up to 200 tries, 10 ms apart, give the child about two seconds. Each try needs a new
    // snapshot because an existing one does not change, and entry must be looked up again because
    // the list it points into was replaced.
    for (int attempt = 0; attempt < 200; ++attempt) {
        list = processes_of(snapshot(TH32CS_SNAPPROCESS));
        entry = find_process(list, DWORD(child));
        if (entry != nullptr && std::u16string_view(entry->szExeFile) == u"sleep") break;
        usleep(10000);
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::u16string_view(entry->szExeFile), u"sleep");
    EXPECT_EQ(entry->th32ParentProcessID, DWORD(getpid()));
    EXPECT_EQ(entry->cntThreads, 1u);
    // 8 is the base priority of the normal priority class.
    EXPECT_EQ(entry->pcPriClassBase, 8);
    kill(child, SIGKILL);
    int status = 0;
    // A killed child stays in /proc as a zombie until it is waited for, so the last snapshot must
    // come after this call.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(find_process(processes_of(snapshot(TH32CS_SNAPPROCESS)), DWORD(child)), nullptr);
}

TEST_F(Toolhelp, EveryProcessThatStaysIsListed) {
    // Processes come and go while the test runs. Only an id seen both before and after the
    // snapshot has to be listed, so one that starts or ends in between cannot fail the test.
    const std::set<DWORD> before = proc_pids();
    const std::vector<PROCESSENTRY32W> list = processes_of(snapshot(TH32CS_SNAPPROCESS));
    const std::set<DWORD> after = proc_pids();
    std::set<DWORD> listed;
    for (const PROCESSENTRY32W& entry : list) listed.insert(entry.th32ProcessID);
    for (const DWORD pid : before) {
        if (after.count(pid) != 0) {
            EXPECT_EQ(listed.count(pid), 1u) << pid;
        }
    }
    const PROCESSENTRY32W* own = find_process(list, DWORD(getpid()));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->th32ParentProcessID, DWORD(getppid()));
}

TEST_F(Toolhelp, OwnThreadsAreTheTasksOfThisProcess) {
    // Eight parked threads and the calling one give the minimum of 9 checked below. Being parked,
    // they are still there when /proc is read after the snapshot.
    parked_threads parked(8);
    const std::vector<THREADENTRY32> list = threads_of(snapshot(TH32CS_SNAPTHREAD));
    const std::set<DWORD> tasks = own_tasks();
    std::set<DWORD> own;
    for (const THREADENTRY32& entry : list) {
        if (entry.th32OwnerProcessID != DWORD(getpid())) continue;
        own.insert(entry.th32ThreadID);
        EXPECT_EQ(entry.dwSize, sizeof(THREADENTRY32));
        EXPECT_EQ(entry.tpDeltaPri, 0);
    }
    EXPECT_EQ(own, tasks);
    EXPECT_GE(own.size(), 9u);
}

TEST_F(Toolhelp, ThreadPriorityKeptByTheThreadServicesIsItsBase) {
    ASSERT_TRUE(SetThreadPriority(kernel32::GetCurrentThread(), 2));
    // The snapshot has to be taken while the raised priority is in force. The priority is reset
    // before the checks, which use the copied list.
    const std::vector<THREADENTRY32> list = threads_of(snapshot(TH32CS_SNAPTHREAD));
    ASSERT_TRUE(SetThreadPriority(kernel32::GetCurrentThread(), 0));
    // Without this flag a list that lacks the calling thread would pass, as the loop would check
    // nothing.
    bool seen = false;
    for (const THREADENTRY32& entry : list) {
        if (entry.th32ThreadID != kernel32::GetCurrentThreadId()) continue;
        seen = true;
        // The normal base of 8 plus the relative priority of 2.
        EXPECT_EQ(entry.tpBasePri, 10);
    }
    EXPECT_TRUE(seen);
}

TEST_F(Toolhelp, ConcurrentNextCallsTakeEachEntryOnce) {
    parked_threads parked(8);
    HANDLE all = snapshot(TH32CS_SNAPTHREAD);
    // A multiset keeps repeats, so an entry handed to two walkers makes the comparison fail where
    // a set would hide it.
    std::multiset<DWORD> listed;
    for (const THREADENTRY32& e : threads_of(all)) listed.insert(e.th32ThreadID);
    THREADENTRY32 first{};
    first.dwSize = sizeof first;
    // Starts the cursor over after the reference walk and takes entry 0 itself. That entry goes
    // into taken by hand, and the walkers share the rest.
    ASSERT_TRUE(Thread32First(all, &first));
    std::mutex lock;
    std::multiset<DWORD> taken{first.th32ThreadID};
    std::vector<std::thread> walkers;
    // The walkers hold here until all four have arrived, so that their first Next calls really
    // compete.
    std::atomic<int> ready{0};
    for (int i = 0; i < 4; ++i) {
        walkers.emplace_back([&] {
            THREADENTRY32 mine{};
            mine.dwSize = sizeof mine;
            ++ready;
            while (ready.load() < 4) std::this_thread::yield();
            while (Thread32Next(all, &mine)) {
                // The lock protects only taken. Next is called outside it, since holding it there
                // would put the calls in turn and test nothing.
                std::lock_guard<std::mutex> guard(lock);
                taken.insert(mine.th32ThreadID);
            }
        });
    }
    for (std::thread& walker : walkers) walker.join();
    EXPECT_EQ(taken, listed);
}

TEST_F(Toolhelp, HeapListStartsWithTheProcessHeap) {
    HANDLE extra = HeapCreate(0, 0, 0);
    ASSERT_NE(extra, nullptr);
    HANDLE heaps = snapshot(TH32CS_SNAPHEAPLIST);
    // Destroyed after the snapshot on purpose: the list is a copy made at creation and must still
    // contain this heap.
    HeapDestroy(extra);
    std::vector<HEAPLIST32> list;
    HEAPLIST32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Heap32ListFirst(heaps, &entry); more; more = Heap32ListNext(heaps, &entry)) list.push_back(entry);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    PVOID native[256];
    const ULONG count = RtlGetProcessHeaps(256, native);
    ASSERT_GE(list.size(), 2u);
    // The live count no longer includes the extra heap. With one live heap left, the snapshot
    // holds two.
    EXPECT_EQ(list.size(), std::size_t(count) + 1);  // the heap destroyed since
    EXPECT_EQ(list[0].th32HeapID, ULONG_PTR(GetProcessHeap()));
    EXPECT_EQ(list[0].dwFlags, DWORD(HF32_DEFAULT));
    bool extra_seen = false;
    // Entry 0 is the process heap with the default flag, checked above. The others must have no
    // flags.
    for (std::size_t i = 1; i < list.size(); ++i) {
        EXPECT_EQ(list[i].dwFlags, 0u);
        EXPECT_EQ(list[i].th32ProcessID, kernel32::GetCurrentProcessId());
        extra_seen = extra_seen || list[i].th32HeapID == ULONG_PTR(extra);
    }
    EXPECT_TRUE(extra_seen);
}

TEST_F(Toolhelp, AllocationFailureAtEachTemporaryLeavesNoSnapshot) {
    struct Case {
        const char* name;
        DWORD flags;
    };
    const Case cases[] = {
        {"the module entries", TH32CS_SNAPMODULE},
        {"the process list", TH32CS_SNAPPROCESS},
        {"the thread list", TH32CS_SNAPTHREAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        // Failure is switched on just before the creation and off before the next case. The checks
        // between are EXPECT and not ASSERT, so the switch back is always reached, and the last
        // error is read before it.
        velmora_control_fail_allocations(0, 1);
        EXPECT_EQ(CreateToolhelp32Snapshot(c.flags, 0), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        velmora_control_fail_allocations(0, 0);
    }
}

// The mapping is writable by any holder: counts, offsets and cursors are checked.
TEST_F(Toolhelp, ChangedMappingGivesInvalidData) {
    // A 4-byte value to store at a byte offset of the mapping.
    struct write {
        std::size_t at;
        ULONG value;
    };
    struct Case {
        const char* name;
        // Both writes are always carried out, so the case that needs only one repeats it.
        write writes[2];
        bool threads;  // else processes
        bool next;     // else First
    };
    // Both cursor cases stay below the forged count, so comparing cursor and count is not enough.
    // At 0xFFFFFFFE the cursor times the record size no longer fits in 32 bits, and a wrapped
    // product could land inside the view. The thread case writes a count of 1 because the snapshot
    // holds processes only.
    const Case cases[] = {
        {"a count beyond the view", {{PROCESS_COUNT_AT, 0xFFFFFFFF}, {PROCESS_CURSOR_AT, 0x100000}}, false, true},
        {"a cursor at the end of 32 bits", {{PROCESS_COUNT_AT, 0xFFFFFFFF}, {PROCESS_CURSOR_AT, 0xFFFFFFFE}}, false,
         true},
        {"an offset beyond the view", {{PROCESS_OFFSET_AT, 0xFFFFFFF0}, {PROCESS_OFFSET_AT, 0xFFFFFFF0}}, false, false},
        {"a thread offset beyond the view", {{THREAD_COUNT_AT, 1}, {THREAD_OFFSET_AT, 0xFFFFFF00}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a snapshot of its own, since the changes stay in the mapping after the
        // view is gone.
        HANDLE handle = snapshot(TH32CS_SNAPPROCESS);
        // A length of 0 maps the whole section.
        auto* view = static_cast<unsigned char*>(MapViewOfFile(handle, FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        for (const write& w : c.writes) std::memcpy(view + w.at, &w.value, 4);
        UnmapViewOfFile(view);
        SetLastError(UNTOUCHED);
        if (c.threads) {
            THREADENTRY32 entry{};
            entry.dwSize = sizeof entry;
            EXPECT_FALSE(c.next ? Thread32Next(handle, &entry) : Thread32First(handle, &entry));
        } else {
            PROCESSENTRY32W entry{};
            entry.dwSize = sizeof entry;
            EXPECT_FALSE(c.next ? Process32NextW(handle, &entry) : Process32FirstW(handle, &entry));
        }
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
    // Any section passes as a snapshot: one whose entry reaches past its view is refused.
    HANDLE small = keep(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, nullptr));
    ASSERT_NE(small, nullptr);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(small, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // A view covers whole pages, so the 64-byte section has 4096 bytes to look at. Offset 4000 is
    // inside, but only 96 bytes follow it while a PROCESSENTRY32W takes 568. The check must
    // therefore include the entry's size and not just its start.
    const ULONG one = 1, near_the_end = 4000;
    std::memcpy(view + PROCESS_COUNT_AT, &one, 4);
    std::memcpy(view + PROCESS_OFFSET_AT, &near_the_end, 4);
    UnmapViewOfFile(view);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    EXPECT_FALSE(Process32FirstW(small, &entry));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

TEST_F(Toolhelp, EnumProcessesFillsWholeSlots) {
    struct Case {
        const char* name;
        DWORD cb;
        DWORD needed;
    };
    // needed reports the bytes stored and not the size of the full list. Six bytes hold one whole
    // id, so 4 comes back and the two spare bytes stay unused.
    const Case cases[] = {
        {"no room", 0, 0},
        {"one slot and two bytes", 6, 4},
        {"two slots", 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD ids[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED};
        DWORD needed = UNTOUCHED;
        SetLastError(UNTOUCHED);
        EXPECT_TRUE(K32EnumProcesses(ids, c.cb, &needed));
        EXPECT_EQ(needed, c.needed);
        // The first slot after the stored ids must be unchanged: slot 0 with no room, slot 1 for
        // six bytes, slot 2 for eight. The array has three slots so that this index is always
        // valid.
        EXPECT_EQ(ids[c.needed / 4], UNTOUCHED);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
    DWORD needed = 0;
    EXPECT_FALSE(K32EnumProcesses(nullptr, 4, &needed));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    DWORD id = 0;
    EXPECT_FALSE(K32EnumProcesses(&id, 4, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
}

TEST_F(Toolhelp, ModulesAreTheLoaderList) {
    HANDLE modules = snapshot(TH32CS_SNAPMODULE);
    std::vector<const LDR_DATA_TABLE_ENTRY*> loaded;
    const LIST_ENTRY* head = &NtCurrentPeb()->Ldr->InLoadOrderModuleList;
    // The list is circular and ends on its own head. The load-order links are the first member of
    // each record, so a link's address is also the record's address.
    for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink)
        loaded.push_back(reinterpret_cast<const LDR_DATA_TABLE_ENTRY*>(link));
    std::vector<MODULEENTRY32W> wide;
    MODULEENTRY32W w{};
    w.dwSize = sizeof w;
    for (BOOL more = Module32FirstW(modules, &w); more; more = Module32NextW(modules, &w)) wide.push_back(w);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    std::vector<MODULEENTRY32> ansi;
    MODULEENTRY32 a{};
    a.dwSize = sizeof a;
    for (BOOL more = Module32First(modules, &a); more; more = Module32Next(modules, &a)) ansi.push_back(a);
    // Sizes must match before the loop, which uses one index for all three lists. This also
    // requires the snapshot to keep the loader's order.
    ASSERT_EQ(wide.size(), loaded.size());
    ASSERT_EQ(ansi.size(), loaded.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        SCOPED_TRACE(narrow(wide[i].szModule));
        EXPECT_EQ(wide[i].modBaseAddr, loaded[i]->DllBase);
        EXPECT_EQ(wide[i].hModule, loaded[i]->DllBase);
        EXPECT_EQ(wide[i].modBaseSize, loaded[i]->SizeOfImage);
        EXPECT_EQ(wide[i].th32ProcessID, kernel32::GetCurrentProcessId());
        EXPECT_EQ(wide[i].GlblcntUsage, 0xFFFFu);
        EXPECT_EQ(std::u16string_view(wide[i].szModule),
                  std::u16string_view(loaded[i]->BaseDllName.Buffer, loaded[i]->BaseDllName.Length / 2));
        EXPECT_EQ(ansi[i].modBaseAddr, wide[i].modBaseAddr);
        EXPECT_EQ(ansi[i].dwSize, sizeof(MODULEENTRY32));
        EXPECT_EQ(std::string(ansi[i].szModule), narrow(wide[i].szModule));
        EXPECT_EQ(std::string(ansi[i].szExePath), narrow(wide[i].szExePath));
    }
}

TEST_F(Toolhelp, FreshHeapHoldsWhatWasAllocated) {
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    std::set<ULONG_PTR> allocated;
    // The addresses are kept for comparison with the walk. The blocks are not freed one by one, as
    // HeapDestroy releases them at the end.
    for (SIZE_T size : {16, 100, 4000}) allocated.insert(ULONG_PTR(HeapAlloc(heap, 0, size)));
    HEAPENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::set<ULONG_PTR> busy;
    for (BOOL more = Heap32First(&entry, 0, ULONG_PTR(heap)); more; more = Heap32Next(&entry)) {
        // A block in use reports its address as its handle too, and a free one has no handle.
        if (entry.dwFlags == LF32_FIXED) {
            busy.insert(entry.dwAddress);
            EXPECT_EQ(ULONG_PTR(entry.hHandle), entry.dwAddress);
        } else {
            EXPECT_EQ(entry.dwFlags, DWORD(LF32_FREE));
            EXPECT_EQ(entry.hHandle, nullptr);
        }
        EXPECT_EQ(entry.th32HeapID, ULONG_PTR(heap));
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    // Equality works both ways: each allocation is found, and no block of the heap's own is
    // reported as in use.
    EXPECT_EQ(busy, allocated);

    struct Case {
        const char* name;
        SIZE_T size;
        DWORD process;
        ULONG_PTR heap;
        DWORD error;
    };
    const Case cases[] = {
        {"55 bytes", 55, 0, ULONG_PTR(heap), ERROR_INSUFFICIENT_BUFFER},
        {"another process", sizeof(HEAPENTRY32), DWORD(getppid()), ULONG_PTR(heap), ERROR_PARTIAL_COPY},
        {"no such heap", sizeof(HEAPENTRY32), 0, 0x1000, ERROR_NO_MORE_FILES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HEAPENTRY32 e{};
        e.dwSize = c.size;
        EXPECT_FALSE(Heap32First(&e, c.process, c.heap));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A block that changed size since it was returned.
    ASSERT_TRUE(Heap32First(&entry, 0, ULONG_PTR(heap)));
    // Heap32Next gets nothing but the entry, so its position comes from there. A size that no
    // longer matches the block has to stop the walk with an error.
    entry.dwBlockSize += 8;
    EXPECT_FALSE(Heap32Next(&entry));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    HeapDestroy(heap);
}

TEST_F(Toolhelp, EnumProcessesListsEveryProcessThatStays) {
    const std::set<DWORD> before = proc_pids();
    // Room for 65536 ids, so that the list is not cut short and a missing id is a real miss.
    std::vector<DWORD> ids(65536);
    DWORD needed = 0;
    ASSERT_TRUE(K32EnumProcesses(ids.data(), DWORD(ids.size() * 4), &needed));
    const std::set<DWORD> after = proc_pids();
    // Only the first needed / 4 ids were stored. The rest of the vector is zeros, which would make
    // the check for id 0 pass by themselves.
    const std::set<DWORD> listed(ids.begin(), ids.begin() + needed / 4);
    EXPECT_EQ(listed.count(0), 1u);
    for (const DWORD pid : before) {
        if (after.count(pid) != 0) {
            EXPECT_EQ(listed.count(pid), 1u) << pid;
        }
    }
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

TEST_F(Toolhelp, ModuleStatusOfThisProcess) {
    DWORD needed = 0;
    HMODULE first[2] = {nullptr, nullptr};
    // The array has two slots but the call is told of 8 bytes, one pointer. The second slot must
    // therefore stay null.
    ASSERT_TRUE(K32EnumProcessModules(kernel32::GetCurrentProcess(), first, 8, &needed));
    DWORD count = 0;
    const LIST_ENTRY* head = &NtCurrentPeb()->Ldr->InLoadOrderModuleList;
    for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) ++count;
    EXPECT_EQ(needed, 8 * count);  // the full size, though one was stored
    EXPECT_EQ(first[1], nullptr);
    // The first module in load order is the program itself, which a null module handle stands for
    // below.
    const LDR_DATA_TABLE_ENTRY* exe =
        reinterpret_cast<const LDR_DATA_TABLE_ENTRY*>(NtCurrentPeb()->Ldr->InLoadOrderModuleList.Flink);
    EXPECT_EQ(first[0], exe->DllBase);
    // The process has 64-bit modules only, so a filter for 32-bit ones succeeds with an empty
    // result. The value 4 after it is not a valid filter.
    ASSERT_TRUE(K32EnumProcessModulesEx(kernel32::GetCurrentProcess(), first, 16, &needed, LIST_MODULES_32BIT));
    EXPECT_EQ(needed, 0u);
    EXPECT_FALSE(K32EnumProcessModulesEx(kernel32::GetCurrentProcess(), first, 16, &needed, 4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    const std::u16string name(exe->BaseDllName.Buffer, exe->BaseDllName.Length / 2);
    struct Case {
        const char* name;
        DWORD size;
        DWORD result;
        bool terminated;
    };
    // For a five-letter name, size 6 returns 5 with a NUL, size 5 returns 5 without one, and size
    // 4 returns 4 letters. A result equal to the size therefore means that the text is not
    // terminated and may be cut.
    const Case cases[] = {
        {"room for the terminator", DWORD(name.size() + 1), DWORD(name.size()), true},
        {"exactly the name", DWORD(name.size()), DWORD(name.size()), false},
        {"one short", DWORD(name.size() - 1), DWORD(name.size() - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with '#' and longer than the name, so the unit after the result shows whether a
        // terminator was written.
        std::u16string buffer(name.size() + 2, u'#');
        EXPECT_EQ(K32GetModuleBaseNameW(kernel32::GetCurrentProcess(), nullptr, buffer.data(), c.size), c.result);
        EXPECT_EQ(buffer.substr(0, c.result), name.substr(0, c.result));
        EXPECT_EQ(buffer[c.result], c.terminated ? u'\0' : u'#');
    }
    WCHAR probe[8];
    EXPECT_EQ(K32GetModuleBaseNameW(kernel32::GetCurrentProcess(), HMODULE(0x1000), probe, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    MODULEINFO info{};
    // The record takes 24 bytes, so 23 is the largest size that must fail.
    EXPECT_FALSE(K32GetModuleInformation(kernel32::GetCurrentProcess(), nullptr, &info, 23));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(K32GetModuleInformation(kernel32::GetCurrentProcess(), nullptr, &info, 24));
    EXPECT_EQ(info.lpBaseOfDll, exe->DllBase);
    EXPECT_EQ(info.SizeOfImage, exe->SizeOfImage);
    EXPECT_EQ(info.EntryPoint, exe->EntryPoint);
}

// VmRSS and VmHWM of /proc/self/status, in bytes.
std::pair<SIZE_T, SIZE_T> resident_and_peak() {
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    SIZE_T rss = 0, hwm = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned long long kb = 0;
        // The blank in the format matches the padding in the file, however long. Other lines
        // convert nothing and leave the values alone, and kilobytes become bytes.
        if (std::sscanf(line, "VmRSS: %llu kB", &kb) == 1) rss = SIZE_T(kb) * 1024;
        if (std::sscanf(line, "VmHWM: %llu kB", &kb) == 1) hwm = SIZE_T(kb) * 1024;
    }
    std::fclose(status);
    return {rss, hwm};
}

TEST_F(Toolhelp, MemoryInfoAtEachRecordSize) {
    struct Case {
        const char* name;
        DWORD cb;
        bool ok;
        DWORD written_cb;
    };
    // The plain record has 72 bytes and the extended one 80. A size of 79 is accepted but filled
    // and reported as 72, since the last field does not fit whole.
    const Case cases[] = {
        {"71", 71, false, 0}, {"72", 72, true, 72}, {"79", 79, true, 72}, {"80", 80, true, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PROCESS_MEMORY_COUNTERS_EX record;
        // The pattern stays in PrivateUsage unless the call writes it, which tells the two record
        // forms apart at the end.
        std::memset(&record, 0xEE, sizeof record);
        SetLastError(UNTOUCHED);
        // Memory use changes on its own, so the result is compared with readings taken on both
        // sides of the call.
        const auto before = resident_and_peak();
        EXPECT_EQ(K32GetProcessMemoryInfo(kernel32::GetCurrentProcess(), PPROCESS_MEMORY_COUNTERS(&record), c.cb),
                  c.ok ? TRUE : FALSE);
        const auto after = resident_and_peak();
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
            continue;
        }
        EXPECT_EQ(record.cb, c.written_cb);
        EXPECT_EQ(record.PageFaultCount, 0u);
        // 4 MiB of tolerance. It is always added to the larger side of a comparison and never
        // subtracted, because an unsigned size below 4 MiB would wrap around.
        const SIZE_T drift = 4 << 20;
        EXPECT_LE(record.WorkingSetSize, after.first + drift);
        EXPECT_GE(record.WorkingSetSize + drift, before.first);
        EXPECT_LE(record.PeakWorkingSetSize, after.second + drift);
        EXPECT_GE(record.PeakWorkingSetSize + drift, before.second);
        if (c.written_cb == 80) {
            EXPECT_EQ(record.PrivateUsage, record.PagefileUsage);
        } else {
            EXPECT_EQ(record.PrivateUsage, SIZE_T(0xEEEEEEEEEEEEEEEEull));
        }
    }
}

}  // namespace
}  // namespace velmora::test
