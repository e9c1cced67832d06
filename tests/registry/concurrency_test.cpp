// Readers, writers, enumerators and tree deletes in parallel (also the tsan
// preset's run): every value read is one whole write, never a mix of two, and
// every call answers success or one of the errors a race may give.
#include <atomic>
#include <thread>
#include <vector>

#include "registry_fixture.h"

namespace velmora::test {
namespace {

using Concurrency = RegistryTest;

// A value whose bytes all equal its first: a torn read shows two of them.
bool whole(const BYTE* data, DWORD size) {
    for (DWORD i = 1; i < size; ++i)
        if (data[i] != data[0]) return false;
    return true;
}

bool race_error(LONG r) {
    return r == 0 || r == ERROR_FILE_NOT_FOUND || r == ERROR_KEY_DELETED || r == ERROR_NO_MORE_ITEMS ||
           r == ERROR_ACCESS_DENIED || r == ERROR_MORE_DATA;
}

TEST_F(Concurrency, ReadersWritersEnumeratorsAndTreeDeletes) {
    constexpr int ROUNDS = 300;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, unexpected{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < ROUNDS; ++i) {
                std::vector<BYTE> data(1 + (i * 37 + w) % 700, static_cast<BYTE>(i + w));
                LONG r = RegSetKeyValueW(key_, nullptr, u"shared", REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
                if (r != 0) ++unexpected;
                r = RegSetKeyValueW(key_, u"tree\\a\\b", u"deep", REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
                if (!race_error(r)) ++unexpected;
            }
        });
    }
    for (int reader = 0; reader < 2; ++reader) {
        threads.emplace_back([&] {
            BYTE data[1024];
            while (!stop) {
                DWORD size = sizeof data;
                LONG r = RegGetValueW(key_, nullptr, u"shared", RRF_RT_REG_BINARY, nullptr, data, &size);
                if (r == 0 && !whole(data, size)) ++torn;
                if (r != 0 && r != ERROR_FILE_NOT_FOUND) ++unexpected;
                size = sizeof data;
                r = RegGetValueW(key_, u"tree\\a\\b", u"deep", RRF_RT_REG_BINARY, nullptr, data, &size);
                if (r == 0 && !whole(data, size)) ++torn;
                if (!race_error(r)) ++unexpected;
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop) {
            HKEY tree = nullptr;
            if (RegOpenKeyExW(key_, u"tree", 0, KEY_READ, &tree) != 0) continue;
            for (DWORD i = 0;; ++i) {
                char16_t name[32];
                DWORD size = 32;
                LONG r = RegEnumKeyExW(tree, i, name, &size, nullptr, nullptr, nullptr, nullptr);
                if (!race_error(r)) ++unexpected;
                if (r != 0) break;
            }
            RegCloseKey(tree);
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            LONG r = RegDeleteTreeW(key_, u"tree");
            if (!race_error(r)) ++unexpected;
        }
    });
    for (int i = 0; i < 2; ++i) threads[i].join();
    stop = true;
    for (std::size_t i = 2; i < threads.size(); ++i) threads[i].join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
}  // namespace velmora::test
