// `velmora which`: where SearchPathW finds a file.
#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "path/path.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

void which_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora which [--path LIST] [--ext .EXT] NAME...\n\n"
                 "Prints the full name SearchPathW finds for each NAME: in the directories of\n"
                 "LIST (separated by ';') when it is given, else in the default search path (the\n"
                 "application's directory, the current directory, the system directories and\n"
                 "PATH). A NAME with a directory of its own is looked for there alone. EXT is\n"
                 "appended to a NAME without an extension. Exits with 1 when a NAME is not found.\n"
                 "  -p, --path LIST  the directories to search\n"
                 "  -e, --ext .EXT   the extension to try\n");
}

int run_which(int argc, char** argv) {
    const char* list = nullptr;
    const char* extension = nullptr;
    std::vector<const char*> names;
    switch (parse_options(argc, argv, {{"-p", "--path", nullptr, &list}, {"-e", "--ext", nullptr, &extension}},
                          names)) {
    case Parsed::help: which_usage(stdout); return 0;
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (names.empty()) {
        which_usage(stderr);
        return 2;
    }
    const std::u16string wide_list = list != nullptr ? to_wide(list) : u"";
    const std::u16string wide_extension = extension != nullptr ? to_wide(extension) : u"";
    int status = 0;
    for (const char* name : names) {
        const std::u16string wide = to_wide(name);
        std::u16string found(260, u'\0');
        DWORD n = 0;
        for (;;) {
            n = SearchPathW(list != nullptr ? wide_list.c_str() : nullptr, wide.c_str(),
                            extension != nullptr ? wide_extension.c_str() : nullptr,
                            static_cast<DWORD>(found.size()), found.data(), nullptr);
            if (n < found.size()) break;
            found.resize(n);  // too small: n is the size needed
        }
        if (n == 0) {
            std::fprintf(stderr, "velmora which: cannot find %s: %s\n", name, error_text(GetLastError()).c_str());
            status = 1;
            continue;
        }
        std::printf("%s\n", to_utf8(found.data(), n).c_str());
    }
    return status;
}

}  // namespace

VELMORA_COMMAND("which", "where SearchPathW finds a file", run_which);
