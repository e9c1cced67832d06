// The subcommands' option parser (see options.h for the rules).
#include "tools/velmora/options.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace velmora::tool {
namespace {

const Option* find_long(std::initializer_list<Option> options, const char* name, std::size_t length) {
    for (const Option& option : options) {
        if (option.long_name != nullptr && std::strlen(option.long_name) == length &&
            std::strncmp(option.long_name, name, length) == 0) {
            return &option;
        }
    }
    return nullptr;
}

const Option* find_short(std::initializer_list<Option> options, char letter) {
    for (const Option& option : options) {
        if (option.short_name != nullptr && option.short_name[1] == letter) return &option;
    }
    return nullptr;
}

Parsed complain(const char* command, const std::string& message) {
    std::fprintf(stderr, "velmora %s: %s (see velmora %s --help)\n", command, message.c_str(), command);
    return Parsed::failed;
}

std::string unknown(const std::string& name) { return "unknown option '" + name + "'"; }
std::string needs_value(const std::string& name) { return "option " + name + " needs a value"; }
std::string takes_no_value(const std::string& name) { return "option " + name + " takes no value"; }

bool is_help(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }

}  // namespace

Parsed parse_options(int argc, char** argv, std::initializer_list<Option> options,
                     std::vector<const char*>& operands) {
    const char* command = argv[0];
    const bool own_help = find_long(options, "--help", 6) != nullptr || find_short(options, 'h') != nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            for (++i; i < argc; ++i) operands.push_back(argv[i]);
            break;
        }
        if (arg[0] != '-' || arg[1] == 0) {
            operands.push_back(arg);
            continue;
        }
        if (!own_help && is_help(arg)) return Parsed::help;
        if (arg[1] == '-') {
            const char* equals = std::strchr(arg, '=');
            const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - arg) : std::strlen(arg);
            const Option* option = find_long(options, arg, length);
            const std::string name(arg, length);
            if (option == nullptr) return complain(command, unknown(name));
            if (option->value == nullptr) {
                if (equals != nullptr) return complain(command, takes_no_value(name));
                *option->flag = true;
            } else if (equals != nullptr) {
                *option->value = equals + 1;
            } else if (i + 1 < argc) {
                *option->value = argv[++i];
            } else {
                return complain(command, needs_value(name));
            }
            continue;
        }
        // Short options, grouped; one that takes a value takes the rest of the
        // argument, or the next argument.
        for (const char* p = arg + 1; *p != 0; ++p) {
            if (!own_help && *p == 'h') return Parsed::help;
            const Option* option = find_short(options, *p);
            const std::string name = std::string("-") + *p;
            if (option == nullptr) return complain(command, unknown(name));
            if (option->value == nullptr) {
                *option->flag = true;
                continue;
            }
            if (p[1] != 0) {
                *option->value = p + 1;
            } else if (i + 1 < argc) {
                *option->value = argv[++i];
            } else {
                return complain(command, needs_value(name));
            }
            break;
        }
    }
    return Parsed::ok;
}

}  // namespace velmora::tool
