// `velmora pathcch`: one path string function on its arguments, printing the
// resulting text and the value it answered by name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "path/path.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora pathcch OP ARG... [--flags N] [--size N]\n\n"
                 "Runs one path string function and prints the text it leaves and the value it\n"
                 "answers (an HRESULT, a BOOL, or the offset a pointer answer points at).\n"
                 "Exits 1 when the value is a failure.\n\n"
                 "  canonicalize PATH         PathCchCanonicalizeEx\n"
                 "  combine FIRST SECOND      PathCchCombineEx\n"
                 "  append PATH MORE          PathCchAppendEx\n"
                 "  skip-root PATH            PathCchSkipRoot\n"
                 "  strip-root PATH           PathCchStripToRoot\n"
                 "  strip-prefix PATH         PathCchStripPrefix\n"
                 "  remove-last PATH          PathCchRemoveFileSpec\n"
                 "  is-root PATH              PathCchIsRoot\n"
                 "  ext find PATH             PathCchFindExtension\n"
                 "  ext add|rename PATH EXT   PathCchAddExtension, PathCchRenameExtension\n"
                 "  ext remove PATH           PathCchRemoveExtension\n"
                 "  common A B                PathCommonPrefixW\n"
                 "  valid CHAR MASK           PathIsValidCharW (CHAR: one character or a number)\n\n"
                 "  --flags N   canonicalization flags (default 0)\n"
                 "  --size N    buffer size in units (default 32768)\n");
    return code;
}

bool parse_number(const char* text, unsigned long* value) {
    if (text == nullptr || *text == 0 || *text == '-') return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtoul(text, &end, 0);
    return errno == 0 && *end == 0;
}

const char* hresult_name(HRESULT hr) {
    switch (static_cast<unsigned>(hr)) {
    case 0: return "S_OK";
    case 1: return "S_FALSE";
    case 0x80070057: return "E_INVALIDARG";
    case 0x8007000E: return "E_OUTOFMEMORY";
    case 0x8007007A: return "HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)";
    case 0x800700CE: return "HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)";
    default: return "HRESULT";
    }
}

std::string text(const char16_t* p) { return to_utf8(p, std::char_traits<char16_t>::length(p)); }

int report(HRESULT hr, const char16_t* result) {
    if (result != nullptr) std::printf("%s\n", text(result).c_str());
    std::printf("%s (0x%08X)\n", hresult_name(hr), static_cast<unsigned>(hr));
    return hr < 0 ? 1 : 0;
}

// A buffer of max(size, length + 1) units holding `path`, so that a size
// shorter than the path shows the function's answer to a missing terminator.
std::vector<char16_t> buffer_of(const std::u16string& path, size_t size) {
    std::vector<char16_t> b(size > path.size() + 1 ? size : path.size() + 1, 0);
    std::copy(path.begin(), path.end(), b.begin());
    return b;
}

struct Request {
    std::vector<std::u16string> args;
    ULONG flags = 0;
    size_t size = PATHCCH_MAX_CCH;
};

using Operation = int (*)(const Request& r);

int canonicalize(const Request& r) {
    std::vector<char16_t> dst(r.size > 0 ? r.size : 1, 0);
    return report(PathCchCanonicalizeEx(dst.data(), r.size, r.args[0].c_str(), r.flags), dst.data());
}
int combine(const Request& r) {
    std::vector<char16_t> dst(r.size > 0 ? r.size : 1, 0);
    return report(PathCchCombineEx(dst.data(), r.size, r.args[0].c_str(), r.args[1].c_str(), r.flags), dst.data());
}
int append(const Request& r) {
    auto b = buffer_of(r.args[0], r.size);
    return report(PathCchAppendEx(b.data(), r.size, r.args[1].c_str(), r.flags), b.data());
}
int skip_root(const Request& r) {
    PCWSTR end = nullptr;
    const HRESULT hr = PathCchSkipRoot(r.args[0].c_str(), &end);
    if (hr == 0) std::printf("offset %td: %s\n", end - r.args[0].c_str(), text(end).c_str());
    return report(hr, nullptr);
}
template <HRESULT (*Edit)(PWSTR, SIZE_T)>
int edit(const Request& r) {
    auto b = buffer_of(r.args[0], r.size);
    return report(Edit(b.data(), r.size), b.data());
}
int is_root(const Request& r) {
    std::printf("%s\n", PathCchIsRoot(r.args[0].c_str()) ? "TRUE" : "FALSE");
    return 0;
}
int find_extension(const Request& r) {
    PCWSTR ext = nullptr;
    const HRESULT hr = PathCchFindExtension(r.args[0].c_str(), r.size, &ext);
    if (hr == 0) std::printf("offset %td: %s\n", ext - r.args[0].c_str(), text(ext).c_str());
    return report(hr, nullptr);
}
template <HRESULT (*Edit)(PWSTR, SIZE_T, PCWSTR)>
int edit_extension(const Request& r) {
    auto b = buffer_of(r.args[0], r.size);
    return report(Edit(b.data(), r.size, r.args[1].c_str()), b.data());
}
int common(const Request& r) {
    char16_t out[260] = {};
    const int n = PathCommonPrefixW(r.args[0].c_str(), r.args[1].c_str(), out);
    std::printf("%s\n%d\n", text(out).c_str(), n);
    return 0;
}

struct Entry {
    const char* name;
    const char* sub;  // for "ext", else null
    size_t operands;
    Operation run;
};

constexpr Entry OPERATIONS[] = {
    {"canonicalize", nullptr, 1, canonicalize},
    {"combine", nullptr, 2, combine},
    {"append", nullptr, 2, append},
    {"skip-root", nullptr, 1, skip_root},
    {"strip-root", nullptr, 1, edit<PathCchStripToRoot>},
    {"strip-prefix", nullptr, 1, edit<PathCchStripPrefix>},
    {"remove-last", nullptr, 1, edit<PathCchRemoveFileSpec>},
    {"is-root", nullptr, 1, is_root},
    {"ext", "find", 1, find_extension},
    {"ext", "add", 2, edit_extension<PathCchAddExtension>},
    {"ext", "remove", 1, edit<PathCchRemoveExtension>},
    {"ext", "rename", 2, edit_extension<PathCchRenameExtension>},
    {"common", nullptr, 2, common},
};

int valid(const std::vector<const char*>& operands) {
    unsigned long c = 0;
    unsigned long mask = 0;
    const std::u16string one = to_wide(operands[1]);
    if (one.size() == 1 && !(operands[1][0] >= '0' && operands[1][0] <= '9')) {
        c = one[0];
    } else if (!parse_number(operands[1], &c) || c > 0xFFFF) {
        std::fprintf(stderr, "velmora pathcch: bad character '%s'\n", operands[1]);
        return 2;
    }
    if (!parse_number(operands[2], &mask) || mask > 0xFFFFFFFF) {
        std::fprintf(stderr, "velmora pathcch: bad mask '%s'\n", operands[2]);
        return 2;
    }
    const DWORD value = static_cast<DWORD>(PathIsValidCharW(static_cast<WCHAR>(c), static_cast<DWORD>(mask)));
    std::printf("0x%X\n", value);
    return 0;
}

int run_pathcch(int argc, char** argv) {
    const char* flags_text = nullptr;
    const char* size_text = nullptr;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{nullptr, "--flags", nullptr, &flags_text}, {nullptr, "--size", nullptr, &size_text}},
                          operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (operands.empty()) return usage(stderr, 2);
    Request request;
    unsigned long number = 0;
    if (flags_text != nullptr) {
        if (!parse_number(flags_text, &number) || number > 0xFFFFFFFF) {
            std::fprintf(stderr, "velmora pathcch: bad flags '%s'\n", flags_text);
            return 2;
        }
        request.flags = static_cast<ULONG>(number);
    }
    if (size_text != nullptr) {
        if (!parse_number(size_text, &number) || number > 0x100000) {
            std::fprintf(stderr, "velmora pathcch: bad size '%s'\n", size_text);
            return 2;
        }
        request.size = number;
    }
    const char* op = operands[0];
    if (std::strcmp(op, "valid") == 0) {
        if (operands.size() != 3) return usage(stderr, 2);
        return valid(operands);
    }
    const bool ext = std::strcmp(op, "ext") == 0;
    const char* sub = ext && operands.size() > 1 ? operands[1] : nullptr;
    for (const Entry& e : OPERATIONS) {
        if (std::strcmp(e.name, op) != 0 || (e.sub != nullptr && (sub == nullptr || std::strcmp(e.sub, sub) != 0)))
            continue;
        const size_t first = ext ? 2 : 1;
        if (operands.size() != first + e.operands) return usage(stderr, 2);
        for (size_t i = first; i < operands.size(); ++i) request.args.push_back(to_wide(operands[i]));
        return e.run(request);
    }
    std::fprintf(stderr, "velmora pathcch: unknown operation '%s%s%s' (see velmora pathcch --help)\n", op,
                 sub ? " " : "", sub ? sub : "");
    return 2;
}

}  // namespace

VELMORA_COMMAND("pathcch", "one path string function (PathCch*, PathCommonPrefixW, PathIsValidCharW)", run_pathcch);
