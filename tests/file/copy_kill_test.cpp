// A copy killed at a random point: the destination's name holds the old file
// or the whole new one, never part of it, and nothing is left beside it.
//
// Each run forks a child that copies a large file and kills it after a random
// delay spread over the time a whole copy takes and a little past it (so some
// kills come after the copy ended). VELMORA_KILL_TEST_MIB and
// VELMORA_KILL_TEST_RUNS choose the size and the kills per case (64 and 4).
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "file_fixture.h"

namespace velmora::test {
namespace {

using clock_type = std::chrono::steady_clock;

unsigned setting(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    const unsigned value = text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 0;
    return value != 0 ? value : fallback;
}

class CopyKillTest : public FileTest {
protected:
    size_t source_bytes = 0;
    std::string old_contents = "the old contents";

    void SetUp() override {
        FileTest::SetUp();
        source_bytes = size_t{setting("VELMORA_KILL_TEST_MIB", 64)} << 20;
        std::string block(1 << 20, '\0');
        std::ofstream out(c_root / "src", std::ios::binary);
        for (size_t at = 0; at < source_bytes; at += block.size()) {
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + (at / block.size() + i) % 26);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }

    // Starts a child copying src to `to`; its pid.
    static pid_t start_copy(const std::u16string& to) {
        const pid_t child = fork();
        if (child == 0) _exit(CopyFileW(u"C:\\src", to.c_str(), FALSE) ? 0 : 1);
        return child;
    }

    // Waits for the child at most `limit`; its exit status, or -1 when it is still running.
    static int wait_for(pid_t child, std::chrono::milliseconds limit) {
        const auto end = clock_type::now() + limit;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (clock_type::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return status;
    }

    // The time a whole copy takes here.
    clock_type::duration measure_copy(const std::u16string& to) {
        const auto start = clock_type::now();
        const pid_t child = start_copy(to);
        const int status = wait_for(child, std::chrono::seconds(60));
        if (status == -1) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy did not finish";
        return clock_type::now() - start;
    }

    bool is_whole_copy(const std::filesystem::path& path) const {
        if (std::filesystem::file_size(path) != source_bytes) return false;
        std::ifstream a(c_root / "src", std::ios::binary), b(path, std::ios::binary);
        std::string x(1 << 20, '\0'), y(1 << 20, '\0');
        while (a.read(x.data(), static_cast<std::streamsize>(x.size()))) {
            if (!b.read(y.data(), static_cast<std::streamsize>(y.size())) || x != y) return false;
        }
        return true;
    }

    struct tally {
        unsigned old_kept = 0, absent = 0, whole = 0, partial = 0, left_beside = 0;
    };

    // `runs` kills of copies to "dst" in the directory `directory` of drive C;
    // each run with an odd number starts without a destination.
    tally kill_copies(const std::string& directory, unsigned runs, bool sweep_after) {
        make_dir(directory);
        const std::string name = directory + "/dst";
        const std::u16string to = u"C:\\" + w(directory) + u"\\dst";
        const clock_type::duration whole = measure_copy(to);
        std::mt19937_64 random(std::random_device{}());
        tally t;
        for (unsigned run = 0; run < runs; ++run) {
            std::filesystem::remove(c_root / name);
            const bool had_old = run % 2 == 0;
            if (had_old) make_file(name, old_contents);
            const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole * 13 / 10).count() + 1;
            const pid_t child = start_copy(to);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<std::uint64_t>(delay)));
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);

            if (sweep_after) {
                // The next copy into the directory clears what the killed one left.
                make_file("small", "s");
                const std::u16string other = u"C:\\" + w(directory) + u"\\other";
                EXPECT_TRUE(CopyFileW(u"C:\\small", other.c_str(), FALSE));
                std::filesystem::remove(c_root / directory / "other");
            }
            if (!exists(name)) {
                ++(had_old ? t.partial : t.absent);  // a replaced destination must never vanish
            } else if (had_old && content(name) == old_contents) {
                ++t.old_kept;
            } else if (is_whole_copy(c_root / name)) {
                ++t.whole;
            } else {
                ++t.partial;
            }
            t.left_beside += static_cast<unsigned>(entries(directory) - (exists(name) ? 1 : 0));
            std::filesystem::remove_all(c_root / directory);  // the next run counts only its own
            make_dir(directory);
        }
        std::printf("[ kills    ] %u MiB into a directory of %zu units, %u kills: %u old kept, %u absent, %u whole, "
                    "%u partial, %u left beside\n",
                    static_cast<unsigned>(source_bytes >> 20), directory.size() + 3, runs, t.old_kept, t.absent,
                    t.whole, t.partial, t.left_beside);
        return t;
    }
};

// A directory of 250 units leaves no room for a named side file's full name.
TEST_F(CopyKillTest, AKilledCopyLeavesTheOldFileOrTheWholeNewOneAndNothingBeside) {
    for (const std::string& directory : {std::string("out"), std::string(247, 'l')}) {
        const tally t = kill_copies(directory, setting("VELMORA_KILL_TEST_RUNS", 4), false);
        EXPECT_EQ(t.partial, 0u) << directory.size();
        EXPECT_EQ(t.left_beside, 0u) << directory.size();
    }
}

// Without unnamed files a killed copy can leave its side file; the next copy
// into the directory removes it.
TEST_F(CopyKillTest, WithNamedSideFilesTheNextCopyRemovesWhatAKilledOneLeft) {
    velmora_control_use_unnamed_side_files(false);
    const tally t = kill_copies("out", setting("VELMORA_KILL_TEST_RUNS", 4), true);
    velmora_control_use_unnamed_side_files(true);
    EXPECT_EQ(t.partial, 0u);
    EXPECT_EQ(t.left_beside, 0u);
}

}  // namespace
}  // namespace velmora::test
