// Subcommands of the velmora tool. Each lives in its own file and registers
// itself with VELMORA_COMMAND; main.cpp lists and dispatches them.
#pragma once

namespace velmora::tool {

using CommandFn = int (*)(int argc, char** argv);  // argv[0] is the subcommand's name

struct Command {
    const char* name;
    const char* summary;  // one line for `velmora --help`
    CommandFn run;
};

void register_command(const Command& command);

struct CommandRegistrar {
    explicit CommandRegistrar(const Command& command) { register_command(command); }
};

}  // namespace velmora::tool

#define VELMORA_COMMAND_CAT2(a, b) a##b
#define VELMORA_COMMAND_CAT(a, b) VELMORA_COMMAND_CAT2(a, b)
#define VELMORA_COMMAND(name, summary, fn) \
    static const ::velmora::tool::CommandRegistrar VELMORA_COMMAND_CAT(command_registrar_, __LINE__){{name, summary, fn}}
