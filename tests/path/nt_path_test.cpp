// DOS to NT path conversion and back, and the device-name test behind it.
#include <cstring>
#include <string>
#include <vector>

#include "base/native.h"
#include "path_fixture.h"

namespace velmora::test {
namespace {

using NtPath = PathTest;

// Exercises the native path routines, which report through a status or a return value and are
// expected to leave the thread's last error alone. A successful DOS to NT conversion hands back a
// counted string on the process heap, which text() reads by its byte length and release() frees.
// The allocation tests arm one failure, make one call, disarm, and compare the number of live heap
// blocks. The remaining tests cover device names, the way back to DOS form, full paths with a
// status, and a buffer that grows.
std::u16string text(const UNICODE_STRING& s) { return std::u16string(s.Buffer, s.Length / sizeof(WCHAR)); }
// A null buffer is skipped and the string is zeroed afterwards, so this can also follow a failed
// conversion or be called twice on the same string.
void release(UNICODE_STRING& s) {
    if (s.Buffer != nullptr) RtlFreeHeap(NtCurrentPeb()->ProcessHeap, 0, s.Buffer);
    s = {};
}

// One input with its expected outcome; nt is null in the rows that fail, because the loop goes on
// to the next row before reading it.
struct Conversion {
    const char16_t* dos;
    NTSTATUS status;
    const char16_t* nt;
    const char16_t* file_part;  // text the file part points at, null for none
};

TEST_F(NtPath, ConvertsDosPaths) {
    // A device name with a directory in front converts only if that directory exists.
    // "C:\dir\lpt1.txt" depends on this line, and "C:\notadir\CON" shows the refusal.
    make_dir(c_root, "dir");
    set_current_directory(u"D:\\w\\");
    // Behind "\\?\" the rest is copied as it stands, so "a\..\x" survives here although
    // GetFullPathNameW refuses such a name. A device found by its name converts to the bare
    // device, without directory or extension, and has no file part; "\\.\con" is copied after its
    // prefix and does have one.
    const Conversion cases[] = {
        {u"C:\\x", STATUS_SUCCESS, u"\\??\\C:\\x", u"x"},
        {u"C:\\a\\..\\b\\", STATUS_SUCCESS, u"\\??\\C:\\b\\", nullptr},
        {u"\\\\s\\sh\\x", STATUS_SUCCESS, u"\\??\\UNC\\s\\sh\\x", u"x"},
        {u"\\\\?\\C:\\x", STATUS_SUCCESS, u"\\??\\C:\\x", u"x"},
        {u"\\\\?\\C:\\a\\..\\x", STATUS_SUCCESS, u"\\??\\C:\\a\\..\\x", u"x"},
        {u"\\\\?\\C:\\dir\\", STATUS_SUCCESS, u"\\??\\C:\\dir\\", nullptr},
        {u"\\??\\C:\\x", STATUS_SUCCESS, u"\\??\\C:\\x", u"x"},
        {u"\\\\.\\con", STATUS_SUCCESS, u"\\??\\con", u"con"},
        {u"\\\\.\\pipe\\p", STATUS_SUCCESS, u"\\??\\pipe\\p", u"p"},
        {u"CON", STATUS_SUCCESS, u"\\??\\CON", nullptr},
        {u"nul.txt", STATUS_SUCCESS, u"\\??\\nul", nullptr},
        {u"C:\\dir\\lpt1.txt", STATUS_SUCCESS, u"\\??\\lpt1", nullptr},
        {u"C:\\notadir\\CON", STATUS_OBJECT_NAME_INVALID, nullptr, nullptr},
        {u"x\\y", STATUS_SUCCESS, u"\\??\\D:\\w\\x\\y", u"y"},
        {u"\\\\server", STATUS_OBJECT_NAME_INVALID, nullptr, nullptr},
        {u"\\??\\", STATUS_OBJECT_NAME_INVALID, nullptr, nullptr},
        {u"", STATUS_OBJECT_NAME_INVALID, nullptr, nullptr},
        {u"   ", STATUS_OBJECT_NAME_INVALID, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.dos));
        SetLastError(UNTOUCHED);
        UNICODE_STRING nt{};
        // The non-null dummy shows that the file part is cleared on failure and for results that
        // have none.
        WCHAR* part = reinterpret_cast<WCHAR*>(1);
        EXPECT_EQ(RtlDosPathNameToNtPathName_U_WithStatus(c.dos, &nt, &part, nullptr), c.status);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        if (c.status != STATUS_SUCCESS) {
            EXPECT_EQ(part, nullptr);
            continue;
        }
        EXPECT_EQ(text(nt), c.nt);
        // Length counts bytes, so half of it indexes the terminator. MaximumLength has to be
        // larger than Length to cover that extra unit.
        EXPECT_EQ(nt.Buffer[nt.Length / 2], 0);
        EXPECT_GT(nt.MaximumLength, nt.Length);
        if (c.file_part == nullptr) {
            EXPECT_EQ(part, nullptr);
        } else {
            ASSERT_NE(part, nullptr);
            // The pointer leads into the converted string itself, so it reads up to the terminator
            // and must not be used after release().
            EXPECT_EQ(std::u16string(part), c.file_part);
            EXPECT_GE(part, nt.Buffer);
        }
        release(nt);
    }
}

TEST_F(NtPath, ArgumentChecksAndLimits) {
    UNICODE_STRING nt{};
    RTL_RELATIVE_NAME_U relative;
    // The fill pattern makes each byte that the call clears, or leaves alone, recognisable.
    std::memset(&relative, 0x5A, sizeof relative);
    EXPECT_EQ(RtlDosPathNameToNtPathName_U_WithStatus(u"C:\\x", nullptr, nullptr, nullptr), STATUS_INVALID_PARAMETER);
    // The output structure is cleared even though the name is refused, so a caller never finds old
    // values in its string and handle.
    EXPECT_EQ(RtlDosPathNameToNtPathName_U_WithStatus(nullptr, &nt, nullptr, &relative), STATUS_OBJECT_NAME_INVALID);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&relative);
    // On a 64-bit target the 16-byte counted string and the 8-byte directory handle make up these
    // 24 bytes.
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(bytes[24], 0x5A);  // the reference word is left alone

    std::u16string too_long = u"C:\\" + std::u16string(32764, u'a');
    // The name has 3 + 32764 = 32767 units, one more than a full path may have.
    EXPECT_EQ(RtlDosPathNameToNtPathName_U_WithStatus(too_long.c_str(), &nt, nullptr, nullptr), STATUS_NAME_TOO_LONG);
    // The longest DOS path does not leave room for the NT prefix in a counted string.
    std::u16string longest = u"C:\\" + std::u16string(32763, u'a');
    EXPECT_EQ(RtlDosPathNameToNtPathName_U_WithStatus(longest.c_str(), &nt, nullptr, nullptr),
              STATUS_OBJECT_NAME_INVALID);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(NtPath, LongPathsGoThroughAHeapBuffer) {
    // The long "a" component is cancelled by "..", which leaves 3 + 300 + 2 = 305 units, still a
    // long path after normalization.
    std::u16string dos = u"C:\\" + std::u16string(400, u'a') + u"\\..\\" + std::u16string(300, u'b') + u"\\f";
    UNICODE_STRING nt{};
    WCHAR* part = nullptr;
    ASSERT_EQ(RtlDosPathNameToNtPathName_U_WithStatus(dos.c_str(), &nt, &part, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(text(nt), u"\\??\\C:\\" + std::u16string(300, u'b') + u"\\f");
    EXPECT_EQ(std::u16string(part), u"f");
    release(nt);
}

TEST_F(NtPath, DeviceAfterALongDirectory) {
    // The directory is copied to the heap and asked about; at 260 units or more
    // the attribute query cannot take it, so the device path is refused.
    const std::string dir = std::string(150, 'd') + "/" + std::string(150, 'e');
    make_dir(c_root, dir);
    std::u16string dos = u"C:\\" + w(std::string(150, 'd')) + u"\\" + w(std::string(150, 'e')) + u"\\aux";
    UNICODE_STRING nt{};
    // The directory really exists, but "C:\" plus 150, a separator and 150 is 304 units, so its
    // length alone causes the refusal. The short directory below shows the same device name being
    // accepted.
    EXPECT_EQ(RtlDosPathNameToNtPathName_U_WithStatus(dos.c_str(), &nt, nullptr, nullptr),
              STATUS_OBJECT_NAME_INVALID);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    make_dir(c_root, "short");
    ASSERT_EQ(RtlDosPathNameToNtPathName_U_WithStatus(u"C:\\short\\aux", &nt, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(text(nt), u"\\??\\aux");
    release(nt);
}

struct FailedAllocation {
    const char* dos;
    int failing;  // which process-heap allocation of the call fails, -1 for none
    NTSTATUS status;
};

// Every path through the conversion gives back its temporary blocks, and an
// allocation that fails gives the status of the step that made it: the full
// path's work block fails the full path (0xC0000033), the conversion's own
// blocks give 0xC0000017.
TEST_F(NtPath, FreesItsBlocksOnEveryPath) {
    make_dir(c_root, "dir");
    const std::string long_dir = std::string(150, 'd') + "\\" + std::string(150, 'e');
    make_dir(c_root, std::string(150, 'd') + "/" + std::string(150, 'e'));
    // The table stores only pointers from c_str(), so these strings must outlive it and stay
    // unchanged.
    const std::string long_device = "C:\\" + long_dir + "\\aux";
    const std::string long_name = "C:\\" + std::string(400, 'a') + "\\f";
    // The index follows the order of allocations within one call. "C:\x" takes the work block and
    // then the NT path, while "\\?\C:\x" and "nul" need no full path, so their index 0 is already
    // the NT path. The long name adds a heap buffer and a second work block in between, which
    // moves the NT path to index 3.
    const FailedAllocation cases[] = {
        {"C:\\x", -1, STATUS_SUCCESS},
        {"C:\\x", 0, STATUS_OBJECT_NAME_INVALID},  // work block of the full path
        {"C:\\x", 1, STATUS_NO_MEMORY},            // the NT path
        {"\\\\?\\C:\\x", 0, STATUS_NO_MEMORY},
        {"nul", 0, STATUS_NO_MEMORY},
        {"C:\\dir\\nul", -1, STATUS_SUCCESS},
        {"C:\\dir\\nul", 0, STATUS_OBJECT_NAME_INVALID},  // the directory's attribute query
        {"C:\\dir\\nul", 1, STATUS_NO_MEMORY},
        {"C:\\nodir\\nul", -1, STATUS_OBJECT_NAME_INVALID},
        {long_device.c_str(), 0, STATUS_NO_MEMORY},  // the heap copy of the directory
        {long_device.c_str(), -1, STATUS_OBJECT_NAME_INVALID},
        {long_name.c_str(), -1, STATUS_SUCCESS},
        {long_name.c_str(), 0, STATUS_OBJECT_NAME_INVALID},
        {long_name.c_str(), 1, STATUS_NO_MEMORY},            // the heap buffer of the long DOS path
        {long_name.c_str(), 2, STATUS_OBJECT_NAME_INVALID},  // the second full path's work block
        {long_name.c_str(), 3, STATUS_NO_MEMORY},
    };
    UNICODE_STRING warm{};
    // One conversion before the counting starts keeps blocks that are allocated once and retained
    // out of the comparison.
    ASSERT_EQ(RtlDosPathNameToNtPathName_U_WithStatus(u"C:\\x", &warm, nullptr, nullptr), STATUS_SUCCESS);
    release(warm);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dos).substr(0, 24) + " failing " + std::to_string(c.failing));
        const std::u16string dos = w(c.dos);
        const size_t before = live_heap_blocks();
        if (c.failing >= 0) velmora_control_fail_allocations(static_cast<std::uint32_t>(c.failing), 1);
        UNICODE_STRING nt{};
        const NTSTATUS status = RtlDosPathNameToNtPathName_U_WithStatus(dos.c_str(), &nt, nullptr, nullptr);
        // Failing is switched off before the checks, so that a later row or release() does not run
        // with it still armed.
        velmora_control_fail_allocations(0, 0);
        EXPECT_EQ(status, c.status);
        // A buffer comes back exactly when the status is success, so a failed call leaves the
        // caller nothing to free.
        EXPECT_EQ(nt.Buffer != nullptr, status == STATUS_SUCCESS);
        release(nt);
        // The result block belongs to the caller, so it has to be released before the counts can
        // match.
        EXPECT_EQ(live_heap_blocks(), before);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
}

TEST_F(NtPath, BooleanAndRelativeForms) {
    UNICODE_STRING nt{};
    RTL_RELATIVE_NAME_U relative;
    std::memset(&relative, 0x5A, sizeof relative);
    EXPECT_EQ(RtlDosPathNameToNtPathName_U(u"C:\\x", &nt, nullptr, nullptr), TRUE);
    release(nt);
    // This form answers only TRUE or FALSE, so the reason for a refusal is not visible to the
    // caller.
    EXPECT_EQ(RtlDosPathNameToNtPathName_U(u"\\\\.\\C:\\x", &nt, nullptr, nullptr), FALSE);
    EXPECT_EQ(RtlDosPathNameToRelativeNtPathName_U_WithStatus(u"C:\\x", &nt, nullptr, &relative), STATUS_SUCCESS);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&relative);
    // The relative form clears the whole structure, including the reference word that the plain
    // conversion leaves alone.
    for (size_t i = 0; i < sizeof relative; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(text(nt), u"\\??\\C:\\x");
    release(nt);
    // For an absolute path the structure is all zero, and releasing it in that state must work as
    // well.
    RtlReleaseRelativeName(&relative);
}

// The result packs two byte counts: the offset of the device name in the high 16 bits and its
// length in the low 16, with 0 meaning no device.
struct Device {
    const char16_t* path;
    ULONG result;
};

TEST_F(NtPath, DosDeviceNames) {
    // In "C:\dir\lpt1.txt" the name begins after 7 units, or 14 bytes, and "lpt1" takes 8, giving
    // (14 << 16) + 8. The extension, trailing spaces and a colon are not counted. 0x80006 is the
    // same packing: the 4 units of "\\.\" make offset 8, and "CON" has length 6.
    const Device cases[] = {
        {u"C:\\dir\\lpt1.txt", (14u << 16) + 8},
        {u"CON", 6},
        {u"con  ", 6},
        {u"c:nul", (4u << 16) + 6},
        {u"\\x/aux:y", (6u << 16) + 6},
        {u"conin$", 12},
        {u"x\\CONOUT$.z", (4u << 16) + 14},
        {u"COM9", 8},
        {u"COM0", 0},
        {u"lpt\u00B9", 0},
        {u"CONSOLE", 0},
        {u"\\\\.\\CON", 0x80006},
        {u"\\\\.\\con", 0x80006},
        {u"\\\\.\\CON\\x", 0},
        {u"\\\\?\\C:\\CON", 0},
        {u"\\\\s\\sh\\CON", 0},
        {u"", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? narrow(c.path) : "null");
        EXPECT_EQ(ZorvindRtlIsDosDeviceNameU(c.path), c.result);
    }
}

struct BackToDos {
    const char16_t* nt;
    const char16_t* dos;
    ULONG disposition;
};

TEST_F(NtPath, NtPathsBackToDos) {
    const BackToDos cases[] = {
        {u"\\??\\C:\\x", u"C:\\x", 3},
        {u"\\??\\unc\\s\\sh\\x", u"\\\\s\\sh\\x", 2},
        {u"\\??\\UNC\\", u"\\\\", 2},
        {u"\\??\\", u"", 3},
        {u"C:\\x", u"C:\\x", 4},
        {u"c:/x", u"c:/x", 4},
        {u"\\\\s", u"\\\\s", 4},
        {u"//", u"//", 4},
        {u"\\/", u"\\/", 4},   // two separators of either kind, alone
        {u"/\\", u"/\\", 4},
        {u"\\/x", u"\\/x", 1},  // longer, only a doubled one is a DOS prefix
        {u"/", u"/", 1},
        {u"C:x", u"C:x", 1},
        {u"\\Device\\x", u"\\Device\\x", 1},
        {u"", u"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.nt));
        std::u16string storage(c.nt);
        // The conversion works in place, so the text needs writable storage. The explicit zero is
        // inside the storage but is left out of Length, which is why 1 is subtracted below.
        storage.push_back(0);
        UNICODE_STRING s{static_cast<USHORT>((storage.size() - 1) * 2), static_cast<USHORT>(storage.size() * 2),
                         storage.data()};
        // The pointer starts at the last unit of the string, and an empty string has no such unit,
        // so it gets null.
        WCHAR* part = s.Length >= 2 ? s.Buffer + s.Length / 2 - 1 : nullptr;
        WCHAR* const before = part;
        ULONG disposition = 99;
        EXPECT_EQ(ZorvindRtlNtPathNameToDosPathName(0, &s, &disposition, &part), STATUS_SUCCESS);
        EXPECT_EQ(text(s), c.dos);
        EXPECT_EQ(disposition, c.disposition);
        const SIZE_T removed = (storage.size() - 1) - s.Length / 2;
        if (before != nullptr) { EXPECT_EQ(part, before - removed); }
        if (removed != 0) { EXPECT_EQ(s.Buffer[s.Length / 2], 0); }
    }
}

TEST_F(NtPath, NtPathsBackToDosChecksTheString) {
    WCHAR buffer[8] = u"\\??\\C:";
    ULONG disposition = 99;
    // These strings break one rule each: a byte length that is not whole units, a length beyond
    // the maximum, and a length without a buffer.
    UNICODE_STRING odd{3, 16, buffer};
    UNICODE_STRING over{16, 8, buffer};
    UNICODE_STRING no_buffer{2, 2, nullptr};
    UNICODE_STRING good{12, 16, buffer};
    EXPECT_EQ(ZorvindRtlNtPathNameToDosPathName(1, &good, &disposition, nullptr), STATUS_INVALID_PARAMETER);
    // The disposition is reset to 0 even when the flags are refused, so the 99 stored before does
    // not survive.
    EXPECT_EQ(disposition, 0u);
    EXPECT_EQ(ZorvindRtlNtPathNameToDosPathName(0, nullptr, &disposition, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZorvindRtlNtPathNameToDosPathName(0, &odd, &disposition, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZorvindRtlNtPathNameToDosPathName(0, &over, &disposition, nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZorvindRtlNtPathNameToDosPathName(0, &no_buffer, &disposition, nullptr), STATUS_INVALID_PARAMETER);
    // A null buffer is valid when the length is 0, and the disposition pointer may be left out.
    UNICODE_STRING empty{0, 0, nullptr};
    EXPECT_EQ(ZorvindRtlNtPathNameToDosPathName(0, &empty, nullptr, nullptr), STATUS_SUCCESS);
}

// Sizes here are in bytes, unlike the unit counts of GetFullPathNameW.
struct FullPathStatus {
    const char16_t* name;
    ULONG size_bytes;
    NTSTATUS status;
    ULONG needed;
    int file_part;  // offset of the file part in the buffer, -1 for none
};

TEST_F(NtPath, FullPathWithStatus) {
    // "C:\abc" has 6 units, so success reports 12 bytes without the terminator. With 12 or 13
    // bytes only 6 whole units fit where 7 are needed, and the call reports 14. The status is
    // still success in that case, so callers must compare the needed size with their own.
    const FullPathStatus cases[] = {
        {u"C:\\abc", 64, STATUS_SUCCESS, 12, 3},
        {u"C:\\abc", 12, STATUS_SUCCESS, 14, -1},  // the size needed, terminator included
        {u"C:\\abc", 13, STATUS_SUCCESS, 14, -1},  // an odd size counts whole units only
        {u"C:\\con", 64, STATUS_NOT_SUPPORTED, 0, -1},
        {u"1:\\x", 64, STATUS_OBJECT_NAME_INVALID, 0, -1},
        {u"", 64, STATUS_OBJECT_NAME_INVALID, 0, -1},
        {nullptr, 64, STATUS_OBJECT_NAME_INVALID, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? narrow(c.name) : "null");
        WCHAR buffer[32];
        WCHAR* part = buffer;
        ULONG needed = 99;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(ZorvindRtlGetFullPathNameUEx(c.name, c.size_bytes, buffer, &part, &needed), c.status);
        EXPECT_EQ(needed, c.needed);
        EXPECT_EQ(part, c.file_part < 0 ? nullptr : buffer + c.file_part);
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
    ULONG needed = 99;
    EXPECT_EQ(ZorvindRtlGetFullPathNameUEx(u"C:\\x", 64, nullptr, nullptr, &needed), STATUS_INVALID_PARAMETER);
    std::u16string too_long(32767, u'a');
    // The buffer is null here too, yet the status is about the name, so the length is judged ahead
    // of the buffer.
    EXPECT_EQ(ZorvindRtlGetFullPathNameUEx(too_long.c_str(), 64, nullptr, nullptr, nullptr), STATUS_NAME_TOO_LONG);
    velmora_control_fail_allocations(0, 1);
    WCHAR buffer[32];
    // The failed allocation is reported directly here, whereas the DOS to NT conversion turns a
    // failed work block into STATUS_OBJECT_NAME_INVALID.
    EXPECT_EQ(ZorvindRtlGetFullPathNameUEx(u"C:\\x", 64, buffer, nullptr, nullptr), STATUS_NO_MEMORY);
    velmora_control_fail_allocations(0, 0);
}

TEST_F(NtPath, GrowableBuffer) {
    UCHAR static_storage[16] = "static";
    // The fields set here are the current buffer, the static buffer, the size in use (8) and the
    // static size (16). "static" with its terminator takes 7 bytes, so it lies within the part in
    // use.
    RTL_BUFFER b{static_storage, static_storage, 8, sizeof static_storage, 0, nullptr};
    EXPECT_EQ(ZorvindRtlpEnsureBufferSize(2, &b, 4), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZorvindRtlpEnsureBufferSize(0, nullptr, 4), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZorvindRtlpEnsureBufferSize(0, &b, 4), STATUS_SUCCESS);
    EXPECT_EQ(b.Size, 8u);  // already large enough
    EXPECT_EQ(ZorvindRtlpEnsureBufferSize(0, &b, 16), STATUS_SUCCESS);
    EXPECT_EQ(b.Buffer, static_storage);  // the static buffer still serves
    EXPECT_EQ(b.Size, 16u);
    EXPECT_EQ(ZorvindRtlpEnsureBufferSize(0, &b, 64), STATUS_SUCCESS);
    ASSERT_NE(b.Buffer, static_storage);
    EXPECT_EQ(b.Size, 64u);
    EXPECT_STREQ(reinterpret_cast<char*>(b.Buffer), "static");  // contents kept
    UCHAR* grown = b.Buffer;
    const size_t blocks = live_heap_blocks();
    // Flag 1 still replaces the heap block with a larger one. One block is allocated and one
    // freed, so the count must stay equal.
    EXPECT_EQ(ZorvindRtlpEnsureBufferSize(1, &b, 128), STATUS_SUCCESS);
    EXPECT_NE(b.Buffer, grown);
    EXPECT_EQ(b.Size, 128u);
    EXPECT_EQ(live_heap_blocks(), blocks);  // the outgrown heap buffer was freed
    // Once the buffer has moved to the heap, the caller has to free it; the static array must
    // never be passed here.
    RtlFreeHeap(NtCurrentPeb()->ProcessHeap, 0, b.Buffer);

    // Without a static buffer its size does not count: the growth takes a heap block.
    RTL_BUFFER no_static{nullptr, nullptr, 0, 64, 0, nullptr};
    EXPECT_EQ(ZorvindRtlpEnsureBufferSize(0, &no_static, 16), STATUS_SUCCESS);
    ASSERT_NE(no_static.Buffer, nullptr);
    // The size becomes the 16 bytes asked for, not the 64 given as the static size.
    EXPECT_EQ(no_static.Size, 16u);
    RtlFreeHeap(NtCurrentPeb()->ProcessHeap, 0, no_static.Buffer);

    RTL_BUFFER broken{nullptr, nullptr, 4, 0, 0, nullptr};
    // A size of 4 without a buffer claims contents that cannot be copied, so the call is refused.
    // With flag 1 the old contents are not needed and the same structure is accepted.
    EXPECT_EQ(ZorvindRtlpEnsureBufferSize(0, &broken, 8), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ZorvindRtlpEnsureBufferSize(1, &broken, 8), STATUS_SUCCESS);
    EXPECT_NE(broken.Buffer, nullptr);
    RtlFreeHeap(NtCurrentPeb()->ProcessHeap, 0, broken.Buffer);

    RTL_BUFFER failing{static_storage, static_storage, 8, sizeof static_storage, 0, nullptr};
    velmora_control_fail_allocations(0, 1);
    EXPECT_EQ(ZorvindRtlpEnsureBufferSize(0, &failing, 64), STATUS_NO_MEMORY);
    velmora_control_fail_allocations(0, 0);
    // After a failed growth the structure still describes the old buffer and size, so the caller
    // can go on using it.
    EXPECT_EQ(failing.Buffer, static_storage);
    EXPECT_EQ(failing.Size, 8u);
}

}  // namespace
}  // namespace velmora::test
