// The path string functions against Python's ntpath, run over generated
// inputs where the two sets of rules coincide. Restrictions, per rule:
//  - normpath / PathAllocCanonicalize with 0x08 (no trailing-dot removal): drive-absolute
//    paths of components joined by single "\": names of letters, digits and dots,
//    ".", ".."; no "/", "*", space, trailing "\" or final "." component (where
//    ntpath keeps what the canonicalizer drops, or the reverse);
//  - splitdrive / PathCchStripToRoot and PathSkipRootW: "X:\...", "X:..." and
//    "\\server\share..." with a non-empty server and share;
//  - splitext / PathCchFindExtension and PathFindExtensionW: components without
//    spaces or leading dots;
//  - basename / PathFindFileNameW: no trailing separator.
// Listed disagreements, each checked for what we answer instead:
//  - a drive root keeps its "\" (the root ends at a "\" right after ":"), where
//    splitdrive gives "X:" alone;
//  - the basename of "\\server\share" is the share name: the file name is what
//    follows the last separator, where ntpath takes the whole as its drive.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "memory/memory.h"
#include "path_fixture.h"

namespace velmora::test {
namespace {

constexpr int PER_RULE = 4000;

const char* ORACLE = R"PY(
import ntpath, sys
out = open(sys.argv[2], "w", encoding="utf-8", newline="\n")
for line in open(sys.argv[1], encoding="utf-8"):
    rule, path = line.rstrip("\n").split("\t", 1)
    if rule == "normpath":
        out.write(ntpath.normpath(path) + "\n")
    elif rule == "splitdrive":
        d, rest = ntpath.splitdrive(path)
        out.write(d + "\t" + rest + "\n")
    elif rule == "splitext":
        root, ext = ntpath.splitext(path)
        out.write(str(len(root)) + "\n")
    elif rule == "basename":
        out.write(ntpath.basename(path) + "\n")
)PY";

struct Case {
    std::string rule;
    std::string path;
    std::string answer;
};

std::string pick(std::mt19937& rng, const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}
std::string name(std::mt19937& rng, bool dots) {
    static const std::string letters = "abcxyz019";
    std::string n;
    const int length = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < length; ++i) {
        const bool dot = dots && i > 0 && std::uniform_int_distribution<int>(0, 3)(rng) == 0;
        n += dot ? '.' : letters[std::uniform_int_distribution<size_t>(0, letters.size() - 1)(rng)];
    }
    return n;
}
std::string components(std::mt19937& rng, int most, bool dot_components, bool dots) {
    std::string p;
    const int count = std::uniform_int_distribution<int>(1, most)(rng);
    for (int i = 0; i < count; ++i) {
        if (i > 0) p += '\\';
        const int kind = dot_components ? std::uniform_int_distribution<int>(0, 5)(rng) : 5;
        p += kind == 0 ? "." : kind == 1 ? ".." : name(rng, dots);
    }
    return p;
}

std::vector<Case> generate() {
    std::mt19937 rng(0x9A7C);
    std::vector<Case> cases;
    for (int i = 0; i < PER_RULE; ++i) {
        std::string p = std::string(1, "CDz"[i % 3]) + ":\\" + components(rng, 6, true, true);
        while (p.size() >= 2 && p.compare(p.size() - 2, 2, "\\.") == 0) p.resize(p.size() - 2);
        if (p.size() > 3) cases.push_back({"normpath", p, ""});
    }
    for (int i = 0; i < PER_RULE; ++i) {
        const int form = i % 3;
        std::string p = form == 0   ? std::string("C:\\") + components(rng, 3, false, true)
                        : form == 1 ? std::string("d:") + components(rng, 3, false, true)
                                    : "\\\\" + name(rng, false) + "\\" + name(rng, false) +
                                          pick(rng, {"", "\\", "\\" + components(rng, 3, false, true)});
        cases.push_back({"splitdrive", p, ""});
    }
    for (int i = 0; i < PER_RULE; ++i) {
        std::string p = pick(rng, {"", "C:\\", "\\"}) + components(rng, 4, false, true);
        cases.push_back({"splitext", p, ""});
    }
    for (int i = 0; i < PER_RULE; ++i) {
        std::string p = i % 10 == 0 ? "\\\\" + name(rng, false) + "\\" + name(rng, true)
                                    : pick(rng, {"", "C:", "C:\\", "\\", "\\\\srv\\sh\\", "a/"}) +
                                          components(rng, 4, false, true);
        cases.push_back({"basename", p, ""});
    }
    return cases;
}

// Runs the oracle over every case; false when python3 could not run.
bool ask_oracle(std::vector<Case>& cases) {
    const std::string dir = std::filesystem::temp_directory_path() / ("velmora-oracle-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string script = dir + "/oracle.py", in = dir + "/in.txt", out = dir + "/out.txt";
    std::ofstream(script) << ORACLE;
    {
        std::ofstream f(in);
        for (const auto& c : cases) f << c.rule << '\t' << c.path << '\n';
    }
    const int status = std::system(("python3 " + script + " " + in + " " + out).c_str());
    std::ifstream f(out);
    std::string line;
    size_t i = 0;
    while (status == 0 && i < cases.size() && std::getline(f, line)) cases[i++].answer = line;
    std::filesystem::remove_all(dir);
    return status == 0 && i == cases.size();
}

std::string text_of(const WCHAR* p) { return narrow(std::u16string(p)); }

class PathOracle : public PathTest {};

TEST_F(PathOracle, AgreesWithNtpath) {
    std::vector<Case> cases = generate();
    if (!ask_oracle(cases)) GTEST_SKIP() << "python3 with ntpath is not available";
    int compared[4] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule + ": " + c.path);
        const std::u16string p = w(c.path);
        if (c.rule == "normpath") {
            PWSTR out = nullptr;
            ASSERT_EQ(PathAllocCanonicalize(p.c_str(), 0x08, &out), 0);
            EXPECT_EQ(text_of(out), c.answer);
            LocalFree(out);
            ++compared[0];
        } else if (c.rule == "splitdrive") {
            const size_t tab = c.answer.find('\t');
            const std::string drive = c.answer.substr(0, tab), rest = c.answer.substr(tab + 1);
            // The drive root keeps its "\"; a UNC root does not.
            const bool drive_backslash = drive.size() == 2 && !rest.empty() && rest[0] == '\\';
            WCHAR b[400];
            std::copy(p.begin(), p.end() + 1, b);
            ASSERT_GE(PathCchStripToRoot(b, 400), 0);
            EXPECT_EQ(text_of(b), drive + (drive_backslash ? "\\" : ""));
            const size_t skipped = drive.size() + (!rest.empty() && rest[0] == '\\' ? 1 : 0);
            EXPECT_EQ(PathSkipRootW(p.c_str()), p.c_str() + skipped);
            ++compared[1];
        } else if (c.rule == "splitext") {
            const size_t at = std::stoul(c.answer);
            PCWSTR ext = nullptr;
            ASSERT_EQ(PathCchFindExtension(p.c_str(), p.size() + 1, &ext), 0);
            EXPECT_EQ(ext, p.c_str() + at);
            EXPECT_EQ(PathFindExtensionW(p.c_str()), p.c_str() + at);
            ++compared[2];
        } else {
            const bool share_alone = c.answer.empty() && c.path.rfind("\\\\", 0) == 0;
            const std::string expected = share_alone ? c.path.substr(c.path.rfind('\\') + 1) : c.answer;
            EXPECT_EQ(text_of(PathFindFileNameW(p.c_str())), expected);
            ++compared[3];
        }
    }
    for (int n : compared) EXPECT_GT(n, 1000);
}

}  // namespace
}  // namespace velmora::test
