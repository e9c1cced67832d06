// The one option parser of the tool's subcommands, so that every command
// answers unknown options, values and "--" alike.
//
// Typical use:
//
//     bool reverse = false;
//     const char* locale = nullptr;
//     std::vector<const char*> operands;
//     switch (parse_options(argc, argv,
//                           {{"-r", "--reverse", &reverse}, {nullptr, "--locale", nullptr, &locale}},
//                           operands)) {
//     case Parsed::help: return usage(stdout, 0);
//     case Parsed::failed: return 2;  // the message is printed
//     case Parsed::ok: break;
//     }
//
// The rules, as Linux tools follow them:
//  - "--name=value" and "--name value" give a long option its value; "-n value"
//    and "-nvalue" a short one. A value may begin with '-' ("--bias -60").
//  - Short options without a value may be grouped: "-rn" is "-r -n".
//  - "--" ends the options: every later argument is an operand, "-q" too.
//  - A lone "-" is an operand (standard input, for the commands that read it).
//  - "-h" (in a group too) or "--help" asks for help, and parsing stops
//    there, unless the command lists them itself.
//  - Anything else beginning with '-' is an unknown option: the parser prints
//    "velmora CMD: unknown option '-q' (see velmora CMD --help)" on standard
//    error and answers `failed`; so does a missing value ("option --locale
//    needs a value") or a value given to a flag ("option --verbose takes no
//    value").
//  - An option given twice keeps its last value.
#pragma once

#include <initializer_list>
#include <vector>

namespace velmora::tool {

struct Option {
    const char* short_name;              // "-n", or null
    const char* long_name;               // "--name", or null
    bool* flag = nullptr;                // set to true when the option is given (options without a value)
    const char** value = nullptr;        // receives the value (options that take one)
};

enum class Parsed { ok, help, failed };

// Parses argv[1..argc) (argv[0] is the subcommand's name, used in messages)
// against `options`; the other arguments go to `operands` in their order.
Parsed parse_options(int argc, char** argv, std::initializer_list<Option> options,
                     std::vector<const char*>& operands);

}  // namespace velmora::tool
