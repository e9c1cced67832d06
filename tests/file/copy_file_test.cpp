// Copying files: contents, existing destinations, attributes and times,
// progress and cancellation, and what a failed copy leaves behind.
#include <vector>

#include "file_fixture.h"
#include "host/services.h"

namespace velmora::test {
namespace {

// Copies files through CopyFileW, CopyFileExW and CopyFile2 and then checks the result code, the
// destination's contents and the number of directory entries, so that a leftover side file is
// noticed as well. Sources come from a generated pattern whose bytes depend only on their
// position, which lets a partial copy be compared with a shorter pattern. Two progress callbacks
// steer copies from inside: one records its arguments, the other ends the copy or creates a rival
// file. Injected failures are global settings, so a test has to switch them off again before it
// goes on.
class CopyFileTest : public FileTest {
protected:
    // Neighbouring bytes differ by 7 letters and each block of 65536 bytes starts 9 letters after
    // the one before, so a chunk that is repeated, dropped or out of order shows. Byte 0 is 'a',
    // byte 1 is 'h' and byte 65536 is 'j'. A shorter pattern is a prefix of a longer one.
    static std::string pattern(size_t bytes) {
        std::string s(bytes, '\0');
        for (size_t i = 0; i < bytes; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 65536) % 26);
        return s;
    }
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    static ULONGLONG as_number(const FILETIME& t) { return t.dwLowDateTime | (ULONGLONG{t.dwHighDateTime} << 32); }
};

// Serves both as the log of what the progress routine was told and as the script of what it
// answers. A test fills in the script before the copy and reads the log after it.
struct Calls {
    std::vector<DWORD> reasons;
    std::vector<LONGLONG> copied;
    LONGLONG total = -1;
    // The default of ~0u is an index no copy here reaches, so an unscripted run goes on to the
    // end.
    DWORD answer_at = ~0u;  // the call that answers `answer`
    DWORD answer = PROGRESS_CONTINUE;
    // Points at the same flag the copy was given, so that the callback can raise it while the copy
    // is running.
    BOOL* cancel_at_second = nullptr;
    // Turns false at the first bad argument and stays so; it covers the stream values as well as
    // the two handles.
    bool handles_valid = true;
};

DWORD CALLBACK record(LARGE_INTEGER total, LARGE_INTEGER transferred, LARGE_INTEGER stream_size,
                      LARGE_INTEGER stream_transferred, DWORD stream, DWORD reason, HANDLE source, HANDLE destination,
                      LPVOID context) {
    auto* calls = static_cast<Calls*>(context);
    calls->total = total.QuadPart;
    calls->reasons.push_back(reason);
    calls->copied.push_back(transferred.QuadPart);
    // The source has a single data stream, so the stream number must be 1 and the stream's figures
    // must equal those of the whole file.
    if (stream != 1 || stream_size.QuadPart != total.QuadPart ||
        stream_transferred.QuadPart != transferred.QuadPart || source == nullptr || destination == nullptr ||
        source == INVALID_HANDLE_VALUE || destination == INVALID_HANDLE_VALUE) {
        calls->handles_valid = false;
    }
    if (calls->cancel_at_second != nullptr && calls->reasons.size() == 2) *calls->cancel_at_second = TRUE;
    // The current call is already in the list, so size minus one is its index counted from 0:
    // answer_at 0 means the very first call.
    return calls->reasons.size() - 1 == calls->answer_at ? calls->answer : PROGRESS_CONTINUE;
}

TEST_F(CopyFileTest, CopiesContentsOfEverySize) {
    // The sizes sit on and around the chunk size of 65536: empty, a single byte, one below, exact,
    // one above, and four full chunks with 37856 bytes more. After the first round each copy
    // replaces the shorter file of the round before.
    for (size_t bytes : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{300000}}) {
        make_file("src", pattern(bytes));
        ASSERT_TRUE(CopyFileW(u"C:\\src", u"C:\\dst", FALSE)) << bytes;
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        EXPECT_EQ(content("dst"), pattern(bytes)) << bytes;
    }
    EXPECT_EQ(entries(), 2u);  // no side file stays behind
}

TEST_F(CopyFileTest, ExistingDestinations) {
    make_file("src", "new");
    make_file("dst", "old");
    make_dir("dir");
    make_file("ro", "kept");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\ro", FILE_ATTRIBUTE_READONLY));
    struct Case {
        const char16_t* to;
        BOOL fail_if_exists;
        DWORD error;
    } cases[] = {
        {u"C:\\dst", TRUE, ERROR_FILE_EXISTS},
        {u"C:\\dir", FALSE, ERROR_ACCESS_DENIED},
        {u"C:\\ro", FALSE, ERROR_ACCESS_DENIED},
        {u"C:\\nowhere\\x", FALSE, ERROR_PATH_NOT_FOUND},
        {u"C:\\dst\\", FALSE, ERROR_INVALID_NAME},  // a file's name with a separator after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.to));
        EXPECT_FALSE(CopyFileW(u"C:\\src", c.to, c.fail_if_exists));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // None of the refused copies may have touched an existing file, so this is checked before the
    // one that is allowed to replace dst.
    EXPECT_EQ(content("dst"), "old");
    EXPECT_EQ(content("ro"), "kept");
    EXPECT_TRUE(CopyFileW(u"C:\\src", u"C:\\dst", FALSE));
    EXPECT_EQ(content("dst"), "new");

    EXPECT_FALSE(CopyFileW(u"C:\\missing", u"C:\\x", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFileW(nullptr, u"C:\\x", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The four entries are src, dst, dir and ro; neither x nor a side file was left by the
    // failures.
    EXPECT_EQ(entries(), 4u);
}

TEST_F(CopyFileTest, OnlyTheExtendedFormsCopyTimesAndReadOnly) {
    make_file("src", "data");
    {
        // The guard's block ends before the first copy, so this handle cannot affect how the
        // source is opened.
        handle_guard h(open(u"C:\\src", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, OPEN_EXISTING));
        // The low half comes first, so the two parts join to 0x01C0000012345678, a time well in
        // the past that a newly written file would not have by itself.
        const FILETIME old{0x12345678, 0x01C00000};
        ASSERT_TRUE(SetFileTime(h.h, &old, &old, &old));
    }
    ASSERT_TRUE(SetFileAttributesW(u"C:\\src", FILE_ATTRIBUTE_READONLY));

    ASSERT_TRUE(CopyFileW(u"C:\\src", u"C:\\plain", FALSE));
    WIN32_FILE_ATTRIBUTE_DATA plain{};
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\plain", 0, &plain));
    // The plain form carries over the contents alone: the copy is writable and has a time of its
    // own.
    EXPECT_FALSE(plain.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_NE(as_number(plain.ftLastWriteTime), 0x01C0000012345678ull);

    ASSERT_TRUE(CopyFileExW(u"C:\\src", u"C:\\ext", nullptr, nullptr, nullptr, 0));
    WIN32_FILE_ATTRIBUTE_DATA ext{};
    ASSERT_TRUE(GetFileAttributesExW(u"C:\\ext", 0, &ext));
    // An exact comparison, so the copy may have no attribute besides read-only.
    EXPECT_EQ(ext.dwFileAttributes, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(as_number(ext.ftLastWriteTime), 0x01C0000012345678ull);
    EXPECT_EQ(as_number(ext.ftCreationTime), 0x01C0000012345678ull);

    // CopyFile2 returns an HRESULT, so success is 0 here and not TRUE.
    ASSERT_EQ(CopyFile2(u"C:\\src", u"C:\\two", nullptr), 0);
    EXPECT_EQ(GetFileAttributesW(u"C:\\two"), FILE_ATTRIBUTE_READONLY);
}

TEST_F(CopyFileTest, ProgressReportsEveryChunk) {
    make_file("src", pattern(150000));
    Calls calls;
    ASSERT_TRUE(CopyFileExW(u"C:\\src", u"C:\\dst", record, &calls, nullptr, 0));
    EXPECT_EQ(calls.total, 150000);
    // 150000 bytes make two chunks of 65536 and a last one of 18928. With the opening call for the
    // stream, made before anything is copied, that gives four calls; reason 0 is a finished chunk.
    EXPECT_EQ(calls.reasons, (std::vector<DWORD>{CALLBACK_STREAM_SWITCH, 0, 0, 0}));
    EXPECT_EQ(calls.copied, (std::vector<LONGLONG>{0, 65536, 131072, 150000}));
    EXPECT_TRUE(calls.handles_valid);
    EXPECT_EQ(content("dst"), pattern(150000));
}

TEST_F(CopyFileTest, ProgressAnswersStopCancelAndQuiet) {
    make_file("src", pattern(150000));
    struct Case {
        DWORD answer_at;
        DWORD answer;
        BOOL result;
        const char* left;  // what the destination holds afterwards, or null when it is absent
        size_t calls;
    } cases[] = {
        {0, PROGRESS_STOP, FALSE, "", 1},     // stop keeps the destination, empty at the first call
        {0, PROGRESS_CANCEL, FALSE, nullptr, 1},
        {2, PROGRESS_CANCEL, FALSE, nullptr, 3},
        {1, PROGRESS_QUIET, TRUE, "all", 2},  // quiet stops the calls, not the copy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " at call " << c.answer_at);
        // A row can leave a destination behind, as the first one does, and the next must start
        // without it.
        DeleteFileW(u"C:\\dst");
        Calls calls;
        calls.answer_at = c.answer_at;
        calls.answer = c.answer;
        EXPECT_EQ(CopyFileExW(u"C:\\src", u"C:\\dst", record, &calls, nullptr, 0), c.result);
        // 1235 is ERROR_REQUEST_ABORTED, and both stop and cancel report it.
        EXPECT_EQ(GetLastError(), c.result ? ERROR_SUCCESS : 1235u);
        // An answer at index 2 ends the copy after three calls. Quiet at index 1 leaves two calls
        // where an undisturbed copy of this size makes four.
        EXPECT_EQ(calls.reasons.size(), c.calls);
        if (c.left == nullptr) {
            EXPECT_FALSE(exists("dst"));
        } else if (std::string(c.left) == "all") {
            EXPECT_EQ(content("dst"), pattern(150000));
        } else {
            EXPECT_EQ(content("dst"), c.left);
        }
        EXPECT_LE(entries(), 2u);
    }
}

TEST_F(CopyFileTest, CancelFlagStopsTheCopyAndKeepsAnOldDestination) {
    make_file("src", pattern(300000));
    make_file("dst", "previous");
    BOOL cancel = TRUE;
    EXPECT_FALSE(CopyFileExW(u"C:\\src", u"C:\\dst", nullptr, nullptr, &cancel, 0));
    EXPECT_EQ(GetLastError(), 1235u);
    // A flag that is already set must end the copy before the host is asked for any file
    // information.
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_FILE_INFORMATION), 0u);

    cancel = FALSE;
    Calls calls;
    // The flag is raised during the second call, when one chunk of the 300000 bytes is done, so
    // the copy has to look at it again between chunks. The old contents must survive although new
    // data had already been copied.
    calls.cancel_at_second = &cancel;
    EXPECT_FALSE(CopyFileExW(u"C:\\src", u"C:\\dst", record, &calls, &cancel, 0));
    EXPECT_EQ(GetLastError(), 1235u);
    EXPECT_EQ(content("dst"), "previous");
    EXPECT_EQ(entries(), 2u);

    cancel = FALSE;
    COPYFILE2_EXTENDED_PARAMETERS parameters{sizeof parameters, 0, &cancel, nullptr, nullptr};
    // The structure holds a pointer to the flag, so a change made after it was filled in still
    // counts.
    cancel = TRUE;
    // This is the HRESULT form of error 1235, which is 0x4D3.
    EXPECT_EQ(CopyFile2(u"C:\\src", u"C:\\dst", &parameters), static_cast<HRESULT>(0x800704D3));
}

TEST_F(CopyFileTest, CopyFile2ChecksItsParameters) {
    make_file("src", "x");
    make_file("dst", "y");
    COPYFILE2_EXTENDED_PARAMETERS parameters{};
    // Each failing row differs from the accepted last one in a single field. The results are Win32
    // codes in HRESULT form: 0x57 for a bad parameter (a size one byte short), 0x32 for something
    // not supported and 0x50 for an existing file.
    struct Case {
        DWORD size;
        DWORD flags;
        void* progress;
        HRESULT result;
    } cases[] = {
        {31, 0, nullptr, static_cast<HRESULT>(0x80070057)},
        {32, 2, nullptr, static_cast<HRESULT>(0x80070032)},
        {32, 0, reinterpret_cast<void*>(&record), static_cast<HRESULT>(0x80070032)},
        {32, 1, nullptr, static_cast<HRESULT>(0x80070050)},  // fail if exists
        {32, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", flags " << c.flags
                                        << (c.progress ? ", a progress routine" : ""));
        parameters.dwSize = c.size;
        parameters.dwCopyFlags = c.flags;
        parameters.pProgressRoutine = c.progress;
        EXPECT_EQ(CopyFile2(u"C:\\src", u"C:\\dst", &parameters), c.result);
    }
    EXPECT_EQ(CopyFile2(u"C:\\missing", u"C:\\dst", nullptr), static_cast<HRESULT>(0x80070002));
    // The flag value 2 is refused by this function too, but reported through the last error.
    EXPECT_FALSE(CopyFileExW(u"C:\\src", u"C:\\dst", nullptr, nullptr, nullptr, 0x2));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// A write that fails in the middle of a copy (a full disk, a failing device)
// must leave the destination as it was: absent when it was new, intact when
// it was being replaced, and no partial file anywhere.
TEST_F(CopyFileTest, AFailureMidCopyLeavesTheDestinationAbsentOrIntact) {
    // At 65536 bytes a chunk this takes eight writes, seven full ones and a rest of 41248.
    // Skipping 0 therefore fails the first write, 3 one in the middle and 7 the last.
    make_file("src", pattern(500000));
    make_file("old", "the old contents");
    struct Case {
        const char16_t* to;
        const char* name;
        DWORD skip;
        const char* before;  // null: no destination before the copy
    } cases[] = {
        {u"C:\\new", "new", 3, nullptr},
        {u"C:\\old", "old", 3, "the old contents"},
        {u"C:\\new", "new", 0, nullptr},
        {u"C:\\old", "old", 7, "the old contents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", failing after " << c.skip << " writes");
        velmora_control_fail_file_writes(c.skip, 1, ERROR_DISK_FULL);
        EXPECT_FALSE(CopyFileW(u"C:\\src", c.to, FALSE));
        EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
        // Switched off before the checks and the next row, so that no later write can meet a
        // failure meant for this copy.
        velmora_control_fail_file_writes(0, 0, 0);
        if (c.before == nullptr) {
            EXPECT_FALSE(exists(c.name));
        } else {
            EXPECT_EQ(content(c.name), c.before);
        }
        // The two entries are src and old in each row, as the file called new must never remain.
        EXPECT_EQ(entries(), 2u);
    }
    EXPECT_TRUE(CopyFileW(u"C:\\src", u"C:\\old", FALSE));
    EXPECT_EQ(content("old"), pattern(500000));

    // A destination rewritten in place (it has a second name) is not deleted.
    std::filesystem::create_hard_link(c_root / "old", c_root / "twin");
    velmora_control_fail_file_writes(3, 1, ERROR_DISK_FULL);
    EXPECT_FALSE(CopyFileW(u"C:\\src", u"C:\\old", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    velmora_control_fail_file_writes(0, 0, 0);
    // Only the file's existence and its second name are checked, not its contents: a rewrite in
    // place may already have replaced part of them when the write fails.
    EXPECT_TRUE(exists("old"));
    EXPECT_EQ(std::filesystem::hard_link_count(c_root / "old"), 2u);
}

// A progress routine that ends the copy at its call `answer_at`, and before
// that answer may put another file under the destination's name.
struct Ending {
    DWORD answer_at = ~0u;
    DWORD answer = PROGRESS_CONTINUE;
    std::filesystem::path make;
    // Counts the calls so far and doubles as the index of the current one, so a new Ending is
    // needed for each copy.
    DWORD calls = 0;
};

DWORD CALLBACK end_copy(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE,
                        LPVOID context) {
    auto* ending = static_cast<Ending*>(context);
    // The comparison uses the value before the increment, so calls are numbered from 0.
    if (ending->calls++ != ending->answer_at) return PROGRESS_CONTINUE;
    // Written with a plain stream, not the API under test, so the rival file appears as if another
    // program had made it.
    if (!ending->make.empty()) std::ofstream(ending->make) << "other";
    return ending->answer;
}

// However a copy ends, the destination's name holds the old file, the new one
// or (after "stop") what was copied, and nothing else stays in the directory:
// with either kind of side file the host gives, in a directory too long for a
// named side file's name, and with the engine's own side file where the host
// gives none.
TEST_F(CopyFileTest, EveryEndLeavesTheDestinationWholeAndNothingBeside) {
    make_file("src", pattern(300000));
    // Each way to end is set up differently below: a failing write, an answer from the callback,
    // or a file created by the callback.
    enum class End { done, failed_write, cancel, stop, made_meanwhile };
    struct Case {
        const char* what;
        End end;
        bool had_old;
        BOOL result;
        DWORD error;
        const char* left;  // "old", "new", "part" (the first chunk), "other", or null when absent
    } cases[] = {
        {"done over an old file", End::done, true, TRUE, ERROR_SUCCESS, "new"},
        {"done", End::done, false, TRUE, ERROR_SUCCESS, "new"},
        {"failed write over an old file", End::failed_write, true, FALSE, ERROR_DISK_FULL, "old"},
        {"failed write", End::failed_write, false, FALSE, ERROR_DISK_FULL, nullptr},
        {"cancel over an old file", End::cancel, true, FALSE, ERROR_REQUEST_ABORTED, "old"},
        {"cancel", End::cancel, false, FALSE, ERROR_REQUEST_ABORTED, nullptr},
        {"stop over an old file", End::stop, true, FALSE, ERROR_REQUEST_ABORTED, "part"},
        {"destination made meanwhile", End::made_meanwhile, false, FALSE, ERROR_FILE_EXISTS, "other"},
    };
    enum class Side { unnamed, named, engine };
    for (Side side : {Side::unnamed, Side::named, Side::engine}) {
        velmora_control_use_unnamed_side_files(side != Side::named);
        // With 247 letters the full destination name is 3 + 247 + 4 = 254 characters, just within
        // the usual limit, which leaves no room for a noticeably longer name beside it.
        for (const std::string& directory : {std::string("d"), std::string(247, 'l')}) {
            if (side == Side::engine && directory.size() > 1) continue;  // no room: written in place
            const std::string name = directory + "/dst";
            const std::u16string to = u"C:\\" + w(directory) + u"\\dst";
            for (const Case& c : cases) {
                const std::string scene = "side " + std::to_string(static_cast<int>(side)) + ", directory of " +
                                          std::to_string(directory.size()) + ", " + c.what;
                SCOPED_TRACE(scene);
                // The row's index picks the form of refusal: even rows, which are the ones with an
                // old file, get 0xC00000BB, and odd rows get 0. The result is forced anew for each
                // case.
                if (side == Side::engine) {
                    // A host that does not know the service: "not supported", or success and no handle.
                    velmora_control_force_host_result(host::SERVICE_SIDE_FILE, (&c - cases) % 2 ? 0 : 0xC00000BB, 1);
                }
                // Starts each case with an empty directory, so the entry count at the end belongs
                // to this copy alone.
                std::filesystem::remove_all(c_root / directory);
                make_dir(directory);
                if (c.had_old) make_file(name, "old");
                Ending ending;
                // Lets two chunks through and fails the third, so there is partial data that has
                // to vanish.
                if (c.end == End::failed_write) velmora_control_fail_file_writes(2, 1, ERROR_DISK_FULL);
                if (c.end == End::cancel) ending = {2, PROGRESS_CANCEL, {}};
                // Index 1 is the call after the first chunk, which is why "part" stands for
                // exactly 65536 bytes.
                if (c.end == End::stop) ending = {1, PROGRESS_STOP, {}};
                if (c.end == End::made_meanwhile) ending = {1, PROGRESS_CONTINUE, c_root / name};
                // Flag 1 is "fail if exists". The name is free when the copy starts and taken
                // before it ends, so the rule has to hold at the finish too, and the other file
                // must not be overwritten.
                const DWORD flags = c.end == End::made_meanwhile ? 0x1 : 0;
                EXPECT_EQ(CopyFileExW(u"C:\\src", to.c_str(), end_copy, &ending, nullptr, flags), c.result);
                EXPECT_EQ(GetLastError(), c.error);
                velmora_control_fail_file_writes(0, 0, 0);
                if (c.left == nullptr) {
                    EXPECT_FALSE(exists(name));
                } else {
                    const std::string left = c.left;
                    const std::string expected = left == "new"    ? pattern(300000)
                                                 : left == "part" ? pattern(65536)
                                                                  : left;
                    EXPECT_EQ(content(name), expected);
                }
                // The destination may be the directory's only entry; a forgotten side file would
                // make the count one too high.
                EXPECT_EQ(entries(directory), c.left != nullptr ? 1u : 0u);
            }
        }
    }
    velmora_control_use_unnamed_side_files(true);
}

// Replacing a destination writes into that file: another handle's share mode
// decides as it would for any open for writing, and links keep their meaning.
TEST_F(CopyFileTest, ReplacedDestinationsAreWrittenInPlace) {
    make_file("src", "new contents");
    struct Case {
        DWORD access;
        DWORD share;
        BOOL result;
        DWORD error;
        const char* left;
    } cases[] = {
        {GENERIC_READ_ACCESS, FILE_SHARE_READ, FALSE, ERROR_SHARING_VIOLATION, "old"},
        {GENERIC_READ_ACCESS, FILE_SHARE_READ | FILE_SHARE_WRITE, TRUE, ERROR_SUCCESS, "new contents"},
        {GENERIC_READ_ACCESS, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, TRUE, ERROR_SUCCESS,
         "new contents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "share " << std::hex << c.share);
        make_file("dst", "old");
        // Stays open during the copy, so its share mode decides: without FILE_SHARE_WRITE the copy
        // cannot open the destination for writing and the old contents stay.
        handle_guard other(open(u"C:\\dst", c.access, c.share, OPEN_EXISTING));
        ASSERT_TRUE(other.valid());
        EXPECT_EQ(CopyFileW(u"C:\\src", u"C:\\dst", FALSE), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        other.close();
        EXPECT_EQ(content("dst"), c.left);
        EXPECT_EQ(entries(), 2u);
    }

    make_file("target", "old");
    std::filesystem::create_symlink("target", c_root / "link");
    std::filesystem::create_hard_link(c_root / "target", c_root / "second");
    // The copy goes through the link to its target. Replacing the name instead would turn the link
    // into an ordinary file and leave target and second with the old contents.
    ASSERT_TRUE(CopyFileW(u"C:\\src", u"C:\\link", FALSE));
    EXPECT_TRUE(std::filesystem::is_symlink(c_root / "link"));
    EXPECT_EQ(content("target"), "new contents");
    EXPECT_EQ(content("second"), "new contents");  // one file under both names

    // The source's own handle does not share writing.
    EXPECT_FALSE(CopyFileW(u"C:\\src", u"c:\\SRC", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(content("src"), "new contents");
}

// "D:x" with the current directory on C: is D:'s own current directory (the
// "=D:" variable), here D:\sub: every step of the copy must act on D:\sub\x,
// never on the D:\x that a name taken from the root would reach.
TEST_F(CopyFileTest, ADriveRelativeDestinationIsTheFileItNames) {
    make_file("src", "new contents");
    // This variable is what gives D: a current directory other than its root.
    ASSERT_TRUE(velmora_control_set_environment_variable(u"=D:", u"D:\\sub"));
    struct Case {
        const char* scene;
        bool at_root;     // a D:\x beside the named file
        bool hard_link;   // D:\sub\x has a second name, so it is rewritten in place
    } cases[] = {
        {"replaced", false, false},
        {"replaced beside a root namesake", true, false},
        {"rewritten in place", false, true},
        {"rewritten in place beside a root namesake", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        std::filesystem::remove_all(d_root / "sub");
        std::filesystem::remove(d_root / "x");
        make_file("sub/x", "old", &d_root);
        // The text differs from both the old and the new contents, so a step that went to the root
        // by mistake would show in the check at the end of the row.
        if (c.at_root) make_file("x", "root", &d_root);
        if (c.hard_link) std::filesystem::create_hard_link(d_root / "sub/x", d_root / "sub/twin");
        EXPECT_TRUE(CopyFileW(u"C:\\src", u"D:x", FALSE));
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        EXPECT_EQ(content("sub/x", &d_root), "new contents");
        if (c.hard_link) {
            // The second name sees the new contents only if the file itself was rewritten and not
            // swapped for another.
            EXPECT_EQ(content("sub/twin", &d_root), "new contents");
        }
        if (c.at_root) {
            EXPECT_EQ(content("x", &d_root), "root");
        }
    }
    // A null value removes the variable, so that later tests do not resolve D: names against this
    // directory.
    velmora_control_set_environment_variable(u"=D:", nullptr);
}

TEST_F(CopyFileTest, WithoutItsBufferNothingIsOpened) {
    make_file("src", "x");
    // Clears the call counts, so the zero expected at the end speaks for this copy alone.
    velmora_control_reset_host();
    velmora_control_fail_allocations(0, 1);
    EXPECT_FALSE(CopyFileW(u"C:\\src", u"C:\\dst", FALSE));
    // Lifted before the checks, which may need memory themselves.
    velmora_control_fail_allocations(0, 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(exists("dst"));
    // No path was even looked up, which shows that the buffer is obtained before either file is
    // touched.
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_PATH_QUERY), 0u);
}

TEST_F(CopyFileTest, ASourceOpenForWritingWithoutSharingCannotBeCopied) {
    make_file("busy", "x");
    // A share mode of 0 refuses any further open, so the copy fails on its source, and no
    // destination may be created by then.
    handle_guard writer(open(u"C:\\busy", GENERIC_WRITE_ACCESS, 0, OPEN_EXISTING));
    ASSERT_TRUE(writer.valid());
    EXPECT_FALSE(CopyFileW(u"C:\\busy", u"C:\\copy", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(exists("copy"));
}

}  // namespace
}  // namespace velmora::test
