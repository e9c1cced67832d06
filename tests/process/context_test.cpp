// Contexts and extended state: InitializeContext2 with and without extended
// state (the control switch takes it away), the feature masks and copies.
#include <cstring>
#include <vector>

#include "tests/process/process_fixture.h"

namespace velmora::test {
namespace {

class Context : public ProcessTest {
protected:
    void TearDown() override {
        // The switch outlasts the test that turns it off. Turning it on here also covers a test
        // that ends early through a failed assertion or the skip.
        velmora_control_set_extended_state(true);
        ProcessTest::TearDown();
    }
};

TEST_F(Context, LegacyContextsNeedNoExtendedState) {
    DWORD length = 0;
    PCONTEXT context = nullptr;
    EXPECT_FALSE(InitializeContext(nullptr, CONTEXT_FULL, &context, &length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // At least, not exactly: the context must be aligned within the buffer, which can take extra
    // room.
    ASSERT_GE(length, sizeof(CONTEXT) + sizeof(CONTEXT_EX));
    std::vector<BYTE> buffer(length);
    DWORD small = length - 1;
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(InitializeContext(buffer.data(), CONTEXT_FULL, &context, &small));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SetLastError(UNTOUCHED);
    ASSERT_TRUE(InitializeContext(buffer.data(), CONTEXT_FULL, &context, &length));
    // The context need not start at the start of the buffer, so callers must use the returned
    // pointer. The next checks make sure that both structures still lie inside the buffer.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(context) % 16, 0u);
    EXPECT_GE(reinterpret_cast<BYTE*>(context), buffer.data());
    EXPECT_LE(reinterpret_cast<BYTE*>(context) + sizeof(CONTEXT) + sizeof(CONTEXT_EX), buffer.data() + length);
    EXPECT_EQ(context->ContextFlags, CONTEXT_FULL);
    // An arbitrary start value, so the check below shows that the call wrote the mask.
    DWORD64 mask = 99;
    EXPECT_TRUE(GetXStateFeaturesMask(context, &mask));
    EXPECT_EQ(mask, XSTATE_MASK_LEGACY);
    // A legacy context takes the legacy bits, 3, and refuses 4, which lies outside them. The
    // refusal shows only in the result and leaves the last error alone.
    EXPECT_TRUE(SetXStateFeaturesMask(context, 3));
    EXPECT_FALSE(SetXStateFeaturesMask(context, 4));
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(Context, ExtendedStateFallsBackWhenThereIsNone) {
    // Read before the switch is turned off, because afterwards only the legacy features are
    // reported.
    const DWORD64 features = GetEnabledXStateFeatures();
    EXPECT_EQ(features & XSTATE_MASK_LEGACY, XSTATE_MASK_LEGACY);
    DWORD with = 0, without = 0;
    PCONTEXT context = nullptr;
    EXPECT_FALSE(InitializeContext(nullptr, CONTEXT_ALL | CONTEXT_XSTATE, &context, &with));
    velmora_control_set_extended_state(false);
    EXPECT_EQ(GetEnabledXStateFeatures(), XSTATE_MASK_LEGACY);
    // No extended state: the XSTATE bit is dropped and the legacy length asked.
    EXPECT_FALSE(InitializeContext(nullptr, CONTEXT_ALL | CONTEXT_XSTATE, &context, &without));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(without);
    ASSERT_TRUE(InitializeContext(buffer.data(), CONTEXT_ALL | CONTEXT_XSTATE, &context, &without));
    EXPECT_EQ(context->ContextFlags, CONTEXT_ALL);
    // The skip comes after the fallback checks, which hold on any machine. The rest needs real
    // extended state.
    if ((features & ~XSTATE_MASK_LEGACY) == 0) GTEST_SKIP() << "the machine has no extended state";
    EXPECT_GT(with, without);

    // Must be on again before the contexts are made, or the XSTATE bit would be dropped from them
    // too.
    velmora_control_set_extended_state(true);
    std::vector<BYTE> first(with), second(with);
    PCONTEXT a = nullptr, b = nullptr;
    ASSERT_TRUE(InitializeContext(first.data(), CONTEXT_ALL | CONTEXT_XSTATE, &a, &with));
    ASSERT_TRUE(InitializeContext(second.data(), CONTEXT_ALL | CONTEXT_XSTATE, &b, &with));
    EXPECT_EQ(a->ContextFlags, CONTEXT_ALL | CONTEXT_XSTATE);
    EXPECT_TRUE(SetXStateFeaturesMask(a, XSTATE_MASK_LEGACY | XSTATE_MASK_AVX));
    DWORD64 mask = 0;
    EXPECT_TRUE(GetXStateFeaturesMask(a, &mask));
    // The mask asked for is cut down to what the machine has, so AVX is expected only where it is
    // enabled.
    EXPECT_EQ(mask, (XSTATE_MASK_LEGACY | XSTATE_MASK_AVX) & features);
    a->Rax = 0x1234;
    a->FltSave.MxCsr = 0x1F80;
    // The target comes first and the source last. The copy carries the registers and the feature
    // mask along.
    EXPECT_TRUE(CopyContext(b, CONTEXT_ALL | CONTEXT_XSTATE, a));
    EXPECT_EQ(b->Rax, 0x1234u);
    EXPECT_TRUE(GetXStateFeaturesMask(b, &mask));
    EXPECT_EQ(mask, (XSTATE_MASK_LEGACY | XSTATE_MASK_AVX) & features);
    SetLastError(UNTOUCHED);
    // A plain structure with no extended area and zero flags, so it can't take a copy from an
    // extended context.
    CONTEXT legacy{};
    EXPECT_FALSE(CopyContext(&legacy, 0, a));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    legacy.ContextFlags = 0;
    EXPECT_FALSE(GetXStateFeaturesMask(&legacy, &mask));
}

}  // namespace
}  // namespace velmora::test
