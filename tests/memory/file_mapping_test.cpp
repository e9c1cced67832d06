// File mappings over the stand-in's sections: real shared mappings of memfds
// and of the files under the test drive, checked through second views, through
// ReadFile and through VirtualQuery.
#include <velmora/velmora.h>

#include <cstring>
#include <string>

#include "memory_fixture.h"

namespace velmora::test {
namespace {

// Protection and commitment are checked in units of PAGE; view addresses and section offsets must
// be multiples of GRANULE.
constexpr SIZE_T PAGE = 0x1000, GRANULE = 0x10000;

using FileMapping = MemoryTest;

// INVALID_HANDLE_VALUE in place of a file asks for a section backed by the page file. `protect`
// may carry SEC_ flags beside the page protection, and a null name leaves the section unnamed. The
// caller closes the handle.
HANDLE pagefile_section(DWORD protect, DWORD size, LPCWSTR name = nullptr) {
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, protect, 0, size, name);
}

// A file of the test drive holding `contents`, open with `access`.
HANDLE file_with(const char16_t* path, const std::string& contents, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    // The contents go in through a handle of their own with full access, so a file can be filled
    // even when the caller wants a read-only one. CREATE_ALWAYS drops what an earlier table row
    // left under the same path.
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // Empty contents skip the write and leave a file of length zero.
    if (!contents.empty()) {
        EXPECT_TRUE(WriteFile(file, contents.data(), DWORD(contents.size()), &written, nullptr));
    }
    // Reopening gives the caller a handle with just the access it asked for and with the file
    // pointer back at the start.
    CloseHandle(file);
    file = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    return file;
}

// Moves the handle's own file pointer and leaves it just behind the bytes read; a WriteFile that
// follows on the same handle continues from there.
std::string read_at(HANDLE file, LONGLONG offset, DWORD length) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    std::string out(length, '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, out.data(), length, &read, nullptr));
    // A short read shortens the string, so it cannot compare equal through its zero padding.
    out.resize(read);
    return out;
}

// One refused creation: `protect` mixes page protection and section flags, `size` is the low half
// of the maximum size, and `error` is the exact last error expected.
struct create_case {
    const char* name;
    DWORD protect;
    DWORD size;
    DWORD error;
};

// Apart from the first row the size is a valid single page, so the refusal there can only come
// from the protection or the flags.
TEST_F(FileMapping, PagefileSectionsRefuseBadArguments) {
    const create_case cases[] = {
        {"zero size", PAGE_READWRITE, 0, ERROR_INVALID_PARAMETER},
        {"no access", PAGE_NOACCESS, PAGE, ERROR_INVALID_PARAMETER},
        {"execute only", PAGE_EXECUTE, PAGE, ERROR_INVALID_PARAMETER},
        {"with a page modifier", PAGE_READWRITE | PAGE_NOCACHE, PAGE, ERROR_INVALID_PARAMETER},
        {"commit and reserve", PAGE_READWRITE | SEC_COMMIT | SEC_RESERVE, PAGE, ERROR_INVALID_PARAMETER},
        {"image", PAGE_READONLY | SEC_IMAGE, PAGE, 193},  // ERROR_BAD_EXE_FORMAT until images map
        {"large pages", PAGE_READWRITE | SEC_COMMIT | SEC_LARGE_PAGES, PAGE, ERROR_PRIVILEGE_NOT_HELD},
    };
    for (const create_case& c : cases) {
        // Set before the call so that an error left by the previous row cannot pass for this
        // one's.
        SetLastError(UNTOUCHED);
        EXPECT_EQ(pagefile_section(c.protect, c.size), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

// Three handles reach one section by name: its creator, a second creation and an open. A write
// through one view must show in the views of the other two.
TEST_F(FileMapping, NamedSectionsOpenTheSameMemory) {
    HANDLE first = pagefile_section(PAGE_READWRITE, PAGE, u"velmora-map");
    ASSERT_NE(first, nullptr);
    // A successful creation reports through the last error whether the name was new, so it must be
    // cleared here and not merely left alone.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    SetLastError(UNTOUCHED);
    // Creating under a name in use still returns a usable handle; only the last error tells that
    // the section existed already. The larger size asked for here is no reason to refuse.
    HANDLE again = pagefile_section(PAGE_READWRITE, 2 * PAGE, u"velmora-map");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE opened = OpenFileMappingW(FILE_MAP_READ, FALSE, u"velmora-map");
    ASSERT_NE(opened, nullptr);

    // A byte count of 0 maps from the offset to the end of the section.
    auto* writer = static_cast<char*>(MapViewOfFile(first, FILE_MAP_WRITE, 0, 0, 0));
    auto* reader = static_cast<const char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
    auto* other = static_cast<const char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, PAGE));
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(other, nullptr);
    // Offset 100 lies inside the single page that all three views cover.
    std::strcpy(writer + 100, "shared");
    EXPECT_STREQ(reader + 100, "shared");
    EXPECT_STREQ(other + 100, "shared");
    // A read-only handle maps no writable view.
    SetLastError(UNTOUCHED);
    // The section itself is read-write; the refusal comes from `opened` having been opened with
    // FILE_MAP_READ alone.
    EXPECT_EQ(MapViewOfFile(opened, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // The handles are closed before the views on purpose: the checks that follow need views with
    // no handle left behind them.
    for (HANDLE h : {first, again, opened}) EXPECT_TRUE(CloseHandle(h));
    // The views outlive every handle; the name does not.
    EXPECT_STREQ(reader + 100, "shared");
    SetLastError(UNTOUCHED);
    // Three views still hold the memory at this point, yet the name can no longer be opened.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"velmora-map"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    for (const void* view : {static_cast<const void*>(writer), static_cast<const void*>(reader),
                             static_cast<const void*>(other)}) {
        EXPECT_TRUE(UnmapViewOfFile(view));
    }
}

// Events and sections share one namespace, so a name held by an event can be neither created nor
// opened as a section. The event must stay open until both attempts are done, as it is what keeps
// the name taken.
TEST_F(FileMapping, NamesOfOtherKindsAndNullNamesAreRefused) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"velmora-kind");
    ASSERT_NE(event, nullptr);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(pagefile_section(PAGE_READWRITE, PAGE, u"velmora-kind"), nullptr);
    // A clash with another kind of object gives ERROR_INVALID_HANDLE, unlike ERROR_ALREADY_EXISTS
    // for a clash with another section.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"velmora-kind"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(UNTOUCHED);
    // A null name is fine when creating, where it means unnamed, but an open has nothing to look
    // up.
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(event);
}

// The A and W functions must meet in the same namespace: ERROR_ALREADY_EXISTS from the ANSI call
// shows that it found the section created under the wide name.
TEST_F(FileMapping, AnsiNamesReachTheWideSection) {
    HANDLE wide = pagefile_section(PAGE_READWRITE, PAGE, u"velmora-ansi");
    ASSERT_NE(wide, nullptr);
    HANDLE ansi = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, PAGE, "velmora-ansi");
    ASSERT_NE(ansi, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    SetLastError(UNTOUCHED);
    // 300 characters exceed MAX_PATH, which is 260.
    const std::string long_name(300, 'n');
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, PAGE, long_name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    CloseHandle(ansi);
    CloseHandle(wide);
}

// One section protection paired with one desired access, and either the page protection the view
// must get or the error that refuses it.
struct view_case {
    const char* name;
    DWORD section_protect;
    DWORD access;
    DWORD protect;  // the view's, as VirtualQuery reports it; 0: refused
    DWORD error;
};

// Copy access works even on a read-only section, because the writes go to private pages and never
// reach it. Write and execute access need a section whose protection grants them, and an access of
// 0 is a bad parameter and not a denial.
TEST_F(FileMapping, ViewProtectionFollowsTheDesiredAccess) {
    const view_case cases[] = {
        {"read", PAGE_READWRITE, FILE_MAP_READ, PAGE_READONLY, 0},
        {"write", PAGE_READWRITE, FILE_MAP_WRITE, PAGE_READWRITE, 0},
        {"all access", PAGE_READWRITE, FILE_MAP_ALL_ACCESS, PAGE_READWRITE, 0},
        {"copy", PAGE_READWRITE, FILE_MAP_COPY, PAGE_WRITECOPY, 0},
        {"copy of read-only", PAGE_READONLY, FILE_MAP_COPY, PAGE_WRITECOPY, 0},
        {"read execute", PAGE_EXECUTE_READWRITE, FILE_MAP_READ | FILE_MAP_EXECUTE, PAGE_EXECUTE_READ, 0},
        {"copy execute", PAGE_EXECUTE_READWRITE, FILE_MAP_COPY | FILE_MAP_EXECUTE, PAGE_EXECUTE_WRITECOPY, 0},
        {"write execute", PAGE_EXECUTE_READWRITE, FILE_MAP_WRITE | FILE_MAP_EXECUTE, PAGE_EXECUTE_READWRITE, 0},
        {"no read", PAGE_READWRITE, 0, 0, ERROR_INVALID_PARAMETER},
        {"write of read-only", PAGE_READONLY, FILE_MAP_WRITE, 0, ERROR_ACCESS_DENIED},
        {"execute of non-executable", PAGE_READWRITE, FILE_MAP_READ | FILE_MAP_EXECUTE, 0, ERROR_ACCESS_DENIED},
    };
    for (const view_case& c : cases) {
        // Three pages leave room to query from the middle of the view.
        HANDLE section = pagefile_section(c.section_protect, 3 * PAGE);
        ASSERT_NE(section, nullptr) << c.name;
        SetLastError(UNTOUCHED);
        void* view = MapViewOfFile(section, c.access, 0, 0, 0);
        if (c.protect == 0) {
            EXPECT_EQ(view, nullptr) << c.name;
            EXPECT_EQ(GetLastError(), c.error) << c.name;
        } else {
            ASSERT_NE(view, nullptr) << c.name;
            // Asked from the second page, the region runs from there to the view's end, 3 - 1 = 2
            // pages, while AllocationBase still names the start of the view.
            const MEMORY_BASIC_INFORMATION info = query(static_cast<char*>(view) + PAGE);
            EXPECT_EQ(info.AllocationBase, view) << c.name;
            EXPECT_EQ(info.AllocationProtect, c.protect) << c.name;
            EXPECT_EQ(info.Protect, c.protect) << c.name;
            EXPECT_EQ(info.State, MEM_COMMIT) << c.name;
            EXPECT_EQ(info.Type, MEM_MAPPED) << c.name;
            EXPECT_EQ(info.RegionSize, 2 * PAGE) << c.name;
            EXPECT_EQ(reinterpret_cast<ULONG_PTR>(view) % GRANULE, 0u) << c.name;
            EXPECT_TRUE(UnmapViewOfFile(view)) << c.name;
            // The old address serves only as a number to ask about; the memory behind it is gone.
            EXPECT_EQ(query(view).State, MEM_FREE) << c.name;
        }
        CloseHandle(section);
    }
}

// A handle opened with FILE_MAP_COPY can read the section and change private copies, but must not
// get at the shared pages for writing.
TEST_F(FileMapping, OpenWithCopyAccessMapsCopyViewsOnly) {
    HANDLE section = pagefile_section(PAGE_READWRITE, PAGE, u"velmora-copy");
    ASSERT_NE(section, nullptr);
    auto* shared = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(shared, nullptr);
    std::strcpy(shared, "original");
    HANDLE copy_handle = OpenFileMappingW(FILE_MAP_COPY, FALSE, u"velmora-copy");
    ASSERT_NE(copy_handle, nullptr);
    SetLastError(UNTOUCHED);
    // The section would allow a writable view, as `shared` shows, so it is the handle's access
    // that refuses.
    EXPECT_EQ(MapViewOfFile(copy_handle, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    auto* copy = static_cast<char*>(MapViewOfFile(copy_handle, FILE_MAP_COPY, 0, 0, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "original");
    // This write gives the view its own copy of the page, so `shared` keeps the old text.
    std::strcpy(copy, "private");
    EXPECT_STREQ(shared, "original");
    EXPECT_TRUE(UnmapViewOfFile(copy));
    EXPECT_TRUE(UnmapViewOfFile(shared));
    CloseHandle(copy_handle);
    CloseHandle(section);
}

// Views and file calls must see the same bytes in both directions, and a late write must survive
// the closing of both handles.
TEST_F(FileMapping, ViewsOfAFileAgreeWithReadFile) {
    HANDLE file = file_with(u"C:\\view.bin", std::string(3 * GRANULE, 'a'));
    // A maximum size of 0 takes the file's current size, three granules here.
    HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // The view starts at the second granule, so its byte n is byte GRANULE + n of the file; mixing
    // up the two bases would miss the text below.
    auto* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, GRANULE, PAGE));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 'a');
    std::memcpy(view, "through the view", 16);
    // Besides checking the text, this leaves the file pointer at GRANULE + 16, where the next
    // write must land to show up at view + 16.
    EXPECT_EQ(read_at(file, GRANULE, 16), "through the view");
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "and back", 8, &written, nullptr));  // right after the 16 bytes read
    EXPECT_EQ(std::string(view + 16, 8), "and back");
    // A copy view's writes stay in the view.
    auto* copy = static_cast<char*>(MapViewOfFile(section, FILE_MAP_COPY, 0, GRANULE, PAGE));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy, 16), "through the view");
    std::memcpy(copy, "only in the copy", 16);
    // Both the file and the shared view are checked, as either could have taken the copy's write.
    EXPECT_EQ(read_at(file, GRANULE, 16), "through the view");
    EXPECT_EQ(std::string(view, 16), "through the view");
    EXPECT_TRUE(UnmapViewOfFile(copy));
    SetLastError(UNTOUCHED);
    // Length 0 flushes from the address to the end of the view; the second call shows that neither
    // address nor length needs to sit on a page boundary.
    EXPECT_TRUE(FlushViewOfFile(view, 0));
    EXPECT_TRUE(FlushViewOfFile(view + 100, 10));
    // Successful flushes leave the last error as it was.
    EXPECT_EQ(GetLastError(), UNTOUCHED);
    EXPECT_TRUE(CloseHandle(section));
    EXPECT_TRUE(CloseHandle(file));
    // The view keeps the file's pages after both handles are gone.
    std::memcpy(view + 32, "late", 4);
    // Unmapped before the file is read again, so the bytes have to come from the file and not from
    // a live view.
    EXPECT_TRUE(UnmapViewOfFile(view));
    file = CreateFileW(u"C:\\view.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // Offset 32 in the view is GRANULE + 32 in the file.
    EXPECT_EQ(read_at(file, GRANULE + 32, 4), "late");
    CloseHandle(file);
}

// One file and the section asked of it. `error` 0 means success, and `size_after` is the file's
// length once the call returns, whether it succeeded or not.
struct file_case {
    const char* name;
    std::string contents;
    DWORD file_access;
    DWORD protect;
    DWORD maximum;  // low part; 0: the file's size
    DWORD error;
    LONGLONG size_after;
};

// The section may not ask for more than the file handle grants: writing needs GENERIC_WRITE and
// executing needs execute access, while a copy section needs only reading. A maximum above the
// file's size grows the file if the section is writable and fails otherwise.
TEST_F(FileMapping, FileSectionsCheckAccessAndSize) {
    const file_case cases[] = {
        {"read-only file, writable section", "data", GENERIC_READ, PAGE_READWRITE, 0, ERROR_ACCESS_DENIED, 4},
        {"read-only file, copy section", "data", GENERIC_READ, PAGE_WRITECOPY, 0, 0, 4},
        {"read-only file, executable section", "data", GENERIC_READ, PAGE_EXECUTE_READ, 0, ERROR_ACCESS_DENIED, 4},
        {"empty file", "", GENERIC_READ | GENERIC_WRITE, PAGE_READWRITE, 0, ERROR_FILE_INVALID, 0},
        {"larger read-only", "data", GENERIC_READ, PAGE_READONLY, 2 * PAGE, ERROR_NOT_ENOUGH_MEMORY, 4},
        {"larger writable extends", "data", GENERIC_READ | GENERIC_WRITE, PAGE_READWRITE, 2 * PAGE, 0, 2 * PAGE},
        {"empty file, larger writable", "", GENERIC_READ | GENERIC_WRITE, PAGE_READWRITE, PAGE, 0, PAGE},
    };
    for (const file_case& c : cases) {
        HANDLE file = file_with(u"C:\\sized.bin", c.contents, c.file_access);
        SetLastError(UNTOUCHED);
        HANDLE section = CreateFileMappingW(file, nullptr, c.protect, 0, c.maximum, nullptr);
        // Rows with error 0 are checked too: success must replace UNTOUCHED with 0.
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        EXPECT_EQ(section != nullptr, c.error == 0) << c.name;
        LARGE_INTEGER size{};
        EXPECT_TRUE(GetFileSizeEx(file, &size));
        // The file grows when the section is created, before any view exists: 4 bytes become 2 *
        // 0x1000 = 8192. Refused calls leave the length alone.
        EXPECT_EQ(size.QuadPart, c.size_after) << c.name;
        // Both handles go before the next row, which creates the same path anew.
        if (section != nullptr) CloseHandle(section);
        CloseHandle(file);
    }
}

// One view request by offset and length, in a section of two granules; `error` 0 means that it
// maps.
struct map_case {
    const char* name;
    DWORD offset;
    SIZE_T bytes;
    DWORD error;
};

// The section is 0x20000 bytes long. Offset 0x1000 is a page boundary but no granule boundary, so
// it fails on alignment although the range would fit. Offset 0x10000 with 0x10001 bytes ends one
// byte too far and is denied.
TEST_F(FileMapping, ViewsStayInsideTheSectionAtGranuleOffsets) {
    HANDLE section = pagefile_section(PAGE_READWRITE, 2 * GRANULE);
    ASSERT_NE(section, nullptr);
    const map_case cases[] = {
        {"second granule", DWORD(GRANULE), 0, 0},
        {"to the end", 0, 2 * GRANULE, 0},
        {"page offset", DWORD(PAGE), PAGE, ERROR_MAPPED_ALIGNMENT},
        {"past the end", DWORD(2 * GRANULE), PAGE, ERROR_ACCESS_DENIED},
        {"longer than the section", DWORD(GRANULE), GRANULE + 1, ERROR_ACCESS_DENIED},
    };
    for (const map_case& c : cases) {
        SetLastError(UNTOUCHED);
        void* view = MapViewOfFile(section, FILE_MAP_READ, 0, c.offset, c.bytes);
        EXPECT_EQ(view != nullptr, c.error == 0) << c.name;
        if (c.error != 0) { EXPECT_EQ(GetLastError(), c.error) << c.name; }
        if (view != nullptr) { EXPECT_TRUE(UnmapViewOfFile(view)) << c.name; }
    }
    CloseHandle(section);
}

// An address asked for is taken exactly or not at all: an occupied or misaligned one fails instead
// of moving the view elsewhere.
TEST_F(FileMapping, ViewsGoWhereTheCallerAsks) {
    HANDLE section = pagefile_section(PAGE_READWRITE, PAGE);
    ASSERT_NE(section, nullptr);
    // The reservation finds a granule-aligned range and occupies it for the first attempt; once
    // released, the same address is free for the last one.
    char* spot = static_cast<char*>(VirtualAlloc(nullptr, GRANULE, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(spot, nullptr);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(MapViewOfFileEx(section, FILE_MAP_READ, 0, 0, 0, spot), nullptr);  // taken
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_TRUE(VirtualFree(spot, 0, MEM_RELEASE));
    SetLastError(UNTOUCHED);
    // The range is free by now, so only the page offset within the granule can be at fault.
    EXPECT_EQ(MapViewOfFileEx(section, FILE_MAP_READ, 0, 0, 0, spot + PAGE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
    EXPECT_EQ(MapViewOfFileEx(section, FILE_MAP_READ, 0, 0, 0, spot), spot);
    EXPECT_TRUE(UnmapViewOfFile(spot + 10));  // any address in the view unmaps it
    CloseHandle(section);
}

// Unmapping is strict about its address, flushing is not: accessible memory that belongs to no
// view flushes successfully, but cannot be unmapped.
TEST_F(FileMapping, OnlyViewsUnmapAndOnlyViewsFlush) {
    char* private_memory = static_cast<char*>(VirtualAlloc(nullptr, PAGE, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(private_memory, nullptr);
    // A stack variable stands for memory that came from neither VirtualAlloc nor a mapping.
    int on_stack = 0;
    for (const void* p : {static_cast<const void*>(private_memory), static_cast<const void*>(&on_stack)}) {
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(UnmapViewOfFile(p));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
        SetLastError(UNTOUCHED);
        EXPECT_TRUE(FlushViewOfFile(p, 1));  // nothing to write back is no failure
        EXPECT_EQ(GetLastError(), UNTOUCHED);
    }
    EXPECT_TRUE(VirtualFree(private_memory, 0, MEM_RELEASE));
    SetLastError(UNTOUCHED);
    // The same address flushed a moment ago; with its memory released there is nothing mapped
    // there, and that is an error.
    EXPECT_FALSE(FlushViewOfFile(private_memory, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

// Views of a SEC_RESERVE section start out reserved. Pages are committed with VirtualAlloc at
// addresses inside a view, and a committed page holds the same data in both views.
TEST_F(FileMapping, ReservedSectionsCommitThroughVirtualAlloc) {
    HANDLE section = pagefile_section(PAGE_READWRITE | SEC_RESERVE, 4 * PAGE);
    ASSERT_NE(section, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
    auto* second = static_cast<char*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(second, nullptr);
    MEMORY_BASIC_INFORMATION info = query(view);
    EXPECT_EQ(info.State, MEM_RESERVE);
    EXPECT_EQ(info.Type, MEM_MAPPED);
    EXPECT_EQ(info.RegionSize, 4 * PAGE);
    // Only the second of four pages is committed; its neighbours stay reserved, which is why the
    // region queried next is a single page.
    EXPECT_EQ(VirtualAlloc(view + PAGE, PAGE, MEM_COMMIT, PAGE_READWRITE), view + PAGE);
    info = query(view + PAGE);
    EXPECT_EQ(info.State, MEM_COMMIT);
    EXPECT_EQ(info.Protect, PAGE_READWRITE);
    EXPECT_EQ(info.RegionSize, PAGE);
    view[PAGE] = 'x';
    // The second view has read access, so it commits with PAGE_READONLY and then finds the byte
    // written through the first.
    EXPECT_EQ(VirtualAlloc(second + PAGE, PAGE, MEM_COMMIT, PAGE_READONLY), second + PAGE);
    EXPECT_EQ(second[PAGE], 'x');
    // A read view commits no writable pages; views are not freed page by page.
    SetLastError(UNTOUCHED);
    EXPECT_EQ(VirtualAlloc(second, PAGE, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    for (DWORD type : {DWORD{MEM_DECOMMIT}, DWORD{MEM_RELEASE}}) {
        SetLastError(UNTOUCHED);
        // MEM_RELEASE takes a size of 0 and MEM_DECOMMIT a page here, so each call is well formed
        // and fails because the memory is a view.
        EXPECT_FALSE(VirtualFree(view, type == MEM_DECOMMIT ? PAGE : 0, type));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(UnmapViewOfFile(second));
    EXPECT_TRUE(UnmapViewOfFile(view));
    CloseHandle(section);
}

// The section would allow writing; the ceiling is the FILE_MAP_READ access that the view was
// mapped with. Lowering the protection stays possible.
TEST_F(FileMapping, ViewsTakeNoMoreProtectionThanTheirAccess) {
    HANDLE section = pagefile_section(PAGE_READWRITE, PAGE);
    ASSERT_NE(section, nullptr);
    void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    DWORD old = 0;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(VirtualProtect(view, PAGE, PAGE_READWRITE, &old));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(VirtualProtect(view, PAGE, PAGE_NOACCESS, &old));
    // The old protection is still PAGE_READONLY, so the refused call changed nothing.
    EXPECT_EQ(old, PAGE_READONLY);
    EXPECT_EQ(query(view).Protect, PAGE_NOACCESS);
    EXPECT_TRUE(UnmapViewOfFile(view));
    CloseHandle(section);
}

// While a view exists the file may grow but not shrink, whether by SetEndOfFile or by a creation
// that truncates.
TEST_F(FileMapping, MappedFilesRefuseTruncationBelowTheSection) {
    HANDLE file = file_with(u"C:\\kept.bin", std::string(2 * PAGE, 'k'));
    HANDLE section = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(section, nullptr);
    void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    LARGE_INTEGER at;
    // SetEndOfFile cuts at the file pointer, so this asks to shrink two pages to one.
    at.QuadPart = PAGE;
    ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(SetEndOfFile(file));
    EXPECT_EQ(GetLastError(), ERROR_USER_MAPPED_FILE);
    SetLastError(UNTOUCHED);
    // CREATE_ALWAYS would empty the existing file, so it counts as a cut as well.
    EXPECT_EQ(CreateFileW(u"C:\\kept.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                          0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_USER_MAPPED_FILE);
    at.QuadPart = 3 * PAGE;  // growing is no cut
    ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    // The second page is the one that both refused cuts would have removed.
    EXPECT_EQ(static_cast<const char*>(view)[PAGE], 'k');
    EXPECT_TRUE(UnmapViewOfFile(view));
    // The section handle is still open here, so it is the view and not the section that held the
    // file's length.
    at.QuadPart = PAGE;
    ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));  // no view is left to cut
    CloseHandle(section);
    CloseHandle(file);
}

}  // namespace
}  // namespace velmora::test
