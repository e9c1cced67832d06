// The native layer's ANSI conversions and the library's agree on every unit,
// byte and pair: both read the one generated 950 table.
#include <gtest/gtest.h>

#include "base/native.h"
#include "nls/nls.h"

namespace {

// Runs the same input through the Rtl conversions and through the CP_ACP ones and compares lengths
// and contents. One test covers the 65536 UTF-16 units, the other each two-byte string and each
// byte alone.
TEST(CodePageNative, UnitsConvertAlike) {
    for (int u = 0; u < 0x10000; ++u) {
        const WCHAR unit = static_cast<WCHAR>(u);
        char ours[2] = {}, native[2] = {};
        const int n = WideCharToMultiByte(CP_ACP, 0, &unit, 1, ours, 2, nullptr, nullptr);
        ULONG written = 0;
        // The Rtl calls count bytes on both sides, so one unit is passed as 2.
        ASSERT_EQ(RtlUnicodeToMultiByteN(native, 2, &written, &unit, 2), 0);
        ASSERT_EQ(static_cast<int>(written), n) << u;
        ASSERT_EQ(std::string(native, written), std::string(ours, static_cast<std::size_t>(n))) << u;
    }
}

TEST(CodePageNative, BytesAndPairsConvertAlike) {
    for (int lead = 0; lead < 0x100; ++lead) {
        for (int trail = 0; trail < 0x100; ++trail) {
            const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            WCHAR ours[2] = {}, native[2] = {};
            const int n = MultiByteToWideChar(CP_ACP, 0, bytes, 2, ours, 2);
            ULONG written = 0;
            ASSERT_EQ(RtlMultiByteToUnicodeN(native, 4, &written, bytes, 2), 0);
            // written is in bytes and n in units, hence the factor of two.
            ASSERT_EQ(static_cast<int>(written), 2 * n) << lead << " " << trail;
            ASSERT_EQ(std::u16string(native, written / 2), std::u16string(ours, static_cast<std::size_t>(n)));
        }
        const char lone = static_cast<char>(lead);
        // The two start values differ, so outputs that were both left unwritten would not compare
        // equal.
        WCHAR ours = 1, native = 2;
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, &lone, 1, &ours, 1), 1);
        ULONG written = 0;
        RtlMultiByteToUnicodeN(&native, 2, &written, &lone, 1);
        ASSERT_EQ(native, ours) << lead;
    }
}

}  // namespace
