// `velmora atom`: add, find and delete local or global atoms. Local atoms live
// as long as the process, so across runs only --global ones are found again.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "atom/atom.h"
#include "frame/frame.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

// Runs one action over a list of names, on either the process's own atom table or the global one.
// run_atom parses the options and checks the action word, then converts each name to UTF-16 and
// ends up with an atom or 0. An atom is printed; 0 leads to a message on standard error and an
// exit status of 1, and the loop goes on to the next name. atom_value lets delete take a number in
// place of a name.
void atom_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora atom [--global] add|find|delete NAME...\n\n"
                 "Adds each NAME to the process's local atom table, or to the global table that\n"
                 "every process shares with --global, finds it, or deletes one reference to it,\n"
                 "and prints the atom in hexadecimal beside the name. \"#N\" names the integer\n"
                 "atom N; delete also takes an atom value (0xC001 or 49153). Exits with 1 when a\n"
                 "NAME fails.\n"
                 "  -g, --global  the global table\n");
}

// An atom value written as a number, or 0 for a name.
ATOM atom_value(const char* text) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    // The leading digit test turns away the spaces and signs that strtoul accepts. With base 0,
    // 0xC001 and 49153 give the same atom; 12ab stops early and 70000 is out of range, so both
    // give 0 and are looked up as names.
    return text[0] >= '0' && text[0] <= '9' && *end == 0 && value > 0 && value <= 0xFFFF ? static_cast<ATOM>(value)
                                                                                          : ATOM{0};
}

int run_atom(int argc, char** argv) {
    bool global = false;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{"-g", "--global", &global}}, operands)) {
    case Parsed::help: atom_usage(stdout); return 0;
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (operands.size() < 2) {
        atom_usage(stderr);
        return 2;
    }
    const std::string action = operands[0];
    if (action != "add" && action != "find" && action != "delete") {
        std::fprintf(stderr, "velmora atom: unknown action '%s' (see velmora atom --help)\n", action.c_str());
        return 2;
    }
    int status = 0;
    for (std::size_t i = 1; i < operands.size(); ++i) {
        const char* name = operands[i];
        const std::u16string wide = to_wide(name);
        ATOM atom = 0;
        // Delete needs an atom: a number is used as it stands, and other text goes through the
        // same lookup as find.
        if (action == "add") {
            atom = global ? GlobalAddAtomW(wide.c_str()) : AddAtomW(wide.c_str());
        } else if (action == "find" || (atom = atom_value(name)) == 0) {
            atom = global ? GlobalFindAtomW(wide.c_str()) : FindAtomW(wide.c_str());
        }
        // Both delete functions return 0 on success, so a nonzero result clears atom to reach the
        // error branch below.
        if (atom != 0 && action == "delete" && (global ? GlobalDeleteAtom(atom) : DeleteAtom(atom)) != 0) atom = 0;
        if (atom == 0) {
            std::fprintf(stderr, "velmora atom: cannot %s %s: %s\n", action.c_str(), name,
                         error_text(GetLastError()).c_str());
            status = 1;
            continue;
        }
        std::printf("0x%04X\t%s\n", atom, name);
    }
    return status;
}

}  // namespace

VELMORA_COMMAND("atom", "add, find and delete local and global atoms", run_atom);
