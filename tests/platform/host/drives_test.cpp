// The host's drives: roots, case-blind resolution, confinement to the drive
// root, and the attribute query of the path-query service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "host/gateway.h"
#include "platform/control.h"
#include "platform/host/drives.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
namespace host = velmora::platform::host;

class Drives : public ::testing::Test {
protected:
    fs::path base;  // holds the drive root and, beside it, what must stay out of reach
    fs::path root;
    fs::path outside;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-drives-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        root = base / "root";
        outside = base / "outside";
        fs::create_directories(root);
        fs::create_directories(outside);
        std::ofstream(outside / "secret") << "secret";
        ASSERT_TRUE(host::set_drive_root('R', root.c_str()));
    }
    void TearDown() override {
        host::use_openat2(true);
        host::set_drive_root('R', nullptr);
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
    void file(const std::string& relative, const char* text = "x") {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }
    void link(const std::string& target, const std::string& relative) {
        fs::create_directories((root / relative).parent_path());
        ASSERT_EQ(symlink(target.c_str(), (root / relative).c_str()), 0);
    }
    // Reads the resolved target through open_resolved, "" when it cannot be opened.
    static std::string read(const host::resolved_path& r) {
        int fd = host::open_resolved(r, O_RDONLY);
        if (fd < 0) return "";
        char buffer[64];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        close(fd);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }
};

TEST_F(Drives, NamesResolveWithoutCase) {
    file("Dir/Sub/File.TXT", "content");
    struct Case {
        const char16_t* path;
        const char* relative;
    };
    const Case cases[] = {
        {u"R:\\dir\\sub\\file.txt", "Dir/Sub/File.TXT"},
        {u"R:\\DIR\\SUB\\FILE.TXT", "Dir/Sub/File.TXT"},
        {u"r:\\Dir\\Sub", "Dir/Sub"},
        {u"\\\\?\\R:\\dir\\SUB\\file.txt", "Dir/Sub/File.TXT"},
        {u"\\??\\R:\\dir", "Dir"},
        {u"R:\\", "."},
        {u"R:", "."},
        {u"R:\\dir\\..\\..\\..\\dir", "Dir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(velmora::test::narrow(c.path));
        host::resolved_path r = host::resolve(c.path);
        EXPECT_EQ(r.error, 0u) << c.relative;
        EXPECT_TRUE(r.exists) << c.relative;
        EXPECT_EQ(r.relative_path(), c.relative);
    }
    EXPECT_EQ(read(host::resolve(u"R:\\DIR\\sub\\file.txt")), "content");
}

TEST_F(Drives, CaseVariantsResolveToTheSmallestName) {
    for (const char* name : {"abc", "ABC", "Abc"}) file(name, name);
    EXPECT_EQ(host::resolve(u"R:\\aBc").name, "ABC");
    EXPECT_EQ(host::resolve(u"R:\\Abc").name, "Abc");  // an exact name wins
    EXPECT_EQ(read(host::resolve(u"R:\\ABc")), "ABC");
}

TEST_F(Drives, NonAsciiNamesFoldToo) {
    file("\xC3\xA9t\xC3\xA9", "ete");  // "été" in UTF-8
    host::resolved_path r = host::resolve(u"R:\\\u00C9T\u00C9");
    EXPECT_TRUE(r.exists);
    EXPECT_EQ(read(r), "ete");
}

// Names fold with the library's upper-case table: only two-way pairs meet.
TEST_F(Drives, NamesFoldWithTheLibrarysTable) {
    file("\xC3\xBF", "y");  // U+00FF, whose capital is U+0178
    file("\xC4\xB1", "dotless");  // U+0131 dotless i has no capital that lowers back to it
    EXPECT_EQ(read(host::resolve(u"R:\\\u0178")), "y");
    EXPECT_FALSE(host::resolve(u"R:\\I").exists);
    EXPECT_EQ(read(host::resolve(u"R:\\\u0131")), "dotless");
}

TEST_F(Drives, MissingAndInvalidNames) {
    file("dir/file");
    struct Case {
        const char16_t* path;
        DWORD error;
    };
    const Case cases[] = {
        {u"R:\\dir\\missing", ERROR_FILE_NOT_FOUND},
        {u"R:\\missing\\x", ERROR_PATH_NOT_FOUND},
        {u"R:\\dir\\file\\x", ERROR_PATH_NOT_FOUND},
        {u"R:\\dir\\file\\", ERROR_INVALID_NAME},
        {u"R:\\dir\\a*b", ERROR_INVALID_NAME},
        {u"R:\\dir\\a:b", ERROR_INVALID_NAME},
        {u"R:\\dir/file", ERROR_INVALID_NAME},
        {u"R:\\dir\\\xD800x", ERROR_INVALID_NAME},
        {u"Q:\\x", ERROR_PATH_NOT_FOUND},
        {u"R:x", ERROR_INVALID_NAME},
        {u"\\\\server\\share\\x", ERROR_NOT_SUPPORTED},
        {u"\\\\.\\pipe\\x", ERROR_NOT_SUPPORTED},
        {u"relative", ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(velmora::test::narrow(c.path));
        host::resolved_path r = host::resolve(c.path);
        EXPECT_EQ(r.error, c.error) << static_cast<int>(c.path[3]);
        EXPECT_FALSE(r.exists && r.error == 0);
    }
}

// Every way out of the root ends inside it: at the root, or not found.
TEST_F(Drives, ResolutionStaysInsideTheRoot) {
    const std::string outside_text = outside.string();
    link("../outside", "up");                          // relative target climbing out
    link("../../../../../../..", "far_up");           // climbing far beyond /
    link(outside_text, "absolute");                    // absolute target outside
    link("/", "slash");                                // the Linux root
    link("/etc/passwd", "passwd");                     // an absolute file
    link("up/secret", "through");                      // a chain through an escaping link
    file("inner/data", "inner");
    link("/inner", "absolute_inner");                  // absolute targets start at the drive root
    link("loop_b", "loop_a");
    link("loop_a", "loop_b");

    for (bool openat2 : {true, false}) {
        host::use_openat2(openat2);
        SCOPED_TRACE(openat2 ? "openat2" : "component walk");
        EXPECT_EQ(host::resolve(u"R:\\up\\secret").error, 3u);
        EXPECT_EQ(host::resolve(u"R:\\far_up\\outside\\secret").error, 3u);
        EXPECT_EQ(host::resolve(u"R:\\absolute\\secret").error, 3u);
        EXPECT_EQ(host::resolve(u"R:\\slash\\etc\\passwd").error, 3u);
        EXPECT_EQ(host::resolve(u"R:\\passwd").error, 3u);
        EXPECT_EQ(host::resolve(u"R:\\through").error, 3u);
        EXPECT_EQ(host::resolve(u"\\??\\R:\\..\\outside\\secret").error, 3u);

        host::resolved_path at_root = host::resolve(u"R:\\slash");
        EXPECT_TRUE(at_root.exists);
        EXPECT_EQ(at_root.relative_path(), ".");

        host::resolved_path inner = host::resolve(u"R:\\absolute_inner\\data");
        EXPECT_EQ(inner.relative_path(), "inner/data");
        EXPECT_EQ(read(inner), "inner");

        EXPECT_EQ(host::resolve(u"R:\\loop_a").error, 1921u);
    }

    // With a decoy of the same name inside, the escaping links land on the decoy.
    file("outside/secret", "decoy");
    for (bool openat2 : {true, false}) {
        host::use_openat2(openat2);
        EXPECT_EQ(read(host::resolve(u"R:\\up\\secret")), "decoy");
        EXPECT_EQ(read(host::resolve(u"R:\\through")), "decoy");
        EXPECT_EQ(read(host::resolve(u"R:\\far_up\\outside\\secret")), "decoy");
        EXPECT_EQ(read(host::resolve(u"\\??\\R:\\..\\..\\outside\\secret")), "decoy");
    }
}

// A path written in exact case takes one confined open; every other path the
// component walk. Both must give the same answer for every path.
TEST_F(Drives, ExactAndWalkedResolutionAgree) {
    file("Dir/Sub/File.TXT", "content");
    file("Dir/plain", "plain");
    file("top", "top");
    for (const char* name : {"abc", "ABC"}) file(std::string("Dir/") + name, name);
    file("\xC3\xA9t\xC3\xA9/\xF0\x9F\x98\x80.txt", "smile");  // "été/😀.txt"
    fs::create_directories(root / "Empty");
    link("Sub", "Dir/ToSub");
    link("/Dir/plain", "Dir/AbsPlain");
    // Names Linux allows but DOS does not: they must stay out of reach either way.
    for (const char* name : {"a*b", "a|b", "a\"b", "a<b>", "a?", "\x1F"}) file(std::string("Dir/") + name);
    const char16_t* paths[] = {
        u"R:\\Dir\\Sub\\File.TXT",
        u"R:\\dir\\sub\\file.txt",
        u"R:\\Dir\\sub\\File.TXT",
        u"R:\\Dir\\Sub",
        u"R:\\Dir\\Sub\\",
        u"R:\\Dir\\\\Sub\\\\File.TXT",
        u"\\\\?\\R:\\Dir\\plain",
        u"R:\\top",
        u"R:\\TOP",
        u"R:\\Empty",
        u"R:\\Dir\\abc",
        u"R:\\Dir\\ABC",
        u"R:\\Dir\\Abc",
        u"R:\\\u00E9t\u00E9\\\xD83D\xDE00.txt",
        u"R:\\\u00C9T\u00C9\\\xD83D\xDE00.TXT",
        u"R:\\Dir\\ToSub\\File.TXT",
        u"R:\\Dir\\AbsPlain",
        u"R:\\Dir\\.\\plain",
        u"R:\\Dir\\Sub\\..\\plain",
        u"R:\\Dir\\Sub\\.",
        u"R:\\Dir\\missing",
        u"R:\\Dir\\missing\\",
        u"R:\\missing\\x",
        u"R:\\Dir\\plain\\x",
        u"R:\\Dir\\plain\\",
        u"R:\\Dir\\a*b",
        u"R:\\Dir\\a|b",
        u"R:\\Dir\\a\"b",
        u"R:\\Dir\\a<b>",
        u"R:\\Dir\\a?",
        u"R:\\Dir\\\x1F",
        u"R:\\Dir\\\xD800x",
        u"R:\\Dir\\\xDE00x",
        u"R:\\",
    };
    // Each way twice: a read-only resolution may reuse what the last one opened.
    for (const char16_t* path : paths) for (int way = 0; way < 4; ++way) {
        host::use_openat2(true);
        host::resolved_path fast = way < 2 ? host::resolve_to_read(path) : host::resolve(path);
        host::use_openat2(false);
        host::resolved_path walked = host::resolve(path);
        const std::string shown = walked.relative_path();
        SCOPED_TRACE(shown + (way < 2 ? " (to read)" : ""));
        EXPECT_EQ(fast.error, walked.error);
        EXPECT_EQ(fast.exists, walked.exists);
        EXPECT_EQ(fast.directory, walked.directory);
        EXPECT_EQ(fast.name, walked.name);
        EXPECT_EQ(fast.trailing_separator, walked.trailing_separator);
        EXPECT_EQ(fast.directory_fd >= 0, walked.directory_fd >= 0);
        if (!walked.exists) continue;
        EXPECT_EQ(fast.st.st_dev, walked.st.st_dev);
        EXPECT_EQ(fast.st.st_ino, walked.st.st_ino);
        EXPECT_EQ(fast.st.st_mode, walked.st.st_mode);
        EXPECT_EQ(fast.st.st_size, walked.st.st_size);
        EXPECT_EQ(fast.has_birth_time, walked.has_birth_time);
        EXPECT_EQ(fast.birth_time.tv_sec, walked.birth_time.tv_sec);
        EXPECT_EQ(fast.birth_time.tv_nsec, walked.birth_time.tv_nsec);
        // The status is the target's, links followed, as stat(2) gives it.
        struct stat st {};
        ASSERT_EQ(stat(walked.linux_path().c_str(), &st), 0);
        EXPECT_EQ(fast.st.st_ino, st.st_ino);
        EXPECT_EQ(fast.st.st_dev, st.st_dev);
        EXPECT_EQ(fast.st.st_nlink, st.st_nlink);
        EXPECT_EQ(fast.st.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
        // The directory descriptor holds the entry under its name.
        struct stat held {};
        if (!walked.name.empty()) {
            ASSERT_EQ(fstatat(fast.directory_fd, fast.name.c_str(), &held, 0), 0);
            EXPECT_EQ(held.st_ino, st.st_ino);
        }
    }
}

// Links met on the way of a path written in exact case, however deep, stay
// inside the root as the walk keeps them.
TEST_F(Drives, ExactPathsThroughLinksStayInside) {
    std::ofstream(outside / "secret") << "outside";
    file("deep/er/data", "inner");
    link("../../../outside", "deep/er/up");
    link(outside.string(), "deep/abs");
    link((outside / "secret").string(), "deep/er/file");
    for (bool openat2 : {true, false}) {
        host::use_openat2(openat2);
        SCOPED_TRACE(openat2 ? "openat2" : "component walk");
        EXPECT_EQ(host::resolve(u"R:\\deep\\er\\up\\secret").error, 3u);
        EXPECT_EQ(host::resolve(u"R:\\deep\\abs\\secret").error, 3u);
        EXPECT_EQ(host::resolve(u"R:\\deep\\er\\file").error, 3u);
        EXPECT_EQ(host::query_attributes(u"R:\\deep\\abs\\secret"), host::host_error_result(3));
        EXPECT_EQ(read(host::resolve(u"R:\\deep\\er\\data")), "inner");
    }
}

// What a read-only resolution reuses from the last one is checked against the
// tree as it is now: a directory replaced, moved away or swapped for a link is
// never read through.
TEST_F(Drives, ReadOnlyResolutionsFollowTheTreeAsItIsNow) {
    std::ofstream(outside / "secret") << "outside";
    auto content = [](const char16_t* path) {
        host::resolved_path r = host::resolve_to_read(path);
        return r.error == 0 ? read(r) : "error " + std::to_string(r.error);
    };
    file("dir/secret", "first");
    EXPECT_EQ(content(u"R:\\dir\\secret"), "first");
    EXPECT_EQ(content(u"R:\\dir\\secret"), "first");

    fs::rename(root / "dir", root / "old");  // replaced by a new directory of the same name
    file("dir/secret", "second");
    EXPECT_EQ(content(u"R:\\dir\\secret"), "second");

    fs::remove_all(root / "dir");  // gone
    EXPECT_EQ(content(u"R:\\dir\\secret"), "error 3");
    EXPECT_EQ(host::query_attributes(u"R:\\dir\\secret"), host::host_error_result(3));

    EXPECT_EQ(content(u"R:\\old\\secret"), "first");
    fs::rename(root / "old", outside / "moved");  // moved out of the root, then linked back
    link((outside / "moved").string(), "old");
    EXPECT_EQ(content(u"R:\\old\\secret"), "error 3");
    EXPECT_EQ(host::query_attributes(u"R:\\old\\secret"), host::host_error_result(3));

    // The same name on another root is another directory.
    file("dir/secret", "this root");
    EXPECT_EQ(content(u"R:\\dir\\secret"), "this root");
    fs::create_directories(base / "other/dir");
    std::ofstream(base / "other/dir/secret") << "other root";
    ASSERT_TRUE(host::set_drive_root('R', (base / "other").c_str()));
    EXPECT_EQ(content(u"R:\\dir\\secret"), "other root");
    ASSERT_TRUE(host::set_drive_root('R', root.c_str()));
    EXPECT_EQ(content(u"R:\\dir\\secret"), "this root");
}

// Read-only resolutions alive at once each keep a usable directory, and none
// leaves a descriptor behind.
TEST_F(Drives, ReadOnlyResolutionsLiveSideBySide) {
    file("a/one", "1");
    file("b/two", "2");
    file("top", "t");
    auto open_descriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    const auto before = open_descriptors();
    for (int round = 0; round < 3; ++round) {
        host::resolved_path first = host::resolve_to_read(u"R:\\a\\one");
        host::resolved_path second = host::resolve_to_read(u"R:\\b\\two");
        host::resolved_path third = host::resolve_to_read(u"R:\\a\\one");
        host::resolved_path at_root = host::resolve_to_read(u"R:\\top");
        host::resolved_path moved = std::move(second);
        for (const host::resolved_path* r : {&first, &moved, &third, &at_root}) {
            ASSERT_EQ(r->error, 0u);
            struct stat st {};
            EXPECT_EQ(fstatat(r->directory_fd, r->name.c_str(), &st, 0), 0) << r->name;
            EXPECT_EQ(st.st_ino, r->st.st_ino) << r->name;
        }
        EXPECT_EQ(read(first), "1");
        EXPECT_EQ(read(moved), "2");
        EXPECT_EQ(read(at_root), "t");
    }
    // At most the one directory a thread keeps for its next query.
    EXPECT_LE(open_descriptors(), before + 1);
}

// Threads resolving on a drive while it is mapped back and forth between two
// roots each read the file of the root their resolution holds.
TEST_F(Drives, ReadOnlyResolutionsRaceARemappedDrive) {
    const fs::path other = base / "other";
    file("dir/f", "this");
    fs::create_directories(other / "dir");
    std::ofstream(other / "dir/f") << "other";
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                host::resolved_path r = host::resolve_to_read(u"R:\\dir\\f");
                if (r.error != 0) continue;  // between mappings
                const std::string expected = r.root == root.string() ? "this" : "other";
                if (read(r) != expected || host::query_attributes(u"R:\\dir\\f") != 0x20) wrong.fetch_add(1);
                answered.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 200 || (answered.load() < 100 && i < 200000); ++i) {
        ASSERT_TRUE(host::set_drive_root('R', (i % 2 ? other : root).c_str()));
    }
    done.store(true);
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    ASSERT_TRUE(host::set_drive_root('R', root.c_str()));
}

// A resolution keeps its drive's root open while the drive is mapped elsewhere.
TEST_F(Drives, ResolutionOutlivesARemappedRoot) {
    file("kept", "old root");
    host::resolved_path r = host::resolve(u"R:\\kept");
    ASSERT_EQ(r.error, 0u);
    fs::create_directories(base / "other");
    std::ofstream(base / "other" / "kept") << "new root";
    ASSERT_TRUE(host::set_drive_root('R', (base / "other").c_str()));
    EXPECT_EQ(read(r), "old root");
    EXPECT_EQ(read(host::resolve(u"R:\\kept")), "new root");
    ASSERT_TRUE(host::set_drive_root('R', nullptr));
    EXPECT_EQ(read(r), "old root");
    EXPECT_EQ(host::resolve(u"R:\\kept").error, 3u);
}

// A directory swapped for an escaping link after resolution cannot be used to
// open something outside.
TEST_F(Drives, OpeningStaysInsideWhenTheTreeChangesUnderfoot) {
    file("dir/secret", "inside");
    std::ofstream(outside / "secret") << "outside";
    for (bool openat2 : {true, false}) {
        host::use_openat2(openat2);
        SCOPED_TRACE(openat2 ? "openat2" : "component walk");
        fs::remove_all(root / "dir");
        file("dir/secret", "inside");
        host::resolved_path r = host::resolve(u"R:\\dir\\secret");
        ASSERT_EQ(r.error, 0u);
        fs::remove_all(root / "dir");
        link(outside.string(), "dir");
        const std::string seen = read(r);
        EXPECT_NE(seen, "outside");
        fs::remove(root / "dir");
    }
}

TEST_F(Drives, AttributeQuery) {
    file("dir/file.txt");
    file("dir/.hidden");
    file("dir/readonly");
    fs::create_directories(root / ".config");
    chmod((root / "dir/readonly").c_str(), 0444);
    struct Case {
        const char16_t* path;
        DWORD result;
    };
    const Case cases[] = {
        {u"R:\\", 0x10},
        {u"R:\\dir", 0x10},
        {u"R:\\DIR\\", 0x10},
        {u"R:\\dir\\file.txt", 0x20},
        {u"R:\\dir\\.hidden", 0x22},
        {u"R:\\.config", 0x12},
        {u"R:\\dir\\readonly", 0x21},
        {u"R:\\dir\\missing", 0x80070002},
        {u"R:\\missing\\x", 0x80070003},
        {u"\\\\server\\share", 0x80070032},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(velmora::test::narrow(c.path));
        EXPECT_EQ(host::query_attributes(c.path), c.result);
        // The same through the gateway.
        EXPECT_EQ(velmora::host::call(velmora::host::SERVICE_PATH_QUERY, 4, const_cast<char16_t*>(c.path)), c.result);
    }
}

TEST_F(Drives, EveryDriveCHasTheSystemDirectory) {
    // The tests' own C:, given its system directory on first use.
    host::resolved_path system = host::resolve(u"C:\\Windows\\System32");
    EXPECT_EQ(system.error, 0u);
    EXPECT_TRUE(S_ISDIR(system.st.st_mode));
    const std::string previous = host::drive_root('C');

    // A chosen C: gets it on first use, not when it is chosen; an existing "Windows" serves.
    fs::create_directories(base / "c2/Windows");
    ASSERT_TRUE(velmora_control_set_drive_root('C', (base / "c2").c_str()));
    EXPECT_FALSE(fs::exists(base / "c2/Windows/system32"));
    EXPECT_EQ(host::resolve(u"C:\\x").error, 2u);
    EXPECT_TRUE(fs::is_directory(base / "c2/Windows/system32"));
    EXPECT_FALSE(fs::exists(base / "c2/windows"));
    ASSERT_TRUE(velmora_control_set_drive_root('C', previous.c_str()));
}

TEST_F(Drives, RootsAreChosenAndDropped) {
    EXPECT_EQ(host::drive_root('r'), root.string());
    EXPECT_FALSE(host::set_drive_root('1', root.c_str()));
    EXPECT_TRUE(host::set_drive_root('R', nullptr));
    EXPECT_EQ(host::drive_root('R'), "");
    EXPECT_EQ(host::drive_directory('R'), "");
    EXPECT_EQ(host::resolve(u"R:\\").error, 3u);
    // A file cannot be a root, nor a relative directory.
    std::ofstream(base / "plain") << "x";
    EXPECT_FALSE(host::set_drive_root('S', (base / "plain").c_str()));
    EXPECT_FALSE(host::set_drive_root('S', "root"));
    EXPECT_EQ(host::drive_directory('S'), "");
    ASSERT_TRUE(host::set_drive_root('R', (root.string() + "//").c_str()));
    EXPECT_EQ(host::drive_directory('R'), root.string());
}

TEST_F(Drives, AMissingDirectoryIsADriveNotReady) {
    const fs::path missing = base / "missing/deeper";
    ASSERT_TRUE(host::set_drive_root('R', missing.c_str()));
    EXPECT_EQ(host::drive_directory('R'), missing.string());
    EXPECT_EQ(host::drive_root('R'), "");
    for (const char16_t* path : {u"R:\\", u"R:\\x", u"R:\\dir\\x", u"\\\\?\\R:\\x"}) {
        EXPECT_EQ(host::resolve(path).error, 21u);
        EXPECT_EQ(host::query_attributes(path), 0x80070015u);
    }
    EXPECT_FALSE(fs::exists(base / "missing"));
    // Looked for again at each use: the drive is ready once its directory is there.
    fs::create_directories(missing);
    EXPECT_EQ(host::resolve(u"R:\\x").error, 2u);
    EXPECT_EQ(host::drive_root('R'), missing.string());
    EXPECT_FALSE(fs::exists(missing / "windows"));  // only a C: gets a system directory
}

// Sets or clears an environment variable of the Linux side for one test.
struct SavedVariable {
    const char* name;
    bool was_set;
    std::string value;
    explicit SavedVariable(const char* n) : name(n), was_set(std::getenv(n) != nullptr) {
        if (was_set) value = std::getenv(n);
    }
    ~SavedVariable() {
        if (was_set) setenv(name, value.c_str(), 1);
        else unsetenv(name);
    }
};

TEST_F(Drives, DefaultDriveCIsTheDataDirectoryMadeOnFirstUse) {
    const std::string previous = host::drive_root('C');
    SavedVariable data("XDG_DATA_HOME");
    SavedVariable home("HOME");
    struct Case {
        const char* data;  // null: unset
        const char* home;
        fs::path expected;
    };
    const Case cases[] = {
        {"data", "home", base / "data/velmora/c"},
        {nullptr, "home", base / "home/.local/share/velmora/c"},
        {"relative", "home", base / "home/.local/share/velmora/c"},  // a relative data home is ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.string());
        if (c.data == nullptr) unsetenv("XDG_DATA_HOME");
        else setenv("XDG_DATA_HOME", c.data[0] == 'r' ? c.data : (base / c.data).c_str(), 1);
        setenv("HOME", (base / c.home).c_str(), 1);
        host::use_default_drive_c();
        EXPECT_EQ(host::drive_directory('C'), c.expected.string());
        EXPECT_FALSE(fs::exists(c.expected));
        EXPECT_EQ(host::resolve(u"C:\\x.txt").error, 2u);
        EXPECT_TRUE(fs::is_directory(c.expected / "windows/system32"));
        EXPECT_EQ(host::drive_root('C'), c.expected.string());
        fs::remove_all(base / "data");
        fs::remove_all(base / "home");
    }
    ASSERT_TRUE(host::set_drive_root('C', previous.c_str()));
}

TEST_F(Drives, HostPaths) {
    file("Dir/File.txt");
    ASSERT_TRUE(host::set_drive_root('S', (base / "absent").c_str()));
    struct Case {
        const char16_t* path;
        std::string expected;  // "" for none
    };
    const Case cases[] = {
        {u"R:\\dir\\file.TXT", (root / "Dir/File.txt").string()},
        {u"\\\\?\\R:\\DIR\\new.txt", (root / "Dir/new.txt").string()},
        {u"R:\\", root.string()},
        {u"R:\\dir\\no\\such", (root / "dir/no/such").string()},
        {u"S:\\a\\b", (base / "absent/a/b").string()},
        {u"Q:\\x", ""},
        {u"\\\\server\\share\\x", ""},
        {u"relative", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(host::host_path(c.path), c.expected);
    char buffer[8];
    EXPECT_EQ(velmora_control_host_path(u"R:\\", buffer, sizeof buffer), root.string().size() + 1);
    std::vector<char> room(root.string().size() + 1);
    EXPECT_EQ(velmora_control_host_path(u"R:\\", room.data(), room.size()), root.string().size());
    EXPECT_EQ(std::string(room.data()), root.string());
    EXPECT_EQ(velmora_control_host_path(u"Q:\\x", room.data(), room.size()), 0u);
    host::set_drive_root('S', nullptr);
}

}  // namespace
