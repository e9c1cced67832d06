// NtCreateFile over the host's files: each disposition with its status and the information
// it reports, directories, the ignored attribute bits, the share modes that backup intent
// does not bypass, and the privilege that ACCESS_SYSTEM_SECURITY needs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/find_records.h"
#include "base/native.h"
#include "base/status.h"
#include "platform/control.h"
#include "platform/host/drives.h"

namespace {

namespace fs = std::filesystem;
namespace host = velmora::platform::host;

// Passed in the create options by the tests that show what this option does not lift: share modes,
// the confinement to the drive, and the privilege check.
constexpr ULONG BACKUP_INTENT = 0x4000;

// Gives each test drive Q: on a fresh temporary directory holding file.txt and an empty dir. The
// tests go through create, which wraps an NT path in the native structures, calls NtCreateFile and
// hands back the status, the handle and the information value. Files that one call makes stay
// until TearDown, so later calls in the same test see them.
class CreateFile : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmora-createfile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ASSERT_TRUE(host::set_drive_root('Q', root.c_str()));
        // The reset follows the mapping and has to leave it in place, since the tests reach their
        // files through Q:.
        velmora_control_reset_host();
        std::ofstream(root / "file.txt") << "x";
        fs::create_directory(root / "dir");
    }
    void TearDown() override {
        host::set_drive_root('Q', nullptr);
        fs::remove_all(root);
    }

    NTSTATUS create(const std::u16string& nt_name, ACCESS_MASK access, ULONG share, ULONG disposition,
                    ULONG options, HANDLE* h, ULONG_PTR* information = nullptr, ULONG attributes = 0x80) {
        // Counted in bytes and without a terminator. The structure borrows the caller's
        // characters, so nt_name must live until the call returns.
        UNICODE_STRING name{static_cast<USHORT>(nt_name.size() * 2), static_cast<USHORT>(nt_name.size() * 2),
                            const_cast<char16_t*>(nt_name.data())};
        OBJECT_ATTRIBUTES oa{sizeof oa, nullptr, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr};
        IO_STATUS_BLOCK io{};
        // A marker no outcome uses: if it is still there afterwards, the request was refused
        // before the status block was filled in, unlike a failure that reports 0.
        io.Information = 0xDEAD;
        *h = nullptr;
        const NTSTATUS status = NtCreateFile(h, access, &oa, &io, nullptr, attributes, share, disposition, options,
                                             nullptr, 0);
        if (information != nullptr) *information = io.Information;
        return status;
    }
};

// The directory is set up once for the whole table, so row order matters: a name expected to be
// missing must not have been created by an earlier row, and file.txt has to survive them all.
TEST_F(CreateFile, DispositionsAndWhatTheyReport) {
    struct {
        const char* name;
        const char16_t* path;
        ULONG disposition, options;
        NTSTATUS status;
        // On success this tells what happened: 0 superseded, 1 opened, 2 created, 3 overwritten.
        // Open-if therefore gives 1 for file.txt and 2 for openif.txt.
        ULONG_PTR information;
    } cases[] = {
        {"open an existing file", u"\\??\\Q:\\file.txt", 1, 0, STATUS_SUCCESS, 1},
        {"open a missing file", u"\\??\\Q:\\missing.txt", 1, 0, STATUS_OBJECT_NAME_NOT_FOUND, 0},
        {"create a new file", u"\\??\\Q:\\new.txt", 2, 0, STATUS_SUCCESS, 2},
        {"create an existing file", u"\\??\\Q:\\file.txt", 2, 0, STATUS_OBJECT_NAME_COLLISION, 0},
        {"open-if an existing file", u"\\??\\Q:\\file.txt", 3, 0, STATUS_SUCCESS, 1},
        {"open-if a missing file", u"\\??\\Q:\\openif.txt", 3, 0, STATUS_SUCCESS, 2},
        {"overwrite an existing file", u"\\??\\Q:\\file.txt", 4, 0, STATUS_SUCCESS, 3},
        {"overwrite a missing file", u"\\??\\Q:\\gone.txt", 4, 0, STATUS_OBJECT_NAME_NOT_FOUND, 0},
        {"overwrite-if a missing file", u"\\??\\Q:\\oif.txt", 5, 0, STATUS_SUCCESS, 2},
        {"supersede an existing file", u"\\??\\Q:\\file.txt", 0, 0, STATUS_SUCCESS, 0},
        {"disposition 6", u"\\??\\Q:\\file.txt", 6, 0, STATUS_INVALID_PARAMETER, 0xDEAD},
        {"open a directory", u"\\??\\Q:\\dir", 1, 0, STATUS_SUCCESS, 1},
        {"open a directory as a file only", u"\\??\\Q:\\dir", 1, FILE_NON_DIRECTORY_FILE, STATUS_FILE_IS_A_DIRECTORY,
         0},
        {"open a file as a directory", u"\\??\\Q:\\file.txt", 1, FILE_DIRECTORY_FILE, STATUS_NOT_A_DIRECTORY, 0},
        {"create a directory", u"\\??\\Q:\\newdir", 2, FILE_DIRECTORY_FILE, STATUS_SUCCESS, 2},
        {"overwrite a directory", u"\\??\\Q:\\dir", 5, FILE_DIRECTORY_FILE, STATUS_INVALID_PARAMETER, 0xDEAD},
        {"not an NT name", u"Q:\\file.txt", 1, 0, STATUS_OBJECT_PATH_SYNTAX_BAD, 0xDEAD},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h;
        ULONG_PTR information = 0;
        EXPECT_EQ(create(c.path, 0xC0100080, 7, c.disposition, c.options, &h, &information), c.status) << c.name;
        EXPECT_EQ(information, c.information) << c.name;
        // A handle has to come back exactly when the call succeeds. The test works because create
        // clears it before each call.
        EXPECT_EQ(h != nullptr, c.status == STATUS_SUCCESS) << c.name;
        if (h != nullptr) NtClose(h);
    }
    // The status does not say what kind of object was made, so the host is asked.
    EXPECT_TRUE(fs::is_directory(root / "newdir"));
    // The host truncates only for a caller that may write the data.
    HANDLE h;
    // Differs from the overwrite row of the table by lacking 0x40000000 in the access, and that
    // alone turns success into a refusal.
    EXPECT_EQ(create(u"\\??\\Q:\\file.txt", 0x80100080, 7, 4, 0, &h), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(h, nullptr);
}

TEST_F(CreateFile, BackupIntentKeepsShareModesAndDriveRoots) {
    HANDLE exclusive, second;
    // This open shares nothing. The next one offers every share mode it can and still has to fail,
    // because the first handle's terms count too.
    ASSERT_EQ(create(u"\\??\\Q:\\file.txt", 0x80100000, 0, 1, 0, &exclusive), STATUS_SUCCESS);
    EXPECT_EQ(create(u"\\??\\Q:\\file.txt", 0x80100000, 7, 1, BACKUP_INTENT, &second), STATUS_SHARING_VIOLATION);
    NtClose(exclusive);
    // With the root at a place like /tmp/name, two steps up would reach the host's own
    // /etc/passwd. Which error comes back is left open; the point is that the file is not opened.
    EXPECT_NE(create(u"\\??\\Q:\\..\\..\\etc\\passwd", 0x80100000, 7, 1, BACKUP_INTENT, &second), STATUS_SUCCESS);
    // Attribute bits outside the valid set are ignored, as the platform ignores them.
    EXPECT_EQ(create(u"\\??\\Q:\\attributes.txt", 0x40100000, 7, 2, 0, &second, nullptr, 0x2000080),
              STATUS_SUCCESS);
    // The earlier failed opens left this variable null, so the last successful one is all there is
    // to close.
    NtClose(second);
}

TEST_F(CreateFile, SystemSecurityNeedsTheSecurityPrivilege) {
    HANDLE h;
    EXPECT_EQ(create(u"\\??\\Q:\\file.txt", 0x01100000, 7, 1, BACKUP_INTENT, &h), STATUS_PRIVILEGE_NOT_HELD);
    EXPECT_EQ(h, nullptr);
    // The same file, sharing and options as above but without 0x01000000 in the access, so the
    // refusal was due to that bit.
    ASSERT_EQ(create(u"\\??\\Q:\\file.txt", 0x000C0000 | 0x00100000, 7, 1, BACKUP_INTENT, &h), STATUS_SUCCESS);
    NtClose(h);
}

}  // namespace
