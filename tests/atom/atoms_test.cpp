// Local and global atoms: integer atoms answered without the host, the name
// bounds of the wide and ANSI forms, the host's table rules (case, references,
// "#" numbers, a full table) and a random run against a model of both tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "atom/atom.h"
#include <velmora/nls.h>

#include "base/errors.h"
#include "frame/frame.h"
#include "host/services.h"
#include "platform/control.h"
#include "support/support.h"

namespace velmora::test {
namespace {

std::u16string units(std::size_t count, char16_t unit = u'a') { return std::u16string(count, unit); }

// Sums the add, find and delete calls that reached the host. A total that stays the same across a
// call shows that it was answered or refused before the host.
std::uint64_t atom_calls() {
    return velmora_control_host_call_count(host::SERVICE_ATOM_ADD) +
           velmora_control_host_call_count(host::SERVICE_ATOM_FIND) +
           velmora_control_host_call_count(host::SERVICE_ATOM_DELETE);
}

class Atoms : public ::testing::Test {
protected:
    // The tests count on a fresh start: some expect atom_calls() to be exactly 0, and the
    // full-table test expects its first name to get 0xC000, which needs an empty local table.
    void SetUp() override {
        velmora_control_reset_host();
        // A marker value: if it is still there after a call, that call left the last error alone.
        SetLastError(UNTOUCHED);
    }
};

TEST_F(Atoms, IntegerAtomsAreAnsweredWithoutTheHost) {
    // A result of 0 is ambiguous, so `error` decides: value 0 is the valid atom 0 and keeps
    // UNTOUCHED, while 0xC000 also answers 0 but sets ERROR_INVALID_PARAMETER.
    struct Case {
        const char* name;
        ULONG_PTR value;
        ATOM atom;
        DWORD error;
    };
    const Case cases[] = {
        {"zero", 0, 0, UNTOUCHED},
        {"one", 1, 1, UNTOUCHED},
        {"five", 5, 5, UNTOUCHED},
        {"largest integer atom", 0xBFFF, 0xBFFF, UNTOUCHED},
        {"first string atom value", 0xC000, 0, ERROR_INVALID_PARAMETER},
        {"string atom value", 0xC001, 0, ERROR_INVALID_PARAMETER},
        {"largest value", 0xFFFF, 0, ERROR_INVALID_PARAMETER},
    };
    using wide_form = ATOM(WINAPI*)(LPCWSTR);
    using ansi_form = ATOM(WINAPI*)(LPCSTR);
    const wide_form wide_forms[] = {AddAtomW, FindAtomW, GlobalAddAtomW, GlobalFindAtomW};
    const ansi_form ansi_forms[] = {FindAtomA, GlobalAddAtomA};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (wide_form form : wide_forms) {
            // Set again before each form, since a refused value leaves its error behind for the
            // next one.
            SetLastError(UNTOUCHED);
            // The number itself travels in the pointer argument, as with MAKEINTATOM; there is no
            // string behind it to read.
            EXPECT_EQ(form(reinterpret_cast<LPCWSTR>(c.value)), c.atom);
            EXPECT_EQ(GetLastError(), c.error);
        }
        for (ansi_form form : ansi_forms) {
            SetLastError(UNTOUCHED);
            EXPECT_EQ(form(reinterpret_cast<LPCSTR>(c.value)), c.atom);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // Covers the refused values too: 0xC000 and above are turned down without asking the host.
    EXPECT_EQ(atom_calls(), 0u);
}

TEST_F(Atoms, DeletingAnIntegerAtomSucceedsWithoutTheHost) {
    // Both ends of the integer range and one value between. For the delete functions 0 means
    // success, the reverse of the add and find functions.
    for (ATOM atom : {ATOM{0}, ATOM{5}, ATOM{0xBFFF}}) {
        EXPECT_EQ(DeleteAtom(atom), 0);
        EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    }
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_EQ(atom_calls(), 0u);
}

TEST_F(Atoms, WideNamesHoldAtMost255Units) {
    const std::u16string longest = units(255, u'L');
    const ATOM atom = AddAtomW(reinterpret_cast<LPCWSTR>(longest.c_str()));
    // String atoms start at 0xC000, so this bound tells a real entry from both a failure (0) and
    // an integer atom.
    ASSERT_GE(atom, 0xC000) << GetLastError();
    EXPECT_EQ(FindAtomW(reinterpret_cast<LPCWSTR>(longest.c_str())), atom);
    const std::u16string too_long = units(256, u'L');
    // Taken after the calls for the 255-unit name, so that only calls made for the 256-unit name
    // could raise the count.
    const std::uint64_t before = atom_calls();
    EXPECT_EQ(AddAtomW(reinterpret_cast<LPCWSTR>(too_long.c_str())), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GlobalFindAtomW(reinterpret_cast<LPCWSTR>(too_long.c_str())), 0);
    EXPECT_EQ(atom_calls(), before);
    EXPECT_EQ(DeleteAtom(atom), 0);
}

TEST_F(Atoms, AnsiNamesAreBoundedInBytesAndConvertedUnits) {
    // `error` also picks the path: nonzero expects add and find to refuse the text, 0 runs the
    // full round trip through both tables.
    struct Case {
        const char* name;
        std::string text;
        DWORD error;  // 0: found after being added
    };
    // The limit applies to the converted name: each 'y' becomes one unit, so 255 bytes fit and 256
    // do not. In the last row the '-' also ends the \xE9 escape, which would otherwise take in a
    // following hex digit.
    const Case cases[] = {
        {"empty", "", ERROR_INVALID_PARAMETER},
        {"one byte", "x", 0},
        {"255 bytes", std::string(255, 'y'), 0},
        {"256 bytes convert to too many units", std::string(256, 'y'), ERROR_INVALID_PARAMETER},
        {"1021 bytes", std::string(1021, 'y'), ERROR_INVALID_PARAMETER},
        {"non-ASCII letters of the ANSI code page", "caf\xE9-\xA4", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        const ATOM added = GlobalAddAtomA(c.text.c_str());
        if (c.error != 0) {
            EXPECT_EQ(added, 0);
            EXPECT_EQ(GetLastError(), c.error);
            EXPECT_EQ(FindAtomA(c.text.c_str()), 0);
            continue;
        }
        ASSERT_GE(added, 0xC000);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        // The ANSI name is the wide one: the global table finds it by either form.
        std::u16string wide(c.text.size(), u'\0');
        // The buffer starts with one unit per byte and is then cut to the count actually written.
        // The length is passed explicitly, so no terminator is converted; c_str() supplies it.
        wide.resize(MultiByteToWideChar(CP_ACP, 0, c.text.data(), static_cast<int>(c.text.size()),
                                        reinterpret_cast<LPWSTR>(wide.data()), static_cast<int>(wide.size())));
        EXPECT_EQ(GlobalFindAtomW(reinterpret_cast<LPCWSTR>(wide.c_str())), added);
        // Drops the only global reference, so that the FindAtomA check below rests on the local
        // entry alone.
        EXPECT_EQ(GlobalDeleteAtom(added), 0);
        const ATOM local = AddAtomW(reinterpret_cast<LPCWSTR>(wide.c_str()));
        EXPECT_EQ(FindAtomA(c.text.c_str()), local);
        EXPECT_EQ(DeleteAtom(local), 0);
    }
}

TEST_F(Atoms, TheHostsRulesForNames) {
    // In `atom`, 1 is only a marker for "some string atom", which works because no row expects the
    // integer atom 1.
    struct Case {
        const char16_t* name;
        ATOM atom;   // 0: refused with `error`; 1: a string atom
        DWORD error;
    };
    // '#' followed by nothing but decimal digits is a number: "#00042" gives 42 and "#49151" gives
    // 0xBFFF, while "#49152" would be 0xC000 and is refused. With no digits, or with another
    // character among them, the name is an ordinary string. An empty wide name fails with
    // ERROR_INVALID_NAME, unlike the empty ANSI name above.
    const Case cases[] = {
        {u"#123", 123, 0},
        {u"#00042", 42, 0},
        {u"#49151", 0xBFFF, 0},
        {u"#0", 0, ERROR_INVALID_PARAMETER},
        {u"#49152", 0, ERROR_INVALID_PARAMETER},
        {u"#99999999999", 0, ERROR_INVALID_PARAMETER},
        {u"#", 1, 0},
        {u"#12a", 1, 0},
        {u"# 12", 1, 0},
        {u"", 0, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        // Narrows unit by unit, which loses nothing because the names are ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        for (bool global : {false, true}) {
            SetLastError(UNTOUCHED);
            auto name = reinterpret_cast<LPCWSTR>(c.name);
            const ATOM atom = global ? GlobalAddAtomW(name) : AddAtomW(name);
            if (c.atom == 0) {
                EXPECT_EQ(atom, 0);
                EXPECT_EQ(GetLastError(), c.error);
                EXPECT_EQ(global ? GlobalFindAtomW(name) : FindAtomW(name), 0);
            } else if (c.atom == 1) {
                EXPECT_GE(atom, 0xC000);
                // Gives back the reference, so neither table keeps an entry from this row.
                EXPECT_EQ(global ? GlobalDeleteAtom(atom) : DeleteAtom(atom), 0);
            } else {
                EXPECT_EQ(atom, c.atom);
                // An integer atom is no entry: found without being added.
                EXPECT_EQ(global ? GlobalFindAtomW(name) : FindAtomW(name), c.atom);
            }
        }
    }
}

TEST_F(Atoms, NamesCompareWithoutCaseAndCountReferences) {
    const ATOM atom = AddAtomW(reinterpret_cast<LPCWSTR>(u"Mixed\u00e9Case"));
    ASSERT_GE(atom, 0xC000);
    // Case folding reaches beyond ASCII: U+00C9 has to match U+00E9.
    EXPECT_EQ(FindAtomW(reinterpret_cast<LPCWSTR>(u"MIXED\u00c9CASE")), atom);
    EXPECT_EQ(AddAtomW(reinterpret_cast<LPCWSTR>(u"mixed\u00e9case")), atom);  // a second reference
    // Two adds were made, so the first delete leaves one reference and the name is still found;
    // the second delete removes it.
    EXPECT_EQ(DeleteAtom(atom), 0);
    EXPECT_EQ(FindAtomW(reinterpret_cast<LPCWSTR>(u"mixed\u00e9case")), atom);
    EXPECT_EQ(DeleteAtom(atom), 0);
    // Makes sure that the ERROR_FILE_NOT_FOUND below comes from this find.
    SetLastError(UNTOUCHED);
    EXPECT_EQ(FindAtomW(reinterpret_cast<LPCWSTR>(u"mixed\u00e9case")), 0);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The local and the global tables are apart.
    const ATOM global = GlobalAddAtomW(reinterpret_cast<LPCWSTR>(u"only global"));
    ASSERT_GE(global, 0xC000);
    EXPECT_EQ(FindAtomW(reinterpret_cast<LPCWSTR>(u"only global")), 0);
    EXPECT_EQ(GlobalDeleteAtom(global), 0);
}

TEST_F(Atoms, DeletingAnUnknownAtomReturnsIt) {
    for (bool global : {false, true}) {
        SetLastError(UNTOUCHED);
        // A failed delete hands back the atom it was given. 0xFEDC lies above the integer range,
        // so it is not answered with the automatic success that 5 or 0xBFFF gets.
        EXPECT_EQ(global ? GlobalDeleteAtom(0xFEDC) : DeleteAtom(0xFEDC), 0xFEDC);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST_F(Atoms, HostFailuresBecomeTheLastError) {
    // A failed add answers 0 and a failed delete answers the atom, so both the return value and
    // the translated error are checked for each direction.
    velmora_control_force_host_result(host::SERVICE_ATOM_ADD, 0xC0000017, 1);
    EXPECT_EQ(AddAtomW(reinterpret_cast<LPCWSTR>(u"forced")), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    velmora_control_force_host_result(host::SERVICE_ATOM_DELETE, 0xC0000022, 1);
    // The atom has to be 0xC000 or higher; an integer atom would succeed without reaching the
    // forced result.
    EXPECT_EQ(GlobalDeleteAtom(0xC123), 0xC123);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(Atoms, AFullTableRefusesNewNamesAndReusesFreedSlots) {
    std::u16string name = u"slot-00000";
    // Rewrites the five digits at positions 5 to 9 in place, lowest digit last: 7 gives
    // "slot-00007" and 0x4000 gives "slot-16384". Every call returns the same buffer, so a pointer
    // from an earlier call then spells the newer name.
    auto spell = [&name](unsigned n) {
        for (int digit = 9; digit >= 5; --digit, n /= 10) name[digit] = static_cast<char16_t>(u'0' + n % 10);
        return reinterpret_cast<LPCWSTR>(name.c_str());
    };
    ATOM first = 0;
    // 0x4000 names fill the range from 0xC000 to 0xFFFF exactly.
    for (unsigned n = 0; n < 0x4000; ++n) {
        const ATOM atom = AddAtomW(spell(n));
        // Slots are handed out in order from an empty table. The assertion stops at the first
        // mismatch, as the later steps rely on this numbering.
        ASSERT_EQ(atom, 0xC000 + n) << n;
        if (n == 0) first = atom;
    }
    EXPECT_EQ(AddAtomW(spell(0x4000)), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(AddAtomW(spell(7)), 0xC007);  // an existing name still gains a reference
    // Slot 0 had a single reference, so this frees it. The name refused a moment ago then gets
    // 0xC000, and "slot-00000" is no longer found.
    EXPECT_EQ(DeleteAtom(first), 0);
    EXPECT_EQ(AddAtomW(spell(0x4000)), first);
    EXPECT_EQ(FindAtomW(spell(0)), 0);
}

// Threads taking and dropping references to one name and adding names of their
// own: every add answers the one atom, and the last delete frees it.
TEST_F(Atoms, ConcurrentCallersKeepTheCountsExact) {
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 500;
    // This reference is held for the whole run, so the atom cannot be freed and given to another
    // name while the threads come and go.
    const ATOM shared = GlobalAddAtomW(reinterpret_cast<LPCWSTR>(u"shared by threads"));
    ASSERT_GE(shared, 0xC000);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and the main thread reads them after the joins, so
    // the counters need no lock.
    int mismatches[THREADS] = {};
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t, shared, &mismatches] {
            // One digit per thread keeps the names apart; this works for up to ten threads.
            const std::u16string own = u"own name " + std::u16string(1, static_cast<char16_t>(u'0' + t));
            for (int round = 0; round < ROUNDS; ++round) {
                // The upper-case spelling has to lead to the same entry. A failed add answers 0
                // and so counts as a mismatch as well.
                if (GlobalAddAtomW(reinterpret_cast<LPCWSTR>(u"SHARED BY THREADS")) != shared) ++mismatches[t];
                const ATOM mine = GlobalAddAtomW(reinterpret_cast<LPCWSTR>(own.c_str()));
                if (GlobalFindAtomW(reinterpret_cast<LPCWSTR>(own.c_str())) != mine) ++mismatches[t];
                // Returns both references taken in this round, so a thread has no net effect on
                // the counts.
                if (GlobalDeleteAtom(mine) != 0 || GlobalDeleteAtom(shared) != 0) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[t], 0) << t;
    // The 2000 shared adds and 2000 deletes cancel out, leaving the main thread's one reference:
    // the name is still found, one delete succeeds, and then it is gone. A lost or extra count
    // would break one of these checks.
    EXPECT_EQ(GlobalFindAtomW(reinterpret_cast<LPCWSTR>(u"shared by threads")), shared);
    EXPECT_EQ(GlobalDeleteAtom(shared), 0);
    EXPECT_EQ(GlobalFindAtomW(reinterpret_cast<LPCWSTR>(u"shared by threads")), 0);
}

// Random adds, finds and deletes on both tables, checked against a map of each
// table's names (without case: the names are ASCII) and reference counts.
TEST_F(Atoms, RandomOperationsMatchAModel) {
    // The fixed seed repeats the same sequence on every run, so the round named in a failure trace
    // can be reproduced.
    std::mt19937 random(20270102);
    struct entry {
        ATOM atom;
        unsigned references;
    };
    // Indexed by `global`: element 0 models the local table and element 1 the global one.
    std::map<std::string, entry> model[2];
    const int rounds = 4000;
    for (int round = 0; round < rounds; ++round) {
        const bool global = random() % 2 == 1;
        // With 40 names in two tables, 4000 rounds touch each pair about 50 times, enough for
        // repeated adds, deletes down to zero and names added afresh.
        std::string key = "name" + std::to_string(random() % 40);
        std::u16string spelling(key.begin(), key.end());
        // Changes only what is passed to the atom functions; `key` stays in lower case, so both
        // spellings share one model entry.
        if (random() % 2) spelling[0] = u'N';
        auto name = reinterpret_cast<LPCWSTR>(spelling.c_str());
        auto& table = model[global];
        const auto found = table.find(key);
        SCOPED_TRACE(testing::Message() << "round " << round << " " << key << (global ? " global" : " local"));
        switch (random() % 3) {
        case 0: {
            const ATOM atom = global ? GlobalAddAtomW(name) : AddAtomW(name);
            ASSERT_GE(atom, 0xC000);
            // A known name must return its recorded atom and gain a reference. For a new name the
            // model takes over whichever atom was given, since slot order is not tested here.
            if (found != table.end()) {
                EXPECT_EQ(atom, found->second.atom);
                ++found->second.references;
            } else {
                table[key] = {atom, 1};
            }
            break;
        }
        case 1:
            EXPECT_EQ(global ? GlobalFindAtomW(name) : FindAtomW(name),
                      found != table.end() ? found->second.atom : 0);
            break;
        default:
            // Without an entry there is no atom to pass, so the round does nothing.
            if (found == table.end()) break;
            EXPECT_EQ(global ? GlobalDeleteAtom(found->second.atom) : DeleteAtom(found->second.atom), 0);
            // The entry goes with its last reference, so that later finds of this name expect 0.
            if (--found->second.references == 0) table.erase(found);
        }
    }
    for (int global = 0; global < 2; ++global) {
        for (auto& [key, entry] : model[global]) {
            // Deletes once per reference the model still holds: a count of 2 gives two deletes,
            // each of which must succeed, so a table that lost a reference fails here. The
            // unsigned count wraps after the last test but is not read again.
            while (entry.references-- > 0) {
                EXPECT_EQ(global ? GlobalDeleteAtom(entry.atom) : DeleteAtom(entry.atom), 0);
            }
        }
    }
}

}  // namespace
}  // namespace velmora::test
