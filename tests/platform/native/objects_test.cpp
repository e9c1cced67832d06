// The stand-in's handle table and object namespace: handle ranges, lookups
// with kind and access checks, closing, duplication, and names under
// \BaseNamedObjects with OBJ_OPENIF, collisions and kinds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "base/native.h"
#include "base/status.h"
#include "platform/native/handle_table.h"
#include "platform/native/namespace.h"
#include "platform/native/wait.h"
#include "support/support.h"

namespace {

using namespace velmora::platform;

// The tests exercise a handle table at two levels: the internal calls that insert, reference,
// duplicate and close handles, and the Nt calls that do the same through events, mutants,
// semaphores and directories. Objects made by new_other start with one reference owned by the
// test, and each inserted handle holds another, so a test closes its handles and also releases its
// own reference. The kind hooks report closes and destruction through counters that the tests
// share. The Namespace fixture keeps a directory handle open for each test, and names are resolved
// against it or given as full paths.
ULONG_PTR value(HANDLE h) { return reinterpret_cast<ULONG_PTR>(h); }

struct CountingObject {
    object_header header;
};

// Objects from other tests change these counters too, so a test that reads them must reset them
// first.
int destroyed = 0;
int closes_seen = 0;
int last_closes_seen = 0;

void count_close(object_header*, HANDLE, bool last) {
    ++closes_seen;
    if (last) ++last_closes_seen;
}
void count_destroy(object_header* object) {
    ++destroyed;
    std::free(object);
}
constexpr kind_operations other_ops{u"Other", {0x1, 0x2, 0x4, 0x7}, count_close, count_destroy};

object_header* new_other() {
    register_kind(object_kind::other, other_ops);
    auto* o = static_cast<CountingObject*>(std::calloc(1, sizeof(CountingObject)));
    init_object(&o->header, object_kind::other, 0);
    return &o->header;
}

const char* range_name(handle_range range) {
    switch (range) {
    case handle_range::native: return "native range";
    case handle_range::console: return "console range";
    case handle_range::host_io: return "host I/O range";
    }
    return "unknown range";
}

TEST(HandleTable, RangesGiveTheirValuePatterns) {
    struct Case {
        handle_range range;
        ULONG_PTR low, high, mask, bits;
    } cases[] = {
        {handle_range::native, 4, (ULONG_PTR{1} << 28) - 4, 3, 0},
        {handle_range::console, 0x40000003, 0x4FFFFFFF, 3, 3},
        {handle_range::host_io, 0x50000003, 0x5FFFFFFF, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(range_name(c.range));
        object_header* o = new_other();
        std::vector<HANDLE> handles(20);
        std::set<ULONG_PTR> seen;
        for (HANDLE& h : handles) {
            ASSERT_EQ(insert_handle(o, 0x7, 0, c.range, &h), STATUS_SUCCESS);
            EXPECT_GE(value(h), c.low);
            EXPECT_LE(value(h), c.high);
            EXPECT_EQ(value(h) & c.mask, c.bits);
            EXPECT_TRUE(seen.insert(value(h)).second) << "value handed out twice";
            handle_range range;
            ASSERT_TRUE(handle_range_of(h, &range));
            EXPECT_EQ(range, c.range);
        }
        for (HANDLE h : handles) EXPECT_EQ(close_handle(h), STATUS_SUCCESS);
        release_object(o);
    }
}

// Filling a range to its end takes 2^26 entries; the mapping between values and
// entries is checked at the ends of each range instead.
TEST(HandleTable, EveryEntryOfARangeHasAValueThatLeadsBackToIt) {
    struct Case {
        handle_range range;
        ULONG_PTR first, last, past_last;
    } cases[] = {
        {handle_range::native, 4, (ULONG_PTR{1} << 28) - 4, ULONG_PTR{1} << 28},
        {handle_range::console, 0x40000003, 0x4FFFFFFF, 0x50000003},
        {handle_range::host_io, 0x50000003, 0x5FFFFFFF, 0x60000003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(range_name(c.range));
        const std::uint32_t last = handle_capacity(c.range) - 1;
        EXPECT_EQ(value(handle_value(c.range, 0)), c.first);
        EXPECT_EQ(value(handle_value(c.range, last)), c.last);
        for (std::uint32_t index : {0u, 1u, last - 1, last}) {
            handle_range range;
            std::uint32_t back = 0;
            ASSERT_TRUE(handle_index(handle_value(c.range, index), &range, &back)) << index;
            EXPECT_EQ(range, c.range);
            EXPECT_EQ(back, index);
        }
        handle_range range;
        std::uint32_t back;
        EXPECT_FALSE(handle_index(reinterpret_cast<HANDLE>(c.past_last), &range, &back) && range == c.range)
            << c.past_last;
    }
}

TEST(HandleTable, LookupChecksKindAndAccess) {
    object_header* o = new_other();
    HANDLE h;
    ASSERT_EQ(insert_handle(o, 0x1, 0, handle_range::native, &h), STATUS_SUCCESS);
    struct Case {
        HANDLE handle;
        object_kind kind;
        ACCESS_MASK desired;
        NTSTATUS expected;
    } cases[] = {
        {h, object_kind::other, 0x1, STATUS_SUCCESS},
        {h, object_kind::any, 0, STATUS_SUCCESS},
        {h, object_kind::other, GENERIC_READ, STATUS_SUCCESS},  // maps to 0x1
        {h, object_kind::other, 0x2, STATUS_ACCESS_DENIED},
        {h, object_kind::other, GENERIC_WRITE, STATUS_ACCESS_DENIED},
        {h, object_kind::event, 0, STATUS_OBJECT_TYPE_MISMATCH},
        {reinterpret_cast<HANDLE>(value(h) + 1), object_kind::any, 0, STATUS_INVALID_HANDLE},
        {reinterpret_cast<HANDLE>(value(h) + 4000), object_kind::any, 0, STATUS_INVALID_HANDLE},
        {reinterpret_cast<HANDLE>(ULONG_PTR{1} << 28), object_kind::any, 0, STATUS_INVALID_HANDLE},
        {reinterpret_cast<HANDLE>(ULONG_PTR{1} << 32 | 4), object_kind::any, 0, STATUS_INVALID_HANDLE},
        {nullptr, object_kind::any, 0, STATUS_INVALID_HANDLE},
        {reinterpret_cast<HANDLE>(0x4FFFFFFF), object_kind::any, 0, STATUS_INVALID_HANDLE},  // a console value never given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handle " << c.handle << ", kind " << static_cast<int>(c.kind) << ", access " << std::hex << c.desired);
        object_header* found = nullptr;
        EXPECT_EQ(reference_handle(c.handle, c.kind, c.desired, &found), c.expected) << value(c.handle);
        if (c.expected == STATUS_SUCCESS) {
            EXPECT_EQ(found, o);
            release_object(found);
        }
    }
    EXPECT_EQ(close_handle(h), STATUS_SUCCESS);
    release_object(o);
}

TEST(HandleTable, CloseRunsTheHookOnceAndTheLastReferenceDestroys) {
    destroyed = closes_seen = last_closes_seen = 0;
    object_header* o = new_other();
    HANDLE a, b;
    ASSERT_EQ(insert_handle(o, 0x7, 0, handle_range::native, &a), STATUS_SUCCESS);
    ASSERT_EQ(duplicate_handle(a, 0, true, 0, &b), STATUS_SUCCESS);
    release_object(o);  // the handles keep it
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(close_handle(a), STATUS_SUCCESS);
    EXPECT_EQ(close_handle(a), STATUS_INVALID_HANDLE);
    EXPECT_EQ(closes_seen, 1);
    EXPECT_EQ(last_closes_seen, 0);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(close_handle(b), STATUS_SUCCESS);
    EXPECT_EQ(last_closes_seen, 1);
    EXPECT_EQ(destroyed, 1);
}

TEST(HandleTable, ProtectedHandleStaysUntilUnprotected) {
    object_header* o = new_other();
    HANDLE h;
    ASSERT_EQ(insert_handle(o, 0x7, OBJ_PROTECT_CLOSE | OBJ_INHERIT, handle_range::native, &h), STATUS_SUCCESS);
    EXPECT_EQ(NtClose(h), STATUS_HANDLE_NOT_CLOSABLE);
    ULONG attributes = 0;
    ASSERT_EQ(query_handle(h, nullptr, &attributes), STATUS_SUCCESS);
    EXPECT_EQ(attributes, OBJ_PROTECT_CLOSE | OBJ_INHERIT);
    ASSERT_EQ(set_handle_attributes(h, OBJ_PROTECT_CLOSE, 0), STATUS_SUCCESS);
    EXPECT_EQ(NtClose(h), STATUS_SUCCESS);
    release_object(o);
}

TEST(HandleTable, DuplicateObjectHonoursItsOptions) {
    HANDLE event;
    ASSERT_EQ(NtCreateEvent(&event, SYNCHRONIZE, nullptr, NotificationEvent, FALSE), STATUS_SUCCESS);
    HANDLE self = reinterpret_cast<HANDLE>(LONG_PTR{-1});
    HANDLE copy = nullptr;
    // Same access: the copy can only wait, like the source.
    ASSERT_EQ(NtDuplicateObject(self, event, self, &copy, 0, 0, DUPLICATE_SAME_ACCESS), STATUS_SUCCESS);
    EXPECT_EQ(NtSetEvent(copy, nullptr), STATUS_ACCESS_DENIED);
    EXPECT_EQ(NtClose(copy), STATUS_SUCCESS);
    // New access and closing the source.
    ASSERT_EQ(NtDuplicateObject(self, event, self, &copy, EVENT_MODIFY_STATE, 0, DUPLICATE_CLOSE_SOURCE),
              STATUS_SUCCESS);
    EXPECT_EQ(NtClose(event), STATUS_INVALID_HANDLE);
    EXPECT_EQ(NtSetEvent(copy, nullptr), STATUS_SUCCESS);
    // The thread pseudo handle duplicates into a real handle to the thread.
    HANDLE thread = nullptr;
    ASSERT_EQ(NtDuplicateObject(self, CURRENT_THREAD_HANDLE, self, &thread, 0, 0, DUPLICATE_SAME_ACCESS),
              STATUS_SUCCESS);
    object_header* object = nullptr;
    ASSERT_EQ(reference_handle(thread, object_kind::thread, 0, &object), STATUS_SUCCESS);
    release_object(object);
    EXPECT_EQ(NtClose(thread), STATUS_SUCCESS);
    EXPECT_EQ(NtClose(copy), STATUS_SUCCESS);
    EXPECT_EQ(NtClose(CURRENT_THREAD_HANDLE), STATUS_SUCCESS);
}

// Names: a fixture with the \BaseNamedObjects handle and a counted name.
class Namespace : public ::testing::Test {
protected:
    // Traversing is enough to look names up below the directory; adding a name also needs the
    // create right.
    void SetUp() override {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, u"\\BaseNamedObjects");
        OBJECT_ATTRIBUTES oa{sizeof(OBJECT_ATTRIBUTES), nullptr, &name, 0, nullptr, nullptr};
        ASSERT_EQ(NtOpenDirectoryObject(&root, DIRECTORY_TRAVERSE | DIRECTORY_CREATE_OBJECT, &oa), STATUS_SUCCESS);
    }
    void TearDown() override { NtClose(root); }

    // The result points at the fixture's name member, so the next call changes what earlier
    // results refer to; use only the latest one. The text is not copied either and must outlive
    // the use. A null directory means the text has to be a full path.
    OBJECT_ATTRIBUTES named(const char16_t* text, ULONG attributes, HANDLE in = nullptr) {
        RtlInitUnicodeString(&name, text);
        return OBJECT_ATTRIBUTES{sizeof(OBJECT_ATTRIBUTES), in, &name, attributes, nullptr, nullptr};
    }

    HANDLE root = nullptr;
    UNICODE_STRING name{};
};

TEST_F(Namespace, CreateOpenAndCollide) {
    OBJECT_ATTRIBUTES oa = named(u"ns-event", OBJ_OPENIF, root);
    HANDLE first, second, third;
    ASSERT_EQ(NtCreateEvent(&first, EVENT_ALL_ACCESS, &oa, NotificationEvent, FALSE), STATUS_SUCCESS);
    ASSERT_EQ(NtCreateEvent(&second, EVENT_ALL_ACCESS, &oa, SynchronizationEvent, TRUE), STATUS_OBJECT_NAME_EXISTS);
    EXPECT_NE(second, nullptr);
    // The same object: setting through one handle shows through the other.
    ASSERT_EQ(NtSetEvent(first, nullptr), STATUS_SUCCESS);
    LONG state = -1;
    ASSERT_EQ(NtResetEvent(second, &state), STATUS_SUCCESS);
    EXPECT_EQ(state, 1);

    struct Case {
        const char16_t* name;
        ULONG attributes;
        bool relative;
        NTSTATUS mutant, event_open, semaphore_open;
    } cases[] = {
        {u"ns-event", 0, true, STATUS_OBJECT_TYPE_MISMATCH, STATUS_SUCCESS, STATUS_OBJECT_TYPE_MISMATCH},
        {u"ns-event", OBJ_OPENIF, true, STATUS_OBJECT_TYPE_MISMATCH, STATUS_SUCCESS, STATUS_OBJECT_TYPE_MISMATCH},
        {u"\\BaseNamedObjects\\ns-event", 0, false, STATUS_OBJECT_TYPE_MISMATCH, STATUS_SUCCESS,
         STATUS_OBJECT_TYPE_MISMATCH},
        {u"Global\\ns-event", 0, true, STATUS_OBJECT_TYPE_MISMATCH, STATUS_SUCCESS, STATUS_OBJECT_TYPE_MISMATCH},
        {u"Local\\ns-event", 0, true, STATUS_OBJECT_TYPE_MISMATCH, STATUS_SUCCESS, STATUS_OBJECT_TYPE_MISMATCH},
        {u"NS-EVENT", 0, true, STATUS_SUCCESS, STATUS_OBJECT_NAME_NOT_FOUND, STATUS_OBJECT_NAME_NOT_FOUND},
        {u"ns-event", 0, false, STATUS_OBJECT_PATH_SYNTAX_BAD, STATUS_OBJECT_PATH_SYNTAX_BAD,
         STATUS_OBJECT_PATH_SYNTAX_BAD},
        {u"\\ns-event", 0, true, STATUS_OBJECT_PATH_SYNTAX_BAD, STATUS_OBJECT_PATH_SYNTAX_BAD,
         STATUS_OBJECT_PATH_SYNTAX_BAD},
        {u"\\Nowhere\\x", 0, false, STATUS_OBJECT_PATH_NOT_FOUND, STATUS_OBJECT_PATH_NOT_FOUND,
         STATUS_OBJECT_PATH_NOT_FOUND},
        {u"ns-missing", 0, true, STATUS_SUCCESS, STATUS_OBJECT_NAME_NOT_FOUND, STATUS_OBJECT_NAME_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << velmora::test::narrow(c.name) << (c.relative ? " under the root" : "")
                                        << (c.attributes ? ", open if it exists" : ""));
        OBJECT_ATTRIBUTES a = named(c.name, c.attributes, c.relative ? root : nullptr);
        HANDLE h = nullptr;
        const NTSTATUS created = NtCreateMutant(&h, MUTANT_ALL_ACCESS, &a, FALSE);
        EXPECT_EQ(created, c.mutant) << "create mutant";
        if (created >= 0) NtClose(h);
        a = named(c.name, c.attributes, c.relative ? root : nullptr);
        const NTSTATUS opened = NtOpenEvent(&h, SYNCHRONIZE, &a);
        EXPECT_EQ(opened, c.event_open) << "open event";
        if (opened >= 0) NtClose(h);
        a = named(c.name, c.attributes, c.relative ? root : nullptr);
        const NTSTATUS semaphore = NtOpenSemaphore(&h, SYNCHRONIZE, &a);
        EXPECT_EQ(semaphore, c.semaphore_open) << "open semaphore";
        if (semaphore >= 0) NtClose(h);
    }
    // Without OBJ_OPENIF an existing name of the same kind collides.
    oa = named(u"ns-event", 0, root);
    EXPECT_EQ(NtCreateEvent(&third, EVENT_ALL_ACCESS, &oa, NotificationEvent, FALSE), STATUS_OBJECT_NAME_COLLISION);
    NtClose(first);
    NtClose(second);
}

TEST_F(Namespace, NameGoesWithTheLastHandle) {
    OBJECT_ATTRIBUTES oa = named(u"ns-temporary", OBJ_OPENIF, root);
    HANDLE h, again;
    ASSERT_EQ(NtCreateSemaphore(&h, SEMAPHORE_ALL_ACCESS, &oa, 1, 5), STATUS_SUCCESS);
    ASSERT_EQ(NtOpenSemaphore(&again, SYNCHRONIZE, &oa), STATUS_SUCCESS);
    NtClose(h);
    NtClose(again);
    // The name disappears only because both handles are closed; the attributes still describe it,
    // as named has not been called since.
    EXPECT_EQ(NtOpenSemaphore(&again, SYNCHRONIZE, &oa), STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_EQ(NtCreateSemaphore(&h, SEMAPHORE_ALL_ACCESS, &oa, 0, 1), STATUS_SUCCESS);  // fresh, not an open
    NtClose(h);
}

TEST_F(Namespace, RootNeedsItsRightsAndNamesTheDirectoryItself) {
    HANDLE traverse_only;
    UNICODE_STRING dir;
    RtlInitUnicodeString(&dir, u"\\BaseNamedObjects");
    OBJECT_ATTRIBUTES oa{sizeof(OBJECT_ATTRIBUTES), nullptr, &dir, 0, nullptr, nullptr};
    ASSERT_EQ(NtOpenDirectoryObject(&traverse_only, DIRECTORY_TRAVERSE, &oa), STATUS_SUCCESS);
    OBJECT_ATTRIBUTES a = named(u"ns-needs-create", OBJ_OPENIF, traverse_only);
    HANDLE h;
    EXPECT_EQ(NtCreateEvent(&h, EVENT_ALL_ACCESS, &a, NotificationEvent, FALSE), STATUS_ACCESS_DENIED);
    HANDLE event;
    a = named(u"ns-needs-create", 0, traverse_only);
    // The result is not found and not access denied: traversing suffices for an open, and the
    // refused create left no name behind.
    EXPECT_EQ(NtOpenEvent(&event, SYNCHRONIZE, &a), STATUS_OBJECT_NAME_NOT_FOUND);
    // An event handle is no directory.
    ASSERT_EQ(NtCreateEvent(&event, EVENT_ALL_ACCESS, nullptr, NotificationEvent, FALSE), STATUS_SUCCESS);
    a = named(u"x", OBJ_OPENIF, event);
    EXPECT_EQ(NtCreateEvent(&h, EVENT_ALL_ACCESS, &a, NotificationEvent, FALSE), STATUS_OBJECT_TYPE_MISMATCH);
    // One byte short of the 48-byte structure on a 64-bit build, so the length check rejects
    // attributes that worked above.
    oa.Length = 47;
    EXPECT_EQ(NtOpenDirectoryObject(&h, DIRECTORY_TRAVERSE, &oa), STATUS_INVALID_PARAMETER);
    NtClose(event);
    NtClose(traverse_only);
}

}  // namespace
