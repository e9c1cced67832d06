// Names that convert to no full path at all: empty ones, and ones made only of
// spaces, through every export that takes a name.
#include <string>

#include "file_fixture.h"

namespace velmora::test {
namespace {

class BlankNameTest : public FileTest {};

// One call of an export with `name` in one of its name arguments, the other
// arguments valid; true when the call reports failure.
using call = bool (*)(const char* name);

std::u16string wide(const char* name) { return w(name); }

struct Row {
    const char* export_name;
    call fails;
    DWORD empty_error;  // for ""
    DWORD blank_error;  // for "   "
};

DWORD CALLBACK keep_going(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD, HANDLE, HANDLE,
                          LPVOID) {
    return PROGRESS_CONTINUE;
}

const Row ROWS[] = {
    // The conversion itself fails without an error; every caller sets one.
    {"GetFullPathNameW",
     [](const char* n) {
         WCHAR out[260];
         return GetFullPathNameW(wide(n).c_str(), 260, out, nullptr) == 0;
     },
     UNTOUCHED, UNTOUCHED},
    {"GetFullPathNameA",
     [](const char* n) {
         char out[260];
         return GetFullPathNameA(n, 260, out, nullptr) == 0;
     },
     UNTOUCHED, UNTOUCHED},
    {"GetFileAttributesW", [](const char* n) { return GetFileAttributesW(wide(n).c_str()) == INVALID_FILE_ATTRIBUTES; },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"GetFileAttributesA", [](const char* n) { return GetFileAttributesA(n) == INVALID_FILE_ATTRIBUTES; },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"GetFileAttributesExW",
     [](const char* n) {
         WIN32_FILE_ATTRIBUTE_DATA data;
         return !GetFileAttributesExW(wide(n).c_str(), 0, &data);
     },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"GetFileAttributesExA",
     [](const char* n) {
         WIN32_FILE_ATTRIBUTE_DATA data;
         return !GetFileAttributesExA(n, 0, &data);
     },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"SetFileAttributesW", [](const char* n) { return !SetFileAttributesW(wide(n).c_str(), FILE_ATTRIBUTE_NORMAL); },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"SetFileAttributesA", [](const char* n) { return !SetFileAttributesA(n, FILE_ATTRIBUTE_NORMAL); },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"CreateDirectoryW", [](const char* n) { return !CreateDirectoryW(wide(n).c_str(), nullptr); },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"CreateDirectoryA", [](const char* n) { return !CreateDirectoryA(n, nullptr); }, ERROR_PATH_NOT_FOUND,
     ERROR_PATH_NOT_FOUND},
    {"RemoveDirectoryW", [](const char* n) { return !RemoveDirectoryW(wide(n).c_str()); }, ERROR_PATH_NOT_FOUND,
     ERROR_PATH_NOT_FOUND},
    {"DeleteFileW", [](const char* n) { return !DeleteFileW(wide(n).c_str()); }, ERROR_PATH_NOT_FOUND,
     ERROR_PATH_NOT_FOUND},
    {"DeleteFileA", [](const char* n) { return !DeleteFileA(n); }, ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    // Moves and links refuse empty names as arguments; a blank one fails its conversion.
    {"MoveFileExW source", [](const char* n) { return !MoveFileExW(wide(n).c_str(), u"C:\\to", 0); },
     ERROR_INVALID_PARAMETER, ERROR_PATH_NOT_FOUND},
    {"MoveFileExW destination", [](const char* n) { return !MoveFileExW(u"C:\\file", wide(n).c_str(), 0); },
     ERROR_INVALID_PARAMETER, ERROR_PATH_NOT_FOUND},
    {"MoveFileExA source", [](const char* n) { return !MoveFileExA(n, "C:\\to", 0); }, ERROR_INVALID_PARAMETER,
     ERROR_PATH_NOT_FOUND},
    {"MoveFileExA destination", [](const char* n) { return !MoveFileExA("C:\\file", n, 0); },
     ERROR_INVALID_PARAMETER, ERROR_PATH_NOT_FOUND},
    {"MoveFileW source", [](const char* n) { return !MoveFileW(wide(n).c_str(), u"C:\\to"); },
     ERROR_INVALID_PARAMETER, ERROR_PATH_NOT_FOUND},
    {"MoveFileW destination", [](const char* n) { return !MoveFileW(u"C:\\file", wide(n).c_str()); },
     ERROR_INVALID_PARAMETER, ERROR_PATH_NOT_FOUND},
    {"MoveFileWithProgressW source",
     [](const char* n) { return !MoveFileWithProgressW(wide(n).c_str(), u"C:\\to", keep_going, nullptr, 2); },
     ERROR_INVALID_PARAMETER, ERROR_PATH_NOT_FOUND},
    {"MoveFileWithProgressW destination",
     [](const char* n) { return !MoveFileWithProgressW(u"C:\\file", wide(n).c_str(), keep_going, nullptr, 2); },
     ERROR_INVALID_PARAMETER, ERROR_PATH_NOT_FOUND},
    {"CreateHardLinkW link", [](const char* n) { return !CreateHardLinkW(wide(n).c_str(), u"C:\\file", nullptr); },
     ERROR_INVALID_PARAMETER, ERROR_PATH_NOT_FOUND},
    {"CreateHardLinkW existing", [](const char* n) { return !CreateHardLinkW(u"C:\\to", wide(n).c_str(), nullptr); },
     ERROR_INVALID_PARAMETER, ERROR_PATH_NOT_FOUND},
    {"CreateSymbolicLinkW link", [](const char* n) { return !CreateSymbolicLinkW(wide(n).c_str(), u"C:\\file", 0); },
     ERROR_INVALID_PARAMETER, ERROR_PATH_NOT_FOUND},
    // The copy engine converts the destination itself; the source is opened by the runtime.
    {"CopyFileW destination", [](const char* n) { return !CopyFileW(u"C:\\file", wide(n).c_str(), FALSE); },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"CopyFileExW destination",
     [](const char* n) { return !CopyFileExW(u"C:\\file", wide(n).c_str(), keep_going, nullptr, nullptr, 0); },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"CopyFile2 destination",
     [](const char* n) {
         const HRESULT result = CopyFile2(u"C:\\file", wide(n).c_str(), nullptr);
         return result == static_cast<HRESULT>(0x80070000 | (GetLastError() & 0xFFFF)) && result != 0;
     },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    // Their own errors for a directory they cannot check, or an empty name.
    {"GetTempFileNameW",
     [](const char* n) {
         WCHAR out[260];
         return GetTempFileNameW(wide(n).c_str(), u"p", 1, out) == 0;
     },
     ERROR_DIRECTORY, ERROR_DIRECTORY},
    {"GetTempFileNameA",
     [](const char* n) {
         char out[260];
         return GetTempFileNameA(n, "p", 1, out) == 0;
     },
     ERROR_DIRECTORY, ERROR_DIRECTORY},
    {"PathFileExistsW", [](const char* n) { return !PathFileExistsW(wide(n).c_str()); }, ERROR_PATH_NOT_FOUND,
     ERROR_PATH_NOT_FOUND},
    {"SetCurrentDirectoryW", [](const char* n) { return !SetCurrentDirectoryW(wide(n).c_str()); },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"GetLongPathNameW",
     [](const char* n) {
         WCHAR out[260];
         return GetLongPathNameW(wide(n).c_str(), out, 260) == 0;
     },
     ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
    {"GetShortPathNameW",
     [](const char* n) {
         WCHAR out[260];
         return GetShortPathNameW(wide(n).c_str(), out, 260) == 0;
     },
     ERROR_BAD_PATHNAME, ERROR_PATH_NOT_FOUND},
};

TEST_F(BlankNameTest, EveryNameTakingExportFailsWithAnError) {
    make_file("file");
    for (const Row& row : ROWS) {
        for (const char* name : {"", "   "}) {
            SCOPED_TRACE(std::string(row.export_name) + " of \"" + name + "\"");
            SetLastError(UNTOUCHED);
            EXPECT_TRUE(row.fails(name));
            EXPECT_EQ(GetLastError(), name[0] == 0 ? row.empty_error : row.blank_error);
        }
    }
    // Nothing was made, moved or removed on the way.
    EXPECT_EQ(entries(), 1u);
    EXPECT_TRUE(exists("file"));
    WCHAR current[260];
    EXPECT_EQ(GetCurrentDirectoryW(260, current), 3u);
}

}  // namespace
}  // namespace velmora::test
