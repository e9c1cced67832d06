// Opening files and the operations on their handles: share modes,
// dispositions, sizes, pointers, information, times, type, flags, flush and
// final paths.
#include <atomic>
#include <thread>
#include <vector>

#include "file_fixture.h"
#include "host/services.h"

namespace velmora::test {
namespace {

// Opens files on a temporary drive and checks what their handles then allow and report. Many tests
// walk a table of cases against one file or handle, so earlier rows can set the state for later
// ones. Access rights and share modes run through the whole: they decide whether a second open
// succeeds, which is why handles are often closed before the next step. Results are compared with
// the Linux side where it can confirm them, and one test lets threads compete for a file.
class HandleTest : public FileTest {};

constexpr DWORD READ = GENERIC_READ_ACCESS;
constexpr DWORD WRITE = GENERIC_WRITE_ACCESS;
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST_F(HandleTest, ShareModesOfTwoOpens) {
    make_file("f", "content");
    struct Case {
        DWORD first_access, first_share, second_access, second_share;
        bool opens;
    } cases[] = {
        {READ, FILE_SHARE_READ, READ, FILE_SHARE_READ, true},
        {READ, FILE_SHARE_READ, WRITE, FILE_SHARE_READ, false},          // the first does not share writing
        {WRITE, FILE_SHARE_READ, READ, FILE_SHARE_READ, false},          // the second does not share writing
        {WRITE, FILE_SHARE_READ, READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {READ, 0, READ, SHARE_ALL, false},
        {FILE_READ_ATTRIBUTES, 0, READ, 0, true},                          // attribute-only opens take no share
        {READ, SHARE_ALL, FILE_DELETE_RIGHT, FILE_SHARE_READ, true},
        {READ, FILE_SHARE_READ, FILE_DELETE_RIGHT, SHARE_ALL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "first " << c.first_access << " sharing " << c.first_share
                                        << ", second " << c.second_access << " sharing " << c.second_share);
        handle_guard first(open(u"C:\\f", c.first_access, c.first_share, OPEN_EXISTING));
        ASSERT_TRUE(first.valid());
        handle_guard second(open(u"C:\\f", c.second_access, c.second_share, OPEN_EXISTING));
        EXPECT_EQ(second.valid(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
    }
}

TEST_F(HandleTest, DispositionsAndTheirLastErrors) {
    make_file("there", "12345");
    make_dir("dir");
    struct Case {
        const char16_t* name;
        DWORD access;
        DWORD disposition;
        DWORD flags;
        bool opens;
        DWORD error;
        const char* left;
    } cases[] = {
        {u"C:\\there", READ, OPEN_EXISTING, 0, true, ERROR_SUCCESS, "12345"},
        {u"C:\\there", WRITE, OPEN_ALWAYS, 0, true, ERROR_ALREADY_EXISTS, "12345"},
        {u"C:\\there", WRITE, CREATE_ALWAYS, 0, true, ERROR_ALREADY_EXISTS, ""},
        {u"C:\\there", WRITE, CREATE_NEW, 0, false, ERROR_FILE_EXISTS, ""},
        {u"C:\\new1", WRITE, CREATE_NEW, 0, true, ERROR_SUCCESS, ""},
        {u"C:\\new2", WRITE, OPEN_ALWAYS, 0, true, ERROR_SUCCESS, ""},
        {u"C:\\missing", READ, OPEN_EXISTING, 0, false, ERROR_FILE_NOT_FOUND, nullptr},
        {u"C:\\missing", READ, TRUNCATE_EXISTING, 0, false, ERROR_INVALID_PARAMETER, nullptr},
        {u"C:\\no\\such", WRITE, CREATE_NEW, 0, false, ERROR_PATH_NOT_FOUND, nullptr},
        {u"C:\\there", WRITE, 0, 0, false, ERROR_INVALID_PARAMETER, nullptr},
        {u"C:\\dir", READ, OPEN_EXISTING, 0, false, ERROR_ACCESS_DENIED, nullptr},
        {u"C:\\dir", READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, true, ERROR_SUCCESS, nullptr},
        {u"C:\\there\\", READ, OPEN_EXISTING, 0, false, ERROR_INVALID_NAME, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << narrow(c.name) << std::hex << ", access " << c.access << ", disposition "
                                        << c.disposition << ", flags " << c.flags);
        SetLastError(UNTOUCHED);
        handle_guard h(open(c.name, c.access, FILE_SHARE_READ, c.disposition, c.flags));
        EXPECT_EQ(h.valid(), c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        h.close();
        if (c.left != nullptr && c.opens) {
            std::u16string n(c.name);
            EXPECT_EQ(content(std::string(n.begin() + 3, n.end())), c.left);
        }
    }
}

TEST_F(HandleTest, ReplacingHiddenOrSystemFilesMustKeepThoseAttributes) {
    make_file("hidden", "h");
    ASSERT_TRUE(SetFileAttributesW(u"C:\\hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    struct Case {
        DWORD attributes;
        bool opens;
    } cases[] = {
        {FILE_ATTRIBUTE_NORMAL, false},
        {FILE_ATTRIBUTE_HIDDEN, false},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "attributes " << std::hex << c.attributes);
        handle_guard h(open(u"C:\\hidden", WRITE, 0, CREATE_ALWAYS, c.attributes));
        EXPECT_EQ(h.valid(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
    }
    handle_guard kept(open(u"C:\\hidden", WRITE, 0, TRUNCATE_EXISTING));
    EXPECT_TRUE(kept.valid());
    kept.close();
    make_file("src", "s");
    EXPECT_FALSE(CopyFileW(u"C:\\src", u"C:\\hidden", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(HandleTest, ReadsAndWritesAtThePositionOrTheOverlappedOffset) {
    handle_guard h(open(u"C:\\rw", READ | WRITE, 0, CREATE_NEW));
    ASSERT_TRUE(h.valid());
    DWORD done = 0;
    ASSERT_TRUE(kernel32::WriteFile(h.h, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    OVERLAPPED at{};
    // Offset 6 is the "w" of "hello world", so five bytes replace exactly the second word.
    at.u.Offset = 6;
    ASSERT_TRUE(kernel32::WriteFile(h.h, "WORLD", 5, &done, &at));
    // The structure receives the transferred byte count as well as the done variable.
    EXPECT_EQ(at.InternalHigh, 5u);
    // The writes have moved the position, so it goes back to the start before the whole text is
    // read.
    EXPECT_EQ(SetFilePointer(h.h, 0, nullptr, 0), 0u);
    char buffer[32] = {};
    ASSERT_TRUE(kernel32::ReadFile(h.h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "hello WORLD");
    ASSERT_TRUE(kernel32::ReadFile(h.h, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u);  // end of file: success with nothing read
    OVERLAPPED past{};
    // Offset 100 lies beyond the 11 bytes. With an OVERLAPPED the end of file is an error, unlike
    // the plain read above, which succeeds with 0 bytes.
    past.u.Offset = 100;
    EXPECT_FALSE(kernel32::ReadFile(h.h, buffer, sizeof buffer, &done, &past));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    // Internal holds the status code in a wider field; casting both sides compares the low 32 bits
    // whatever the sign extension.
    EXPECT_EQ(static_cast<DWORD>(past.Internal), static_cast<DWORD>(STATUS_END_OF_FILE));

    handle_guard reader(open(u"C:\\rw", READ, SHARE_ALL, OPEN_EXISTING));
    EXPECT_FALSE(reader.valid());  // the first open shares nothing
    // Must come before the next open, which this handle's empty share mode would refuse.
    h.close();
    handle_guard read_only(open(u"C:\\rw", READ, FILE_SHARE_READ, OPEN_EXISTING));
    EXPECT_FALSE(kernel32::WriteFile(read_only.h, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(HandleTest, SizesPointersAndEndOfFile) {
    make_file("s", std::string(1000, 's'));
    handle_guard h(open(u"C:\\s", READ | WRITE, 0, OPEN_EXISTING));
    DWORD high = 0xDEAD;
    EXPECT_EQ(GetFileSize(h.h, &high), 1000u);
    EXPECT_EQ(high, 0u);
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(h.h, &size));
    EXPECT_EQ(size.QuadPart, 1000);
    EXPECT_FALSE(GetFileSizeEx(h.h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    struct Case {
        LONGLONG distance;
        DWORD method;
        BOOL result;
        LONGLONG position;
        DWORD error;
    } cases[] = {
        {10, 0, TRUE, 10, UNTOUCHED},  {5, 1, TRUE, 15, UNTOUCHED},  {-1, 2, TRUE, 999, UNTOUCHED},
        {-1000, 1, FALSE, 999, ERROR_NEGATIVE_SEEK}, {0, 3, FALSE, 999, ERROR_INVALID_PARAMETER},
        {5000, 0, TRUE, 5000, UNTOUCHED},  // past the end is allowed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "move " << c.distance << " by method " << c.method);
        SetLastError(UNTOUCHED);
        LARGE_INTEGER distance, reached{};
        distance.QuadPart = c.distance;
        EXPECT_EQ(SetFilePointerEx(h.h, distance, &reached, c.method), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        LARGE_INTEGER zero{}, now{};
        SetFilePointerEx(h.h, zero, &now, 1);
        EXPECT_EQ(now.QuadPart, c.position);
    }
    // 0xFFFFFFFF is a position and the failure value alike: the last error says which.
    SetLastError(UNTOUCHED);
    LONG zero_high = 0;
    EXPECT_EQ(SetFilePointer(h.h, static_cast<LONG>(0xFFFFFFFF), &zero_high, 0), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    LONG big_high = 1;
    EXPECT_EQ(SetFilePointer(h.h, 16, &big_high, 0), 16u);
    EXPECT_EQ(big_high, 1);
    EXPECT_EQ(SetFilePointer(h.h, -1, nullptr, 0), 0xFFFFFFFFu);  // sign-extended without a high part
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

    EXPECT_EQ(SetFilePointer(h.h, 300, nullptr, 0), 300u);
    EXPECT_TRUE(SetEndOfFile(h.h));
    EXPECT_EQ(GetFileSize(h.h, nullptr), 300u);
    FILE_END_OF_FILE_INFORMATION end{};
    end.EndOfFile.QuadPart = 70000;
    EXPECT_TRUE(SetFileInformationByHandle(h.h, 6, &end, sizeof end));
    EXPECT_EQ(std::filesystem::file_size(c_root / "s"), 70000u);
    EXPECT_FALSE(SetFileInformationByHandle(h.h, 6, &end, 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetFileInformationByHandle(h.h, 4, &end, sizeof end));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    handle_guard reader(open(u"C:\\s", FILE_READ_ATTRIBUTES, 0, OPEN_EXISTING));
    EXPECT_FALSE(SetEndOfFile(reader.h));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(HandleTest, InformationByHandle) {
    make_file("info", "abcdef");
    std::filesystem::create_hard_link(c_root / "info", c_root / "second");
    handle_guard h(open(u"C:\\info", READ, SHARE_ALL, OPEN_EXISTING));
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(h.h, &info));
    struct stat st {};
    ASSERT_EQ(stat((c_root / "info").c_str(), &st), 0);
    EXPECT_EQ(info.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(info.nFileSizeLow, 6u);
    EXPECT_EQ(info.nNumberOfLinks, 2u);
    EXPECT_EQ(info.nFileIndexLow | (ULONGLONG{info.nFileIndexHigh} << 32), static_cast<ULONGLONG>(st.st_ino));
    EXPECT_FALSE(GetFileInformationByHandle(h.h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);

    FILE_BASIC_INFORMATION basic{};
    EXPECT_TRUE(GetFileInformationByHandleEx(h.h, 0, &basic, sizeof basic));
    EXPECT_EQ(basic.FileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(static_cast<DWORD>(basic.LastWriteTime.QuadPart), info.ftLastWriteTime.dwLowDateTime);
    FILE_STANDARD_INFORMATION standard{};
    EXPECT_TRUE(GetFileInformationByHandleEx(h.h, 1, &standard, sizeof standard));
    EXPECT_EQ(standard.EndOfFile.QuadPart, 6);
    EXPECT_EQ(standard.NumberOfLinks, 2u);
    FILE_ATTRIBUTE_TAG_INFO tag{0xFF, 0xFF};
    EXPECT_TRUE(GetFileInformationByHandleEx(h.h, 9, &tag, sizeof tag));
    EXPECT_EQ(tag.FileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(tag.ReparseTag, 0u);
    FILE_ID_INFO id{};
    EXPECT_TRUE(GetFileInformationByHandleEx(h.h, 18, &id, sizeof id));
    EXPECT_EQ(id.VolumeSerialNumber, info.dwVolumeSerialNumber);
    DWORD low, high_part;
    std::memcpy(&low, id.FileId, 4);
    std::memcpy(&high_part, id.FileId + 4, 4);
    EXPECT_EQ(low, info.nFileIndexLow);
    EXPECT_EQ(high_part, info.nFileIndexHigh);

    struct Case {
        DWORD information_class;
        DWORD size;
        DWORD error;
    } cases[] = {
        {19, 64, ERROR_NOT_SUPPORTED}, {2, 64, ERROR_NOT_SUPPORTED}, {0, 39, ERROR_INVALID_PARAMETER},
        {1, 23, ERROR_INVALID_PARAMETER}, {9, 7, ERROR_INVALID_PARAMETER}, {18, 23, ERROR_INVALID_PARAMETER},
    };
    char buffer[64];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.information_class << " into " << c.size << " bytes");
        EXPECT_FALSE(GetFileInformationByHandleEx(h.h, c.information_class, buffer, c.size));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(HandleTest, TimesByHandle) {
    make_file("t", "x");
    handle_guard h(open(u"C:\\t", READ | WRITE, 0, OPEN_EXISTING));
    // Three different low halves, so that times stored in or read from the wrong field would show.
    const FILETIME created{0x11111111, 0x01D00000}, accessed{0x22222222, 0x01D00000}, written{0x33333333, 0x01D00000};
    ASSERT_TRUE(SetFileTime(h.h, &created, &accessed, &written));
    FILETIME c{}, a{}, wr{};
    ASSERT_TRUE(GetFileTime(h.h, &c, &a, &wr));
    EXPECT_EQ(c.dwLowDateTime, created.dwLowDateTime);
    EXPECT_EQ(a.dwLowDateTime, accessed.dwLowDateTime);
    EXPECT_EQ(wr.dwLowDateTime, written.dwLowDateTime);
    // An absent time stays as it was.
    const FILETIME later{0x44444444, 0x01D00000};
    ASSERT_TRUE(SetFileTime(h.h, nullptr, nullptr, &later));
    // A null output skips that time, just as a null input does when setting.
    ASSERT_TRUE(GetFileTime(h.h, &c, nullptr, &wr));
    EXPECT_EQ(c.dwLowDateTime, created.dwLowDateTime);
    EXPECT_EQ(wr.dwLowDateTime, later.dwLowDateTime);

    handle_guard reader(open(u"C:\\t", READ, SHARE_ALL, OPEN_EXISTING));
    EXPECT_FALSE(reader.valid());
    // Its share mode of 0 has just refused the reader, so it must go before the file can be opened
    // again.
    h.close();
    handle_guard read_only(open(u"C:\\t", READ, SHARE_ALL, OPEN_EXISTING));
    EXPECT_FALSE(SetFileTime(read_only.h, nullptr, nullptr, &later));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Only bit 33 is set, so the value does not fit in 32 bits; it must be refused as a handle and
    // not cut down to its low half.
    const HANDLE wide = reinterpret_cast<HANDLE>(ULONG_PTR{1} << 33);
    EXPECT_FALSE(SetFileTime(wide, nullptr, nullptr, &later));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetFileTime(wide, &c, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(HandleTest, TypeFlagsAndFlush) {
    make_file("k", "x");
    // The third field, TRUE, asks for an inheritable handle; it is the source of the flag value 1
    // checked below.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle_guard h(kernel32::CreateFileW(u"C:\\k", READ, SHARE_ALL, &inherit, OPEN_EXISTING, 0, nullptr));
    handle_guard plain(open(u"C:\\k", READ | WRITE, SHARE_ALL, OPEN_EXISTING));
    EXPECT_EQ(GetFileType(h.h), FILE_TYPE_DISK);
    EXPECT_EQ(GetFileType(reinterpret_cast<HANDLE>(ULONG_PTR{0x7FFC})), FILE_TYPE_UNKNOWN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    DWORD flags = 0xFF;
    EXPECT_TRUE(GetHandleInformation(h.h, &flags));
    EXPECT_EQ(flags, 1u);  // inherit
    EXPECT_TRUE(GetHandleInformation(plain.h, &flags));
    EXPECT_EQ(flags, 0u);
    // All bits set is accepted with no flags, although it too exceeds 32 bits, while a value with
    // only bit 40 set is refused.
    EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(~ULONG_PTR{0}), &flags));
    EXPECT_EQ(flags, 0u);
    EXPECT_FALSE(GetHandleInformation(h.h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(GetHandleInformation(reinterpret_cast<HANDLE>(ULONG_PTR{1} << 40), &flags));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(SetHandleInformation(h.h, 1, 1));  // what it has already
    // Clearing the flag would be a real change, which is not supported; only a request that
    // matches the present state succeeds.
    EXPECT_FALSE(SetHandleInformation(h.h, 1, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    EXPECT_TRUE(FlushFileBuffers(plain.h));
    EXPECT_FALSE(FlushFileBuffers(h.h));  // flushing needs write access
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(HandleTest, TypeOfConsoleAndHostHandlesComesFromTheirServices) {
    const HANDLE console = reinterpret_cast<HANDLE>(ULONG_PTR{0x40000007});
    const HANDLE pipe = reinterpret_cast<HANDLE>(ULONG_PTR{0x5000000B});
    struct Case {
        HANDLE handle;
        ULONG_PTR service;
        DWORD answer;
        DWORD type;
        DWORD error;
    } cases[] = {
        {console, 0x9E, 0, FILE_TYPE_CHAR, UNTOUCHED},
        {console, 0x9E, 5, FILE_TYPE_CHAR, UNTOUCHED},
        {console, 0x9E, 6, FILE_TYPE_UNKNOWN, ERROR_INVALID_HANDLE},
        {pipe, 0xC0, 0, FILE_TYPE_PIPE, UNTOUCHED},  // the reply's second word stays 0: a pipe
        {pipe, 0xC0, 6, FILE_TYPE_UNKNOWN, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "service " << std::hex << c.service << " answering " << c.answer);
        SetLastError(UNTOUCHED);
        velmora_control_force_host_result(c.service, c.answer, 1);
        EXPECT_EQ(GetFileType(c.handle), c.type);
        EXPECT_EQ(GetLastError(), c.error);
    }
    velmora_control_force_host_result(host::SERVICE_HOST_IO, ERROR_INVALID_HANDLE, 1);
    DWORD flags = 0;
    EXPECT_FALSE(GetHandleInformation(pipe, &flags));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    velmora_control_force_host_result(host::SERVICE_HOST_IO, 0, 0);
}

TEST_F(HandleTest, FinalPathNames) {
    make_file("Dir/Name.txt", "x");
    handle_guard h(open(u"c:\\dir\\name.TXT", READ, SHARE_ALL, OPEN_EXISTING));
    WCHAR buffer[64];
    struct Case {
        DWORD size;
        DWORD flags;
        DWORD result;
        DWORD error;
        const char16_t* text;
    } cases[] = {
        {64, 0, 19, UNTOUCHED, u"\\\\?\\C:\\Dir\\Name.txt"},   // the names as they are on disk
        {64, 0x8, 19, UNTOUCHED, u"\\\\?\\C:\\Dir\\Name.txt"},
        {64, 0x4, 13, UNTOUCHED, u"\\Dir\\Name.txt"},
        {19, 0, 20, ERROR_NOT_ENOUGH_MEMORY, nullptr},
        {20, 0, 19, UNTOUCHED, u"\\\\?\\C:\\Dir\\Name.txt"},
        {64, 0x2, 0, ERROR_NOT_SUPPORTED, nullptr},
        {64, 0x1, 0, ERROR_NOT_SUPPORTED, nullptr},
        {64, 0x5, 0, ERROR_INVALID_PARAMETER, nullptr},
        {64, 0x10, 0, ERROR_INVALID_PARAMETER, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", flags " << c.flags);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetFinalPathNameByHandleW(h.h, buffer, c.size, c.flags), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.text != nullptr) {
            EXPECT_EQ(std::u16string(buffer), c.text);
        }
    }
    EXPECT_EQ(GetFinalPathNameByHandleW(nullptr, buffer, 64, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFinalPathNameByHandleW(h.h, nullptr, 5, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The path follows a rename of the open file.
    h.close();
    handle_guard shared(open(u"C:\\dir\\name.txt", READ, SHARE_ALL, OPEN_EXISTING));
    ASSERT_TRUE(MoveFileExW(u"C:\\Dir\\Name.txt", u"C:\\Dir\\Other.txt", 0));
    EXPECT_EQ(GetFinalPathNameByHandleW(shared.h, buffer, 64, 0x4), 14u);
    EXPECT_EQ(std::u16string(buffer), u"\\Dir\\Other.txt");
}

// Four threads each try 300 times to open the file with no sharing. Whoever succeeds counts itself
// in and out while holding the handle, so two simultaneous holders would be seen in the counter.
TEST_F(HandleTest, OpensWithoutSharingExcludeEachOtherAcrossThreads) {
    make_file("contended", "");
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> entered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                HANDLE h = open(u"C:\\contended", READ | WRITE, 0, OPEN_EXISTING);
                if (h == INVALID_HANDLE_VALUE) {
                    // A sharing violation is the expected way to lose. Any other error adds 1000,
                    // which fails the final check and stands out from single overlaps.
                    if (GetLastError() != ERROR_SHARING_VIOLATION) overlaps.fetch_add(1000);
                    continue;
                }
                // fetch_add returns the value before the addition, so anything but 0 means that
                // another thread is inside.
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                entered.fetch_add(1);
                // Must come before the close: once the handle is gone another thread may enter,
                // and a late decrement would look like an overlap.
                inside.fetch_sub(1);
                kernel32::CloseHandle(h);
            }
        });
    }
    // The threads use the counters by reference, so they must end before the totals are read and
    // the counters go out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    // Without one successful open, zero overlaps would prove nothing.
    EXPECT_GT(entered.load(), 0);
}

TEST_F(HandleTest, AnsiNamesOpenThroughTheRuntime) {
    make_file("ansi.txt", "abc");
    handle_guard h(kernel32::CreateFileA("C:\\ansi.txt", READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h.valid());
    // The size of "abc" shows that the narrow name reached the intended file.
    EXPECT_EQ(GetFileSize(h.h, nullptr), 3u);
    handle_guard missing(kernel32::CreateFileA("C:\\none.txt", READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(HandleTest, CreateFile2MapsItsParameters) {
    // The parameter block is optional; null works for a plain open.
    handle_guard plain(CreateFile2(u"C:\\two", WRITE, 0, CREATE_NEW, nullptr));
    EXPECT_TRUE(plain.valid());
    CREATEFILE2_EXTENDED_PARAMETERS parameters{};
    parameters.dwSize = sizeof parameters;
    parameters.dwFileAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY;  // the directory bit is dropped
    // Attributes and flags travel in separate fields here, while CreateFileW takes them combined
    // in one argument.
    parameters.dwFileFlags = FILE_FLAG_DELETE_ON_CLOSE;
    {
        handle_guard temporary(CreateFile2(u"C:\\gone", WRITE, FILE_SHARE_DELETE, CREATE_NEW, &parameters));
        ASSERT_TRUE(temporary.valid());
        // Asked while the handle is open, since the file goes when it closes. The new file has the
        // archive attribute besides the hidden one requested.
        EXPECT_EQ(GetFileAttributesW(u"C:\\gone"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    }
    // The guard closed the handle at the end of the block, so the missing file shows that the
    // delete-on-close flag was passed on.
    EXPECT_FALSE(exists("gone"));
}

}  // namespace
}  // namespace velmora::test
