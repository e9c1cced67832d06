// FindFirstFileExW and its relatives: argument checks, the pattern sent to the directory query,
// listings and single results, the checks of every entry (through injected answers), batches
// over 10,000 entries, a listing against readdir and statx of the same directory, the ANSI
// forms, and searches on several threads.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "file_fixture.h"

namespace velmora::test {
namespace {

using FindFile = FileTest;

// Every name FindFirstFileExW/FindNextFileW list for `pattern`, or the first call's error.
std::vector<std::string> list(const std::u16string& pattern, DWORD* error = nullptr, DWORD operation = 0,
                              DWORD flags = 0) {
    // Stays empty when the search fails to start; `error` then tells why, and is 0 after a
    // successful start.
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(pattern.c_str(), 0, &data, operation, nullptr, flags);
    if (error) *error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h == INVALID_HANDLE_VALUE) return names;
    // The first call has already filled `data`, so its name is stored before the next entry is
    // asked for.
    do names.push_back(narrow(data.cFileName));
    while (FindNextFileW(h, &data));
    // The loop stops on whatever failure comes first, so this check proves that the listing ended
    // and was not cut short.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
}

// No row yields a handle, so there is nothing to close. The rows run from plain argument errors to
// paths that are well formed but lead nowhere.
TEST_F(FindFile, ArgumentFailures) {
    make_file("d/file.txt");
    WIN32_FIND_DATAW data;
    int filter = 0;
    // 305 units in all, well over the 260 of MAX_PATH.
    const std::u16string long_name = u"C:\\" + std::u16string(300, u'a') + u"\\*";
    struct Case {
        const char* what;
        const char16_t* name;
        DWORD level, operation;
        void* filter;
        DWORD flags;
        bool null_data;
        DWORD error;
    } cases[] = {
        {"null name", nullptr, 0, 0, nullptr, 0, false, ERROR_INVALID_PARAMETER},
        {"empty name", u"", 0, 0, nullptr, 0, false, ERROR_INVALID_PARAMETER},
        {"null data", u"C:\\d\\*", 0, 0, nullptr, 0, true, ERROR_INVALID_PARAMETER},
        {"unknown level", u"C:\\d\\*", 2, 0, nullptr, 0, false, ERROR_INVALID_PARAMETER},
        {"unknown operation", u"C:\\d\\*", 0, 2, nullptr, 0, false, ERROR_INVALID_PARAMETER},
        {"a search filter", u"C:\\d\\*", 0, 0, &filter, 0, false, ERROR_INVALID_PARAMETER},
        {"unknown flag", u"C:\\d\\*", 0, 0, nullptr, 4, false, ERROR_INVALID_PARAMETER},
        {"case-sensitive search", u"C:\\d\\*", 0, 0, nullptr, 1, false, ERROR_NOT_SUPPORTED},
        {"wildcard in a directory", u"C:\\d?r\\x", 0, 0, nullptr, 0, false, ERROR_INVALID_NAME},
        {"star in a directory", u"C:\\*\\x", 0, 0, nullptr, 0, false, ERROR_INVALID_NAME},
        {"name too long", long_name.c_str(), 0, 0, nullptr, 0, false, ERROR_FILENAME_EXCED_RANGE},
        {"a root has no file part", u"C:\\", 0, 0, nullptr, 0, false, ERROR_FILE_NOT_FOUND},
        {"missing directory", u"C:\\missing\\*", 0, 0, nullptr, 0, false, ERROR_PATH_NOT_FOUND},
        {"a file as directory", u"C:\\d\\file.txt\\*", 0, 0, nullptr, 0, false, ERROR_PATH_NOT_FOUND},
        {"pattern matching nothing", u"C:\\d\\*.none", 0, 0, nullptr, 0, false, ERROR_FILE_NOT_FOUND},
        {"missing file", u"C:\\d\\missing.txt", 0, 0, nullptr, 0, false, ERROR_FILE_NOT_FOUND},
        {"missing file in a missing directory", u"C:\\missing\\x.txt", 0, 0, nullptr, 0, false,
         ERROR_PATH_NOT_FOUND},
        {"directories only, a file named", u"C:\\d\\file.txt", 0, 1, nullptr, 0, false, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(UNTOUCHED);
        HANDLE h = FindFirstFileExW(c.name, c.level, c.null_data ? nullptr : &data, c.operation, c.filter, c.flags);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// The pattern the directory query receives for each form of the file part.
TEST_F(FindFile, TranslatesThePatternToTheNativeDialect) {
    // Each `?` becomes `>`, and a dot followed by a wildcard becomes `"`. Trailing dots and spaces
    // are dropped, and a `*` left at the end by that becomes `<`: `?.*.` loses its last dot and
    // turns into `>"<`. Letters keep their case.
    make_file("d/abc");
    struct Case {
        const char16_t* name;
        const char16_t* sent;
    } cases[] = {
        {u"C:\\d\\*.", u"<"},
        {u"C:\\d\\*.*", u"*\"*"},
        {u"C:\\d\\a?c", u"a>c"},
        {u"C:\\d\\*a. . .", u"*a"},
        {u"C:\\d\\a.?", u"a\">"},
        {u"C:\\d\\*", u"*"},
        {u"c:/d/A*", u"A*"},
        {u"C:\\d\\?.*.", u">\"<"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.name));
        // Forgets earlier queries, so index 0 below is the one this row sent.
        velmora_control_reset_host();
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(c.name, &data);
        // A match is not required: `*a` finds nothing in this directory, yet its pattern was sent
        // and can be checked.
        if (h != INVALID_HANDLE_VALUE) FindClose(h);
        ASSERT_GE(velmora_control_directory_query_count(), 1u);
        char16_t sent[64];
        // The buffer is uninitialised until this call fills it, so a failure must end the test
        // before the comparison reads it.
        ASSERT_GE(velmora_control_directory_query_pattern(0, sent, 64), 0);
        EXPECT_EQ(std::u16string(sent), c.sent);
    }
}

TEST_F(FindFile, ListsAndCloses) {
    make_file("d/b.txt", "12345");
    make_file("d/A.TXT");
    make_dir("d/sub");
    EXPECT_EQ(list(u"C:\\d\\*"), (std::vector<std::string>{".", "..", "A.TXT", "b.txt", "sub"}));
    // The pattern matches without regard to case, and the names come back as they are on disk.
    EXPECT_EQ(list(u"C:\\d\\*.txt"), (std::vector<std::string>{"A.TXT", "b.txt"}));
    // Operation 1 keeps directories only, and the two dot entries count as directories.
    EXPECT_EQ(list(u"C:\\d\\*", nullptr, 1), (std::vector<std::string>{".", "..", "sub"}));
    // Flag 2 must change neither the names nor their order.
    EXPECT_EQ(list(u"C:\\d\\*", nullptr, 0, 2), (std::vector<std::string>{".", "..", "A.TXT", "b.txt", "sub"}));
    EXPECT_EQ(list(u"C:\\D\\SUB\\*"), (std::vector<std::string>{".", ".."}));

    WIN32_FIND_DATAW data;
    // Only b.txt matches, so the search is already at its end after this call.
    HANDLE h = FindFirstFileW(u"C:\\d\\b*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(data.cAlternateFileName[0], 0);
    SetLastError(UNTOUCHED);
    // The null buffer is reported although no entries are left, so the argument is checked before
    // the state of the search.
    EXPECT_FALSE(FindNextFileW(h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    SetLastError(UNTOUCHED);
    // The first FindClose ended the handle's life; later calls with it must fail with an error of
    // their own, not as the end of a listing.
    EXPECT_FALSE(FindClose(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(FindClose(nullptr));
}

TEST_F(FindFile, NameWithoutWildcardIsOneResult) {
    make_file("d/file.txt", "abc");
    make_dir("d/sub");
    // From here on the count shows whether this lookup sends a directory query.
    velmora_control_reset_host();
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"C:\\D\\FILE.TXT", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(narrow(data.cFileName), "FILE.TXT");  // the name as given
    EXPECT_EQ(data.nFileSizeLow, 3u);
    // The name is looked up without listing the directory, which fits with the caller's spelling
    // coming back and not the one on disk.
    EXPECT_EQ(velmora_control_directory_query_count(), 0u);
    // The only result was delivered by the first call.
    EXPECT_FALSE(FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    // A directory passes the directories-only search; ArgumentFailures has the opposite case, a
    // file refused under the same operation.
    h = FindFirstFileExW(u"C:\\d\\sub", 0, &data, 1, nullptr, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(FindClose(h));
}

// An entry head for injected answers.
struct entry_bytes {
    // The answer as the query would write it: entries one after another, each a 64-byte head
    // followed by its UTF-16 name without a terminator.
    std::vector<unsigned char> bytes;
    // The defaults make a valid last entry: `next` 0 ends the chain, and a name_length of ~0u
    // means the real length in bytes. Other values are stored unchecked, so a test can build
    // broken entries. Returns the offset where the entry starts.
    size_t add(const std::u16string& name, ULONG attributes, ULONG next = 0, ULONG name_length = ~0u) {
        const size_t at = bytes.size();
        bytes.resize(at + 64 + name.size() * 2);
        FILE_DIRECTORY_INFORMATION head{};
        head.NextEntryOffset = next;
        head.FileAttributes = attributes;
        head.FileNameLength = name_length == ~0u ? static_cast<ULONG>(name.size() * 2) : name_length;
        // The halves of the size and of the time differ (size 1 high, 2 low), so swapped or lost
        // halves show up in the test that reads them back.
        head.EndOfFile.QuadPart = 0x100000002LL;
        head.LastWriteTime.QuadPart = 0x0123456789ABCDEFLL;
        // Exactly 64 bytes, because the name begins at that offset. memcpy also works at offsets
        // that are not aligned for the structure.
        std::memcpy(bytes.data() + at, &head, 64);
        std::memcpy(bytes.data() + at + 64, name.data(), name.size() * 2);
        return at;
    }
    // Rounds the size up to a multiple of 8: 68 becomes 72, and 72 stays.
    void pad8() { bytes.resize((bytes.size() + 7) & ~size_t(7)); }
};

// Means "use the real size". It can't be 0, since an answer claiming zero bytes is itself a case.
constexpr std::uint64_t ITS_SIZE = ~0ull;

// Answers the first query with `e` (byte count `information`, ITS_SIZE for its size) and
// returns the first call's error.
DWORD first_with(const entry_bytes& e, DWORD operation = 0, std::uint64_t information = ITS_SIZE,
                 NTSTATUS status = STATUS_SUCCESS, WIN32_FIND_DATAW* out = nullptr) {
    // The real size and the claimed byte count travel separately, so an answer of 66 bytes can
    // claim 0 or 8193.
    velmora_control_inject_directory_answer(e.bytes.data(), e.bytes.size(),
                                            information == ITS_SIZE ? e.bytes.size() : information,
                                            static_cast<DWORD>(status));
    WIN32_FIND_DATAW data;
    SetLastError(UNTOUCHED);
    HANDLE h = FindFirstFileExW(u"C:\\d\\*", 0, out ? out : &data, operation, nullptr, 0);
    // The last error is read at once, before another call can replace it. 0 is returned only when
    // an entry came through.
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    FindClose(h);
    return 0;
}

TEST_F(FindFile, ChecksEveryEntry) {
    // Makes the directory d; without it the search would fail with ERROR_PATH_NOT_FOUND whatever
    // was injected.
    make_file("d/x");
    struct Case {
        const char* what;
        entry_bytes bytes;
        std::uint64_t information;
        DWORD error;
    };
    std::vector<Case> cases;
    // Each case fills its own entry_bytes through `build`, so a case may hold one entry, several
    // or just raw bytes.
    auto add = [&](const char* what, auto build, std::uint64_t information, DWORD error) {
        Case c{what, {}, information, error};
        build(c.bytes);
        cases.push_back(std::move(c));
    };
    // The entry is well formed; only the claimed count is wrong, since a successful query must
    // have returned something.
    add("zero bytes", [](entry_bytes& e) { e.add(u"a", 0x20); }, 0, ERROR_INVALID_DATA);
    add("shorter than a head", [](entry_bytes& e) { e.bytes.resize(40); }, ITS_SIZE, ERROR_INVALID_DATA);
    add("more bytes than the buffer", [](entry_bytes& e) { e.add(u"a", 0x20); }, 8193, ERROR_INVALID_DATA);
    add("odd name length", [](entry_bytes& e) { e.add(u"ab", 0x20, 0, 3); }, ITS_SIZE, ERROR_INVALID_DATA);
    // The entry ends at 64 + 4 = 68, while a 6-byte name would reach to 70.
    add("name past the end", [](entry_bytes& e) { e.add(u"ab", 0x20, 0, 6); }, ITS_SIZE, ERROR_INVALID_DATA);
    // 72 is a multiple of 8, but the answer ends at 68.
    add("next past the end", [](entry_bytes& e) { e.add(u"ab", 0x20, 72); }, ITS_SIZE, ERROR_INVALID_DATA);
    // Offset 68 is just past the first name and inside the answer, whose second entry starts at
    // 72, so the alignment is the only thing wrong.
    add("next not a multiple of 8", [](entry_bytes& e) {
        e.add(u"ab", 0x20, 68);
        e.pad8();
        e.add(u"c", 0x20);
    }, ITS_SIZE, ERROR_INVALID_DATA);
    // The first name takes 16 bytes and ends at 80. 72 is aligned and within the answer, but falls
    // inside that name.
    add("next inside the name", [](entry_bytes& e) {
        e.add(u"abcdefgh", 0x20, 72);
        e.add(u"c", 0x20);
    }, ITS_SIZE, ERROR_INVALID_DATA);
    // The control: it shows that an injected answer gets through, so the failures above come from
    // the checks.
    add("a good entry", [](entry_bytes& e) { e.add(u"ok", 0x20); }, ITS_SIZE, 0);
    for (const Case& c : cases) EXPECT_EQ(first_with(c.bytes, 0, c.information), c.error) << c.what;
    // A failing status is translated; the end statuses are the end of the listing.
    entry_bytes none;
    // The entry is valid, so the status alone decides. An end status on the first query means that
    // nothing was found, hence ERROR_FILE_NOT_FOUND and not ERROR_NO_MORE_FILES.
    none.add(u"a", 0x20);
    EXPECT_EQ(first_with(none, 0, ITS_SIZE, STATUS_ACCESS_DENIED), ERROR_ACCESS_DENIED);
    EXPECT_EQ(first_with(none, 0, ITS_SIZE, STATUS_NO_MORE_ENTRIES), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(first_with(none, 0, ITS_SIZE, STATUS_NO_MORE_FILES), ERROR_FILE_NOT_FOUND);
}

TEST_F(FindFile, SkipsLongNamesAndForDirectorySearchesFiles) {
    make_file("d/x");
    const std::u16string long_name(260, u'n');  // 520 bytes: no room for the terminator
    entry_bytes e;
    // No padding is needed: this entry takes 584 bytes and the next one 64 + 8 = 72, both
    // multiples of 8.
    e.add(long_name, 0x20, static_cast<ULONG>(64 + 520));
    e.add(u"file", 0x20, 72);
    e.add(u"dir", 0x10);
    WIN32_FIND_DATAW data;
    // The long name is passed over without an error, and the search goes on to the next entry of
    // the same answer.
    EXPECT_EQ(first_with(e, 0, ITS_SIZE, STATUS_SUCCESS, &data), 0u);
    EXPECT_EQ(narrow(data.cFileName), "file");
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.nFileSizeLow, 2u);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, 0x01234567u);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, 0x89ABCDEFu);
    // first_with injects the answer again; this time "file" is passed over as well, because it is
    // no directory.
    EXPECT_EQ(first_with(e, 1, ITS_SIZE, STATUS_SUCCESS, &data), 0u);
    EXPECT_EQ(narrow(data.cFileName), "dir");
    // 259 units and the terminator fill the 260 of cFileName exactly, so this is the longest name
    // that is still listed.
    const std::u16string longest(259, u'm');
    entry_bytes fits;
    fits.add(longest, 0x20);
    EXPECT_EQ(first_with(fits, 0, ITS_SIZE, STATUS_SUCCESS, &data), 0u);
    EXPECT_EQ(std::u16string(data.cFileName), longest);
}

// 10,000 entries through both buffer sizes: every batch boundary falls somewhere else.
TEST_F(FindFile, TenThousandEntriesAcrossBatches) {
    make_dir("big");
    std::vector<std::string> expected{".", ".."};
    for (int i = 0; i < 10000; ++i) {
        char name[48];  // room for any int, as -Wformat-truncation counts
        // The suffix has i % 23 letters, 0 to 22, so entries differ in size: 25 gives
        // "entry-00025-ab.txt".
        std::snprintf(name, sizeof name, "entry-%05d-%.*s.txt", i, i % 23, "abcdefghijklmnopqrstuvw");
        std::ofstream(c_root / "big" / name) << "";
        expected.push_back(name);
    }
    // The dot entries stay in front; the others are compared in upper case, the order expected of
    // the listing. The casts to unsigned char are needed because toupper is undefined for negative
    // values.
    std::sort(expected.begin() + 2, expected.end(), [](const std::string& a, const std::string& b) {
        std::string x = a, y = b;
        for (char& c : x) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : y) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return x < y;
    });
    EXPECT_EQ(list(u"C:\\big\\*"), expected);
    EXPECT_EQ(list(u"C:\\big\\*", nullptr, 0, 2), expected);
    DWORD error = 0;
    // Only the file numbered 9999 matches, so one name must be picked out of the 10,000.
    EXPECT_EQ(list(u"C:\\big\\*-09999-*", &error).size(), 1u);
}

// FILETIME of a Linux time.
ULONGLONG file_time_of(const struct statx_timestamp& t) {
    // FILETIME counts 100 ns units from 1601, and 11644473600 seconds lie between that and 1970.
    // Second 0 with 250 ns gives 116444736000000002; the remaining 50 ns are dropped.
    return static_cast<ULONGLONG>(t.tv_sec + 11644473600LL) * 10000000ull + t.tv_nsec / 100;
}

// A listing against readdir and statx of the same Linux directory.
TEST_F(FindFile, AgreesWithReaddirAndStatx) {
    make_file("o/plain.txt", "hello");
    make_file("o/.hidden", "h");
    make_file("o/empty");
    make_file("o/big.bin", std::string(100000, 'b'));
    make_file("o/readonly.txt", "r");
    make_dir("o/Directory");
    // A missing owner write bit is what the listing must show as FILE_ATTRIBUTE_READONLY.
    std::filesystem::permissions(c_root / "o" / "readonly.txt", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    std::map<std::string, WIN32_FIND_DATAW> listed;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"C:\\o\\*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do listed[narrow(data.cFileName)] = data;
    while (FindNextFileW(h, &data));
    FindClose(h);

    DIR* dir = opendir((c_root / "o").c_str());
    ASSERT_NE(dir, nullptr);
    size_t seen = 0;
    while (dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        ++seen;
        ASSERT_EQ(listed.count(name), 1u) << name;
        struct statx sx {};
        // Links are not followed, so the values belong to the directory entry itself.
        ASSERT_EQ(statx(dirfd(dir), d->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
        const WIN32_FIND_DATAW& f = listed[name];
        const bool directory = S_ISDIR(sx.stx_mode);
        // Works out the expected attributes from the mode and the name: ".hidden" gives archive
        // and hidden, "readonly.txt" archive and read-only. For directories the write bit is not
        // considered.
        DWORD attributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        if (!directory && !(sx.stx_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
        if (name[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
        EXPECT_EQ(f.dwFileAttributes, attributes) << name;
        // Linux reports a size for a directory too, but the listing must say 0.
        const ULONGLONG size = directory ? 0 : sx.stx_size;
        EXPECT_EQ((ULONGLONG(f.nFileSizeHigh) << 32 | f.nFileSizeLow), size) << name;
        auto time = [](const FILETIME& t) { return ULONGLONG(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
        EXPECT_EQ(time(f.ftLastWriteTime), file_time_of(sx.stx_mtime)) << name;
        EXPECT_EQ(time(f.ftLastAccessTime), file_time_of(sx.stx_atime)) << name;
        // Not every file system records a birth time; the mask tells whether statx supplied one.
        if (sx.stx_mask & STATX_BTIME) { EXPECT_EQ(time(f.ftCreationTime), file_time_of(sx.stx_btime)) << name; }
        // What the attribute query says of the same name.
        WIN32_FILE_ATTRIBUTE_DATA a;
        ASSERT_TRUE(GetFileAttributesExW((u"C:\\o\\" + w(name)).c_str(), 0, &a));
        EXPECT_EQ(a.dwFileAttributes, f.dwFileAttributes) << name;
        // 24 bytes are three FILETIMEs of 8: creation, last access and last write, which lie next
        // to each other in both structures.
        EXPECT_EQ(std::memcmp(&a.ftCreationTime, &f.ftCreationTime, 24), 0) << name;
        EXPECT_EQ(a.nFileSizeLow, f.nFileSizeLow) << name;
    }
    closedir(dir);
    EXPECT_EQ(listed.size(), seen + 2);  // with "." and ".."
}

TEST_F(FindFile, AnsiForms) {
    make_file("d/name.txt", "1234");
    WIN32_FIND_DATAA data;
    SetLastError(UNTOUCHED);
    EXPECT_EQ(FindFirstFileA("C:\\d\\*", nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    HANDLE h = FindFirstFileA("C:\\d\\*.TXT", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "name.txt");
    EXPECT_EQ(data.nFileSizeLow, 4u);
    EXPECT_FALSE(FindNextFileA(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    // As in the wide form, the null buffer is reported even though the search has reached its end.
    EXPECT_FALSE(FindNextFileA(h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(FindClose(h));
    h = FindFirstFileExA("C:\\d\\*", 0, &data, 1, nullptr, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, ".");
    EXPECT_TRUE(FindClose(h));

    // A 259-unit name of double-byte characters is shortened without splitting one.
    entry_bytes e;
    // At two bytes a character the name needs 518 bytes. The buffer has 259 besides the
    // terminator, which is room for 129 whole characters, or 258 bytes.
    e.add(std::u16string(259, u'\u4E2D'), 0x20);
    velmora_control_inject_directory_answer(e.bytes.data(), e.bytes.size(), e.bytes.size(), 0);
    h = FindFirstFileA("C:\\d\\*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::strlen(data.cFileName), 258u);
    // This field follows cFileName in the structure, so a name written past its end would show
    // here.
    EXPECT_EQ(data.cAlternateFileName[0], 0);
    FindClose(h);
}

// Searches on several threads at once, and FindClose racing FindNextFileW on one handle: each
// FindNextFileW succeeds, reaches the end or finds the handle gone, and nothing crashes.
TEST_F(FindFile, ThreadsSearchAndCloseAtOnce) {
    for (int i = 0; i < 200; ++i) make_file("t/f" + std::to_string(i));
    std::vector<std::thread> threads;
    std::atomic<int> complete{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                // 200 files and the two dot entries make 202. Only complete listings are counted,
                // and 4 threads with 5 rounds each must give 20.
                if (list(u"C:\\t\\*").size() == 202) complete.fetch_add(1);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(complete.load(), 20);

    // The outcome depends on timing, so the race is repeated with a new handle each round.
    for (int round = 0; round < 20; ++round) {
        WIN32_FIND_DATAW first;
        HANDLE h = FindFirstFileW(u"C:\\t\\*", &first);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::atomic<bool> bad{false};
        std::thread reader([&] {
            WIN32_FIND_DATAW data;
            for (;;) {
                // Runs until the first failure, which comes either at the end of the listing or
                // when the closer gets there first.
                if (FindNextFileW(h, &data)) continue;
                const DWORD e = GetLastError();
                if (e != ERROR_NO_MORE_FILES && e != ERROR_INVALID_HANDLE) bad = true;
                break;
            }
        });
        std::thread closer([&] { EXPECT_TRUE(FindClose(h)); });
        // Both threads use locals of this round by reference, so they must be joined before it
        // ends.
        reader.join();
        closer.join();
        EXPECT_FALSE(bad.load());
    }
}

}  // namespace
}  // namespace velmora::test
