// `velmora watch`: a line for each change of a directory, through FindFirstChangeNotificationW.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/runtime.h"
#include "file/file.h"
#include "frame/frame.h"
#include "host/services.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;
using namespace velmora::host;

struct filter_name {
    const char* name;
    DWORD bit;
};
constexpr filter_name FILTERS[] = {
    {"file", FILE_NOTIFY_CHANGE_FILE_NAME},   {"dir", FILE_NOTIFY_CHANGE_DIR_NAME},
    {"attributes", FILE_NOTIFY_CHANGE_ATTRIBUTES}, {"size", FILE_NOTIFY_CHANGE_SIZE},
    {"write", FILE_NOTIFY_CHANGE_LAST_WRITE}, {"access", FILE_NOTIFY_CHANGE_LAST_ACCESS},
    {"creation", FILE_NOTIFY_CHANGE_CREATION}, {"security", FILE_NOTIFY_CHANGE_SECURITY},
};
constexpr DWORD DEFAULT_FILTER = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                 FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                 FILE_NOTIFY_CHANGE_LAST_WRITE;

void watch_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora watch [--subtree] [--filter LIST] [--count N] DIR\n\n"
                 "Prints a line (local time and DIR) each time DIR changes, until interrupted or,\n"
                 "with --count, after N changes. Changes that come together may make one line.\n"
                 "  -s, --subtree      watch every directory below DIR too\n"
                 "  -f, --filter LIST  the changes to watch, separated by commas: file, dir,\n"
                 "                     attributes, size, write, access, creation, security\n"
                 "                     (default file,dir,attributes,size,write)\n"
                 "  -n, --count N      stop after N changes\n");
}

// The filter bits of a list, or 0 (reported) for an unknown name.
DWORD parse_filter(const char* list) {
    DWORD filter = 0;
    std::string text = list;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        bool known = false;
        for (const filter_name& f : FILTERS) {
            if (name == f.name) {
                filter |= f.bit;
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "velmora watch: unknown change '%s' (see velmora watch --help)\n", name.c_str());
            return 0;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return filter;
}

int run_watch(int argc, char** argv) {
    bool subtree = false;
    const char* filter_list = nullptr;
    const char* count_text = nullptr;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv,
                          {{"-s", "--subtree", &subtree}, {"-f", "--filter", nullptr, &filter_list},
                           {"-n", "--count", nullptr, &count_text}},
                          operands)) {
    case Parsed::help: watch_usage(stdout); return 0;
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (operands.size() != 1) {
        watch_usage(stderr);
        return 2;
    }
    const DWORD filter = filter_list != nullptr ? parse_filter(filter_list) : DEFAULT_FILTER;
    if (filter == 0) return 2;
    long count = -1;
    if (count_text != nullptr) {
        char* end = nullptr;
        count = std::strtol(count_text, &end, 10);
        if (*count_text == 0 || *end != 0 || count < 1) {
            std::fprintf(stderr, "velmora watch: --count needs a number of 1 or more\n");
            return 2;
        }
    }
    const char* directory = operands[0];
    HANDLE h = FindFirstChangeNotificationW(to_wide(directory).c_str(), subtree ? TRUE : FALSE, filter);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "velmora watch: cannot watch %s: %s\n", directory, error_text(GetLastError()).c_str());
        return 1;
    }
    for (long seen = 0; count < 0 || seen < count; ++seen) {
        if (velmora::kernel32::WaitForSingleObject(h, 0xFFFFFFFF) != 0) {
            std::fprintf(stderr, "velmora watch: the wait failed: %s\n", error_text(GetLastError()).c_str());
            FindCloseChangeNotification(h);
            return 1;
        }
        SYSTEMTIME t{};
        GetLocalTime(&t);
        std::printf("%04u-%02u-%02u %02u:%02u:%02u.%03u changed %s\n", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                    t.wSecond, t.wMilliseconds, directory);
        std::fflush(stdout);
        if (!FindNextChangeNotification(h)) {
            std::fprintf(stderr, "velmora watch: cannot watch %s again: %s\n", directory,
                         error_text(GetLastError()).c_str());
            FindCloseChangeNotification(h);
            return 1;
        }
    }
    FindCloseChangeNotification(h);
    return 0;
}

}  // namespace

VELMORA_COMMAND("watch", "print a line each time a directory changes", run_watch);
