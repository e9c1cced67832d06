// Fuzzes the find procedure over arbitrary directory-query answers: the input becomes the bytes
// (and, when asked, the byte count) the directory query answers FindFirstFileExW's first query
// with. Every call must end in a valid entry (a terminated name of under 260 units whose bytes
// came from the answer) or in an error the procedure gives; FindNextFileW then walks the rest.
// Input: a flag byte (1 large buffer, 2 directories only, 4 a byte count from the next four
// bytes), then the answer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/errors.h"
#include "file/file.h"
#include "frame/frame.h"
#include "platform/control.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "find_file_fuzz: %s\n", what);
    std::abort();
}

void set_up() {
    static bool done = [] {
        const auto root = std::filesystem::temp_directory_path() / "velmora-find-fuzz";
        std::filesystem::create_directories(root / "d");
        velmora_control_set_drive_root('C', root.c_str());
        return true;
    }();
    (void)done;
}

void check_entry(const WIN32_FIND_DATAW& data) {
    size_t n = 0;
    while (n < 260 && data.cFileName[n] != 0) ++n;
    if (n == 260) fail("a name without its terminator");
    if (data.cAlternateFileName[0] != 0) fail("a short name was filled");
}

bool expected_error(DWORD e) {
    return e == ERROR_INVALID_DATA || e == ERROR_FILE_NOT_FOUND || e == ERROR_NO_MORE_FILES;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    set_up();
    const std::uint8_t flags = data[0];
    std::size_t at = 1;
    std::uint64_t information = 0;
    if (flags & 4) {
        if (size < 5) return 0;
        std::uint32_t v;
        std::memcpy(&v, data + 1, 4);
        information = v;
        at = 5;
    } else {
        information = size - at;
    }
    velmora_control_inject_directory_answer(data + at, size - at, information, 0);
    WIN32_FIND_DATAW found;
    std::memset(&found, 0xCC, sizeof found);
    HANDLE h = FindFirstFileExW(u"C:\\d\\*", 0, &found, (flags & 2) ? 1 : 0, nullptr, (flags & 1) ? 2 : 0);
    if (h == INVALID_HANDLE_VALUE) {
        if (!expected_error(GetLastError())) fail("an unexpected error from the first call");
        return 0;
    }
    check_entry(found);
    if ((flags & 2) && !(found.dwFileAttributes & 0x10)) fail("a file in a search for directories");
    for (int i = 0; i < 4096 && FindNextFileW(h, &found); ++i) check_entry(found);
    if (!FindClose(h)) fail("FindClose failed");
    velmora_control_reset_host();
    return 0;
}
