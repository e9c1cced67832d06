// `velmora ls`, `cp`, `mv`, `rm` and `mkdir`: the library's file operations
// over the host's drives, with errors naming the path and the error code.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/file_records.h"
#include "file/file.h"
#include "frame/frame.h"
#include "nls/nls.h"
#include "platform/control.h"
#include "tools/velmora/command.h"

namespace {

constexpr UINT CP_UTF8_PAGE = 65001;
constexpr ULONGLONG PROGRESS_BAR_FROM = ULONGLONG{16} << 20;  // files this large get a progress bar

std::u16string to_wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8_PAGE, 0, text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8_PAGE, 0, text, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// Reports a failed step: "velmora cp: cannot copy A to B: error 5".
void fail(const char* command, const char* what, const char* path, const char* second = nullptr) {
    const DWORD error = GetLastError();
    if (second != nullptr) {
        std::fprintf(stderr, "velmora %s: cannot %s %s to %s: error %u\n", command, what, path, second, error);
    } else {
        std::fprintf(stderr, "velmora %s: cannot %s %s: error %u\n", command, what, path, error);
    }
}

bool wants_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

const char* const drive_note =
    "Drive letters map to directories of the host (VELMORA_DRIVE_<LETTER>; C: defaults\n"
    "to ~/.local/share/velmora/c). Errors name the path and the Win32 error code.\n";

// ---------------------------------------------------------------------------

std::string attribute_letters(DWORD a) {
    std::string s;
    s += (a & FILE_ATTRIBUTE_DIRECTORY) ? 'd' : '-';
    s += (a & FILE_ATTRIBUTE_READONLY) ? 'r' : '-';
    s += (a & FILE_ATTRIBUTE_HIDDEN) ? 'h' : '-';
    s += (a & FILE_ATTRIBUTE_SYSTEM) ? 's' : '-';
    s += (a & FILE_ATTRIBUTE_ARCHIVE) ? 'a' : '-';
    s += (a & FILE_ATTRIBUTE_TEMPORARY) ? 't' : '-';
    return s;
}

std::string time_text(const FILETIME& t) {
    SYSTEMTIME st{};
    if (!FileTimeToSystemTime(&t, &st)) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return text;
}

int run_ls(int argc, char** argv) {
    if (wants_help(argc, argv) || argc < 2) {
        std::fprintf(argc < 2 ? stderr : stdout,
                     "usage: velmora ls PATH...\n\n"
                     "Prints the attributes (d directory, r read-only, h hidden, s system, a archive,\n"
                     "t temporary), size, creation and last write times (UTC) of each PATH, as\n"
                     "GetFileAttributesExW reports them.\n%s",
                     drive_note);
        return argc < 2 ? 2 : 0;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(to_wide(argv[i]).c_str(), 0, &data)) {
            fail("ls", "read the attributes of", argv[i]);
            status = 1;
            continue;
        }
        const ULONGLONG size = data.nFileSizeLow | (ULONGLONG{data.nFileSizeHigh} << 32);
        std::printf("%s %12llu  created %s  written %s  %s\n", attribute_letters(data.dwFileAttributes).c_str(),
                    static_cast<unsigned long long>(size), time_text(data.ftCreationTime).c_str(),
                    time_text(data.ftLastWriteTime).c_str(), argv[i]);
    }
    return status;
}

// ---------------------------------------------------------------------------

struct Bar {
    bool drawn = false;
    int last_percent = -1;
};

// The copy progress routine: a bar on standard error, when it is a terminal, for large files.
DWORD CALLBACK draw_progress(LARGE_INTEGER total, LARGE_INTEGER copied, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                             HANDLE, HANDLE, LPVOID context) {
    auto* bar = static_cast<Bar*>(context);
    if (static_cast<ULONGLONG>(total.QuadPart) < PROGRESS_BAR_FROM || !isatty(STDERR_FILENO)) return PROGRESS_QUIET;
    const int percent = static_cast<int>(copied.QuadPart * 100 / total.QuadPart);
    if (percent == bar->last_percent) return PROGRESS_CONTINUE;
    bar->last_percent = percent;
    constexpr int WIDTH = 40;
    const int filled = percent * WIDTH / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %llu / %llu MiB", filled, "========================================",
                 WIDTH - filled, "", percent, static_cast<unsigned long long>(copied.QuadPart >> 20),
                 static_cast<unsigned long long>(total.QuadPart >> 20));
    std::fflush(stderr);
    bar->drawn = true;
    return PROGRESS_CONTINUE;
}

void end_bar(const Bar& bar) {
    if (bar.drawn) std::fprintf(stderr, "\n");
}

// Splits "[-n] SRC DST"; false on a usage error.
bool two_paths(int argc, char** argv, bool* no_clobber, const char** from, const char** to) {
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-n") == 0) *no_clobber = true;
        else paths.push_back(argv[i]);
    }
    if (paths.size() != 2) return false;
    *from = paths[0];
    *to = paths[1];
    return true;
}

int run_cp(int argc, char** argv) {
    bool no_clobber = false;
    const char* from = nullptr;
    const char* to = nullptr;
    if (wants_help(argc, argv) || !two_paths(argc, argv, &no_clobber, &from, &to)) {
        const bool help = wants_help(argc, argv);
        std::fprintf(help ? stdout : stderr,
                     "usage: velmora cp [-n] SRC DST\n\n"
                     "Copies the file SRC to DST with CopyFileExW, keeping its times and read-only\n"
                     "attribute, with a progress bar for files of 16 MiB or more. DST is replaced\n"
                     "unless -n is given; a copy that fails leaves DST as it was.\n%s",
                     drive_note);
        return help ? 0 : 2;
    }
    Bar bar;
    const BOOL ok = CopyFileExW(to_wide(from).c_str(), to_wide(to).c_str(), draw_progress, &bar, nullptr,
                                no_clobber ? 0x1 : 0);
    end_bar(bar);
    if (!ok) {
        fail("cp", "copy", from, to);
        return 1;
    }
    return 0;
}

int run_mv(int argc, char** argv) {
    bool no_clobber = false;
    const char* from = nullptr;
    const char* to = nullptr;
    if (wants_help(argc, argv) || !two_paths(argc, argv, &no_clobber, &from, &to)) {
        const bool help = wants_help(argc, argv);
        std::fprintf(help ? stdout : stderr,
                     "usage: velmora mv [-n] SRC DST\n\n"
                     "Moves SRC to DST with MoveFileWithProgressW; across drives a file is copied\n"
                     "(with a progress bar for large files) and the source deleted, while a directory\n"
                     "is refused (error 17). DST is replaced unless -n is given.\n%s",
                     drive_note);
        return help ? 0 : 2;
    }
    const std::u16string source = to_wide(from);
    // Only a file can be copied to another drive; a directory there is refused with 17 (not the
    // same device) rather than with the copy's failure to open a directory as a file.
    const DWORD attributes = GetFileAttributesW(source.c_str());
    const bool copy_allowed = attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    Bar bar;
    const DWORD flags = (copy_allowed ? 0x2 : 0) | (no_clobber ? 0 : 0x1);
    const BOOL ok = MoveFileWithProgressW(source.c_str(), to_wide(to).c_str(), draw_progress, &bar, flags);
    end_bar(bar);
    if (!ok) {
        fail("mv", "move", from, to);
        return 1;
    }
    return 0;
}

int run_rm(int argc, char** argv) {
    if (wants_help(argc, argv) || argc < 2) {
        std::fprintf(argc < 2 ? stderr : stdout,
                     "usage: velmora rm PATH...\n\n"
                     "Deletes each file PATH (DeleteFileW), or each empty directory PATH\n"
                     "(RemoveDirectoryW).\n%s",
                     drive_note);
        return argc < 2 ? 2 : 0;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::u16string path = to_wide(argv[i]);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            fail("rm", "remove", argv[i]);
            status = 1;
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!RemoveDirectoryW(path.c_str())) {
                fail("rm", "remove the directory", argv[i]);
                status = 1;
            }
        } else if (!DeleteFileW(path.c_str())) {
            fail("rm", "delete", argv[i]);
            status = 1;
        }
    }
    return status;
}

// Creates `path` and, with `parents`, every missing directory above it.
bool make_directory(const std::u16string& path, bool parents) {
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    const DWORD error = GetLastError();
    if (parents && error == ERROR_ALREADY_EXISTS) {
        const DWORD a = GetFileAttributesW(path.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return true;
        SetLastError(error);
        return false;
    }
    if (!parents || error != ERROR_PATH_NOT_FOUND) return false;
    size_t end = path.size();
    while (end > 0 && (path[end - 1] == u'\\' || path[end - 1] == u'/')) --end;
    const size_t slash = path.find_last_of(u"\\/", end == 0 ? 0 : end - 1);
    if (slash == std::u16string::npos || slash == 0) return false;
    if (!make_directory(path.substr(0, slash), true)) {
        // A parent that exists as a file leaves this path not found, as it is without -p.
        if (GetLastError() == ERROR_ALREADY_EXISTS) SetLastError(error);
        return false;
    }
    return CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

int run_mkdir(int argc, char** argv) {
    bool parents = false;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-p") == 0) parents = true;
        else paths.push_back(argv[i]);
    }
    if (wants_help(argc, argv) || paths.empty()) {
        const bool help = wants_help(argc, argv);
        std::fprintf(help ? stdout : stderr,
                     "usage: velmora mkdir [-p] PATH...\n\n"
                     "Creates each directory PATH (CreateDirectoryW); with -p, also the missing\n"
                     "directories above it, and an existing directory is no error.\n%s",
                     drive_note);
        return help ? 0 : 2;
    }
    int status = 0;
    for (const char* p : paths) {
        if (!make_directory(to_wide(p), parents)) {
            fail("mkdir", "create", p);
            status = 1;
        }
    }
    return status;
}

}  // namespace

VELMORA_COMMAND("ls", "attributes, size and times of files and directories", run_ls);
VELMORA_COMMAND("cp", "copy a file, with a progress bar for large files", run_cp);
VELMORA_COMMAND("mv", "move or rename a file, across drives too", run_mv);
VELMORA_COMMAND("rm", "delete files and empty directories", run_rm);
VELMORA_COMMAND("mkdir", "create directories", run_mkdir);
