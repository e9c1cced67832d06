// PathIsValidCharW/A against a class table written here from the character
// rows, independently of the library's: every unit under every single bit,
// no bit and all bits, and every byte.
#include "path_fixture.h"

namespace velmora::test {
namespace {

DWORD expected_class(unsigned c) {
    if (c >= 127) return 0x100;
    if (c < 0x20) return 0;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 0xFFFFFFFF;
    if (c >= '0' && c <= '9') return 0x100;
    switch (c) {
    case '/': case '<': case '>': case '|': return 0;
    case '?': return 0x1;
    case '*': return 0x2;
    case '.': return 0x4;
    case '\\': return 0x8;
    case ':': return 0x10;
    case ';': return 0x20;
    case ',': return 0x40;
    case ' ': return 0x80;
    case '"': return 0x200;
    default: return 0x100;  // ! # $ % & ' ( ) + - = @ [ ] ^ _ ` { } ~
    }
}

TEST(PathValidChar, EveryUnitUnderEveryMask) {
    std::vector<DWORD> masks = {0, 0xFFFFFFFF};
    for (int bit = 0; bit < 32; ++bit) masks.push_back(DWORD{1} << bit);
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        for (DWORD mask : masks) {
            const DWORD got = static_cast<DWORD>(PathIsValidCharW(static_cast<WCHAR>(c), mask));
            if (got != (expected_class(c) & mask)) {
                ADD_FAILURE() << "unit " << c << " mask " << mask << ": " << got;
                return;
            }
        }
    }
    EXPECT_EQ(static_cast<DWORD>(PathIsValidCharW(0x7F, 0x100)), 0x100u);
    EXPECT_EQ(static_cast<DWORD>(PathIsValidCharW(u'/', 0xFFFFFFFF)), 0u);
}

// Bytes are read unsigned: 0x80 to 0xFF are class 0x100.
TEST(PathValidChar, EveryByte) {
    for (unsigned c = 0; c < 256; ++c) {
        for (DWORD mask : {DWORD{0}, DWORD{0x100}, DWORD{0xFFFFFFFF}, DWORD{0x8}}) {
            EXPECT_EQ(static_cast<DWORD>(PathIsValidCharA(static_cast<char>(c), mask)), expected_class(c) & mask)
                << "byte " << c;
        }
    }
}

}  // namespace
}  // namespace velmora::test
