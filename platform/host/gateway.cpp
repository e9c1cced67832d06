// The gateway page at the host's fixed entry addresses.
//
// Entries stand as close as 2 bytes apart, so each holds a 2-byte short jump
// (EB rel8) to a nearby 14-byte stub in free room of the page:
//   FF 25 00 00 00 00   jmp qword ptr [rip+0]
//   <8-byte address>    the entry's forwarder in the stand-in
// Each forwarder jumps through its slot of a constinit table, so an entry may
// be registered before or after the page is mapped; an unregistered entry
// lands on a function that aborts naming the entry's address.
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/host/host_internal.h"
#include "host/gateway.h"

namespace {

namespace gw = velmora::host;

constexpr ULONG_PTR PAGE = 0x7FF000051000;
constexpr size_t PAGE_BYTES = 4096;
constexpr size_t STUB_BYTES = 14;

// Every address of the page that callers jump to; the index is the slot.
constexpr std::array<ULONG_PTR, 13> entry_addresses = {
    gw::ENTRY_VIRTUAL_ALLOC,       gw::ENTRY_VIRTUAL_FREE,   gw::SERVICE_CALL,
    gw::ENTRY_SET_UNHANDLED_FILTER, gw::ENTRY_UNHANDLED_FILTER, gw::ENTRY_INIT_CRITICAL_SECTION,
    gw::ENTRY_SET_ENVIRONMENT_VARIABLE, gw::ENTRY_TICK_COUNT, gw::ENTRY_OPEN_EVENT,
    gw::ENTRY_WAIT_MULTIPLE,       gw::ENTRY_OFFER_MEMORY,   gw::ENTRY_WAIT_SINGLE,
    gw::ENTRY_LOCALE_REGISTRY_QUERY,
};

[[noreturn]] void unregistered_entry(ULONG_PTR address) {
    std::fprintf(stderr, "velmora-platform: call of gateway entry 0x%llx, which no host piece registered\n",
                 static_cast<unsigned long long>(address));
    std::abort();
}

template <size_t Index>
void unregistered() {
    unregistered_entry(entry_addresses[Index]);
}

constexpr size_t SERVICE_CALL_SLOT = 2;
static_assert(entry_addresses[SERVICE_CALL_SLOT] == gw::SERVICE_CALL);

// Every slot starts at its entry's abort. The service call's forwarder goes
// straight to the dispatcher and never reads its slot.
template <size_t... Index>
constexpr std::array<void (*)(), sizeof...(Index)> initial_slots(std::index_sequence<Index...>) {
    return {&unregistered<Index>...};
}

}  // namespace

// Read by the forwarders below; hidden, so the forwarders reach it directly.
extern "C" {
__attribute__((visibility("hidden"))) constinit std::array<void (*)(), entry_addresses.size()> velmora_gateway_slots =
    initial_slots(std::make_index_sequence<entry_addresses.size()>());
}

#define VELMORA_FORWARDER(n)                              \
    ".globl velmora_gateway_forward_" #n "\n"             \
    ".hidden velmora_gateway_forward_" #n "\n"            \
    ".p2align 3\n"                                        \
    "velmora_gateway_forward_" #n ":\n"                   \
    "  jmpq *velmora_gateway_slots+8*" #n "(%rip)\n"

asm(".pushsection .text\n"
    VELMORA_FORWARDER(0) VELMORA_FORWARDER(1) VELMORA_FORWARDER(3) VELMORA_FORWARDER(4)
    VELMORA_FORWARDER(5) VELMORA_FORWARDER(6) VELMORA_FORWARDER(7) VELMORA_FORWARDER(8) VELMORA_FORWARDER(9)
    VELMORA_FORWARDER(10) VELMORA_FORWARDER(11) VELMORA_FORWARDER(12)
    ".popsection\n");
#undef VELMORA_FORWARDER

static_assert(SERVICE_CALL_SLOT == 2, "the dispatcher forwarder below is written for slot 2");
static_assert(std::is_same_v<decltype(&velmora::platform::host::dispatch_service_call), gw::ServiceCallFn>);
asm(".pushsection .text\n"
    ".globl velmora_gateway_forward_2\n"
    ".hidden velmora_gateway_forward_2\n"
    ".p2align 3\n"
    "velmora_gateway_forward_2:\n"
    "  jmp velmora_host_dispatch_service_call\n"
    ".popsection\n");

extern "C" {
void velmora_gateway_forward_0();
void velmora_gateway_forward_1();
void velmora_gateway_forward_2();
void velmora_gateway_forward_3();
void velmora_gateway_forward_4();
void velmora_gateway_forward_5();
void velmora_gateway_forward_6();
void velmora_gateway_forward_7();
void velmora_gateway_forward_8();
void velmora_gateway_forward_9();
void velmora_gateway_forward_10();
void velmora_gateway_forward_11();
void velmora_gateway_forward_12();
}

namespace velmora::platform::host {
namespace {

constexpr std::array<void (*)(), entry_addresses.size()> forwarders = {
    velmora_gateway_forward_0, velmora_gateway_forward_1,  velmora_gateway_forward_2,
    velmora_gateway_forward_3, velmora_gateway_forward_4,  velmora_gateway_forward_5,
    velmora_gateway_forward_6, velmora_gateway_forward_7,  velmora_gateway_forward_8,
    velmora_gateway_forward_9, velmora_gateway_forward_10, velmora_gateway_forward_11,
    velmora_gateway_forward_12,
};

int slot_of(ULONG_PTR address) {
    for (size_t i = 0; i < entry_addresses.size(); ++i) {
        if (entry_addresses[i] == address) return static_cast<int>(i);
    }
    return -1;
}

void set_slot(size_t index, void* function) {
    std::atomic_ref<void (*)()>(velmora_gateway_slots[index])
        .store(reinterpret_cast<void (*)()>(function), std::memory_order_release);
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "velmora-platform: cannot %s the gateway page at 0x%llx: %s\n", what,
                 static_cast<unsigned long long>(PAGE), std::strerror(errno));
    std::abort();
}

// Finds room for a stub within a short jump of `from` (the byte after the
// entry's jump), marking it used; -1 when there is none.
long place_stub(std::array<bool, PAGE_BYTES>& used, size_t from) {
    for (long distance = 0; distance <= 128; ++distance) {
        for (long sign : {1L, -1L}) {
            long rel = sign * distance;
            if (rel > 127 || rel < -128 || (distance == 0 && sign < 0)) continue;
            long start = static_cast<long>(from) + rel;
            if (start < 0 || start + static_cast<long>(STUB_BYTES) > static_cast<long>(PAGE_BYTES)) continue;
            bool free = true;
            for (size_t b = 0; b < STUB_BYTES && free; ++b) free = !used[start + b];
            if (!free) continue;
            for (size_t b = 0; b < STUB_BYTES; ++b) used[start + b] = true;
            return start;
        }
    }
    return -1;
}

VELMORA_SETUP(SETUP_GATEWAY) void map_gateway() {
    void* page = mmap(reinterpret_cast<void*>(PAGE), PAGE_BYTES, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (page == MAP_FAILED) fail("map");
    if (page != reinterpret_cast<void*>(PAGE)) {
        munmap(page, PAGE_BYTES);
        errno = EEXIST;
        fail("map");
    }
    auto* bytes = static_cast<unsigned char*>(page);
    std::memset(bytes, 0xCC, PAGE_BYTES);  // a stray jump into the page traps

    std::array<bool, PAGE_BYTES> used{};
    for (ULONG_PTR address : entry_addresses) {
        used[address - PAGE] = used[address - PAGE + 1] = true;
    }
    for (size_t i = 0; i < entry_addresses.size(); ++i) {
        const size_t entry = entry_addresses[i] - PAGE;
        const long stub = place_stub(used, entry + 2);
        if (stub < 0) {
            errno = ENOSPC;
            fail("lay out");
        }
        bytes[entry] = 0xEB;
        bytes[entry + 1] = static_cast<unsigned char>(static_cast<signed char>(stub - static_cast<long>(entry + 2)));
        const unsigned char jump[6] = {0xFF, 0x25, 0, 0, 0, 0};
        std::memcpy(bytes + stub, jump, sizeof jump);
        const auto target = reinterpret_cast<ULONG_PTR>(forwarders[i]);
        std::memcpy(bytes + stub + sizeof jump, &target, sizeof target);
    }
    if (mprotect(page, PAGE_BYTES, PROT_READ | PROT_EXEC) != 0) fail("protect");
}

}  // namespace

void* entry_function(ULONG_PTR address) {
    const int slot = slot_of(address);
    if (slot < 0 || address == velmora::host::SERVICE_CALL) return nullptr;
    void (*function)() = std::atomic_ref<void (*)()>(velmora_gateway_slots[slot]).load(std::memory_order_acquire);
    return function == initial_slots(std::make_index_sequence<entry_addresses.size()>())[slot]
               ? nullptr
               : reinterpret_cast<void*>(function);
}

void register_entry(ULONG_PTR address, void* function) {
    const int slot = slot_of(address);
    if (slot < 0 || address == velmora::host::SERVICE_CALL || function == nullptr) {
        std::fprintf(stderr, "velmora-platform: 0x%llx is not a gateway entry that can be registered\n",
                     static_cast<unsigned long long>(address));
        std::abort();
    }
    set_slot(static_cast<size_t>(slot), function);
}

}  // namespace velmora::platform::host
