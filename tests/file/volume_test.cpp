// Drives and volumes: drive types from the host (and from the file system under
// each root), the set of drives, DOS device and volume names of every letter,
// free space in bytes and clusters, the native volume queries by class and
// length, volume information, and the system directories.
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <string>

#include "base/shared_page.h"
#include "file/file_fixture.h"
#include "host/gateway.h"
#include "host/services.h"

namespace velmora::test {
namespace {

constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);

// Builds the volume name expected for a drive letter. The letters count from A = 1 and the ordinal
// is appended as two hex digits, so C ends in 03 and Z, ordinal 26, in 1a. The prefix has 45
// units, which puts the digits at indexes 45 and 46. The whole name has 49 units, or 50 with its
// NUL, and the tests below rely on these positions and sizes.
std::u16string volume_name_of(char letter) {
    const int ordinal = letter - 'A' + 1;
    const char* hex = "0123456789abcdef";
    std::u16string name = u"\\\\?\\Volume{bc657ab0-7036-4f92-9dd5-e3d2202400";
    name += static_cast<char16_t>(hex[ordinal >> 4]);
    name += static_cast<char16_t>(hex[ordinal & 15]);
    return name + u"}\\";
}

// A running count of the host calls that a drive type query causes. It is not reset between
// queries, so callers compare the values before and after a call.
std::uint64_t drive_type_calls() { return velmora_control_host_call_count(host::SERVICE_PATH_QUERY); }

// Fixes the set of drives for each test: C and D are fixed disks and every other letter is
// missing, so results do not depend on the machine. Tests change single letters from there, and
// TearDown undoes it all at the host.
class Volumes : public FileTest {
protected:
    // The base set-up runs first, since the drive types are laid over the environment it prepares.
    void SetUp() override {
        FileTest::SetUp();
        // Only C: and D: exist, whatever else the environment maps.
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            if (letter != 'C' && letter != 'D') velmora_control_set_drive_type(letter, DRIVE_NO_ROOT_DIR);
        }
        velmora_control_set_drive_type('C', DRIVE_FIXED);
        velmora_control_set_drive_type('D', DRIVE_FIXED);
    }
    void TearDown() override {
        // Drops the types and sizes set by a test before the base cleans up, so that they do not
        // reach the next test.
        velmora_control_reset_host();
        FileTest::TearDown();
    }
};

TEST_F(Volumes, DriveTypesOfEachRootForm) {
    struct Case {
        const char* name;
        const char16_t* root;  // null: the argument is null
        UINT type;
        std::uint64_t host_calls;
    };
    const Case cases[] = {
        {"lower-case letter", u"c:", DRIVE_FIXED, 1},
        {"root", u"C:\\", DRIVE_FIXED, 1},
        {"forward slash", u"C:/", DRIVE_FIXED, 1},
        {"long prefix", u"\\\\?\\C:\\", DRIVE_FIXED, 1},
        {"null: the current drive", nullptr, DRIVE_FIXED, 1},
        {"lone backslash: the current drive", u"\\", DRIVE_FIXED, 1},
        {"lone slash", u"/", DRIVE_FIXED, 1},
        {"a directory", u"C:\\dir", DRIVE_NO_ROOT_DIR, 0},
        {"two separators", u"C:\\\\", DRIVE_NO_ROOT_DIR, 0},
        {"no colon", u"C", DRIVE_NO_ROOT_DIR, 0},
        {"not a letter", u"1:\\", DRIVE_NO_ROOT_DIR, 0},
        {"empty", u"", DRIVE_NO_ROOT_DIR, 0},
        {"UNC", u"\\\\server\\share\\", DRIVE_NO_ROOT_DIR, 0},
        {"unmapped drive", u"Q:\\", DRIVE_NO_ROOT_DIR, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter keeps running from row to row, so only the difference belongs to this query.
        const std::uint64_t before = drive_type_calls();
        EXPECT_EQ(GetDriveTypeW(c.root), c.type);
        EXPECT_EQ(drive_type_calls() - before, c.host_calls);
    }
    velmora_control_set_drive_type('C', 7);  // from 7 on the host's answer is unknown
    EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_UNKNOWN);
    velmora_control_set_drive_type('C', DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_CDROM);
    // None of the queries above may set an error, not even those that answer DRIVE_NO_ROOT_DIR or
    // DRIVE_UNKNOWN.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

// The host's own answer, from the file system under a root.
TEST_F(Volumes, DriveTypesComeFromTheRootsFileSystem) {
    // -1 takes back the type set in SetUp, so the host works out the answer itself. This is done
    // for Q as well, which has no root directory yet.
    velmora_control_set_drive_type('C', -1);
    velmora_control_set_drive_type('Q', -1);
    struct statfs fs;
    ASSERT_EQ(statfs(c_root.c_str(), &fs), 0);
    const UINT c_type = GetDriveTypeW(u"C:\\");
    // The expectation follows the file system that c_root happens to be on. Away from a RAM file
    // system, both fixed and removable are accepted, since that depends on the disk of the
    // machine.
    if (fs.f_type == 0x01021994) {
        EXPECT_EQ(c_type, DRIVE_RAMDISK);
    } else {
        EXPECT_TRUE(c_type == DRIVE_FIXED || c_type == DRIVE_REMOVABLE) << c_type;
    }
    EXPECT_EQ(GetDriveTypeW(u"Q:\\"), DRIVE_NO_ROOT_DIR);
    // Runs only where /dev/shm exists and has the same file system type. Elsewhere this part is
    // skipped without failing.
    if (statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994) {
        // The process id keeps test processes that run at the same time from sharing a directory.
        const auto shm = std::filesystem::path("/dev/shm") / ("velmora-drive-" + std::to_string(getpid()));
        std::filesystem::create_directory(shm);
        ASSERT_TRUE(velmora_control_set_drive_root('Q', shm.c_str()));
        EXPECT_EQ(GetDriveTypeW(u"Q:\\"), DRIVE_RAMDISK);
        // The drive is unmapped before its directory goes, so that Q never points to a missing
        // root.
        velmora_control_set_drive_root('Q', nullptr);
        std::filesystem::remove(shm);
    }
}

TEST_F(Volumes, LogicalDrivesAndTheirStrings) {
    // Bit n stands for the n-th letter counted from A = 0, so C and D give bits 2 and 3, the value
    // 12, and Z adds bit 25.
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3));
    velmora_control_set_drive_type('Z', DRIVE_REMOTE);
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 25));
    // Z is taken away again because the sizes below are worked out for two drives.
    velmora_control_set_drive_type('Z', DRIVE_NO_ROOT_DIR);

    WCHAR buffer[16];
    for (auto& unit : buffer) unit = u'#';
    // Two drives need 2 * 4 + 1 = 9 units. With 8 the size needed is returned and nothing is
    // written, and with 9 the result is 8, which leaves out the final NUL.
    EXPECT_EQ(GetLogicalDriveStringsW(8, buffer), 9u);  // 4 units a drive and the final NUL
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(GetLogicalDriveStringsW(9, buffer), 8u);
    // The length is given explicitly because the text has NULs inside it. Without it the string
    // would end after "C:\".
    EXPECT_EQ(std::u16string(buffer, 9), std::u16string(u"C:\\\0D:\\\0\0", 9));
    EXPECT_EQ(GetLogicalDriveStringsW(100, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    velmora_control_set_drive_type('C', DRIVE_NO_ROOT_DIR);
    // A drive of unknown type does not count as present, so with C missing too the set is empty.
    // An empty set is a failure with ERROR_NOT_READY, not a plain 0.
    velmora_control_set_drive_type('D', DRIVE_UNKNOWN);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetLogicalDrives(), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetLogicalDriveStringsW(4, buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    // The earlier list left a "C" here, so a 0 shows that the failing call emptied the buffer.
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(Volumes, DosDevices) {
    struct Case {
        const char* name;
        const char16_t* device;
        DWORD size;
        bool with_buffer;
        // The units written, counting both final NULs. The device name has 23 units and gives 25,
        // and the list of C: and D: gives 3 + 3 + 1 = 7.
        DWORD result;
        DWORD error;
        std::u16string text;
    };
    // The explicit length of 25 keeps the two NULs in the string, so the comparison below covers
    // them too.
    const std::u16string c_device(u"\\Device\\HarddiskVolume3\0\0", 25);
    const Case cases[] = {
        {"a drive's device", u"C:", 25, true, 25, UNTOUCHED, c_device},
        {"lower case", u"c:", 25, true, 25, UNTOUCHED, c_device},
        {"one unit short", u"C:", 24, true, 0, ERROR_INSUFFICIENT_BUFFER, u""},
        {"no buffer", u"C:", 25, false, 0, ERROR_INVALID_PARAMETER, u""},
        {"the drive list", nullptr, 7, true, 7, UNTOUCHED, std::u16string(u"C:\0D:\0\0", 7)},
        {"the list one short", nullptr, 6, true, 0, ERROR_INSUFFICIENT_BUFFER, u""},
        {"a missing drive", u"Q:", 100, true, 0, ERROR_FILE_NOT_FOUND, u""},
        {"a root", u"C:\\", 100, true, 0, ERROR_FILE_NOT_FOUND, u""},
        {"a device name", u"NUL", 100, true, 0, ERROR_FILE_NOT_FOUND, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        WCHAR buffer[100] = {};
        // The size is passed on even when the buffer is null. That pairing gives
        // ERROR_INVALID_PARAMETER, whereas a real buffer that is too small gives
        // ERROR_INSUFFICIENT_BUFFER.
        EXPECT_EQ(QueryDosDeviceW(c.device, c.with_buffer ? buffer : nullptr, c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.result != 0) {
            // The exact count is used instead of stopping at a NUL, which would hide all drives
            // after the first in the list.
            EXPECT_EQ(std::u16string(buffer, c.result), c.text);
        }
    }
}

// Every letter through its volume name and device name, and back.
TEST_F(Volumes, EveryLetterRoundTripsThroughItsNames) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        SCOPED_TRACE(std::string(1, letter));
        // Letters stay mapped as the loop goes on, so the last passes run with all 26 present.
        // Each lookup must still find its own letter among them.
        velmora_control_set_drive_type(letter, DRIVE_FIXED);
        const std::u16string root = {static_cast<char16_t>(letter), u':', u'\\'};
        // Exactly the 49 units of a volume name and its NUL.
        WCHAR volume[50];
        ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(root.c_str(), volume, 50));
        EXPECT_EQ(std::u16string(volume), volume_name_of(letter));
        std::u16string upper(volume);
        // Only a to z are shifted, by 32, so digits and punctuation stay as they are. The
        // upper-case copy must lead to the same drive, which shows that the lookup ignores case in
        // the hex digits as well as in the word Volume.
        for (char16_t& unit : upper) unit = unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
        for (const std::u16string& name : {std::u16string(volume), upper}) {
            WCHAR paths[8] = {};
            DWORD returned = 0;
            ASSERT_TRUE(GetVolumePathNamesForVolumeNameW(name.c_str(), paths, 8, &returned));
            // Three units of root, the NUL that ends it and the NUL that ends the list.
            EXPECT_EQ(returned, 5u);
            EXPECT_EQ(std::u16string(paths, 5), root + std::u16string(u"\0\0", 2));
        }
        WCHAR device[30];
        const std::u16string dos = {static_cast<char16_t>(letter), u':'};
        // The device name carries the same ordinal as the volume name but in decimal: Z is
        // HarddiskVolume26 here and 1a there.
        const std::u16string expected = u"\\Device\\HarddiskVolume" + w(std::to_string(letter - 'A' + 1));
        // The result counts two NULs after the name. The longest case has 24 + 2 = 26 units and
        // fits the 30 of the buffer.
        EXPECT_EQ(QueryDosDeviceW(dos.c_str(), device, 30), expected.size() + 2);
        EXPECT_EQ(std::u16string(device), expected);
    }
}

TEST_F(Volumes, MountPointsAreDriveRoots) {
    // Adds a remote drive and a RAM disk to C and D. Both are present, but only the RAM disk has a
    // volume name; the remote drive is answered like a missing one.
    velmora_control_set_drive_type('R', DRIVE_REMOTE);
    velmora_control_set_drive_type('E', DRIVE_RAMDISK);
    struct Case {
        const char* name;
        const char16_t* mount;
        // The size told to the call, not that of the buffer, which has 60 units. The name needs 49
        // and a NUL, so 50 is enough and 49 is one short.
        DWORD size;
        DWORD error;  // 0: the drive's volume name
    };
    const Case cases[] = {
        {"a root", u"C:\\", 50, 0},
        {"long prefix", u"\\\\?\\C:\\", 50, 0},
        {"a RAM disk", u"E:\\", 50, 0},
        {"no final backslash", u"C:", 50, ERROR_INVALID_NAME},
        {"empty", u"", 50, ERROR_INVALID_NAME},
        {"one unit short", u"C:\\", 49, ERROR_FILENAME_EXCED_RANGE},
        {"below a root", u"C:\\dir\\", 50, ERROR_NOT_A_REPARSE_POINT},
        {"a remote drive", u"R:\\", 50, ERROR_PATH_NOT_FOUND},
        {"a missing drive", u"Q:\\", 50, ERROR_PATH_NOT_FOUND},
        {"not a drive", u"ab\\", 50, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        WCHAR volume[60] = {};
        EXPECT_EQ(GetVolumeNameForVolumeMountPointW(c.mount, volume, c.size), c.error == 0);
        EXPECT_EQ(GetLastError(), c.error == 0 ? UNTOUCHED : c.error);
        if (c.error == 0) {
            // Only the part that all letters share is compared, as the rows name both C and E. The
            // digits at indexes 45 and 46 differ (03 and 05), and the round trip test checks them
            // for every letter.
            EXPECT_EQ(std::u16string(volume).substr(0, 44), volume_name_of('C').substr(0, 44));
        }
    }
    WCHAR volume[50];
    EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(nullptr, volume, 50));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(u"C:\\", nullptr, 50));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Volumes, VolumeNamesBackToPaths) {
    const std::u16string c_volume = volume_name_of('C');
    // Returns a copy of the name for C with one unit replaced. Indexes 45 and 46 are the two
    // ordinal digits, and index 12 lies in the first group of the GUID.
    auto with = [&c_volume](std::size_t at, char16_t unit) {
        std::u16string name = c_volume;
        name[at] = unit;
        return name;
    };
    struct Case {
        const char* name;
        std::u16string volume;
        DWORD error;
    };
    // Starting from 03, the changes give 00, just below A, 1b = 27, just above Z, and 23 = 35. A
    // name of the wrong length is ERROR_INVALID_NAME, while one of the right length that belongs
    // to no drive is ERROR_FILE_NOT_FOUND.
    const Case cases[] = {
        {"one unit short", c_volume.substr(0, 48), ERROR_INVALID_NAME},
        {"ordinal 0", with(46, u'0'), ERROR_FILE_NOT_FOUND},
        {"ordinal 27", with(45, u'1') .replace(46, 1, u"b"), ERROR_FILE_NOT_FOUND},
        {"not a digit", with(46, u'g'), ERROR_FILE_NOT_FOUND},
        {"high digit 2", with(45, u'2'), ERROR_FILE_NOT_FOUND},
        {"another GUID", with(12, u'd'), ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WCHAR paths[8];
        // The mark of 77 must survive: when the name is refused, no size is reported, unlike the
        // case of a short buffer below.
        DWORD returned = 77;
        EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(c.volume.c_str(), paths, 8, &returned));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(returned, 77u);
    }
    DWORD returned = 0;
    WCHAR paths[8];
    // The list needs 5 units, so 4 fail with ERROR_MORE_DATA and the size needed is stored. A null
    // buffer with size 0 asks the same question, but a null buffer with a size, or no place for
    // the count, is a wrong argument.
    EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(c_volume.c_str(), paths, 4, &returned));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(returned, 5u);
    EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(c_volume.c_str(), nullptr, 0, &returned));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(c_volume.c_str(), nullptr, 8, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(c_volume.c_str(), paths, 8, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Volumes, VolumePathOfAPath) {
    struct Case {
        const char* name;
        const char16_t* path;
        // "D:\" takes three units and a NUL, so 4 is the smallest size that works and 3 is
        // refused.
        DWORD size;
        DWORD error;
        const char16_t* volume;
    };
    const Case cases[] = {
        {"a file", u"D:\\dir\\file.txt", 4, 0, u"D:\\"},
        {"relative to the current directory", u"x\\y", 10, 0, u"C:\\"},
        {"room for three units", u"D:\\x", 3, ERROR_FILENAME_EXCED_RANGE, nullptr},
        {"UNC", u"\\\\server\\share\\x", 10, ERROR_PATH_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        // A relative path is first completed from the current directory, which is why "x\y" leads
        // to C:\.
        WCHAR volume[10] = {};
        EXPECT_EQ(GetVolumePathNameW(c.path, volume, c.size), c.error == 0);
        if (c.error == 0) {
            EXPECT_EQ(std::u16string(volume), c.volume);
        } else {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

TEST_F(Volumes, FreeSpaceInBytesAndClusters) {
    constexpr std::uint64_t GIB = 1ull << 30;
    // The sizes are the bytes free to the caller, the total and all free bytes. The three differ
    // so that mixed-up results would show.
    ASSERT_TRUE(velmora_control_set_drive_space('C', true, 16 * GIB, 100 * GIB, 20 * GIB));
    ULARGE_INTEGER free_to_caller, total, total_free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &free_to_caller, &total, &total_free));
    EXPECT_EQ(free_to_caller.QuadPart, 16 * GIB);
    EXPECT_EQ(total.QuadPart, 100 * GIB);
    EXPECT_EQ(total_free.QuadPart, 20 * GIB);
    DWORD sectors = 0, bytes = 0, free_clusters = 0, total_clusters = 0;
    // A null root means the current drive, which is C here.
    ASSERT_TRUE(GetDiskFreeSpaceW(nullptr, &sectors, &bytes, &free_clusters, &total_clusters));
    EXPECT_EQ(sectors, 8u);
    EXPECT_EQ(bytes, 512u);
    // A cluster has 8 * 512 = 4096 bytes, so 16 GiB are 4194304 clusters and 100 GiB are 26214400.
    // The free count comes from the 16 GiB open to the caller; the 20 GiB free in all would give
    // 5242880.
    EXPECT_EQ(free_clusters, 4194304u);
    EXPECT_EQ(total_clusters, 26214400u);
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", nullptr, nullptr, &free_clusters, nullptr));
    EXPECT_EQ(free_clusters, 4194304u);
    ASSERT_TRUE(GetDiskFreeSpaceExA(nullptr, &free_to_caller, nullptr, nullptr));
    EXPECT_EQ(free_to_caller.QuadPart, 16 * GIB);

    // Cluster counts that do not fit 32 bits are capped.
    ASSERT_TRUE(velmora_control_set_drive_space('C', true, 0xFFFFFFFF000ull - 1, 0xFFFFFFFF000ull, 0));
    ASSERT_TRUE(GetDiskFreeSpaceW(u"C:\\", nullptr, nullptr, &free_clusters, &total_clusters));
    // The total is 0xFFFFFFFF clusters exactly, the largest count that still fits. One byte less
    // leaves the last cluster incomplete, and the division rounds it down to 0xFFFFFFFE.
    EXPECT_EQ(free_clusters, 0xFFFFFFFEu);
    EXPECT_EQ(total_clusters, 0xFFFFFFFFu);
    // 2^60 bytes are 2^48 clusters, far more than 32 bits hold, so here the same 0xFFFFFFFF comes
    // from the cap.
    ASSERT_TRUE(velmora_control_set_drive_space('C', true, 0, 1ull << 60, 0));
    ASSERT_TRUE(GetDiskFreeSpaceW(u"C:\\", nullptr, nullptr, nullptr, &total_clusters));
    EXPECT_EQ(total_clusters, 0xFFFFFFFFu);

    SetLastError(UNTOUCHED);
    // The directory named has to exist, even though the figures belong to the whole drive.
    EXPECT_FALSE(GetDiskFreeSpaceExW(u"C:\\missing\\", &free_to_caller, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// The host's own counts, against statvfs of the drive's directory.
TEST_F(Volumes, FreeSpaceMatchesStatvfs) {
    make_dir("sub");
    ULARGE_INTEGER free_to_caller, total, total_free;
    // A directory below the root, even with two final backslashes, gives the figures of its drive.
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"C:\\sub\\\\", &free_to_caller, &total, &total_free));
    struct statvfs fs;
    ASSERT_EQ(statvfs(c_root.c_str(), &fs), 0);
    // The total must match exactly, as the size of the file system does not change between the two
    // calls.
    EXPECT_EQ(total.QuadPart, static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize);
    // Both values are unsigned, so the smaller is taken from the larger. A plain difference would
    // wrap around to a huge number when the second value is greater.
    const auto drift = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; };
    // Other processes may write to the disk between the two calls, so the free counts may differ
    // by less than 64 MiB.
    EXPECT_LT(drift(free_to_caller.QuadPart, static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize), 64ull << 20);
    EXPECT_LT(drift(total_free.QuadPart, static_cast<std::uint64_t>(fs.f_bfree) * fs.f_frsize), 64ull << 20);
}

TEST_F(Volumes, NativeVolumeQueriesByClassAndLength) {
    make_file("f.txt", "data");
    handle_guard file(open(u"C:\\f.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(file.valid());
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(file.h, &information));
    // Sets the sizes of the free space test, so the allocation units below can be worked out by
    // hand instead of depending on the disk.
    velmora_control_set_drive_space('C', true, 16ull << 30, 100ull << 30, 20ull << 30);
    struct Case {
        const char* name;
        ULONG information_class;
        ULONG length;
        NTSTATUS status;
        // The bytes reported in io.Information, which can be fewer than the length asked for. The
        // volume record needs a length of 24, but only the 18 bytes before its empty label count
        // as written.
        ULONG_PTR written;
    };
    // The attribute record has 12 fixed bytes and a name of 7 units, 12 + 14 = 26 in all. From 16
    // bytes on a cut name is a partial success with STATUS_BUFFER_OVERFLOW, and only whole units
    // are copied, so 17 bytes also give 16. The other records are not cut: one byte less is
    // STATUS_INFO_LENGTH_MISMATCH.
    const Case cases[] = {
        {"volume", FileFsVolumeInformation, 24, STATUS_SUCCESS, 18},
        {"volume, short", FileFsVolumeInformation, 23, STATUS_INFO_LENGTH_MISMATCH, 0},
        {"size", FileFsSizeInformation, 24, STATUS_SUCCESS, 24},
        {"size, short", FileFsSizeInformation, 23, STATUS_INFO_LENGTH_MISMATCH, 0},
        {"full size", FileFsFullSizeInformation, 32, STATUS_SUCCESS, 32},
        {"full size in the size record's length", FileFsFullSizeInformation, 24, STATUS_INFO_LENGTH_MISMATCH, 0},
        {"device", FileFsDeviceInformation, 8, STATUS_SUCCESS, 8},
        {"device, short", FileFsDeviceInformation, 7, STATUS_INFO_LENGTH_MISMATCH, 0},
        {"attributes, all of the name", FileFsAttributeInformation, 26, STATUS_SUCCESS, 26},
        {"attributes, two units of the name", FileFsAttributeInformation, 16, STATUS_BUFFER_OVERFLOW, 16},
        {"attributes, an odd byte left", FileFsAttributeInformation, 17, STATUS_BUFFER_OVERFLOW, 16},
        {"attributes, short", FileFsAttributeInformation, 15, STATUS_INFO_LENGTH_MISMATCH, 0},
        {"unknown class", 2, 64, STATUS_INVALID_INFO_CLASS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alignas(8) unsigned char buffer[64];
        // The pattern makes any write past the given length visible in the loop below.
        std::memset(buffer, 0xAB, sizeof buffer);
        IO_STATUS_BLOCK io{};
        // A value that no row expects, so a failing query has to store its 0 for the check to
        // hold.
        io.Information = 99;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(NtQueryVolumeInformationFile(file.h, &io, buffer, c.length, c.information_class), c.status);
        EXPECT_EQ(io.Status, c.status);
        EXPECT_EQ(io.Information, c.written);
        // Native calls report through the status they return and the status block, and leave the
        // last error alone even when they fail.
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        for (std::size_t i = c.length; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xAB) << "past the length at " << i;
        if (c.status == STATUS_SUCCESS && c.information_class == FileFsVolumeInformation) {
            const auto* volume = reinterpret_cast<const FILE_FS_VOLUME_INFORMATION*>(buffer);
            // The serial number must be the one that the file's own handle reports, as programs
            // compare the two to see whether files share a volume.
            EXPECT_EQ(volume->VolumeSerialNumber, information.dwVolumeSerialNumber);
            EXPECT_EQ(volume->VolumeLabelLength, 0u);
            EXPECT_EQ(volume->VolumeCreationTime.QuadPart, 0);
        }
        if (c.status == STATUS_SUCCESS && c.information_class == FileFsFullSizeInformation) {
            const auto* size = reinterpret_cast<const FILE_FS_FULL_SIZE_INFORMATION*>(buffer);
            // In clusters of 4096 bytes: 100 GiB are 26214400, the 16 GiB free to the caller
            // 4194304 and the 20 GiB free in all 5242880. Unlike GetDiskFreeSpaceW, this class
            // reports both free counts.
            EXPECT_EQ(size->TotalAllocationUnits.QuadPart, 26214400);
            EXPECT_EQ(size->CallerAvailableAllocationUnits.QuadPart, 4194304);
            EXPECT_EQ(size->ActualAvailableAllocationUnits.QuadPart, 5242880);
            EXPECT_EQ(size->SectorsPerAllocationUnit, 8u);
            EXPECT_EQ(size->BytesPerSector, 512u);
        }
        if (c.status == STATUS_SUCCESS && c.information_class == FileFsDeviceInformation) {
            EXPECT_EQ(reinterpret_cast<const FILE_FS_DEVICE_INFORMATION*>(buffer)->DeviceType, 7u);
        }
        // Covers the complete and the cut records alike, since the fixed fields are filled in both
        // cases.
        if (c.information_class == FileFsAttributeInformation && c.length >= 16) {
            const auto* attributes = reinterpret_cast<const FILE_FS_ATTRIBUTE_INFORMATION*>(buffer);
            EXPECT_EQ(attributes->FileSystemAttributes, 6u);
            EXPECT_EQ(attributes->MaximumComponentNameLength, 255);
            // The length of the full name, 7 units of 2 bytes, even when fewer were copied. A
            // caller can work out from it how large a buffer to bring.
            EXPECT_EQ(attributes->FileSystemNameLength, 14u);
            // The name starts after the 12 fixed bytes. With 16 bytes written, (16 - 12) / 2 = 2
            // units are compared, and with 26 all 7.
            const std::u16string name(reinterpret_cast<const char16_t*>(buffer + 12), (c.written - 12) / 2);
            EXPECT_EQ(name, std::u16string(u"Zorvind").substr(0, name.size()));
        }
    }
    IO_STATUS_BLOCK io{};
    unsigned char buffer[32];
    // A missing status block or buffer comes back as a status; the call itself must not fault on
    // the null pointer.
    EXPECT_EQ(NtQueryVolumeInformationFile(file.h, nullptr, buffer, 32, FileFsDeviceInformation),
              STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(NtQueryVolumeInformationFile(file.h, &io, nullptr, 32, FileFsDeviceInformation), STATUS_ACCESS_VIOLATION);
    SetLastError(UNTOUCHED);
    // The value belongs to no open handle. The failure is again a status only, with the last error
    // left as it was.
    EXPECT_EQ(NtQueryVolumeInformationFile(reinterpret_cast<HANDLE>(0x12340), &io, buffer, 32, FileFsDeviceInformation),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(Volumes, VolumeInformationOfARoot) {
    WCHAR label[8], file_system[16];
    DWORD serial = 0, max_component = 0, flags = 0;
    // The marks show that the empty label is really written as a NUL and not just left out.
    for (auto& unit : label) unit = u'#';
    ASSERT_TRUE(GetVolumeInformationW(u"C:\\", label, 8, &serial, &max_component, &flags, file_system, 16));
    EXPECT_EQ(label[0], 0);
    EXPECT_EQ(max_component, 255u);
    EXPECT_EQ(flags, FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK);
    EXPECT_EQ(std::u16string(file_system), u"Zorvind");
    // A directory can be opened only with FILE_FLAG_BACKUP_SEMANTICS. The handle to the root gives
    // a second way to the serial number.
    handle_guard root(open(u"C:\\", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS));
    ASSERT_TRUE(root.valid());
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(root.h, &information));
    EXPECT_EQ(serial, information.dwVolumeSerialNumber);
    DWORD by_handle_serial = 0;
    // Every output other than the serial number is left out. A null buffer with size 0 is accepted
    // here, unlike a real buffer with size 0 in the table below.
    ASSERT_TRUE(GetVolumeInformationByHandleW(root.h, nullptr, 0, &by_handle_serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(by_handle_serial, serial);
    ASSERT_TRUE(GetVolumeInformationW(nullptr, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));  // the current drive

    struct Case {
        const char* name;
        const char16_t* root;
        DWORD label_size;
        DWORD file_system_size;
        DWORD error;
    };
    // "Zorvind" and its NUL need 8 units, so 7 fail. Even an empty label needs one unit for its
    // NUL. The final backslash decides the error for a directory: with it the name is well formed
    // but no root, without it the name is not accepted at all.
    const Case cases[] = {
        {"label without room", u"C:\\", 0, 16, ERROR_BAD_LENGTH},
        {"file system name one short", u"C:\\", 8, 7, ERROR_BAD_LENGTH},
        {"file system name exactly", u"C:\\", 8, 8, 0},
        {"a directory with a final backslash", u"C:\\dir\\", 8, 16, ERROR_DIR_NOT_ROOT},
        {"a directory", u"C:\\dir", 8, 16, ERROR_INVALID_NAME},
        {"an unmapped drive", u"Q:\\", 8, 16, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetVolumeInformationW(c.root, label, c.label_size, nullptr, nullptr, nullptr, file_system,
                                        c.file_system_size),
                  c.error == 0);
        if (c.error != 0) {
            // Checked only for failing rows.
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

TEST_F(Volumes, SystemDirectories) {
    // The expected directory is read from the shared page rather than spelled out, so these checks
    // follow whatever root is set there.
    const std::u16string root(reinterpret_cast<const char16_t*>(base::system_root()));
    const auto length = static_cast<UINT>(root.size());
    WCHAR wide[64];
    // Within this test the array hides the narrow() helper used elsewhere, so the helper cannot be
    // called here.
    char narrow[64];
    // A size equal to the length leaves no room for the NUL, so the size needed, length + 1, is
    // returned. On success the result is the length without the NUL.
    EXPECT_EQ(GetWindowsDirectoryW(wide, length), length + 1);
    EXPECT_EQ(GetWindowsDirectoryW(wide, length + 1), length);
    EXPECT_EQ(std::u16string(wide), root);
    EXPECT_EQ(GetSystemWindowsDirectoryW(wide, 64), length);
    EXPECT_EQ(GetWindowsDirectoryW(nullptr, 64), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetWindowsDirectoryA(narrow, 64), length);
    EXPECT_EQ(std::string(narrow), std::string(root.begin(), root.end()));
    EXPECT_EQ(GetWindowsDirectoryA(narrow, length), length + 1);

    for (auto& unit : wide) unit = u'#';
    // The path has 19 units and needs 20 with its NUL. The marks show that a buffer one short is
    // not written to at all.
    EXPECT_EQ(GetSystemDirectoryW(wide, 19), 20u);
    EXPECT_EQ(wide[0], u'#');
    // A null buffer with a size gives the size needed here, whereas GetWindowsDirectoryW above
    // refuses it with 0 and ERROR_INVALID_PARAMETER.
    EXPECT_EQ(GetSystemDirectoryW(nullptr, 64), 20u);
    EXPECT_EQ(GetSystemDirectoryW(wide, 20), 19u);
    EXPECT_EQ(std::u16string(wide), u"C:\\windows\\system32");
    EXPECT_EQ(GetSystemDirectoryA(narrow, 64), 19u);
    EXPECT_STREQ(narrow, "C:\\windows\\system32");

    struct Case {
        WORD machine;
        const char* directory;
    };
    // The machine selects the directory. All three names have the same length, so the result is 19
    // each time and only the text tells them apart.
    for (const Case& c : {Case{IMAGE_FILE_MACHINE_TARGET_HOST, "C:\\windows\\system32"},
                          Case{IMAGE_FILE_MACHINE_ARMNT, "C:\\windows\\sysarm32"},
                          Case{IMAGE_FILE_MACHINE_I386, "C:\\windows\\syswow64"}}) {
        EXPECT_EQ(GetSystemWow64Directory2A(narrow, 64, c.machine), 19u);
        EXPECT_STREQ(narrow, c.directory);
    }
    SetLastError(UNTOUCHED);
    // A machine value outside the table is refused with 0 and an error; there is no fallback to
    // system32.
    EXPECT_EQ(GetSystemWow64Directory2A(narrow, 64, 0x8664), 0u);
    EXPECT_EQ(GetLastError(), ERROR_BAD_ARGUMENTS);
}

}  // namespace
}  // namespace velmora::test
