// Registry reads and commits beside what a program would use instead: reads of
// a 4-byte number, a 64-byte string and 4 KiB of binary through
// RegQueryValueExW and RegGetValueW on an open key (and RegGetValueW through a
// two-level subkey path), beside a prepared SQLite point query of the same
// value and a std::unordered_map with case-folded keys under a mutex; commits
// of RegSetValueExW beside SQLite single-row transactions at the same
// durability (WAL, synchronous=FULL: one sync per commit, as the journal).
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/errors.h"
#include "platform/control.h"
#include "registry/registry.h"

namespace {

// Times reads and durable writes of registry values against the same values held in a SQLite table
// and, for reads, in an in-memory map. samples() fixes the three values, and a read benchmark's
// argument is an index into it. The registry key and the database are built once, on first use and
// before the timed loop, then shared by later benchmarks, so these can run alone or in any order.
// The commit benchmarks write a further value named Counter, which leaves the three samples as the
// reads expect them.
struct sample {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> data;
};

// The order gives the benchmark arguments their meaning: inserting an entry or swapping two
// changes what each result row measures.
std::vector<sample> samples() {
    std::vector<BYTE> text;
    // 31 letters of two bytes each, low byte first, plus the two-byte terminator make 64 bytes.
    // The letters wrap after z, so i = 26 gives a again.
    for (int i = 0; i < 31; ++i) {
        text.push_back(static_cast<BYTE>('a' + i % 26));
        text.push_back(0);
    }
    text.push_back(0);
    text.push_back(0);
    return {{u"Number", REG_DWORD, {1, 2, 3, 4}}, {u"Text", REG_SZ, text}, {u"Blob", REG_BINARY, std::vector<BYTE>(4096, 7)}};
}

std::string scratch() {
    static std::string directory = [] {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string that ends in them. An unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-registry-bench-XXXXXX";
        return std::string(mkdtemp(pattern.data()));
    }();
    return directory;
}

HKEY prepared_key() {
    static HKEY key = [] {
        // Set ahead of the key's creation, so that the key and its values go to the scratch store.
        velmora_control_set_registry_store((scratch() + "/registry.vlog").c_str());
        HKEY k = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Bench\\Level1\\Level2", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &k, nullptr);
        for (const sample& s : samples()) RegSetValueExW(k, s.name, 0, s.type, s.data.data(), static_cast<DWORD>(s.data.size()));
        return k;
    }();
    return key;
}

void query_value(benchmark::State& state) {
    HKEY key = prepared_key();
    const sample s = samples()[state.range(0)];
    std::vector<BYTE> buffer(8192);
    for (auto _ : state) {
        // size goes in as the buffer's capacity and comes back as the value's length, so it is set
        // again on each pass; otherwise a 4-byte read would leave the next call with a capacity of
        // 4.
        DWORD type = 0, size = static_cast<DWORD>(buffer.size());
        if (RegQueryValueExW(key, s.name, nullptr, &type, buffer.data(), &size) != 0)
            state.SkipWithError("the read failed");
    }
}

void get_value(benchmark::State& state) {
    HKEY key = prepared_key();
    const sample s = samples()[state.range(0)];
    std::vector<BYTE> buffer(8192);
    for (auto _ : state) {
        DWORD type = 0, size = static_cast<DWORD>(buffer.size());
        if (RegGetValueW(key, nullptr, s.name, RRF_RT_ANY, &type, buffer.data(), &size) != 0)
            state.SkipWithError("the read failed");
    }
}

void get_value_through_subkeys(benchmark::State& state) {
    HKEY parent = nullptr;
    // Called only for its effect: the path and its values must exist before the parent key is
    // opened.
    prepared_key();
    RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Bench", 0, KEY_READ, &parent);
    const sample s = samples()[state.range(0)];
    std::vector<BYTE> buffer(8192);
    for (auto _ : state) {
        DWORD type = 0, size = static_cast<DWORD>(buffer.size());
        if (RegGetValueW(parent, u"Level1\\Level2", s.name, RRF_RT_ANY, &type, buffer.data(), &size) != 0)
            state.SkipWithError("the read failed");
    }
    RegCloseKey(parent);
}

struct database {
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* upsert = nullptr;
};

database& prepared_database() {
    static database d = [] {
        database fresh;
        sqlite3_open((scratch() + "/peer.sqlite").c_str(), &fresh.db);
        // NOCASE on both key columns lets the lower-case path in sqlite_point_query match the
        // mixed-case path stored here. The primary key serves that lookup and also makes INSERT OR
        // REPLACE overwrite a row instead of adding a second one.
        sqlite3_exec(fresh.db,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE v(key TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE, type INTEGER,"
                     " data BLOB, PRIMARY KEY(key, name));",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(fresh.db, "SELECT type, data FROM v WHERE key = ?1 AND name = ?2", -1, &fresh.select, nullptr);
        sqlite3_prepare_v2(fresh.db, "INSERT OR REPLACE INTO v(key, name, type, data) VALUES(?1, ?2, ?3, ?4)", -1,
                           &fresh.upsert, nullptr);
        for (const sample& s : samples()) {
            // SQLITE_STATIC means SQLite keeps the pointer without copying, so each buffer must
            // stay alive and unchanged until the step below has run.
            sqlite3_bind_text16(fresh.upsert, 1, u"Software\\Bench\\Level1\\Level2", -1, SQLITE_STATIC);
            sqlite3_bind_text16(fresh.upsert, 2, s.name, -1, SQLITE_STATIC);
            sqlite3_bind_int(fresh.upsert, 3, static_cast<int>(s.type));
            sqlite3_bind_blob(fresh.upsert, 4, s.data.data(), static_cast<int>(s.data.size()), SQLITE_STATIC);
            sqlite3_step(fresh.upsert);
            sqlite3_reset(fresh.upsert);
        }
        return fresh;
    }();
    return d;
}

void sqlite_point_query(benchmark::State& state) {
    database& d = prepared_database();
    const sample s = samples()[state.range(0)];
    std::vector<BYTE> buffer(8192);
    for (auto _ : state) {
        // Binding is part of the timed work. Parameters count from 1, while the result columns
        // read below count from 0.
        sqlite3_bind_text16(d.select, 1, u"software\\bench\\level1\\level2", -1, SQLITE_STATIC);
        sqlite3_bind_text16(d.select, 2, s.name, -1, SQLITE_STATIC);
        if (sqlite3_step(d.select) == SQLITE_ROW) {
            const int bytes = sqlite3_column_bytes(d.select, 1);
            std::memcpy(buffer.data(), sqlite3_column_blob(d.select, 1), static_cast<std::size_t>(bytes));
            benchmark::DoNotOptimize(sqlite3_column_int(d.select, 0));
        }
        // Resetting comes after the copy because the blob pointer is valid only until the
        // statement is stepped or reset.
        sqlite3_reset(d.select);
    }
}

// Folds ASCII letters only, by the fixed distance of 32 between the cases: Number becomes NUMBER,
// and characters outside a to z pass unchanged.
std::u16string folded(const char16_t* s) {
    std::u16string f(s);
    for (char16_t& c : f)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return f;
}

void map_lookup(benchmark::State& state) {
    std::mutex lock;
    std::unordered_map<std::u16string, sample> map;
    for (const sample& s : samples()) map.emplace(folded(s.name), s);
    const sample s = samples()[state.range(0)];
    std::vector<BYTE> buffer(8192);
    for (auto _ : state) {
        std::lock_guard guard(lock);
        // The name is folded on each lookup, so building that string is timed too. The result
        // needs no end check, since the name comes from the same samples() that filled the map.
        auto it = map.find(folded(s.name));
        std::memcpy(buffer.data(), it->second.data.data(), it->second.data.size());
        benchmark::DoNotOptimize(it->second.type);
    }
}

void set_value_commit(benchmark::State& state) {
    HKEY key = prepared_key();
    DWORD n = 0;
    for (auto _ : state) {
        // Counting up gives each commit data that differs from the one before it.
        ++n;
        benchmark::DoNotOptimize(RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4));
    }
}

void sqlite_commit(benchmark::State& state) {
    database& d = prepared_database();
    int n = 0;
    for (auto _ : state) {
        ++n;
        sqlite3_bind_text16(d.upsert, 1, u"Software\\Bench\\Level1\\Level2", -1, SQLITE_STATIC);
        sqlite3_bind_text16(d.upsert, 2, u"Counter", -1, SQLITE_STATIC);
        sqlite3_bind_int(d.upsert, 3, REG_DWORD);
        // The blob is bound by address, so the step reads the current n. A reset keeps bindings,
        // so any other user of this statement must bind all four parameters again before stepping
        // it.
        sqlite3_bind_blob(d.upsert, 4, &n, 4, SQLITE_STATIC);
        benchmark::DoNotOptimize(sqlite3_step(d.upsert));
        sqlite3_reset(d.upsert);
    }
}

// Arguments: 0 the 4-byte number, 1 the 64-byte string, 2 the 4 KiB binary.
BENCHMARK(query_value)->DenseRange(0, 2);
BENCHMARK(get_value)->DenseRange(0, 2);
BENCHMARK(sqlite_point_query)->DenseRange(0, 2);
BENCHMARK(map_lookup)->DenseRange(0, 2);
BENCHMARK(get_value_through_subkeys)->DenseRange(0, 2);
// A fixed count keeps the library from choosing its own number of iterations, so both commit
// benchmarks make 300 commits per run.
BENCHMARK(set_value_commit)->Iterations(300);
BENCHMARK(sqlite_commit)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
