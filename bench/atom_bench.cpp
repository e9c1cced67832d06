// FindAtomW and GlobalFindAtomW of names that are present, beside what a
// program would keep instead: a std::unordered_map of upper-cased names under
// a mutex. 256 names of 8 to 24 units, looked up in turn and in mixed case.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "atom/atom.h"
#include "base/upcase.h"

namespace {

// Times case-insensitive name lookups. make_names builds the stored spellings and lookups_of the
// upper-cased ones, so index i means the same name in both lists. Both benchmark bodies fill their
// table before the timed loop and then step through the lookups, wrapping at NAMES.
constexpr int NAMES = 256;

std::vector<std::u16string> make_names() {
    std::vector<std::u16string> names;
    for (int i = 0; i < NAMES; ++i) {
        std::u16string name = u"WindowClass_";
        // For i = 27 this adds one letter, 'h' (189 % 26 = 7), and the next two lines add 'B' and
        // '1', giving WindowClass_hB1. The last two units encode i % 26 and i / 26, so no two
        // names are equal even when case is ignored.
        for (int j = 0; j < i % 13; ++j) name += static_cast<char16_t>(u'a' + (i * 7 + j) % 26);
        name += static_cast<char16_t>(u'A' + i % 26);
        name += std::u16string(1, static_cast<char16_t>(u'0' + i / 26));
        names.push_back(name);
    }
    return names;
}

// The lookups use other case than the adds.
std::vector<std::u16string> lookups_of(const std::vector<std::u16string>& names) {
    std::vector<std::u16string> lookups;
    for (const std::u16string& name : names) {
        std::u16string other = name;
        for (char16_t& c : other) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
        lookups.push_back(other);
    }
    return lookups;
}

// The functions are template arguments, so one body serves both the local and the global atom
// table.
template <ATOM(WINAPI* add)(LPCWSTR), ATOM(WINAPI* find)(LPCWSTR), ATOM(WINAPI* remove)(ATOM)>
void find_atoms(benchmark::State& state) {
    const auto names = make_names();
    const auto lookups = lookups_of(names);
    std::vector<ATOM> atoms;
    for (const auto& name : names) atoms.push_back(add(reinterpret_cast<LPCWSTR>(name.c_str())));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(find(reinterpret_cast<LPCWSTR>(lookups[i].c_str())));
        i = (i + 1) % NAMES;
    }
    // Atoms are reference counted, so one delete per add undoes this run's adds before the
    // function is called again.
    for (ATOM atom : atoms) remove(atom);
}

void unordered_map_under_mutex(benchmark::State& state) {
    const auto names = make_names();
    const auto lookups = lookups_of(names);
    std::mutex lock;
    std::unordered_map<std::u16string, ATOM> table;
    auto fold = [](const std::u16string& name) {
        std::u16string folded = name;
        for (char16_t& c : folded) c = velmora::base::upcase(c);
        return folded;
    };
    // Values run from 0xC000 to 0xC0FF, so a hit never equals the 0 that stands for a miss.
    for (int n = 0; n < NAMES; ++n) table.emplace(fold(names[n]), static_cast<ATOM>(0xC000 + n));
    std::size_t i = 0;
    for (auto _ : state) {
        // Folding happens before the lock is taken, so the mutex covers the find but not the
        // string copy.
        const std::u16string key = fold(lookups[i]);
        std::lock_guard guard(lock);
        const auto found = table.find(key);
        benchmark::DoNotOptimize(found == table.end() ? ATOM{0} : found->second);
        i = (i + 1) % NAMES;
    }
}

BENCHMARK(find_atoms<AddAtomW, FindAtomW, DeleteAtom>)->Name("FindAtomW");
BENCHMARK(find_atoms<GlobalAddAtomW, GlobalFindAtomW, GlobalDeleteAtom>)->Name("GlobalFindAtomW");
BENCHMARK(unordered_map_under_mutex)->Name("unordered_map+mutex");

}  // namespace

BENCHMARK_MAIN();
