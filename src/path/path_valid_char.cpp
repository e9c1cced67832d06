// PathIsValidCharW and PathIsValidCharA: the class word of a character under a mask.
#include "path/path.h"

namespace {

// Class bits of U+0000 to U+007E; every later code point is 0x100. Bits: 0x1 "?",
// 0x2 "*", 0x4 ".", 0x8 "\", 0x10 ":", 0x20 ";", 0x40 ",", 0x80 space, 0x100 other
// name characters, 0x200 the double quote; letters carry every bit; controls,
// "/", "<", ">" and "|" none.
constexpr DWORD N = 0x100;
constexpr DWORD L = 0xFFFFFFFF;
constexpr DWORD CHARACTER_CLASSES[127] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                   // U+0000
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                   // U+0010
    0x80, N, 0x200, N, N, N, N, N, N, N, 0x2, N, 0x40, N, 0x4, 0,     // space ! " # $ % & ' ( ) * + , - . /
    N, N, N, N, N, N, N, N, N, N, 0x10, 0x20, 0, N, 0, 0x1,           // 0-9 : ; < = > ?
    N, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L,                   // @ A-O
    L, L, L, L, L, L, L, L, L, L, L, N, 0x8, N, N, N,                 // P-Z [ \ ] ^ _
    N, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L,                   // ` a-o
    L, L, L, L, L, L, L, L, L, L, L, N, 0, N, N,                      // p-z { | } ~
};

DWORD character_class(unsigned c) { return c < 127 ? CHARACTER_CLASSES[c] : N; }

}  // namespace

VELMORA_API BOOL WINAPI PathIsValidCharW(WCHAR c, DWORD mask) {
    return static_cast<BOOL>(character_class(c) & mask);
}

// The byte is read unsigned: 0x80 to 0xFF are later code points, never a negative index.
VELMORA_API BOOL WINAPI PathIsValidCharA(char c, DWORD mask) {
    return static_cast<BOOL>(character_class(static_cast<unsigned char>(c)) & mask);
}
