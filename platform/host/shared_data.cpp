// The shared user data page: mapped at its fixed address when the stand-in loads.
#include "platform/host/shared_data.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/shared_page.h"
#include "platform/platform_internal.h"

namespace velmora::platform::host {
namespace {

// Backs one page with a memory file and maps it twice, so that stores through the writable view
// show at the fixed address. Set-up creates both views, then publishes the writable one under
// bias_writer and stores the bias held so far. A bias set earlier is only remembered, and the
// mutex keeps concurrent setters from mixing their words.
constexpr size_t PAGE_BYTES = 4096;

constinit BYTE* writable = nullptr;
constinit std::mutex bias_writer;
constinit LONGLONG bias_value = 0;  // kept for a bias set before the page exists

[[noreturn]] void fail(const char* what, void* address) {
    std::fprintf(stderr, "velmora-platform: cannot %s the shared user data page at %p: %s\n", what, address,
                 std::strerror(errno));
    std::abort();
}

void store_word(ULONG_PTR offset, DWORD value) {
    std::atomic_ref<DWORD>(*reinterpret_cast<DWORD*>(writable + offset)).store(value, std::memory_order_release);
}

// Lock held.
void write_bias() {
    if (writable == nullptr) return;
    const auto value = static_cast<ULONGLONG>(bias_value);
    const auto low = static_cast<DWORD>(value);
    const auto high = static_cast<DWORD>(value >> 32);
    // Going from 0 to 36000000000 (high 8, low 0x61C46800), the two high words differ, 8 against
    // 0, until the last store, so a reader comparing them retries.
    store_word(velmora::base::SHARED_TIME_ZONE_BIAS + 8, high);
    store_word(velmora::base::SHARED_TIME_ZONE_BIAS, low);
    store_word(velmora::base::SHARED_TIME_ZONE_BIAS + 4, high);
}

VELMORA_SETUP(SETUP_GATEWAY) void map_shared_data() {
    auto* fixed = reinterpret_cast<void*>(velmora::base::USER_SHARED_DATA);
    int fd = memfd_create("velmora-shared-user-data", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, PAGE_BYTES) != 0) fail("create", fixed);
    void* reader = mmap(fixed, PAGE_BYTES, PROT_READ, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
    if (reader == MAP_FAILED) fail("map", fixed);
    // Kernels that don't know MAP_FIXED_NOREPLACE take the address as a hint and may map
    // elsewhere; errno is set by hand because mmap succeeded.
    if (reader != fixed) {
        munmap(reader, PAGE_BYTES);
        errno = EEXIST;
        fail("map", fixed);
    }
    void* writer = mmap(nullptr, PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (writer == MAP_FAILED) fail("map a writable view of", fixed);
    // The mappings keep the memory file alive without the descriptor.
    close(fd);
    std::lock_guard<std::mutex> lock(bias_writer);
    writable = static_cast<BYTE*>(writer);
    write_bias();

    static constexpr char16_t system_root[] = u"C:\\windows";
    // The size includes the terminating null: 11 units, 22 bytes.
    std::memcpy(writable + velmora::base::SHARED_SYSTEM_ROOT, system_root, sizeof system_root);
}

}  // namespace

BYTE* shared_data() { return writable; }

void set_time_zone_bias(LONGLONG bias) {
    std::lock_guard<std::mutex> lock(bias_writer);
    bias_value = bias;
    write_bias();
}

}  // namespace velmora::platform::host
