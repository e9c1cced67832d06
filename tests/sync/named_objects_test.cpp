/*
 * Checks how events, mutexes, semaphores and timers behave when they have names, and how the
 * object attributes behind those names are built. Most tests run a table of calls, put the
 * sentinel in the last error before each row, and compare the handle and the error afterwards.
 * Handles go through keep, and several tests depend on an earlier object still being open, because
 * a name lasts only as long as its object. The last part counts native handles in a separate
 * process to show that threads racing for the shared root directory end up with a single handle.
 */
#include "sync_fixture.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/native.h"
#include "host/gateway.h"
#include "host/services.h"

namespace velmora::test {
namespace {

using NamedObjects = SyncTest;

TEST_F(NamedObjects, CreateTellsNewFromExisting) {
    HANDLE first = keep(CreateEventW(nullptr, TRUE, FALSE, u"named-tells"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    HANDLE second = keep(CreateEventW(nullptr, FALSE, TRUE, u"named-tells"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The existing event was opened, not re-made: still manual and reset.
    EXPECT_EQ(WaitForMultipleObjects(1, &first, FALSE, 0), WAIT_TIMEOUT);
    // Set through one handle and seen through the other, which shows that both refer to one
    // object. The second wait on it also succeeds because a manual-reset event is not consumed by
    // a wait.
    EXPECT_TRUE(SetEvent(second));
    EXPECT_EQ(WaitForMultipleObjects(1, &first, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(1, &first, FALSE, 0), WAIT_OBJECT_0);
    // Unnamed creations always write 0.
    SetLastError(UNTOUCHED);
    keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(NamedObjects, KindsShareOneNamespace) {
    // This event must stay open during the whole test: with its last handle closed the name would
    // be free, and the creations below would succeed.
    keep(CreateEventW(nullptr, FALSE, FALSE, u"named-kind"));
    struct Case {
        const char* what;
        HANDLE (*create)();
    } cases[] = {
        {"mutex", [] { return CreateMutexW(nullptr, FALSE, u"named-kind"); }},
        {"semaphore", [] { return CreateSemaphoreW(nullptr, 0, 1, u"named-kind"); }},
        {"timer", [] { return CreateWaitableTimerW(nullptr, FALSE, u"named-kind"); }},
        {"mutex, global prefix", [] { return CreateMutexW(nullptr, FALSE, u"Global\\named-kind"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(keep(c.create()), nullptr);
        // A name held by another kind of object gives ERROR_INVALID_HANDLE and no handle, unlike
        // the same kind, which gives a handle and ERROR_ALREADY_EXISTS. The row with the Global
        // prefix fails the same way because it leads to the same name.
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // Opening follows the same rule as creating: the name exists, but as an event.
    SetLastError(UNTOUCHED);
    EXPECT_EQ(keep(OpenMutexW(SYNCHRONIZE, FALSE, u"named-kind")), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(NamedObjects, OpensNeedANameAndFindOnlyWhatExists) {
    // The opens below look for these three objects, so they have to be created first and stay
    // open.
    keep(CreateSemaphoreW(nullptr, 1, 2, u"named-open-sem"));
    keep(CreateMutexW(nullptr, FALSE, u"named-open-mutex"));
    keep(CreateEventW(nullptr, FALSE, FALSE, u"named-open-event"));
    struct Case {
        const char* what;
        HANDLE (*open)();
        DWORD error;  // 0: a handle
    } cases[] = {
        {"event W", [] { return OpenEventW(SYNCHRONIZE, FALSE, u"named-open-event"); }, 0},
        {"event A", [] { return OpenEventA(SYNCHRONIZE, FALSE, "named-open-event"); }, 0},
        {"mutex", [] { return OpenMutexW(SYNCHRONIZE, FALSE, u"named-open-mutex"); }, 0},
        {"semaphore", [] { return OpenSemaphoreW(SYNCHRONIZE, TRUE, u"named-open-sem"); }, 0},
        {"event W no name", [] { return OpenEventW(SYNCHRONIZE, FALSE, nullptr); }, ERROR_INVALID_PARAMETER},
        {"event A no name", [] { return OpenEventA(SYNCHRONIZE, FALSE, nullptr); }, ERROR_INVALID_PARAMETER},
        {"mutex no name", [] { return OpenMutexW(SYNCHRONIZE, FALSE, nullptr); }, ERROR_INVALID_PARAMETER},
        {"semaphore no name", [] { return OpenSemaphoreW(SYNCHRONIZE, FALSE, nullptr); }, ERROR_INVALID_PARAMETER},
        {"missing event", [] { return OpenEventW(SYNCHRONIZE, FALSE, u"named-open-none"); }, ERROR_FILE_NOT_FOUND},
        {"missing mutex", [] { return OpenMutexW(SYNCHRONIZE, FALSE, u"named-open-none"); }, ERROR_FILE_NOT_FOUND},
        {"bad path", [] { return OpenEventW(SYNCHRONIZE, FALSE, u"no-dir\\x"); }, ERROR_PATH_NOT_FOUND},
    };
    // The failures fall into three groups: a null name is a bad parameter, an absent last
    // component is ERROR_FILE_NOT_FOUND, and an absent directory before the backslash is
    // ERROR_PATH_NOT_FOUND.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        HANDLE h = keep(c.open());
        if (c.error == 0) {
            EXPECT_NE(h, nullptr);
            // A successful open leaves the last error alone, whereas a successful create writes 0
            // or ERROR_ALREADY_EXISTS.
            EXPECT_EQ(GetLastError(), UNTOUCHED);
        } else {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

// Three handles to one event differ only in their rights. The one opened with SYNCHRONIZE can wait
// but not set, the one opened with 0x2 can set but not wait, and the final wait shows that the set
// reached the shared event.
TEST_F(NamedObjects, OpenedAccessIsWhatWasAsked) {
    HANDLE owner = keep(CreateEventW(nullptr, TRUE, FALSE, u"named-access"));
    ASSERT_NE(owner, nullptr);
    HANDLE waiter = keep(OpenEventW(SYNCHRONIZE, FALSE, u"named-access"));
    ASSERT_NE(waiter, nullptr);
    EXPECT_FALSE(SetEvent(waiter));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE setter = keep(OpenEventW(0x2, FALSE, u"named-access"));  // EVENT_MODIFY_STATE
    EXPECT_TRUE(SetEvent(setter));
    EXPECT_EQ(WaitForMultipleObjects(1, &setter, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(WaitForMultipleObjects(1, &waiter, FALSE, 0), WAIT_OBJECT_0);
}

TEST_F(NamedObjects, AnsiNamesAreTheSameNames) {
    HANDLE wide = keep(CreateEventW(nullptr, TRUE, FALSE, u"named-ansi"));
    ASSERT_NE(wide, nullptr);
    struct Case {
        const char* what;
        HANDLE (*create)();
        // 0 means that a new object was made; the creates write it over the sentinel.
        DWORD error;
    } cases[] = {
        {"event A", [] { return CreateEventA(nullptr, TRUE, FALSE, "named-ansi"); }, ERROR_ALREADY_EXISTS},
        {"event ExA", [] { return CreateEventExA(nullptr, "named-ansi", 1, 0x1F0003); }, ERROR_ALREADY_EXISTS},
        {"mutex A", [] { return CreateMutexA(nullptr, FALSE, "named-ansi"); }, ERROR_INVALID_HANDLE},
        {"mutex ExA", [] { return CreateMutexExA(nullptr, "named-ansi-m", 0, 0x1F0001); }, 0},
        {"timer A", [] { return CreateWaitableTimerA(nullptr, FALSE, "named-ansi-t"); }, 0},
        {"timer A again", [] { return CreateWaitableTimerExA(nullptr, "named-ansi-t", 0, 0x1F0003); },
         ERROR_ALREADY_EXISTS},
    };
    // Row order matters: the second timer row expects ERROR_ALREADY_EXISTS only because the row
    // before it created that name and its handle is kept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        HANDLE h = keep(c.create());
        // ERROR_ALREADY_EXISTS still comes with a valid handle; only the clash with another kind,
        // here a mutex against the event, returns null.
        EXPECT_EQ(h == nullptr, c.error == ERROR_INVALID_HANDLE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(NamedObjects, AnsiNamesTooLongForTheirBuffer) {
    // 399 characters and a terminator. The name has to be refused as too long, not cut short,
    // since a shortened name could silently reach a different object.
    char name[400];
    for (char& c : name) c = 'n';
    name[399] = 0;
    struct Case {
        const char* what;
        HANDLE (*create)(const char*);
    } cases[] = {
        {"event A", [](const char* n) { return CreateEventA(nullptr, FALSE, FALSE, n); }},
        {"event ExA", [](const char* n) { return CreateEventExA(nullptr, n, 0, 0x1F0003); }},
        {"open event A", [](const char* n) { return OpenEventA(SYNCHRONIZE, FALSE, n); }},
        {"timer A", [](const char* n) { return CreateWaitableTimerA(nullptr, FALSE, n); }},
        {"timer ExA", [](const char* n) { return CreateWaitableTimerExA(nullptr, n, 0, 0x1F0003); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(keep(c.create(name)), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    }
    // The mutex goes through the thread's static string (260 units with its terminator).
    char longer[300];
    // 299 characters and a terminator make 300 units, 40 more than the static string holds.
    for (char& c : longer) c = 'm';
    longer[299] = 0;
    SetLastError(UNTOUCHED);
    EXPECT_EQ(keep(CreateMutexA(nullptr, FALSE, longer)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(NamedObjects, FormatObjectAttributes) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"format-me");
    // The descriptor pointer is only a recognisable value: the test expects it to come through
    // unchanged in the record.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), reinterpret_cast<PVOID>(0x1234), TRUE};
    SECURITY_ATTRIBUTES plain{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    OBJECT_ATTRIBUTES oa;
    struct Case {
        const char* what;
        POBJECT_ATTRIBUTES record;
        const SECURITY_ATTRIBUTES* security;
        PCUNICODE_STRING name;
        bool out_given;
        NTSTATUS status;
        // When false, the out pointer must become null, and this holds for refused rows as well as
        // for the successful one with nothing to format.
        bool filled;
        ULONG attributes;
    } cases[] = {
        {"no out pointer", &oa, nullptr, nullptr, false, STATUS_INVALID_PARAMETER, false, 0},
        {"nothing to format gives null", &oa, nullptr, nullptr, true, STATUS_SUCCESS, false, 0},
        {"security without a record", nullptr, &plain, nullptr, true, STATUS_INVALID_PARAMETER, false, 0},
        {"name without a record", nullptr, nullptr, &name, true, STATUS_INVALID_PARAMETER, false, 0},
        {"plain security", &oa, &plain, nullptr, true, STATUS_SUCCESS, true, 0},
        {"inheritable security", &oa, &inherit, nullptr, true, STATUS_SUCCESS, true, OBJ_INHERIT},
        {"name opens if it exists", &oa, nullptr, &name, true, STATUS_SUCCESS, true, OBJ_OPENIF},
        {"name and inheritance", &oa, &inherit, &name, true, STATUS_SUCCESS, true, OBJ_OPENIF | OBJ_INHERIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        oa = OBJECT_ATTRIBUTES{};
        // 1 is neither null nor the address of oa, so either expected result proves that the call
        // wrote the pointer.
        POBJECT_ATTRIBUTES out = reinterpret_cast<POBJECT_ATTRIBUTES>(1);
        EXPECT_EQ(BaseFormatObjectAttributes(c.record, c.security, c.name, c.out_given ? &out : nullptr), c.status);
        if (!c.out_given) continue;
        EXPECT_EQ(out, c.filled ? &oa : nullptr);
        // The record's fields are meaningful only in rows where it was filled.
        if (!c.filled) continue;
        // 48 bytes is the size of this structure with 64-bit pointers.
        EXPECT_EQ(oa.Length, 48u);
        EXPECT_EQ(oa.Attributes, c.attributes);
        EXPECT_EQ(oa.ObjectName, c.name);
        // A root directory is given only along with a name, because it is what the name is looked
        // up under; a record with security alone has none.
        EXPECT_EQ(oa.RootDirectory != nullptr, c.name != nullptr);
        EXPECT_EQ(oa.SecurityDescriptor, c.security ? c.security->lpSecurityDescriptor : nullptr);
        EXPECT_EQ(oa.SecurityQualityOfService, nullptr);
    }
    // The root is one handle for the process: the same on every call.
    OBJECT_ATTRIBUTES again{};
    // Two separate records are formatted, so equal roots must come from the shared handle and not
    // from a leftover field.
    POBJECT_ATTRIBUTES out = nullptr;
    ASSERT_EQ(BaseFormatObjectAttributes(&again, nullptr, &name, &out), STATUS_SUCCESS);
    ASSERT_EQ(BaseFormatObjectAttributes(&oa, nullptr, &name, &out), STATUS_SUCCESS);
    EXPECT_EQ(again.RootDirectory, oa.RootDirectory);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// How many native handles the process has open, by asking the host for the
// flags of every value the handle table can give.
int open_native_handles() {
    int open = 0;
    // Handle values are multiples of 4, so the scan tries 4 up to 0xFFFC; a handle above that
    // range would not be counted.
    for (ULONG_PTR v = 4; v < 0x10000; v += 4) {
        host::handle_flags_block block{host::HANDLE_QUERY_FLAGS, 0};
        // A result of 0 means that the host knows the value as an open handle.
        if (host::call(host::SERVICE_HANDLE_QUERY, host::HANDLE_QUERY_OPERATION, &block, handle_of(v)) == 0) ++open;
    }
    return open;
}

// Threads that all need the root first: one handle is published and kept, the
// others are closed, and every thread uses the published one.
[[noreturn]] void race_for_the_root() {
    constexpr int THREADS = 16;
    // Has to be taken before any thread asks for the root, or the one published handle would
    // already be part of the baseline.
    const int before = open_native_handles();
    std::atomic<bool> go{false};
    HANDLE roots[THREADS] = {};
    std::thread threads[THREADS];
    for (int i = 0; i < THREADS; ++i) {
        threads[i] = std::thread([&, i] {
            // Threads spin here until all have been started, so that their first requests for the
            // root overlap as much as possible.
            while (!go.load()) {
            }
            UNICODE_STRING name;
            RtlInitUnicodeString(&name, u"root-race");
            OBJECT_ATTRIBUTES oa{};
            POBJECT_ATTRIBUTES out = nullptr;
            // A failed call leaves its slot null, and the comparison after the joins then reports
            // it.
            if (BaseFormatObjectAttributes(&oa, nullptr, &name, &out) == STATUS_SUCCESS) roots[i] = oa.RootDirectory;
        });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    for (HANDLE r : roots) {
        // Comparing with the first slot is enough to prove all 16 equal, and the null test catches
        // the case where every call failed.
        if (r == nullptr || r != roots[0]) {
            std::fprintf(stderr, "threads saw different roots\n");
            std::_Exit(1);
        }
    }
    const int after = open_native_handles();
    // Exactly one more than before: a losing thread that kept its own handle would raise the
    // difference above 1.
    if (after != before + 1) {
        std::fprintf(stderr, "%d handles opened for the root\n", after - before);
        std::_Exit(1);
    }
    // Leaves at once with the code that the parent waits for, without running exit handlers or
    // static destructors in this child process.
    std::_Exit(0);
}

// The root is process-wide, so the race runs in a fresh process of its own.
TEST(NamedObjectRoot, RacingFirstUsersKeepOneHandle) {
    // The threadsafe style starts the test binary anew for the child. A plain fork would inherit a
    // root already opened by an earlier test, and the count would then not rise by one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(race_for_the_root(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::test
