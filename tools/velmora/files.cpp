// `velmora ls`, `cp`, `mv`, `rm` and `mkdir`: the library's file operations
// over the host's drives, with errors naming the path and the error.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/file_records.h"
#include "file/file.h"
#include "frame/frame.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

// Carries out five file commands on DOS paths through the library's Win32 file calls. Each run
// function parses its options, lets after_parsing settle help and usage errors, then works on its
// operands; ls, rm and mkdir go on after a failed path and exit with 1 at the end. cp and mv share
// run_transfer, which works out the destination, calls the one function that differs and passes it
// a Bar that draw_progress updates. Failures reach fail through the thread's last error, so
// nothing may disturb that between the failing call and the report.
constexpr ULONGLONG PROGRESS_BAR_FROM = ULONGLONG{16} << 20;  // files this large get a progress bar

// A path as messages show it: as given, and with --verbose the Linux path it maps to.
std::string shown(const char* path, bool verbose) {
    // The Linux path is looked up only for verbose output. host_path_of puts the last error back
    // after its own path call, so the lookup does not spoil an error still to be reported.
    if (!verbose) return path;
    const std::string host = host_path_of(to_wide(path));
    return std::string(path) + (host.empty() ? " (no host path)" : " (" + host + ")");
}

// Reports a failed step with the last error: "velmora cp: cannot copy A to B: ERROR_ACCESS_DENIED (5)".
void fail(const char* command, const char* what, bool verbose, const char* path, const char* second = nullptr) {
    // Read before anything else, since building the paths and printing could change it. Callers
    // must come here straight from the failing call.
    const DWORD error = GetLastError();
    if (second != nullptr) {
        std::fprintf(stderr, "velmora %s: cannot %s %s to %s: %s\n", command, what, shown(path, verbose).c_str(),
                     shown(second, verbose).c_str(), error_text(error).c_str());
    } else {
        std::fprintf(stderr, "velmora %s: cannot %s %s: %s\n", command, what, shown(path, verbose).c_str(),
                     error_text(error).c_str());
    }
}

// The option every file command takes.
Option verbose_option(bool* verbose) { return {"-v", "--verbose", verbose}; }

// What a file command does once its options are parsed: -1 to go on, else
// the exit status (help printed, or a usage error).
int after_parsing(Parsed parsed, bool operands_ok, void (*usage)(std::FILE*)) {
    // Help is settled before the operand count, so `cp --help` with no paths prints to standard
    // output and exits with 0, while a missing path sends the same text to standard error and
    // exits with 2. The -1 for going on is never an exit status, which is why callers test for 0
    // or more.
    if (parsed == Parsed::help) {
        usage(stdout);
        return 0;
    }
    if (parsed == Parsed::failed) return 2;
    if (!operands_ok) {
        usage(stderr);
        return 2;
    }
    return -1;
}

// Each usage text takes this as the argument of its final %s, so it closes the option list with
// -v, and a percent sign in it would need no doubling.
const char* const drive_note =
    "\nDOS paths name files under the Linux directories of their drives\n"
    "(VELMORA_DRIVE_<LETTER>=/dir; C: defaults to $XDG_DATA_HOME/velmora/c, else\n"
    "~/.local/share/velmora/c). Errors name the path and the Win32 error.\n"
    "  -v, --verbose  show the Linux path of each path, and what was done\n";

// ---------------------------------------------------------------------------

std::string attribute_letters(DWORD a) {
    // Six fixed positions keep the columns of a listing aligned: a read-only file with the archive
    // bit gives "-r--a-".
    std::string s;
    s += (a & FILE_ATTRIBUTE_DIRECTORY) ? 'd' : '-';
    s += (a & FILE_ATTRIBUTE_READONLY) ? 'r' : '-';
    s += (a & FILE_ATTRIBUTE_HIDDEN) ? 'h' : '-';
    s += (a & FILE_ATTRIBUTE_SYSTEM) ? 's' : '-';
    s += (a & FILE_ATTRIBUTE_ARCHIVE) ? 'a' : '-';
    s += (a & FILE_ATTRIBUTE_TEMPORARY) ? 't' : '-';
    return s;
}

// There is no conversion to local time, so the result is UTC. A time that FileTimeToSystemTime
// rejects shows as "?".
std::string time_text(const FILETIME& t) {
    SYSTEMTIME st{};
    if (!FileTimeToSystemTime(&t, &st)) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return text;
}

void ls_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora ls [-d] [-v] PATH...\n\n"
                 "Prints the attributes (d directory, r read-only, h hidden, s system, a archive,\n"
                 "t temporary), size, creation and last write times (UTC) of each PATH, as\n"
                 "GetFileAttributesExW reports them. A directory PATH lists its entries, as\n"
                 "FindFirstFileW and FindNextFileW give them (\".\" and \"..\" aside).\n"
                 "  -d, --directory  show a directory itself\n%s",
                 drive_note);
}

void print_entry(DWORD attributes, DWORD size_high, DWORD size_low, const FILETIME& created, const FILETIME& written,
                 const std::string& name) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. A high half of 1 and a low half of 0 give 4294967296 bytes.
    const ULONGLONG size = size_low | (ULONGLONG{size_high} << 32);
    std::printf("%s %12llu  created %s  written %s  %s\n", attribute_letters(attributes).c_str(),
                static_cast<unsigned long long>(size), time_text(created).c_str(), time_text(written).c_str(),
                name.c_str());
}

// The entries of a directory, "." and ".." aside; false (reported) when it cannot be listed.
bool list_directory(const char* path, bool verbose) {
    std::u16string pattern = to_wide(path);
    // The separator is added only when the path does not end in one of either kind: "C:\dir" and
    // "C:\dir\" both become "C:\dir\*".
    if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        fail("ls", "list", verbose, path);
        return false;
    }
    do {
        const std::u16string name = data.cFileName;
        // In a do-while loop, continue jumps to the condition, so FindNextFileW still moves on to
        // the next entry.
        if (name == u"." || name == u"..") continue;
        print_entry(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime,
                    data.ftLastWriteTime, to_utf8(name.data(), name.size()));
    } while (FindNextFileW(find, &data));
    // FindNextFileW returns false both at the end and on an error, and only the last error tells
    // which. It is read, and reported if need be, before FindClose, which could replace it.
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    if (!complete) fail("ls", "list all of", verbose, path);
    FindClose(find);
    return complete;
}

int run_ls(int argc, char** argv) {
    bool directory = false, verbose = false;
    std::vector<const char*> paths;
    const Parsed parsed =
        parse_options(argc, argv, {{"-d", "--directory", &directory}, verbose_option(&verbose)}, paths);
    if (int status = after_parsing(parsed, !paths.empty(), ls_usage); status >= 0) return status;
    int status = 0;
    for (const char* path : paths) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(to_wide(path).c_str(), 0, &data)) {
            fail("ls", "read the attributes of", verbose, path);
            status = 1;
            continue;
        }
        // With -d a directory falls through to print_entry like a file. Otherwise its entries are
        // printed with no heading, even when several paths are given.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !directory) {
            if (!list_directory(path, verbose)) status = 1;
            continue;
        }
        print_entry(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime,
                    data.ftLastWriteTime, shown(path, verbose));
    }
    return status;
}

// ---------------------------------------------------------------------------

struct Bar {
    // Set once something has been drawn, so that end_bar knows the line still needs its line feed.
    bool drawn = false;
    // Starts at -1, which no real percentage equals, so that 0% is drawn too.
    int last_percent = -1;
};

// The copy progress routine: a bar on standard error, when it is a terminal, for large files.
DWORD CALLBACK draw_progress(LARGE_INTEGER total, LARGE_INTEGER copied, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                             HANDLE, HANDLE, LPVOID context) {
    auto* bar = static_cast<Bar*>(context);
    // PROGRESS_QUIET lets the copy go on without calling this routine again. The size test also
    // keeps a total of zero away from the division below.
    if (static_cast<ULONGLONG>(total.QuadPart) < PROGRESS_BAR_FROM || !isatty(STDERR_FILENO)) return PROGRESS_QUIET;
    const int percent = static_cast<int>(copied.QuadPart * 100 / total.QuadPart);
    // The bar is redrawn only when the whole percentage changes, however often the copy reports.
    if (percent == bar->last_percent) return PROGRESS_CONTINUE;
    bar->last_percent = percent;
    constexpr int WIDTH = 40;
    // At 37% this is 37 * 40 / 100 = 14 cells. The format prints the first 14 characters of the
    // literal, which must be at least WIDTH long, then pads an empty string to the other 26. The
    // leading carriage return makes each bar overwrite the one before.
    const int filled = percent * WIDTH / 100;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%%  %llu / %llu MiB", filled, "========================================",
                 WIDTH - filled, "", percent, static_cast<unsigned long long>(copied.QuadPart >> 20),
                 static_cast<unsigned long long>(total.QuadPart >> 20));
    std::fflush(stderr);
    bar->drawn = true;
    return PROGRESS_CONTINUE;
}

void end_bar(const Bar& bar) {
    // The bar leaves the cursor on its own line; without this line feed an error message would run
    // on from it.
    if (bar.drawn) std::fprintf(stderr, "\n");
}

// The destination of a copy or move: DST, or DST\name-of-SRC when DST is an
// existing directory, as Linux tools do.
std::string destination_of(const char* from, const char* to) {
    const DWORD attributes = GetFileAttributesW(to_wide(to).c_str());
    // A destination that does not exist, or is a file, is taken as the full target path.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return to;
    std::string source = from;
    while (!source.empty() && (source.back() == '\\' || source.back() == '/')) source.pop_back();
    // The colon counts as a separator so that a drive prefix stays out of the name: "C:f.txt"
    // gives "f.txt". Trailing separators are gone by now, so "C:\a\b\" gives "b".
    const size_t cut = source.find_last_of("\\/:");
    const std::string name = cut == std::string::npos ? source : source.substr(cut + 1);
    // A drive root such as "C:\" has been cut to "C:" and leaves no name, while "." and ".." would
    // lead to another directory when appended. For these the destination stays as given.
    if (name.empty() || name == "." || name == "..") return to;
    std::string directory = to;
    // Nothing is added after a bare drive: "D:" with "f.txt" becomes "D:f.txt", relative to the
    // current directory of D:, where a backslash would make it the root.
    if (directory.back() != '\\' && directory.back() != '/' && directory.back() != ':') directory += '\\';
    return directory + name;
}

void cp_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora cp [-n] [-v] SRC DST\n\n"
                 "Copies the file SRC to DST with CopyFileExW, keeping its times and read-only\n"
                 "attribute, with a progress bar for files of 16 MiB or more. When DST is a\n"
                 "directory the copy goes into it, under the name of SRC. DST is replaced unless\n"
                 "-n is given; a copy that fails leaves DST as it was.\n"
                 "  -n, --no-clobber  do not replace an existing file\n%s",
                 drive_note);
}

void mv_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora mv [-n] [-v] SRC DST\n\n"
                 "Moves SRC to DST with MoveFileWithProgressW; across drives a file is copied\n"
                 "(with a progress bar for large files) and the source deleted, while a directory\n"
                 "is refused (ERROR_NOT_SAME_DEVICE). When DST is a directory SRC goes into it,\n"
                 "under its own name. DST is replaced unless -n is given.\n"
                 "  -n, --no-clobber  do not replace an existing file\n%s",
                 drive_note);
}

// A copy or a move: SRC and where it goes.
struct Transfer {
    bool no_clobber = false;
    // Borrowed from the argument list, whereas `to` owns its text because destination_of may have
    // built a new path.
    const char* from = nullptr;
    std::string to;  // DST, or a path inside it when it is a directory
};

// cp and mv alike: "[-n] [-v] SRC DST", then `transfer` with a progress bar,
// reported as `verb` ("copy") on failure and as `done` ("copied") with -v.
int run_transfer(int argc, char** argv, void (*usage)(std::FILE*), BOOL (*transfer)(const Transfer&, Bar*),
                 const char* verb, const char* done) {
    // The caller's argv[0] must be the command's name, because fail prints it at the head of the
    // message. The destination is worked out once, before the transfer, so the calls and the
    // messages name the same path.
    Transfer t;
    bool verbose = false;
    std::vector<const char*> paths;
    const Parsed parsed =
        parse_options(argc, argv, {{"-n", "--no-clobber", &t.no_clobber}, verbose_option(&verbose)}, paths);
    if (int status = after_parsing(parsed, paths.size() == 2, usage); status >= 0) return status;
    t.from = paths[0];
    t.to = destination_of(paths[0], paths[1]);
    Bar bar;
    const BOOL ok = transfer(t, &bar);
    // Ends the bar's line before either message below is printed.
    end_bar(bar);
    if (!ok) {
        fail(argv[0], verb, verbose, t.from, t.to.c_str());
        return 1;
    }
    if (verbose) std::printf("%s %s to %s\n", done, shown(t.from, true).c_str(), shown(t.to.c_str(), true).c_str());
    return 0;
}

BOOL copy(const Transfer& t, Bar* bar) {
    // Flag 0x1 makes CopyFileExW fail when the destination exists. For the move below the same bit
    // means the opposite, to replace it, so the two conditions are reversed. The converted strings
    // are temporaries that last until the call returns.
    return CopyFileExW(to_wide(t.from).c_str(), to_wide(t.to.c_str()).c_str(), draw_progress, bar, nullptr,
                       t.no_clobber ? 0x1 : 0);
}

BOOL move(const Transfer& t, Bar* bar) {
    const std::u16string source = to_wide(t.from);
    // Only a file can be copied to another drive; a directory there is refused with 17 (not the
    // same device) rather than with the copy's failure to open a directory as a file.
    const DWORD attributes = GetFileAttributesW(source.c_str());
    // A source whose attributes cannot be read still counts as a file, which leaves it to the move
    // itself to fail and set the error that is reported.
    const bool copy_allowed = attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    // Flag 0x2 permits a copy and delete across drives, 0x1 the replacing of an existing target. A
    // file without -n gets 3, a directory with -n gets 0.
    const DWORD flags = (copy_allowed ? 0x2 : 0) | (t.no_clobber ? 0 : 0x1);
    return MoveFileWithProgressW(source.c_str(), to_wide(t.to.c_str()).c_str(), draw_progress, bar, flags);
}

int run_cp(int argc, char** argv) { return run_transfer(argc, argv, cp_usage, copy, "copy", "copied"); }

int run_mv(int argc, char** argv) { return run_transfer(argc, argv, mv_usage, move, "move", "moved"); }

void rm_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora rm [-v] PATH...\n\n"
                 "Deletes each file PATH (DeleteFileW), or each empty directory PATH\n"
                 "(RemoveDirectoryW).\n%s",
                 drive_note);
}

int run_rm(int argc, char** argv) {
    bool verbose = false;
    std::vector<const char*> paths;
    const Parsed parsed = parse_options(argc, argv, {verbose_option(&verbose)}, paths);
    if (int status = after_parsing(parsed, !paths.empty(), rm_usage); status >= 0) return status;
    int status = 0;
    for (const char* p : paths) {
        const std::u16string path = to_wide(p);
        // DeleteFileW and RemoveDirectoryW each take only their own kind, so the attributes decide
        // which to call. If they cannot be read, neither is tried and that error is reported.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            fail("rm", "remove", verbose, p);
            status = 1;
            continue;
        }
        const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Said before the removal, while the path still leads to what it names.
        const std::string what = shown(p, verbose);
        // Only the call that fits the kind is made, and the condition is true when it failed.
        if (directory ? !RemoveDirectoryW(path.c_str()) : !DeleteFileW(path.c_str())) {
            fail("rm", directory ? "remove the directory" : "delete", verbose, p);
            status = 1;
        } else if (verbose) {
            std::printf("removed %s\n", what.c_str());
        }
    }
    return status;
}

// Creates `path` and, with `parents`, every missing directory above it.
bool make_directory(const std::u16string& path, bool parents) {
    // Creation is tried first and the error decides what follows, so parents are looked at only
    // when one seems to be missing. On a false return the last error is what run_mkdir reports.
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    const DWORD error = GetLastError();
    // With -p an existing directory is a success, but a file of that name is not. The attribute
    // query may have changed the last error, so the original one is put back.
    if (parents && error == ERROR_ALREADY_EXISTS) {
        const DWORD a = GetFileAttributesW(path.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return true;
        SetLastError(error);
        return false;
    }
    // Only a path not found points to a missing parent; any other error would come back after
    // creating one.
    if (!parents || error != ERROR_PATH_NOT_FOUND) return false;
    size_t end = path.size();
    while (end > 0 && (path[end - 1] == u'\\' || path[end - 1] == u'/')) --end;
    // The search starts at the last character that is not a trailing separator. For "C:\a\b\" that
    // is the b at index 5, the separator found is at index 4, and the parent is "C:\a".
    const size_t slash = path.find_last_of(u"\\/", end == 0 ? 0 : end - 1);
    // With no separator, or only one at the very start, there is no parent left to create, and the
    // path-not-found error stands.
    if (slash == std::u16string::npos || slash == 0) return false;
    // Each call gets a shorter path, so the recursion ends; directories are then created from the
    // top down as it returns.
    if (!make_directory(path.substr(0, slash), true)) {
        // A parent that exists as a file leaves this path not found, as it is without -p.
        if (GetLastError() == ERROR_ALREADY_EXISTS) SetLastError(error);
        return false;
    }
    // The second try, now that the parent exists. If it fails, its own error is the one reported.
    return CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

void mkdir_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora mkdir [-p] [-v] PATH...\n\n"
                 "Creates each directory PATH (CreateDirectoryW).\n"
                 "  -p, --parents  also the missing directories above it; an existing directory\n"
                 "                 is no error\n%s",
                 drive_note);
}

int run_mkdir(int argc, char** argv) {
    bool parents = false, verbose = false;
    std::vector<const char*> paths;
    const Parsed parsed =
        parse_options(argc, argv, {{"-p", "--parents", &parents}, verbose_option(&verbose)}, paths);
    if (int status = after_parsing(parsed, !paths.empty(), mkdir_usage); status >= 0) return status;
    int status = 0;
    for (const char* p : paths) {
        if (!make_directory(to_wide(p), parents)) {
            fail("mkdir", "create", verbose, p);
            status = 1;
        } else if (verbose) {
            std::printf("created %s\n", shown(p, true).c_str());
        }
    }
    return status;
}

}  // namespace

// The run functions are local to this file, so they have to be registered here.
VELMORA_COMMAND("ls", "attributes, size and times of files and directories", run_ls);
VELMORA_COMMAND("cp", "copy a file, with a progress bar for large files", run_cp);
VELMORA_COMMAND("mv", "move or rename a file, across drives too", run_mv);
VELMORA_COMMAND("rm", "delete files and empty directories", run_rm);
VELMORA_COMMAND("mkdir", "create directories", run_mkdir);
