// ResolveDelayLoadedAPI on an image with delay-load descriptors: a slot bound
// by name and by ordinal (the DLL loaded once, its handle kept), and the
// failure hook's answer for a missing routine and a missing DLL.
#include "module_fixture.h"

namespace velmora::test {
namespace {

namespace pw = pe_writer;

// The .data section of delay.dll at RVA 0x2000 (after .text at 0x1000).
constexpr std::uint32_t DATA = 0x2000;
constexpr std::uint32_t TARGET = 0x00, ABSENT = 0xE0;  // descriptors

std::vector<std::uint8_t> delay_data() {
    std::vector<std::uint8_t> d(0x140);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&d[at], &v, 4); };
    auto put64 = [&](std::size_t at, std::uint64_t v) { std::memcpy(&d[at], &v, 8); };
    auto text = [&](std::size_t at, const char* s) { std::memcpy(&d[at], s, std::strlen(s) + 1); };
    auto descriptor = [&](std::size_t at, std::uint32_t name, std::uint32_t slot, std::uint32_t iat, std::uint32_t names) {
        put32(at, 1);
        put32(at + 4, DATA + name);
        put32(at + 8, DATA + slot);
        put32(at + 12, DATA + iat);
        put32(at + 16, DATA + names);
    };
    descriptor(TARGET, 0x40, 0x60, 0x80, 0xA0);
    text(0x40, "target.dll");
    put64(0xA0, DATA + 0xC0);           // Answer
    put64(0xA8, DATA + 0xD0);           // Missing
    put64(0xB0, (1ull << 63) | 3);      // #3
    text(0xC2, "Answer");
    text(0xD2, "Missing");
    descriptor(ABSENT, 0x100, 0x110, 0x118, 0x120);
    text(0x100, "absent.dll");
    put64(0x120, DATA + 0xC0);
    return d;
}

struct hook_call {
    ULONG reason = 0;
    std::string dll;
    std::string routine;
    PVOID target = nullptr;
    int calls = 0;
} last_hook;

PVOID WINAPI failure_hook(ULONG reason, PDELAYLOAD_INFO info) {
    last_hook.reason = reason;
    last_hook.dll = info->TargetDllName;
    last_hook.routine = info->TargetApiDescriptor.ImportDescribedByName ? info->TargetApiDescriptor.Description.Name : "#";
    last_hook.target = info->TargetModuleBase;
    ++last_hook.calls;
    return reinterpret_cast<PVOID>(0x1234);
}

class DelayLoad : public ModuleTest {
protected:
    HMODULE module = nullptr;
    BYTE* base = nullptr;
    void SetUp() override {
        ModuleTest::SetUp();
        pw::description delay = pw::sample();
        delay.sections.push_back({".data", delay_data(), 0x140, 0xC0000040});
        place_image("app/delay.dll", delay);
        pw::description target = pw::sample();
        target.dll_name = "target.dll";
        target.exports = {{"Answer", 3, 12}};
        place_image("app/target.dll", target);
        module = LoadLibraryW(u"delay.dll");
        ASSERT_NE(module, nullptr);
        base = static_cast<BYTE*>(static_cast<void*>(module));
        last_hook = {};
    }
    void TearDown() override {
        FreeLibrary(module);
        if (HMODULE target = GetModuleHandleW(u"target.dll")) FreeLibrary(target);
        ModuleTest::TearDown();
    }
    const IMAGE_DELAYLOAD_DESCRIPTOR* descriptor(std::uint32_t at) const {
        return reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR*>(base + DATA + at);
    }
    ULONG_PTR* slot(std::uint32_t offset) const { return reinterpret_cast<ULONG_PTR*>(base + DATA + offset); }
};

TEST_F(DelayLoad, BindsSlotsByNameAndOrdinal) {
    PVOID answer = ResolveDelayLoadedAPI(module, descriptor(TARGET), failure_hook, nullptr, slot(0x80), 0);
    HMODULE target = GetModuleHandleW(u"target.dll");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(answer, GetProcAddress(target, "Answer"));
    EXPECT_EQ(*slot(0x80), reinterpret_cast<ULONG_PTR>(answer));
    EXPECT_EQ(*slot(0x60), reinterpret_cast<ULONG_PTR>(target));
    EXPECT_EQ(ResolveDelayLoadedAPI(module, descriptor(TARGET), failure_hook, nullptr, slot(0x90), 0), answer);
    EXPECT_EQ(*slot(0x90), reinterpret_cast<ULONG_PTR>(answer));
    EXPECT_EQ(velmora_control_module_load_count(target), 1u);  // loaded once for the descriptor
    EXPECT_EQ(last_hook.calls, 0);
}

TEST_F(DelayLoad, WritesTheFailureHooksAnswer) {
    struct row {
        const char* name;
        std::uint32_t descriptor;
        std::uint32_t slot;
        ULONG reason;
        const char* dll;
        const char* routine;
        bool target_loaded;
    } rows[] = {
        {"missing routine", TARGET, 0x88, DELAYLOAD_FAILURE_PROC, "target.dll", "Missing", true},
        {"missing DLL", ABSENT, 0x118, DELAYLOAD_FAILURE_DLL_LOAD, "absent.dll", "Answer", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        last_hook = {};
        EXPECT_EQ(ResolveDelayLoadedAPI(module, descriptor(r.descriptor), failure_hook, nullptr, slot(r.slot), 0),
                  reinterpret_cast<PVOID>(0x1234));
        EXPECT_EQ(*slot(r.slot), 0x1234u);
        EXPECT_EQ(last_hook.calls, 1);
        EXPECT_EQ(last_hook.reason, r.reason);
        EXPECT_EQ(last_hook.dll, r.dll);
        EXPECT_EQ(last_hook.routine, r.routine);
        EXPECT_EQ(last_hook.target != nullptr, r.target_loaded);
    }
}

}  // namespace
}  // namespace velmora::test
