// `velmora dir`: directory listings through FindFirstFileExW and FindNextFileW, laid out as the
// platform's own dir command lays them out.
#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/file_records.h"
#include "base/find_records.h"
#include "file/file.h"
#include "frame/frame.h"
#include "path/path.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

constexpr DWORD SEARCH_LIMIT_TO_DIRECTORIES = 1;

void dir_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora dir [--dirs] [--recurse] [--bare] PATTERN...\n\n"
                 "Lists the entries that match each PATTERN (a directory lists all of its\n"
                 "entries): last write time in local time, <DIR> or the size, and the name, then\n"
                 "the number of files, their bytes and the number of directories. Patterns take\n"
                 "* and ?, and forward slashes as well as backslashes. Exits with 1 when nothing\n"
                 "matches a pattern.\n"
                 "  -d, --dirs     list directories only\n"
                 "  -s, --recurse  look for the pattern in every subdirectory too\n"
                 "  -b, --bare     names only (full paths with --recurse), no heading or totals\n\n"
                 "DOS paths name files under the Linux directories of their drives\n"
                 "(VELMORA_DRIVE_<LETTER>=/dir; C: defaults to $XDG_DATA_HOME/velmora/c, else\n"
                 "~/.local/share/velmora/c).\n");
}

struct settings {
    bool dirs = false, recurse = false, bare = false;
};

struct totals {
    ULONGLONG files = 0, bytes = 0, directories = 0;
};

std::string utf8(const std::u16string& s) { return to_utf8(s.data(), s.size()); }

std::string grouped(ULONGLONG n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string local_time(const FILETIME& t) {
    FILETIME local{};
    SYSTEMTIME st{};
    // Split so that no "??-" (a trigraph) stands in one literal.
    if (!FileTimeToLocalFileTime(&t, &local) || !FileTimeToSystemTime(&local, &st)) return "????" "-??" "-??  ??:??";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u  %02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
    return text;
}

void print_totals(const totals& t) {
    std::printf("%16s File(s) %14s bytes\n%16s Dir(s)\n", grouped(t.files).c_str(), grouped(t.bytes).c_str(),
                grouped(t.directories).c_str());
}

bool is_dot(const char16_t* name) { return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0)); }

// Lists `directory`\`part`; adds to `sum`. Returns false (reported) on an error other than no match.
bool list_directory(const std::u16string& directory, const std::u16string& part, const settings& s, totals& sum,
                    bool& matched) {
    const std::u16string pattern = directory + (directory.back() == u'\\' ? u"" : u"\\") + part;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), 0, &data, s.dirs ? SEARCH_LIMIT_TO_DIRECTORIES : 0, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        std::fprintf(stderr, "velmora dir: cannot list %s: %s\n", utf8(pattern).c_str(),
                     error_text(GetLastError()).c_str());
        return false;
    }
    matched = true;
    totals here;
    if (!s.bare) std::printf(" Directory of %s\n\n", utf8(directory).c_str());
    do {
        const bool is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const ULONGLONG size = data.nFileSizeLow | (ULONGLONG{data.nFileSizeHigh} << 32);
        const std::string name = utf8(data.cFileName);
        if (s.bare) {
            if (is_dot(data.cFileName)) continue;
            std::printf("%s\n", s.recurse ? utf8(pattern.substr(0, pattern.size() - part.size()) + data.cFileName).c_str()
                                          : name.c_str());
            continue;
        }
        if (is_directory) {
            ++here.directories;
            std::printf("%s    %-14s %s\n", local_time(data.ftLastWriteTime).c_str(), "<DIR>", name.c_str());
        } else {
            ++here.files;
            here.bytes += size;
            std::printf("%s    %14s %s\n", local_time(data.ftLastWriteTime).c_str(), grouped(size).c_str(),
                        name.c_str());
        }
    } while (FindNextFileW(find, &data));
    const DWORD end = GetLastError();
    FindClose(find);
    if (!s.bare) {
        print_totals(here);
        std::printf("\n");
    }
    sum.files += here.files;
    sum.bytes += here.bytes;
    sum.directories += here.directories;
    if (end != ERROR_NO_MORE_FILES) {
        std::fprintf(stderr, "velmora dir: cannot list all of %s: %s\n", utf8(pattern).c_str(),
                     error_text(end).c_str());
        return false;
    }
    return true;
}

// Lists `directory` and, with --recurse, each of its subdirectories in turn.
bool list_tree(const std::u16string& directory, const std::u16string& part, const settings& s, totals& sum,
               bool& matched) {
    bool ok = list_directory(directory, part, s, sum, matched);
    if (!s.recurse) return ok;
    const std::u16string all = directory + (directory.back() == u'\\' ? u"*" : u"\\*");
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(all.c_str(), 0, &data, SEARCH_LIMIT_TO_DIRECTORIES, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return ok;
    std::vector<std::u16string> subdirectories;
    do {
        // Links are not followed, so a link to an ancestor cannot make the walk endless.
        if (is_dot(data.cFileName) || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        subdirectories.push_back(directory + (directory.back() == u'\\' ? u"" : u"\\") + data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    for (const auto& sub : subdirectories) ok = list_tree(sub, part, s, sum, matched) && ok;
    return ok;
}

int run_dir(int argc, char** argv) {
    settings s;
    std::vector<const char*> patterns;
    switch (parse_options(argc, argv,
                          {{"-d", "--dirs", &s.dirs}, {"-s", "--recurse", &s.recurse}, {"-b", "--bare", &s.bare}},
                          patterns)) {
    case Parsed::help: dir_usage(stdout); return 0;
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (patterns.empty()) {
        dir_usage(stderr);
        return 2;
    }
    int status = 0;
    for (const char* given : patterns) {
        std::u16string wide = to_wide(given);
        WCHAR full[260];
        WCHAR* file_part = nullptr;
        const DWORD length = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), 260, full, &file_part);
        if (length == 0 || length >= 260) {
            std::fprintf(stderr, "velmora dir: cannot list %s: %s\n", given,
                         error_text(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE).c_str());
            status = 1;
            continue;
        }
        std::u16string path(full, length), directory, part;
        const bool wildcard = path.find_first_of(u"*?") != std::u16string::npos;
        const DWORD attributes = wildcard ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(full);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            directory = path;
            part = u"*";
        } else if (file_part != nullptr) {
            directory = path.substr(0, static_cast<size_t>(file_part - full));
            part = file_part;
        } else {
            directory = path;
            part = u"*";
        }
        while (directory.size() > 3 && directory.back() == u'\\') directory.pop_back();
        totals sum;
        bool matched = false;
        if (!list_tree(directory, part, s, sum, matched)) status = 1;
        if (!matched) {
            std::fprintf(stderr, "velmora dir: nothing matches %s: %s\n", given,
                         error_text(ERROR_FILE_NOT_FOUND).c_str());
            status = 1;
        } else if (s.recurse && !s.bare) {
            std::printf("     Total Files Listed:\n");
            print_totals(sum);
        }
    }
    return status;
}

}  // namespace

VELMORA_COMMAND("dir", "list the entries that match patterns, as the platform's dir does", run_dir);
