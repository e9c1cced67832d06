// Fuzzes SearchPathW with arbitrary path lists, names and extensions over a small drive root.
// Input: a byte choosing the buffer length and which arguments are present, then three UTF-16
// strings separated by U+FFFF: the path list, the name, the extension. Each answer must keep the
// promised bounds: 0 with the last error 2 or 87; a length below the buffer's with a terminated
// result and a file part inside it; or, for a small buffer, a size needed larger than it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/errors.h"
#include "frame/frame.h"
#include "path/path.h"
#include "platform/control.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "search_path_fuzz: %s\n", what);
    std::abort();
}

void set_up() {
    static bool done = [] {
        const auto root = std::filesystem::temp_directory_path() / "velmora-search-fuzz";
        std::filesystem::create_directories(root / "x" / "y.d");
        std::filesystem::create_directories(root / "windows" / "system32");
        for (const char* name : {"x/a.dll", "x/b", "x/y.d/c.exe", "windows/system32/k.dll", "top.txt"}) {
            std::ofstream(root / name) << "x";
        }
        velmora_control_set_drive_root('C', root.c_str());
        velmora_control_add_dll_redirection(u"r.dll", u"C:\\m\\own.manifest", u"asm");
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    set_up();
    const std::uint8_t choice = data[0];
    std::u16string parts[3];
    int part = 0;
    for (std::size_t at = 1; at + 1 < size && part < 3; at += 2) {
        char16_t c;
        std::memcpy(&c, data + at, 2);
        if (c == 0xFFFF) {
            ++part;
            continue;
        }
        if (c != 0) parts[part] += c;
    }
    const DWORD lengths[] = {0, 1, 4, 20, 260, 300, 1000, 32768};
    const DWORD length = lengths[choice & 7];
    auto buffer = std::make_unique<WCHAR[]>(length + 1);
    WCHAR* file_part = reinterpret_cast<WCHAR*>(1);
    SetLastError(0xE0E0);
    const WCHAR* list = (choice & 0x10) ? parts[0].c_str() : nullptr;
    const WCHAR* extension = (choice & 0x20) ? parts[2].c_str() : nullptr;
    const DWORD n = SearchPathW(list, parts[1].c_str(), extension, length, length ? buffer.get() : nullptr,
                                (choice & 0x40) ? &file_part : nullptr);
    if (n == 0) {
        const DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND && e != ERROR_INVALID_PARAMETER) fail("an unexpected error");
        return 0;
    }
    if (n < length) {
        if (buffer[n] != 0) fail("an answer without its terminator");
        if ((choice & 0x40) && file_part != nullptr && (file_part < buffer.get() || file_part > buffer.get() + n)) {
            fail("a file part outside the answer");
        }
    } else if (n <= length && length != 0) {
        fail("a size needed that fits the buffer");
    }
    return 0;
}
