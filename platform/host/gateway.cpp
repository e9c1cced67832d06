// The gateway page at the host's fixed entry addresses.
//
// Entries stand as close as 2 bytes apart, so each holds a 2-byte short jump
// (EB rel8) to a nearby 14-byte stub in free room of the page:
//   FF 25 00 00 00 00   jmp qword ptr [rip+0]
//   <8-byte address>    the entry's forwarder in the stand-in
// Each forwarder jumps through its slot of a constinit table, so an entry may
// be registered before or after the page is mapped; an unregistered entry
// lands on a function that aborts naming the entry's address.
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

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

// Names the mapping that holds the page, when one does: what took the fixed
// address is the first thing to know about a failed map.
void report_holder() {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return;
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long start = 0, end = 0;
        if (std::sscanf(line, "%llx-%llx", &start, &end) == 2 && start <= PAGE && PAGE < end) {
            std::fprintf(stderr, "velmora-platform: the page lies in %s", line);
        }
    }
    std::fclose(maps);
}

[[noreturn]] void fail(const char* what) {
    const int error = errno;
    std::fprintf(stderr, "velmora-platform: cannot %s the gateway page at 0x%llx: %s\n", what,
                 static_cast<unsigned long long>(PAGE), std::strerror(error));
    if (error == EEXIST) report_holder();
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

// The loader places libraries at random before any constructor runs, so now
// and then one (ICU's 30 MB of data, most often) lands on the page. A program
// that was linked with the library then starts again, with a new layout, up
// to MAX_STARTS times in all; the count travels in RESTART_VARIABLE. A library
// loaded later by a running program (dlopen) cannot start it again, and fails.
constexpr const char* RESTART_VARIABLE = "VELMORA_GATEWAY_STARTS";
constexpr int MAX_STARTS = 4;

// Whether the main program itself needs a velmora library, so that this is its
// start-up rather than a dlopen from a program under way.
bool program_needs_velmora() {
    bool needs = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* result) -> int {
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
                const auto* dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                const char* strings = nullptr;
                for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
                    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
                }
                if (strings == nullptr) break;
                for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
                    if (d->d_tag == DT_NEEDED && std::strncmp(strings + d->d_un.d_val, "libvelmora", 10) == 0) {
                        *static_cast<bool*>(result) = true;
                    }
                }
            }
            return 1;  // the first object is the main program
        },
        &needs);
    return needs;
}

// Starts the program again from its own file with its arguments, when it may.
void start_again() {
    const char* count_text = std::getenv(RESTART_VARIABLE);
    const int starts = count_text != nullptr ? std::atoi(count_text) : 1;
    if (starts >= MAX_STARTS || !program_needs_velmora()) return;
    std::FILE* file = std::fopen("/proc/self/cmdline", "r");
    if (file == nullptr) return;
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
    std::vector<char*> argv;
    for (size_t i = 0; i < text.size(); i += std::strlen(text.c_str() + i) + 1) argv.push_back(text.data() + i);
    argv.push_back(nullptr);
    setenv(RESTART_VARIABLE, std::to_string(starts + 1).c_str(), 1);
    execv("/proc/self/exe", argv.data());
}

VELMORA_SETUP(SETUP_GATEWAY) void map_gateway() {
    void* page = mmap(reinterpret_cast<void*>(PAGE), PAGE_BYTES, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (page == MAP_FAILED && errno == EEXIST) {
        start_again();
        errno = EEXIST;
    }
    if (page == MAP_FAILED) fail("map");
    unsetenv(RESTART_VARIABLE);  // the program's own children start counting afresh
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
