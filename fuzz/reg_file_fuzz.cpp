// Fuzzes the .reg reader with arbitrary bytes: every input is decoded and read
// or refused with a message, and what it reads writes back to text that reads
// the same again (the export/import round trip).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/common/reg_file.h"

namespace reg_file = velmora::tool::reg_file;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    if (!reg_file::decode(std::string(reinterpret_cast<const char*>(data), size), &text)) return 0;
    std::vector<reg_file::section> sections;
    std::string error;
    if (!reg_file::parse(text, &sections, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::vector<reg_file::section> again;
    std::u16string written;
    if (!reg_file::decode(reg_file::encode(reg_file::format(sections)), &written) ||
        !reg_file::parse(written, &again, &error) || again.size() != sections.size()) {
        std::fprintf(stderr, "reg_file_fuzz: written text does not read back: %s\n", error.c_str());
        std::abort();
    }
    for (std::size_t i = 0; i < again.size(); ++i) {
        if (again[i].key != sections[i].key || again[i].remove != sections[i].remove ||
            again[i].values.size() != sections[i].values.size())
            std::abort();
        for (std::size_t k = 0; k < again[i].values.size(); ++k) {
            const auto &a = again[i].values[k], &b = sections[i].values[k];
            if (a.name != b.name || a.remove != b.remove || a.type != b.type || a.data != b.data) std::abort();
        }
    }
    return 0;
}
