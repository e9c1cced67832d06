// NtOpenFile of directories and NtQueryDirectoryFile (class 1): the statuses of the open, the
// entries of a listing (order, dots, patterns, names left out, links), record layout across
// batches, and the test-control hooks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/find_records.h"
#include "base/native.h"
#include "base/status.h"
#include "platform/control.h"
#include "platform/host/drives.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
namespace host = velmora::platform::host;

// Cuts each UTF-16 unit down to one char, which is faithful for ASCII names such as those the
// tests expect.
std::string n(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Puts drive Q: on a fresh temporary directory that tests fill through the host and then read back
// through the native calls. The usual path is file to create entries, open for a directory handle,
// and list, which queries until the listing ends and checks the layout of each record on the way.
// Tests of single answers call NtQueryDirectoryFile themselves.
class DirectoryFile : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-dirfile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ASSERT_TRUE(host::set_drive_root('Q', root.c_str()));
        // Also sets the count of recorded directory queries back to zero, which the test that
        // counts them relies on.
        velmora_control_reset_host();
    }
    void TearDown() override {
        host::set_drive_root('Q', nullptr);
        fs::remove_all(root);
    }
    // Makes the parent directories too, so file("d/a") is enough to create d.
    void file(const std::string& relative, const std::string& text = "x") {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }

    // Leaves the handle alone on failure unless the native call writes it, so callers start with
    // null. Options passed by the caller replace the default ones altogether.
    NTSTATUS open(const std::u16string& nt_name, HANDLE* h, ULONG options = FILE_DIRECTORY_FILE |
                                                                            FILE_SYNCHRONOUS_IO_NONALERT) {
        UNICODE_STRING name{static_cast<USHORT>(nt_name.size() * 2), static_cast<USHORT>(nt_name.size() * 2),
                            const_cast<char16_t*>(nt_name.data())};
        OBJECT_ATTRIBUTES oa{sizeof oa, nullptr, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr};
        IO_STATUS_BLOCK io{};
        return NtOpenFile(h, 0x100001, &oa, &io, 7, options);
    }

    // Every name of a listing, querying with `size`-byte buffers.
    std::vector<std::string> list(const std::u16string& dir, const char16_t* pattern, ULONG size = 8192,
                                  NTSTATUS* first_status = nullptr) {
        HANDLE h = nullptr;
        // An EXPECT, because the ASSERT forms return without a value and cannot be used in a
        // function that returns a list.
        EXPECT_EQ(open(dir, &h), STATUS_SUCCESS);
        std::vector<std::string> names;
        std::vector<unsigned char> buffer(size);
        // A writable copy that outlives the loop, since the counted string below points into it.
        std::u16string p = pattern ? pattern : u"";
        UNICODE_STRING u{static_cast<USHORT>(p.size() * 2), static_cast<USHORT>(p.size() * 2), p.data()};
        // The pattern goes with the first query alone. Later ones pass null and must carry on with
        // the same pattern from where the last batch stopped.
        for (bool first = true;; first = false) {
            IO_STATUS_BLOCK io{};
            NTSTATUS s = NtQueryDirectoryFile(h, nullptr, nullptr, nullptr, &io, buffer.data(), size, 1, FALSE,
                                              first && pattern ? &u : nullptr, FALSE);
            if (first && first_status) *first_status = s;
            if (s != STATUS_SUCCESS) {
                // A listing ends with STATUS_NO_MORE_FILES; STATUS_NO_SUCH_FILE is allowed just
                // for the first query, where it means that nothing matched at all.
                EXPECT_TRUE(s == STATUS_NO_MORE_FILES || (first && s == STATUS_NO_SUCH_FILE)) << std::hex << s;
                break;
            }
            EXPECT_GT(io.Information, 0u);
            EXPECT_LE(io.Information, size);
            // Each offset counts from its own record, not from the start of the buffer, and zero
            // marks the last record of the batch.
            for (ULONG at = 0;;) {
                auto* e = reinterpret_cast<FILE_DIRECTORY_INFORMATION*>(buffer.data() + at);
                EXPECT_EQ(at % 8, 0u);
                // 64 is the size of the fixed fields before the name, so this checks that the name
                // lies within the bytes reported.
                EXPECT_LE(at + 64 + e->FileNameLength, io.Information);
                names.push_back(n(std::u16string(e->FileName, e->FileNameLength / 2)));
                if (e->NextEntryOffset == 0) {
                    // No padding is counted after the last name: a batch holding just "." reports
                    // 64 + 2 = 66 bytes.
                    EXPECT_EQ(at + 64 + e->FileNameLength, io.Information);
                    break;
                }
                // The next record may not overlap this name. After "." it can start at 72 at the
                // earliest, the first multiple of 8 past 66.
                EXPECT_GE(e->NextEntryOffset, 64 + e->FileNameLength);
                at += e->NextEntryOffset;
            }
        }
        NtClose(h);
        return names;
    }
};

// Covers the difference between a missing last component, which is a name not found, and a missing
// directory on the way, which is a path not found. The rows also pair each kind of object with the
// option that demands the other kind.
TEST_F(DirectoryFile, OpenStatuses) {
    file("dir/file.txt");
    struct Case {
        const char16_t* name;
        ULONG options;
        NTSTATUS status;
    } cases[] = {
        {u"\\??\\Q:\\dir", FILE_DIRECTORY_FILE, STATUS_SUCCESS},
        {u"\\??\\Q:\\DIR", FILE_DIRECTORY_FILE, STATUS_SUCCESS},
        {u"\\??\\Q:\\", FILE_DIRECTORY_FILE, STATUS_SUCCESS},
        {u"\\??\\Q:\\missing", FILE_DIRECTORY_FILE, STATUS_OBJECT_NAME_NOT_FOUND},
        {u"\\??\\Q:\\missing\\x", FILE_DIRECTORY_FILE, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\??\\Q:\\dir\\file.txt", FILE_DIRECTORY_FILE, STATUS_NOT_A_DIRECTORY},
        {u"\\??\\Q:\\dir\\file.txt", FILE_NON_DIRECTORY_FILE, STATUS_SUCCESS},
        {u"\\??\\Q:\\dir", FILE_NON_DIRECTORY_FILE, STATUS_FILE_IS_A_DIRECTORY},
        {u"\\??\\Q:\\..\\..\\dir", FILE_DIRECTORY_FILE, STATUS_SUCCESS},  // confined to the drive
        {u"Q:\\dir", FILE_DIRECTORY_FILE, STATUS_OBJECT_PATH_SYNTAX_BAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << velmora::test::narrow(c.name) << " options " << std::hex << c.options);
        HANDLE h = nullptr;
        EXPECT_EQ(open(c.name, &h, c.options | FILE_SYNCHRONOUS_IO_NONALERT), c.status) << n(c.name);
        EXPECT_EQ(h != nullptr, c.status == STATUS_SUCCESS) << n(c.name);
        if (h != nullptr) { EXPECT_EQ(NtClose(h), STATUS_SUCCESS); }
    }
}

// The "_x" entry tells the folding apart: the underscore sorts after "Z" but before "a", so it
// comes last in upper case and would come ahead of the letters in lower case. "a.dat" precedes
// "A.txt" because D comes before T once case is ignored.
TEST_F(DirectoryFile, ListsInUpperCaseOrderWithDots) {
    for (const char* name : {"b.txt", "A.txt", "c", "_x", "a.dat"}) file(std::string("d/") + name);
    fs::create_directories(root / "d" / "Sub");
    EXPECT_EQ(list(u"\\??\\Q:\\d", nullptr),
              (std::vector<std::string>{".", "..", "a.dat", "A.txt", "b.txt", "c", "Sub", "_x"}));
    // A drive root has no dots.
    EXPECT_EQ(list(u"\\??\\Q:\\", nullptr), (std::vector<std::string>{"d"}));
}

// The dot entries go through the pattern like other names, so "*.TXT" leaves them out. A quote
// matches a dot or the end of the name, which is why the row with it also finds "readme".
TEST_F(DirectoryFile, PatternsMatchWithoutCase) {
    for (const char* name : {"a.txt", "B.TXT", "c.txt.bak", "readme"}) file(std::string("d/") + name);
    struct Case {
        const char16_t* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {u"*.TXT", {"a.txt", "B.TXT"}},
        {u"<", {".", "..", "readme"}},  // "<" takes a last dot only where it ends the name
        {u"*\"*", {".", "..", "a.txt", "B.TXT", "c.txt.bak", "readme"}},
        {u">.txt", {"a.txt", "B.TXT"}},
        {u"README", {"readme"}},
        {u"*", {".", "..", "a.txt", "B.TXT", "c.txt.bak", "readme"}},
    };
    for (const Case& c : cases) EXPECT_EQ(list(u"\\??\\Q:\\d", c.pattern), c.names) << n(c.pattern);
    NTSTATUS first = 0;
    // An empty list alone could also be a listing that simply ended, so the first status is
    // checked as well.
    EXPECT_TRUE(list(u"\\??\\Q:\\d", u"*.none", 8192, &first).empty());
    EXPECT_EQ(first, STATUS_NO_SUCH_FILE);
}

TEST_F(DirectoryFile, LeavesOutNamesThePlatformCannotHold) {
    fs::create_directories(root / "d");
    // Made directly on the host, whose file system accepts these names: reserved characters, a
    // control character and bytes that are not valid UTF-8.
    for (const char* name : {"ok", "a:b", "q?", "back\\slash", "pi|pe", "lt<", "x\x01", "\xff\xfe", "star*"}) {
        std::ofstream(root / "d" / name) << "x";
    }
    EXPECT_EQ(list(u"\\??\\Q:\\d", u"*"), (std::vector<std::string>{".", "..", "ok"}));
}

TEST_F(DirectoryFile, LinksAreListedAsThemselves) {
    file("d/target.txt", "12345");
    fs::create_directories(root / "d" / "sub");
    // Link targets are relative to the directory of the link, so this one means d/target.txt.
    ASSERT_EQ(symlink("target.txt", (root / "d" / "to_file").c_str()), 0);
    ASSERT_EQ(symlink("sub", (root / "d" / "to_dir").c_str()), 0);
    ASSERT_EQ(symlink("missing", (root / "d" / "dangling").c_str()), 0);
    HANDLE h = nullptr;
    ASSERT_EQ(open(u"\\??\\Q:\\d", &h), STATUS_SUCCESS);
    std::vector<unsigned char> buffer(8192);
    IO_STATUS_BLOCK io{};
    // One query is enough: seven entries of at most 88 bytes each fit easily into 8192.
    ASSERT_EQ(NtQueryDirectoryFile(h, nullptr, nullptr, nullptr, &io, buffer.data(), 8192, 1, FALSE, nullptr, FALSE),
              STATUS_SUCCESS);
    std::map<std::string, std::pair<ULONG, LONGLONG>> seen;
    for (ULONG at = 0;;) {
        auto* e = reinterpret_cast<FILE_DIRECTORY_INFORMATION*>(buffer.data() + at);
        seen[n(std::u16string(e->FileName, e->FileNameLength / 2))] = {e->FileAttributes, e->EndOfFile.QuadPart};
        if (e->NextEntryOffset == 0) break;
        at += e->NextEntryOffset;
    }
    NtClose(h);
    // Looking up a name that was not listed yields zeros, so a missing entry fails the comparison
    // too.
    EXPECT_EQ(seen["target.txt"], std::make_pair(ULONG(0x20), LONGLONG(5)));
    // A link shows 0x400 and size 0. Had it been followed, the size would be the 5 bytes of
    // target.txt.
    EXPECT_EQ(seen["to_file"], std::make_pair(ULONG(0x420), LONGLONG(0)));
    EXPECT_EQ(seen["to_dir"], std::make_pair(ULONG(0x410), LONGLONG(0)));
    // With no target to tell a directory from a file, a dangling link is reported like a link to a
    // file.
    EXPECT_EQ(seen["dangling"], std::make_pair(ULONG(0x420), LONGLONG(0)));
    EXPECT_EQ(seen["sub"].first, 0x10u);
}

TEST_F(DirectoryFile, BatchesCoverLargeDirectories) {
    fs::create_directories(root / "big");
    std::vector<std::string> expected{".", ".."};
    for (int i = 0; i < 3000; ++i) {
        char name[32];
        // The zero padding makes the order of creation equal the sorted order, so expected needs
        // no sorting.
        std::snprintf(name, sizeof name, "file-%05d.txt", i);
        std::ofstream(root / "big" / name) << "x";
        expected.push_back(name);
    }
    // A 14-character name makes a record of 64 + 28 = 92 bytes, so 100 bytes hold one entry per
    // query, while 8192 hold about 85. Even 65536 bytes take several batches for 3000 files, and
    // the list must come out the same each time.
    for (ULONG size : {100u, 8192u, 65536u}) EXPECT_EQ(list(u"\\??\\Q:\\big", u"*", size), expected) << size;
}

TEST_F(DirectoryFile, RecordsPatternsAndInjectsAnswers) {
    file("d/a");
    EXPECT_EQ(list(u"\\??\\Q:\\d", u"a*"), (std::vector<std::string>{"a"}));
    // One query returned the entry and a second reported the end.
    ASSERT_EQ(velmora_control_directory_query_count(), 2u);
    char16_t buffer[16];
    // The result is the pattern's length in characters. Negative results tell a query without a
    // pattern (-1) from an index past the last query (-2).
    EXPECT_EQ(velmora_control_directory_query_pattern(0, buffer, 16), 2);
    EXPECT_EQ(std::u16string(buffer), u"a*");
    EXPECT_EQ(velmora_control_directory_query_pattern(1, buffer, 16), -1);  // later queries carry none
    EXPECT_EQ(velmora_control_directory_query_pattern(2, buffer, 16), -2);

    HANDLE h = nullptr;
    ASSERT_EQ(open(u"\\??\\Q:\\d", &h), STATUS_SUCCESS);
    const unsigned char bytes[] = {1, 2, 3, 4};
    // The information value is far larger than the buffer, which shows that the injected answer is
    // passed on as given.
    velmora_control_inject_directory_answer(bytes, sizeof bytes, 99999, 0);
    std::vector<unsigned char> out(256);
    IO_STATUS_BLOCK io{};
    EXPECT_EQ(NtQueryDirectoryFile(h, nullptr, nullptr, nullptr, &io, out.data(), 256, 1, FALSE, nullptr, FALSE), 0);
    EXPECT_EQ(io.Information, 99999u);
    EXPECT_EQ(std::memcmp(out.data(), bytes, 4), 0);
    // The next query is served again.
    EXPECT_EQ(NtQueryDirectoryFile(h, nullptr, nullptr, nullptr, &io, out.data(), 256, 1, TRUE, nullptr, FALSE),
              STATUS_SUCCESS);
    // Getting the first entry shows that the injected answer did not move the listing forward.
    EXPECT_EQ(reinterpret_cast<FILE_DIRECTORY_INFORMATION*>(out.data())->FileNameLength, 2u);  // "." alone
    // 65 bytes hold the fixed fields but not the name, which is an overflow; a buffer too small
    // for the fixed fields is a length mismatch instead.
    EXPECT_EQ(NtQueryDirectoryFile(h, nullptr, nullptr, nullptr, &io, out.data(), 65, 1, FALSE, nullptr, FALSE),
              STATUS_BUFFER_OVERFLOW);  // ".." needs 68 bytes
    NtClose(h);
    velmora_control_reset_host();
    EXPECT_EQ(velmora_control_directory_query_count(), 0u);
}

// Each call breaks one condition and keeps the others valid: the kind of handle, the information
// class, the room for the 64 fixed bytes, and a handle that is open at all.
TEST_F(DirectoryFile, QueryRefusals) {
    file("d/f");
    HANDLE file_handle = nullptr, dir = nullptr;
    ASSERT_EQ(open(u"\\??\\Q:\\d\\f", &file_handle, FILE_NON_DIRECTORY_FILE), STATUS_SUCCESS);
    ASSERT_EQ(open(u"\\??\\Q:\\d", &dir), STATUS_SUCCESS);
    std::vector<unsigned char> out(256);
    IO_STATUS_BLOCK io{};
    EXPECT_EQ(NtQueryDirectoryFile(file_handle, nullptr, nullptr, nullptr, &io, out.data(), 256, 1, FALSE, nullptr,
                                   FALSE),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(NtQueryDirectoryFile(dir, nullptr, nullptr, nullptr, &io, out.data(), 256, 2, FALSE, nullptr, FALSE),
              STATUS_INVALID_INFO_CLASS);
    EXPECT_EQ(NtQueryDirectoryFile(dir, nullptr, nullptr, nullptr, &io, out.data(), 32, 1, FALSE, nullptr, FALSE),
              STATUS_INFO_LENGTH_MISMATCH);
    EXPECT_EQ(NtQueryDirectoryFile(reinterpret_cast<HANDLE>(0x7777770), nullptr, nullptr, nullptr, &io, out.data(),
                                   256, 1, FALSE, nullptr, FALSE),
              STATUS_INVALID_HANDLE);
    NtClose(file_handle);
    NtClose(dir);
}

}  // namespace
