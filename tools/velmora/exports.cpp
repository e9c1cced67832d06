// `velmora exports`: the export manifest built into the tool, and how much of it is built.
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/velmora/command.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

// Prints the export table compiled into the tool and a summary of how much of it is built.
// run_exports walks the rows twice: first to print those that pass the filters, then to count over
// the whole table whatever the filters were. The rows are constant, and both passes tell them
// apart by comparing the text of kind and state.
struct ExportRow {
    const char* name;
    const char* kind;    // code, native-named, zorvind or forwarder
    const char* target;  // forwarders: dll.Routine
    unsigned ordinal;    // 0: none
    const char* state;   // built, pending or pe-only
};

// The included file supplies the initializers, so its values must follow the field order of
// ExportRow. Kind and state go to strcmp and must not be null; target is read only for forwarders.
constexpr ExportRow rows[] = {
#include "export_table.inc"
};

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora exports [--forwarders] [--built | --pending]\n\n"
                 "Lists velmora.dll's exports from the manifest (src/exports/exports.tsv) with their\n"
                 "kind and state, then counts what is built.\n\n"
                 "  --forwarders  only the forwarders, with their targets\n"
                 "  --built       only the rows that are built\n"
                 "  --pending     only the rows that are not built yet\n");
    return code;
}

int run_exports(int argc, char** argv) {
    bool forwarders_only = false, built = false, pending = false;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv,
                          {{nullptr, "--forwarders", &forwarders_only},
                           {nullptr, "--built", &built},
                           {nullptr, "--pending", &pending}},
                          operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (!operands.empty()) {
        std::fprintf(stderr, "velmora exports: unexpected argument '%s' (see velmora exports --help)\n", operands[0]);
        return 2;
    }
    if (built && pending) {
        std::fprintf(stderr, "velmora exports: --built and --pending exclude each other\n");
        return 2;
    }
    // Without either option the filter is null and every state passes. Rows marked pe-only match
    // neither word, so they are listed only in that case.
    const char* state_filter = built ? "built" : pending ? "pending" : nullptr;

    unsigned listed = 0;
    for (const ExportRow& row : rows) {
        bool forwarder = is(row.kind, "forwarder");
        if (forwarders_only && !forwarder) continue;
        if (state_filter != nullptr && !is(row.state, state_filter)) continue;
        ++listed;
        // The widths are minimums that line the columns up; a longer name is printed whole and
        // pushes the rest of its line to the right.
        std::printf("%-52s %-12s %-8s", row.name, row.kind, row.state);
        if (forwarder) std::printf(" -> %s", row.target);
        if (row.ordinal != 0) std::printf(" @%u", row.ordinal);
        std::printf("\n");
    }

    // Counts: exports with code by kind, forwarders by whether the native build carries them.
    unsigned code_total = 0, code_built = 0, forwarders = 0, native = 0, pe_only = 0;
    for (const ExportRow& row : rows) {
        if (is(row.kind, "forwarder")) {
            ++forwarders;
            // A comparison adds 0 or 1. A row has a single state, so it raises at most one of
            // these two counters.
            native += is(row.state, "built");
            pe_only += is(row.state, "pe-only");
        } else {
            ++code_total;
            code_built += is(row.state, "built");
        }
    }
    // Forwarders still pending are what remains after the built and pe-only ones: of 10 with 6
    // built and 3 pe-only, 1 is pending. The subtraction cannot wrap, as the two parts never
    // exceed the total. Only the first figure, the listed rows, depends on the filters.
    std::printf("\n%u listed. velmora.dll: %zu exports; %u of %u with code built; %u forwarders "
                "(%u also in libvelmora.so, %u pending there, %u pe-only)\n",
                listed, sizeof rows / sizeof rows[0], code_built, code_total, forwarders, native,
                forwarders - native - pe_only, pe_only);
    return 0;
}

}  // namespace

VELMORA_COMMAND("exports", "velmora.dll's exports from the manifest, and what is built", run_exports);
