// The file services keep to the drive root when the tree changes under them:
// a directory on the way or the entry itself swapped for a link to a file
// outside the root between resolving a path and using the result, or while a
// file is open for delete on close.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/errors.h"
#include "base/file_records.h"
#include "base/runtime.h"
#include "platform/host/drives.h"
#include "platform/host/file_object.h"
#include "platform/host/file_store.h"
#include "platform/host/host_internal.h"

namespace {

namespace fs = std::filesystem;
namespace host = velmora::platform::host;

class Confinement : public ::testing::Test {
protected:
    fs::path root;
    fs::path outside;

    void SetUp() override {
        root = make_temp();
        outside = make_temp();
        ASSERT_TRUE(host::set_drive_root('F', root.c_str()));
        write(outside / "f", "outside");
    }
    void TearDown() override {
        host::set_drive_root('F', nullptr);
        fs::remove_all(root);
        fs::remove_all(outside);
    }
    static fs::path make_temp() {
        std::string pattern = (fs::temp_directory_path() / "velmora-confine-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        return pattern;
    }
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // The outside file as nothing here may leave it: present, writable, without a record.
    void expect_outside_untouched() const {
        const fs::path f = outside / "f";
        ASSERT_TRUE(fs::exists(f));
        EXPECT_NE(fs::status(f).permissions() & fs::perms::owner_write, fs::perms::none);
        unsigned char raw[16];
        EXPECT_LT(getxattr(f.c_str(), "user.velmora.dos", raw, sizeof raw), 0);
    }
    // Puts a link to the outside directory where root/d was; root/d moves to root/d.moved.
    void swap_directory_for_link() const {
        fs::rename(root / "d", root / "d.moved");
        fs::create_directory_symlink(outside, root / "d");
    }
    static HANDLE open(const std::u16string& path, DWORD flags, DWORD share = 0) {
        host::open_request request;
        request.path = path.c_str();
        request.access = GENERIC_READ_ACCESS;
        request.share = share;
        request.disposition = OPEN_EXISTING;
        request.flags_and_attributes = flags;
        HANDLE handle = nullptr;
        bool existed = false;
        if (host::open_file(request, &handle, &existed) != ERROR_SUCCESS) return nullptr;
        return handle;
    }
};

TEST_F(Confinement, AttributesAreStoredOnTheResolvedFileOnly) {
    struct Case {
        const char* what;
        bool swap_entry;   // the entry itself, not its directory, becomes a link
        DWORD expected;
        const char* stored_on;  // where the record lands, relative to the root; null for nowhere
    };
    const Case cases[] = {
        {"directory swapped", false, ERROR_SUCCESS, "d.moved/f"},
        {"entry swapped", true, ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "d");
        fs::remove_all(root / "d.moved");
        write(root / "d" / "f", "inside");
        host::resolved_path r = host::resolve(u"F:\\d\\f");
        ASSERT_EQ(r.error, 0u);
        if (c.swap_entry) {
            fs::rename(root / "d" / "f", root / "d" / "f.moved");
            fs::create_symlink(outside / "f", root / "d" / "f");
        } else {
            swap_directory_for_link();
        }
        EXPECT_EQ(host::store_attributes(r, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), c.expected);
        expect_outside_untouched();
        if (c.stored_on != nullptr) {
            unsigned char raw[16];
            EXPECT_EQ(getxattr((root / c.stored_on).c_str(), "user.velmora.dos", raw, sizeof raw), 16);
            EXPECT_EQ(fs::status(root / c.stored_on).permissions() & fs::perms::owner_write, fs::perms::none);
        }
    }
}

TEST_F(Confinement, ANewEntryIsStampedOnlyWhereItWasMade) {
    // A link put where a directory was just made is not followed to stamp its target.
    fs::create_symlink(outside / "f", root / "made");
    const int directory = ::open(root.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    host::stamp_new_entry(directory, "made", FILE_ATTRIBUTE_READONLY);
    expect_outside_untouched();

    ASSERT_EQ(mkdir((root / "dir").c_str(), 0777), 0);
    host::stamp_new_entry(directory, "dir", FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(host::query_attributes(u"F:\\dir"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    close(directory);
}

TEST_F(Confinement, AttributesAreReadFromTheResolvedFileOnly) {
    ASSERT_EQ(setxattr((outside / "f").c_str(), "user.velmora.dos", "\1\0\0\0\1\0\0\0\0\0\0\0\0\0\0\0", 16, 0), 0);
    for (const bool at_call : {true, false}) {
        SCOPED_TRACE(at_call ? "getxattrat" : "entry opened beside the directory");
        host::use_getxattrat(at_call);
        fs::remove(root / "f");
        write(root / "f", "inside");
        host::resolved_path r = host::resolve(u"F:\\f");
        ASSERT_EQ(r.error, 0u);
        fs::remove(root / "f");
        fs::create_symlink(outside / "f", root / "f");
        EXPECT_EQ(host::dos_attributes(r), FILE_ATTRIBUTE_ARCHIVE);
        WIN32_FILE_ATTRIBUTE_DATA data{};
        host::fill_attribute_data(r, &data);
        EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    }
    host::use_getxattrat(true);
}

TEST_F(Confinement, DeleteOnCloseRemovesTheOpenedFileWhereverItWent) {
    struct Case {
        const char* what;
        void (*change)(const fs::path& root, const fs::path& outside);
        const char* gone;  // the opened file's name at close, relative to the root
    };
    const Case cases[] = {
        {"nothing changed", [](const fs::path&, const fs::path&) {}, "d/f"},
        {"directory swapped for a link",
         [](const fs::path& root, const fs::path& outside) {
             fs::rename(root / "d", root / "d.moved");
             fs::create_directory_symlink(outside, root / "d");
         },
         "d.moved/f"},
        {"file renamed, a link to the outside left in its place",
         [](const fs::path& root, const fs::path& outside) {
             fs::rename(root / "d" / "f", root / "d" / "g");
             fs::create_symlink(outside / "f", root / "d" / "f");
         },
         "d/g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "d");
        fs::remove_all(root / "d.moved");
        write(root / "d" / "f", "inside");
        HANDLE h = open(u"F:\\d\\f", FILE_FLAG_DELETE_ON_CLOSE, FILE_SHARE_DELETE);
        ASSERT_NE(h, nullptr);
        c.change(root, outside);
        ASSERT_TRUE(velmora::kernel32::CloseHandle(h));
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / c.gone)));
        expect_outside_untouched();
    }
}

// A directory on the way swapped for a link to the outside and back, in one
// step each time, while files under it close: the delete must never reach
// through the link.
TEST_F(Confinement, DeleteOnCloseRacingADirectorySwap) {
    write(root / "d" / "f", "inside");
    const int real = ::open((root / "d").c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(real, 0);
    std::atomic<bool> stop{false};
    fs::create_directory_symlink(outside, root / "d.link");
    std::thread swapper([&] {
        const std::string d = (root / "d").string();
        const std::string link = (root / "d.link").string();
        while (!stop.load(std::memory_order_relaxed)) {
            renameat2(AT_FDCWD, d.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        }
    });
    for (int round = 0; round < 3000 && fs::exists(outside / "f"); ++round) {
        const int made = openat(real, "f", O_WRONLY | O_CREAT, 0666);
        if (made >= 0) close(made);
        HANDLE h = open(u"F:\\d\\f", FILE_FLAG_DELETE_ON_CLOSE);
        if (h != nullptr) velmora::kernel32::CloseHandle(h);
    }
    stop.store(true);
    swapper.join();
    close(real);
    EXPECT_TRUE(fs::exists(outside / "f"));
}

}  // namespace
