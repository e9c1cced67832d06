// The host's file services called as the library calls them: packed blocks at
// any alignment, path fields of 260 units, plain error results; and the
// bookkeeping behind them (attributes, creation times, open files).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/file_records.h"
#include "base/runtime.h"
#include "host/services.h"
#include "platform/control.h"
#include "platform/host/file_object.h"
#include "platform/host/file_store.h"
#include "platform/host/host_internal.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;
namespace host = velmora::platform::host;
namespace services = velmora::host;

class FileServices : public ::testing::Test {
protected:
    fs::path root;
    fs::path other;

    void SetUp() override {
        root = make_temp();
        other = make_temp();
        ASSERT_TRUE(host::set_drive_root('F', root.c_str()));
        ASSERT_TRUE(host::set_drive_root('G', other.c_str()));
    }
    void TearDown() override {
        host::set_drive_root('F', nullptr);
        host::set_drive_root('G', nullptr);
        fs::remove_all(root);
        fs::remove_all(other);
    }
    static fs::path make_temp() {
        std::string pattern = (fs::temp_directory_path() / "velmora-files-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        return pattern;
    }
    void make_file(const std::string& relative, const std::string& text = "x") {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }

    // A block of path fields placed `misalign` bytes past an aligned address.
    struct Block {
        std::vector<unsigned char> bytes;
        size_t misalign;
        Block(std::initializer_list<std::u16string> paths, size_t shift) : bytes(paths.size() * 520 + 16), misalign(shift) {
            size_t field = 0;
            for (const auto& p : paths) {
                std::memcpy(bytes.data() + misalign + field * 520, p.data(), std::min<size_t>(p.size(), 260) * 2);
                ++field;
            }
        }
        void* get() { return bytes.data() + misalign; }
    };

    static DWORD call(ULONG_PTR service, ULONG_PTR operation, void* block, ULONG_PTR handle = 0) {
        return host::dispatch_service_call(handle, service, operation, block);
    }
};

TEST_F(FileServices, NameServicesDecodeUnalignedBlocks) {
    make_file("a.txt", "A");
    for (size_t shift : {0, 1, 3}) {
        Block move({u"F:\\a.txt", u"F:\\b.txt"}, shift);
        EXPECT_EQ(call(services::SERVICE_MOVE_FILE, 0, move.get()), ERROR_SUCCESS) << shift;
        Block back({u"F:\\b.txt", u"F:\\a.txt"}, shift);
        EXPECT_EQ(call(services::SERVICE_MOVE_FILE, 0, back.get()), ERROR_SUCCESS) << shift;
        Block mkdir({u"F:\\made" + std::u16string(1, u'0' + shift)}, shift);
        EXPECT_EQ(call(services::SERVICE_CREATE_DIRECTORY, 0, mkdir.get()), ERROR_SUCCESS);
    }
    EXPECT_TRUE(fs::exists(root / "a.txt"));
    EXPECT_TRUE(fs::is_directory(root / "made3"));
}

TEST_F(FileServices, PathFieldsEndAtTheirLastUnit) {
    // A first field without a terminator must not run into the second.
    std::u16string full = u"F:";
    std::string parents;
    for (int i = 0; i < 4; ++i) {
        full += u"\\" + std::u16string(50, u'p');
        parents += "/" + std::string(50, 'p');
    }
    full += u"\\" + std::u16string(260 - full.size() - 1, u'n');
    ASSERT_EQ(full.size(), 260u);
    fs::create_directories(root.string() + parents);
    Block block({full, u"F:\\second"}, 0);
    EXPECT_EQ(call(services::SERVICE_CREATE_DIRECTORY, 0, block.get()), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(root.string() + parents + "/" + std::string(53, 'n')));
}

TEST_F(FileServices, AnswersOfTheNameServices) {
    make_file("file", "1");
    make_file("dir/inner", "2");
    struct Case {
        ULONG_PTR service, operation;
        std::u16string first, second;
        DWORD result;
    } cases[] = {
        {services::SERVICE_CREATE_DIRECTORY, 0, u"F:\\dir", u"", ERROR_ALREADY_EXISTS},
        {services::SERVICE_CREATE_DIRECTORY, 0, u"F:\\none\\x", u"", ERROR_PATH_NOT_FOUND},
        {services::SERVICE_REMOVE_DIRECTORY, 0, u"F:\\dir", u"", ERROR_DIR_NOT_EMPTY},
        {services::SERVICE_REMOVE_DIRECTORY, 0, u"F:\\file", u"", ERROR_DIRECTORY},
        {services::SERVICE_REMOVE_DIRECTORY, 0, u"F:\\", u"", ERROR_ACCESS_DENIED},
        {services::SERVICE_DELETE_FILE, 0, u"F:\\dir", u"", ERROR_ACCESS_DENIED},
        {services::SERVICE_DELETE_FILE, 0, u"F:\\nothing", u"", ERROR_FILE_NOT_FOUND},
        {services::SERVICE_MOVE_FILE, 0, u"F:\\file", u"G:\\file", ERROR_NOT_SAME_DEVICE},
        {services::SERVICE_MOVE_FILE, 0, u"F:\\file", u"F:\\dir\\inner", ERROR_ALREADY_EXISTS},
        {services::SERVICE_MOVE_FILE, 1, u"F:\\file", u"F:\\dir", ERROR_ACCESS_DENIED},
        {services::SERVICE_MOVE_FILE, 2, u"F:\\file", u"F:\\x", ERROR_INVALID_FUNCTION},
        {services::SERVICE_HARD_LINK, 0, u"G:\\link", u"F:\\file", ERROR_NOT_SAME_DEVICE},
        {services::SERVICE_SYMBOLIC_LINK, 0, u"F:\\s", u"G:\\target", ERROR_NOT_SAME_DEVICE},
        {services::SERVICE_SYMBOLIC_LINK, 0, u"F:\\s", u"\\\\?\\UNC\\server\\share", ERROR_NOT_SUPPORTED},
        {services::SERVICE_DELETE_FILE, 1, u"F:\\file", u"", ERROR_INVALID_FUNCTION},
        {services::SERVICE_DELETE_FILE, 0, u"\\\\server\\share\\f", u"", ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "service " << std::hex << c.service << ", operation " << c.operation << ", " << velmora::test::narrow(c.first));
        Block block({c.first, c.second}, 0);
        EXPECT_EQ(call(c.service, c.operation, block.get()), c.result)
            << std::hex << c.service << " " << std::string(c.first.begin(), c.first.end());
    }
    EXPECT_EQ(call(services::SERVICE_DELETE_FILE, 0, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(fs::exists(root / "file"));
}

TEST_F(FileServices, AttributesLiveInTheRecordAndSurviveRenames) {
    make_file("kept");
    const std::u16string path = u"F:\\kept";
    unsigned char block[16] = {};
    const DWORD attributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
    const auto pointer = reinterpret_cast<std::uint64_t>(path.c_str());
    std::memcpy(block, &attributes, 4);
    std::memcpy(block + 8, &pointer, 8);
    ASSERT_EQ(call(services::SERVICE_SET_FILE_INFORMATION, services::SET_ATTRIBUTES_BY_NAME, block), ERROR_SUCCESS);
    unsigned char raw[16];
    ASSERT_EQ(getxattr((root / "kept").c_str(), "user.velmora.dos", raw, sizeof raw), 16);
    EXPECT_EQ(fs::status(root / "kept").permissions() & fs::perms::owner_write, fs::perms::none);

    Block move({u"F:\\kept", u"F:\\moved"}, 0);
    ASSERT_EQ(call(services::SERVICE_MOVE_FILE, 0, move.get()), ERROR_SUCCESS);  // read-only files may be renamed
    EXPECT_EQ(host::query_attributes(u"F:\\moved"), attributes);
    Block remove({u"F:\\moved"}, 0);
    EXPECT_EQ(call(services::SERVICE_DELETE_FILE, 0, remove.get()), ERROR_ACCESS_DENIED);

    // Files the host never recorded get the drive's default attributes.
    make_file(".dotted");
    EXPECT_EQ(host::query_attributes(u"F:\\.dotted"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FileServices, AttributeDataFillsTheCallersRecord) {
    make_file("data", std::string(123, 'd'));
    const std::u16string path = u"F:\\data";
    std::vector<unsigned char> record(36 + 3, 0xEE);
    std::uint64_t block[2] = {reinterpret_cast<std::uint64_t>(path.c_str()),
                              reinterpret_cast<std::uint64_t>(record.data() + 3)};
    ASSERT_EQ(call(services::SERVICE_PATH_QUERY, services::PATH_QUERY_ATTRIBUTE_DATA, block), 0u);
    WIN32_FILE_ATTRIBUTE_DATA data;
    std::memcpy(&data, record.data() + 3, sizeof data);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(data.nFileSizeLow, 123u);
    EXPECT_EQ(record[0], 0xEE);  // nothing written before the record
    const std::u16string missing = u"F:\\none\\x";
    block[0] = reinterpret_cast<std::uint64_t>(missing.c_str());
    EXPECT_EQ(call(services::SERVICE_PATH_QUERY, services::PATH_QUERY_ATTRIBUTE_DATA, block), 0x80070003u);
}

TEST_F(FileServices, HandleServicesRefuseWhatIsNotAFile) {
    BY_HANDLE_FILE_INFORMATION info;
    EXPECT_EQ(call(services::SERVICE_FILE_INFORMATION, 0x7FF8, &info), ERROR_INVALID_HANDLE);
    EXPECT_EQ(call(services::SERVICE_FLUSH, 0x7FF8, nullptr), ERROR_INVALID_HANDLE);
    unsigned char lock[20] = {};
    EXPECT_EQ(call(services::SERVICE_BYTE_RANGE_LOCK, 0x7FF8, lock), ERROR_INVALID_HANDLE);
    unsigned char final_path[24] = {};
    EXPECT_EQ(call(services::SERVICE_FINAL_PATH, 0x7FF8, final_path), ERROR_INVALID_HANDLE);
    unsigned char times[32] = {};
    const std::uint32_t bad = 0x7FF8;
    std::memcpy(times, &bad, 4);
    EXPECT_EQ(call(services::SERVICE_SET_FILE_INFORMATION, services::SET_TIMES_BY_HANDLE, times), ERROR_INVALID_HANDLE);
    std::uint32_t flags[2] = {32, 0xFFFF};
    EXPECT_EQ(call(services::SERVICE_HANDLE_QUERY, 0, flags, 0x7FF8), 0xC0000008u);
    std::uint32_t unknown[2] = {63, 0};
    EXPECT_EQ(call(services::SERVICE_HANDLE_QUERY, 0, unknown, 0), 0xC0000002u);  // a query no piece serves
}

TEST_F(FileServices, OpenFilesAndTheirShareModes) {
    make_file("shared", "s");
    host::open_request request;
    const std::u16string path = u"F:\\shared";
    request.path = path.c_str();
    request.access = GENERIC_READ_ACCESS;
    request.share = FILE_SHARE_READ;
    request.disposition = OPEN_EXISTING;
    HANDLE first = nullptr;
    bool existed = false;
    ASSERT_EQ(host::open_file(request, &first, &existed), ERROR_SUCCESS);
    EXPECT_TRUE(existed);
    struct stat st {};
    ASSERT_EQ(stat((root / "shared").c_str(), &st), 0);
    EXPECT_EQ(host::check_delete_sharing(st), ERROR_SHARING_VIOLATION);

    request.access = GENERIC_WRITE_ACCESS;
    HANDLE second = nullptr;
    EXPECT_EQ(host::open_file(request, &second, &existed), ERROR_SHARING_VIOLATION);
    request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    EXPECT_EQ(host::open_file(request, &second, &existed), ERROR_SHARING_VIOLATION);  // the first shares no writing

    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_EQ(call(services::SERVICE_FILE_INFORMATION, reinterpret_cast<ULONG_PTR>(first), &info), ERROR_SUCCESS);
    EXPECT_EQ(info.nFileIndexLow, static_cast<DWORD>(st.st_ino));
    EXPECT_EQ(info.nNumberOfLinks, 1u);
    host::file_object* file = nullptr;
    ASSERT_EQ(host::reference_file(first, &file), 0);
    EXPECT_EQ(host::dos_path_of(file), u"F:\\shared");
    host::release_file(file);

    ASSERT_TRUE(velmora::kernel32::CloseHandle(first));
    EXPECT_EQ(host::check_delete_sharing(st), ERROR_SUCCESS);
}

TEST_F(FileServices, CreationTimesAreKeptWhenSet) {
    make_file("born");
    host::open_request request;
    const std::u16string path = u"F:\\born";
    request.path = path.c_str();
    request.access = FILE_WRITE_ATTRIBUTES;
    request.disposition = OPEN_EXISTING;
    HANDLE h = nullptr;
    bool existed;
    ASSERT_EQ(host::open_file(request, &h, &existed), ERROR_SUCCESS);
    unsigned char block[32] = {};
    const auto handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(h));
    const std::uint64_t created = 0x01D0000012345678ull;
    std::memcpy(block, &handle, 4);
    std::memcpy(block + 8, &created, 8);
    ASSERT_EQ(call(services::SERVICE_SET_FILE_INFORMATION, services::SET_TIMES_BY_HANDLE, block), ERROR_SUCCESS);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_EQ(call(services::SERVICE_FILE_INFORMATION, handle, &info), ERROR_SUCCESS);
    EXPECT_EQ(info.ftCreationTime.dwLowDateTime, 0x12345678u);
    EXPECT_EQ(info.ftCreationTime.dwHighDateTime, 0x01D00000u);
    velmora::kernel32::CloseHandle(h);
    const int fd = open((root / "born").c_str(), O_PATH);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(host::creation_time(fd, st), created);
    close(fd);
}

TEST_F(FileServices, TimeConversionsRoundTrip) {
    struct Case {
        std::int64_t seconds;
        long nanoseconds;
        std::uint64_t file_time;
    } cases[] = {
        {0, 0, 116444736000000000ull},
        {1, 500, 116444736010000005ull},
        {-11644473600, 0, 0},  // 1601-01-01
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s " << c.nanoseconds << " ns");
        struct timespec t {c.seconds, c.nanoseconds};
        EXPECT_EQ(host::file_time_of(t), c.file_time);
        const struct timespec back = host::timespec_of(c.file_time);
        EXPECT_EQ(back.tv_sec, c.seconds);
        EXPECT_EQ(back.tv_nsec, c.nanoseconds / 100 * 100);
    }
}

}  // namespace
