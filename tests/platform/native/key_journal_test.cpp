// The key store's journal: what survives a reopen, a torn tail, a damaged
// header and a SIGKILL in the middle of commits, compaction, and two processes
// sharing one store (each sees the other's commits, watches fire).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "platform/control.h"
#include "platform/native/key_journal.h"
#include "platform/native/key_store.h"

// Drives a journal-backed key store through the registry functions: a test points the process at a
// file in a fresh directory, changes keys, then attaches the same path again and checks what was
// kept. Two tests start this same binary a second time with a gtest filter and a pipe as fd 3. An
// environment variable picks the side, so the fixture's tests skip themselves in a child and the
// child tests skip themselves in a normal run. A child writes to the pipe after its registry call
// has succeeded, which lets the parent read an acknowledgement as a finished commit.
extern char** environ;

namespace {

namespace reg = velmora::advapi32;
namespace keys = velmora::platform::keys;

// mkdtemp writes the generated name over the X's, so the pattern has to be a writable array. The
// name is copied into the returned string before the array goes out of scope. A failure gives an
// empty string, which SetUp asserts against and TearDown tests before deleting.
std::string scratch_directory() {
    char pattern[] = "/tmp/velmora-journal-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

// readlink adds no terminator, so its result serves as the string's length; an error (-1) gives an
// empty path.
std::string self_path() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Runs this binary's child test `name` with the store at `store` and `write_fd`
// as its fd 3. Returns the child's pid.
pid_t spawn_child(const char* name, const std::string& store, int write_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child tests write to the literal descriptor 3, so the pipe's write end must land there
    // whatever number it has in this process.
    posix_spawn_file_actions_adddup2(&actions, write_fd, 3);
    // The child's own gtest report would otherwise be mixed into the parent's standard output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string filter = std::string("--gtest_filter=KeyJournalChild.") + name;
    std::string exe = self_path();
    // env holds raw pointers into these strings, so the vector is complete before the first
    // pointer is taken and lives until posix_spawn has returned.
    std::vector<std::string> env_strings = {"VELMORA_JOURNAL_CHILD=1", "VELMORA_REGISTRY=" + store};
    std::vector<char*> env;
    for (auto& s : env_strings) env.push_back(s.data());
    // The inherited environment is passed on without this process's own VELMORA_REGISTRY, so the
    // child finds one setting, the store given here. The 17 compared characters include the '=',
    // which keeps longer names with the same beginning.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VELMORA_REGISTRY=", 17) != 0) env.push_back(*e);
    env.push_back(nullptr);
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Contents depend on i alone, so the parent can rebuild what a child wrote from the acknowledged
// number. Lengths run from 1 to 300 and then repeat, which fits the 512-byte read buffers: i = 2
// gives the 3 bytes 62, 63, 64, and i = 300 is back to a single byte.
std::vector<BYTE> value_bytes(std::uint32_t i) {
    std::vector<BYTE> bytes(1 + i % 300);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<BYTE>(i * 31 + k);
    return bytes;
}

std::u16string value_name(std::uint32_t i) {
    std::string digits = std::to_string(i);
    return u"v" + std::u16string(digits.begin(), digits.end());
}

// Gives back the existing key when there is one, which lets a child reopen what an earlier process
// made. The caller closes the handle. The check is an EXPECT because gtest's ASSERT macros need a
// function returning void.
HKEY open_or_create(const char16_t* path) {
    HKEY key = nullptr;
    EXPECT_EQ(reg::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    return key;
}

bool child_mode() { return std::getenv("VELMORA_JOURNAL_CHILD") != nullptr; }

class KeyJournal : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but gtest still calls TearDown, so
        // directory_ may be empty there.
        if (child_mode()) GTEST_SKIP();
        directory_ = scratch_directory();
        ASSERT_FALSE(directory_.empty());
        store_ = directory_ + "/registry.vlog";
    }
    void TearDown() override {
        // Detaches the process from the store before its directory is deleted, so the next test
        // does not start on a removed file.
        velmora_control_set_registry_store(nullptr);
        if (!directory_.empty()) std::system(("rm -rf " + directory_).c_str());
    }
    std::string directory_, store_;
};

// Attaching the path a second time acts as a reopen: the tree is read back from the file. Old
// handles therefore report a deleted key, and the volatile subkey is missing although a value was
// stored in it without error.
TEST_F(KeyJournal, CommittedValuesSurviveReopenVolatileKeysDoNot) {
    ASSERT_TRUE(velmora_control_set_registry_store(store_.c_str()));
    HKEY key = open_or_create(u"Software\\Kept");
    const BYTE bare[3] = {'a', 0, 'b'};  // a string without its terminator stays so
    ASSERT_EQ(reg::RegSetValueExW(key, u"Bare", 0, REG_SZ, bare, 3), 0);
    HKEY volatile_key = nullptr;
    ASSERT_EQ(reg::RegCreateKeyExW(key, u"Fleeting", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                   &volatile_key, nullptr),
              0);
    ASSERT_EQ(reg::RegSetValueExW(volatile_key, u"x", 0, REG_BINARY, bare, 1), 0);
    ASSERT_TRUE(velmora_control_set_registry_store(store_.c_str()));
    // Handles of the store that was left see a deleted key.
    DWORD size = 0;
    EXPECT_EQ(reg::RegQueryValueExW(key, u"Bare", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    reg::RegCloseKey(key);
    reg::RegCloseKey(volatile_key);
    key = nullptr;
    ASSERT_EQ(reg::RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\KEPT", 0, KEY_READ, &key), 0);
    BYTE read[8] = {};
    DWORD type = 0;
    // The size is both input and output, and the query on the old handle has already used it, so
    // it needs the buffer's capacity again.
    size = sizeof read;
    ASSERT_EQ(reg::RegQueryValueExW(key, u"bare", nullptr, &type, read, &size), 0);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(read, bare, 3), 0);
    HKEY gone = nullptr;
    EXPECT_EQ(reg::RegOpenKeyExW(key, u"Fleeting", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    reg::RegCloseKey(key);
}

TEST_F(KeyJournal, TornTailIsCutBackToTheLastGoodRecord) {
    ASSERT_TRUE(velmora_control_set_registry_store(store_.c_str()));
    HKEY key = open_or_create(u"Software\\Torn");
    for (std::uint32_t i = 0; i < 10; ++i) {
        auto bytes = value_bytes(i);
        ASSERT_EQ(reg::RegSetValueExW(key, value_name(i).c_str(), 0, REG_BINARY, bytes.data(),
                                      static_cast<DWORD>(bytes.size())),
                  0);
    }
    reg::RegCloseKey(key);
    // The store is let go first, so the size taken next is final and the file can be damaged from
    // outside.
    velmora_control_set_registry_store(nullptr);
    struct stat before {};
    ASSERT_EQ(stat(store_.c_str(), &before), 0);
    // Cut into the last record, then add a record-sized run of garbage.
    ASSERT_EQ(truncate(store_.c_str(), before.st_size - 5), 0);
    int fd = open(store_.c_str(), O_WRONLY | O_APPEND);
    // Elements without an initialiser are zero. With 5 bytes cut and 64 added, the file is now 59
    // bytes longer than `before`.
    const char junk[64] = {40, 0, 0, 0, 1, 2, 3, 4};
    ASSERT_EQ(write(fd, junk, sizeof junk), static_cast<ssize_t>(sizeof junk));
    close(fd);
    ASSERT_TRUE(velmora_control_set_registry_store(store_.c_str()));
    ASSERT_EQ(reg::RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Torn", 0, KEY_READ, &key), 0);
    for (std::uint32_t i = 0; i < 10; ++i) {
        BYTE read[512];
        DWORD size = sizeof read;
        LONG r = reg::RegQueryValueExW(key, value_name(i).c_str(), nullptr, nullptr, read, &size);
        if (i < 9) {
            ASSERT_EQ(r, 0) << i;
            auto bytes = value_bytes(i);
            ASSERT_EQ(std::vector<BYTE>(read, read + size), bytes) << i;
        } else {
            EXPECT_EQ(r, ERROR_FILE_NOT_FOUND);  // the torn one is gone
        }
    }
    reg::RegCloseKey(key);
    struct stat after {};
    ASSERT_EQ(stat(store_.c_str(), &after), 0);
    // The file was 59 bytes longer than `before` when it was opened, so a smaller size means that
    // both the garbage and the rest of the torn record were cut off.
    EXPECT_LT(after.st_size, before.st_size);
}

TEST_F(KeyJournal, DamagedHeaderIsRefusedWithAMessage) {
    int fd = open(store_.c_str(), O_WRONLY | O_CREAT, 0600);
    std::string junk(5000, 'x');
    ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    close(fd);
    std::string error;
    // use_store is called directly here because it hands back the message; the control function
    // gives just a success flag.
    EXPECT_FALSE(keys::use_store(store_.c_str(), &error));
    EXPECT_NE(error.find("not a registry store"), std::string::npos) << error;
    EXPECT_FALSE(velmora_control_set_registry_store("/nonexistent-dir/registry.vlog"));
}

TEST_F(KeyJournal, LongLogIsCompactedWhenOpened) {
    ASSERT_TRUE(velmora_control_set_registry_store(store_.c_str()));
    HKEY key = open_or_create(u"Software\\Churn");
    std::vector<BYTE> big(4000, 7);
    // The same value is overwritten 400 times, 1.6 million bytes of data of which 4000 are still
    // live at the end. The first byte changes with the round, so the final comparison also shows
    // that the newest version was kept: 399 is stored as 143.
    for (int i = 0; i < 400; ++i) {
        big[0] = static_cast<BYTE>(i);
        ASSERT_EQ(reg::RegSetValueExW(key, u"same", 0, REG_BINARY, big.data(), static_cast<DWORD>(big.size())), 0);
    }
    reg::RegCloseKey(key);
    struct stat before {};
    ASSERT_EQ(stat(store_.c_str(), &before), 0);
    ASSERT_TRUE(velmora_control_set_registry_store(store_.c_str()));
    struct stat after {};
    ASSERT_EQ(stat(store_.c_str(), &after), 0);
    EXPECT_LT(after.st_size, before.st_size / 10);
    ASSERT_EQ(reg::RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Churn", 0, KEY_READ, &key), 0);
    std::vector<BYTE> read(4000);
    DWORD size = 4000;
    ASSERT_EQ(reg::RegQueryValueExW(key, u"same", nullptr, nullptr, read.data(), &size), 0);
    EXPECT_EQ(read, big);
    reg::RegCloseKey(key);
}

// Each run: a child commits values and acknowledges each through the pipe, and is
// killed at a random point; every acknowledged value must then be there, byte for byte.
TEST_F(KeyJournal, AcknowledgedCommitsSurviveSigkill) {
    // A fixed seed repeats the same kill counts and delays from run to run, though the exact point
    // where a child dies still depends on scheduling.
    std::mt19937 random(12345);
    constexpr int RUNS = 40;
    std::uint64_t acknowledged = 0, checked = 0;
    for (int run = 0; run < RUNS; ++run) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = spawn_child("CommitForever", store_, fds[1]);
        // With the parent's copy of the write end open, the read loop below would never see end of
        // file if the child died early.
        close(fds[1]);
        // Between 1 and 60 acknowledgements are awaited before the kill.
        const std::uint32_t kill_after = 1 + random() % 60;
        std::vector<std::uint32_t> acks;
        std::uint32_t ack = 0;
        while (read(fds[0], &ack, sizeof ack) == static_cast<ssize_t>(sizeof ack)) {
            acks.push_back(ack);
            if (acks.size() >= kill_after) break;
        }
        // Let it run into its next commit for a moment before the kill.
        usleep(random() % 2000);
        kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the parent opens the store, or the check would run beside
        // a live writer.
        waitpid(child, &status, 0);
        close(fds[0]);
        ASSERT_FALSE(acks.empty()) << "run " << run;
        acknowledged += acks.size();
        ASSERT_TRUE(velmora_control_set_registry_store(store_.c_str())) << "run " << run;
        HKEY key = nullptr;
        ASSERT_EQ(reg::RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Crash", 0, KEY_READ, &key), 0);
        // Acknowledged values alone are checked. A commit cut off before its acknowledgement may
        // be present or absent, and both are correct.
        for (std::uint32_t i : acks) {
            BYTE data[512];
            DWORD size = sizeof data, type = 0;
            ASSERT_EQ(reg::RegQueryValueExW(key, value_name(i).c_str(), nullptr, &type, data, &size), 0)
                << "run " << run << " value " << i;
            auto bytes = value_bytes(i);
            ASSERT_EQ(std::vector<BYTE>(data, data + size), bytes) << "run " << run << " value " << i;
            ++checked;
        }
        reg::RegCloseKey(key);
        // The store file is kept for the next run, so later children start from a log that has
        // already been through several kills.
        velmora_control_set_registry_store(nullptr);
    }
    RecordProperty("runs", RUNS);
    RecordProperty("acknowledged", static_cast<int>(acknowledged));
    std::printf("crash test: %d runs, %d kills, %llu acknowledged values checked\n", RUNS, RUNS,
                static_cast<unsigned long long>(checked));
}

TEST_F(KeyJournal, TwoProcessesSeeEachOthersCommitsAndWatchesFire) {
    ASSERT_TRUE(velmora_control_set_registry_store(store_.c_str()));
    HKEY key = open_or_create(u"Software\\Shared");
    HANDLE event = nullptr;
    ASSERT_EQ(NtCreateEvent(&event, 0x1F0003, nullptr, NotificationEvent, 0), 0);
    // The watch is set before the child starts, so its commit cannot slip in ahead of the
    // registration.
    ASSERT_EQ(keys::watch_key(key, false, keys::CHANGE_LAST_SET, event), 0u);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = spawn_child("WriteOnce", store_, fds[1]);
    close(fds[1]);
    std::uint32_t ack = 0;
    ASSERT_EQ(read(fds[0], &ack, sizeof ack), static_cast<ssize_t>(sizeof ack));
    int status = 0;
    waitpid(child, &status, 0);
    close(fds[0]);
    // The watch fires from the other process's commit, without a call of ours.
    LARGE_INTEGER timeout;
    // A negative time is relative, in units of 100 ns.
    timeout.QuadPart = -50000000;  // 5 s
    EXPECT_EQ(NtWaitForMultipleObjects(1, &event, WaitAny, FALSE, &timeout), 0);
    DWORD value = 0, size = 4;
    // The read goes through the handle opened before the child existed, so another process's
    // commit must show up without a reopen.
    ASSERT_EQ(reg::RegQueryValueExW(key, u"from child", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), 0);
    EXPECT_EQ(value, 0xC0FFEEu);
    NtClose(event);
    reg::RegCloseKey(key);
}

// The children: run only when spawned by the tests above.
TEST(KeyJournalChild, CommitForever) {
    if (!child_mode()) GTEST_SKIP();
    HKEY key = open_or_create(u"Software\\Crash");
    DWORD first = 0;
    // Finds the first unused number, since earlier runs left their values in the same store. If
    // they stored v0 to v41 and the kill came before 41 was acknowledged, this run still starts at
    // v42.
    for (DWORD i = 0;; ++i) {
        std::u16string name = value_name(i);
        DWORD size = 0;
        if (reg::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_FILE_NOT_FOUND) continue;
        first = i;
        break;
    }
    for (std::uint32_t i = first;; ++i) {
        auto bytes = value_bytes(i);
        if (reg::RegSetValueExW(key, value_name(i).c_str(), 0, REG_BINARY, bytes.data(),
                                static_cast<DWORD>(bytes.size())) != 0)
            std::_Exit(1);
        // The number is sent after the commit has returned success; sent any earlier, it would
        // promise a value that a kill could still prevent. _Exit leaves at once, without gtest's
        // shutdown.
        if (write(3, &i, sizeof i) != static_cast<ssize_t>(sizeof i)) std::_Exit(0);
    }
}

TEST(KeyJournalChild, WriteOnce) {
    if (!child_mode()) GTEST_SKIP();
    HKEY key = open_or_create(u"Software\\Shared");
    DWORD value = 0xC0FFEE;
    ASSERT_EQ(reg::RegSetValueExW(key, u"from child", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), 0);
    std::uint32_t ack = 1;
    ASSERT_EQ(write(3, &ack, sizeof ack), static_cast<ssize_t>(sizeof ack));
}

}  // namespace
