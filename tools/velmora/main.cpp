// The velmora command-line tool: a registry of subcommands and the dispatch to them.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/velmora/command.h"

namespace velmora::tool {
namespace {

// Created on first use: subcommands register from static initialisers in other files.
std::vector<Command>& registry() {
    // The order of static initialisers across files is unspecified, so a vector at namespace scope
    // could be constructed after another file had already tried to add to it.
    static std::vector<Command> commands;
    return commands;
}

// Exact, case-sensitive match; with duplicate names the first one registered wins. The pointer
// aims into the registry's vector, so a later register_command may invalidate it.
const Command* find_command(const char* name) {
    for (const Command& command : registry()) {
        if (std::strcmp(command.name, name) == 0) return &command;
    }
    return nullptr;
}

void print_usage(std::FILE* out) {
    // Sorting a copy leaves the registry in registration order.
    std::vector<Command> commands = registry();
    std::sort(commands.begin(), commands.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    // The longest name sets the column: with locale, path, sort and time it is 6. The * in the
    // format takes an int, hence the cast below.
    std::size_t width = 0;
    for (const Command& command : commands) width = std::max(width, std::strlen(command.name));
    std::fprintf(out,
                 "usage: velmora <command> [arguments]\n"
                 "       velmora <command> --help\n\n"
                 "Runs velmora's base services on the stand-in platform.\n\ncommands:\n");
    for (const Command& command : commands) {
        std::fprintf(out, "  %-*s  %s\n", static_cast<int>(width), command.name, command.summary);
    }
}

// Every command's output is checked here, once it has run: a write that failed
// (a full disk, a closed pipe) or a close that fails makes it fail, so no
// command ends in success with its output lost. `status` is the command's.
int finish_output(const char* command, int status) {
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int write_error = errno;
    // A standard output that was closed before the start and never written to is no failure.
    const bool closed = std::fclose(stdout) == 0 || errno == EBADF;
    if (written && closed) return status;
    std::fprintf(stderr, "velmora%s%s: cannot write the output: %s\n", command != nullptr ? " " : "",
                 command != nullptr ? command : "", std::strerror(written ? errno : write_error));
    return 1;
}

bool is_help(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "help") == 0;
}

// Runs the command argv[1] names, or answers the tool's own help; its exit status.
int dispatch(int argc, char** argv) {
    if (argc < 2) {
        print_usage(stderr);
        return 2;
    }
    if (is_help(argv[1])) {
        if (argc > 2 && find_command(argv[2]) == nullptr) {
            std::fprintf(stderr, "velmora: unknown command '%s'\n", argv[2]);
            return 2;
        }
        if (argc > 2) {
            // `velmora help <command>` is `velmora <command> --help`.
            char help[] = "--help";
            char* args[] = {argv[2], help, nullptr};
            return find_command(argv[2])->run(2, args);
        }
        print_usage(stdout);
        return 0;
    }
    const Command* command = find_command(argv[1]);
    if (command == nullptr) {
        std::fprintf(stderr, "velmora: unknown command '%s' (see 'velmora --help')\n", argv[1]);
        return 2;
    }
    return command->run(argc - 1, argv + 1);
}

}  // namespace

void register_command(const Command& command) { registry().push_back(command); }

}  // namespace velmora::tool

int main(int argc, char** argv) {
    using namespace velmora::tool;
    const Command* command = argc > 1 ? find_command(argv[1]) : nullptr;
    return finish_output(command != nullptr ? command->name : nullptr, dispatch(argc, argv));
}
