// Write watch over userfaultfd (UFFD_FEATURE_WP_ASYNC, Linux 6.7 and later)
// and the PAGEMAP_SCAN ioctl of /proc/self/pagemap. The build's kernel headers
// may predate both, so their constants and records are declared here from the
// kernel's published interface. No fault is ever delivered: asynchronous write
// protection resolves write faults in the kernel, so no signal handler or
// monitor thread is needed (and none fights the sanitizers).
#include "platform/native/write_watch.h"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace velmora::platform::write_watch {
namespace {

constexpr std::uint64_t FEATURE_WP_UNPOPULATED = 1u << 13;  // pages never touched count as protected
constexpr std::uint64_t FEATURE_WP_ASYNC = 1u << 15;
constexpr int USER_MODE_ONLY = 1;  // UFFD_USER_MODE_ONLY

struct page_region {
    std::uint64_t start, end, categories;
};
struct pm_scan_arg {
    std::uint64_t size, flags, start, end, walk_end, vec, vec_len, max_pages;
    std::uint64_t category_inverted, category_mask, category_anyof_mask, return_mask;
};
constexpr unsigned long PAGEMAP_SCAN = _IOWR('f', 16, pm_scan_arg);
constexpr std::uint64_t PM_SCAN_WP_MATCHING = 1u << 0;
constexpr std::uint64_t PM_SCAN_CHECK_WPASYNC = 1u << 1;
constexpr std::uint64_t PAGE_IS_WRITTEN = 1u << 1;
constexpr ULONG_PTR PAGE = 0x1000;

struct kernel_files {
    int uffd = -1;
    int pagemap = -1;
};

// Opened once for the process and kept; -1 descriptors when the kernel refuses.
const kernel_files& files() {
    static kernel_files opened;
    static std::once_flag once;
    std::call_once(once, [] {
        const int uffd = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | USER_MODE_ONLY));
        if (uffd < 0) return;
        uffdio_api api{};
        api.api = UFFD_API;
        api.features = FEATURE_WP_ASYNC | FEATURE_WP_UNPOPULATED;
        const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        if (ioctl(uffd, UFFDIO_API, &api) != 0 || pagemap < 0) {
            close(uffd);
            if (pagemap >= 0) close(pagemap);
            return;
        }
        opened.uffd = uffd;
        opened.pagemap = pagemap;
    });
    return opened;
}

}  // namespace

bool watch(ULONG_PTR start, ULONG_PTR length) {
    const kernel_files& f = files();
    if (f.uffd < 0) return false;
    uffdio_register registration{};
    registration.range = {start, length};
    registration.mode = UFFDIO_REGISTER_MODE_WP;
    if (ioctl(f.uffd, UFFDIO_REGISTER, &registration) != 0) return false;
    return reset(start, length);
}

bool reset(ULONG_PTR start, ULONG_PTR length) {
    const kernel_files& f = files();
    if (f.uffd < 0) return false;
    uffdio_writeprotect protect{};
    protect.range = {start, length};
    protect.mode = UFFDIO_WRITEPROTECT_MODE_WP;
    return ioctl(f.uffd, UFFDIO_WRITEPROTECT, &protect) == 0;
}

bool written(ULONG_PTR start, ULONG_PTR end, bool reset, PVOID* addresses, ULONG_PTR* count) {
    const kernel_files& f = files();
    if (f.pagemap < 0) return false;
    const ULONG_PTR limit = *count;
    ULONG_PTR found = 0;
    page_region runs[64];
    pm_scan_arg scan{};
    scan.size = sizeof scan;
    scan.flags = reset ? PM_SCAN_WP_MATCHING | PM_SCAN_CHECK_WPASYNC : 0;
    scan.end = end;
    scan.vec = reinterpret_cast<std::uint64_t>(runs);
    scan.vec_len = sizeof runs / sizeof runs[0];
    scan.category_mask = PAGE_IS_WRITTEN;
    scan.return_mask = PAGE_IS_WRITTEN;
    for (ULONG_PTR at = start; at < end && found < limit; at = scan.walk_end) {
        scan.start = at;
        scan.max_pages = limit - found;  // never 0 here, which would mean no limit
        const int runs_found = ioctl(f.pagemap, PAGEMAP_SCAN, &scan);
        if (runs_found < 0) return false;
        for (int i = 0; i < runs_found; ++i) {
            for (ULONG_PTR page = runs[i].start; page < runs[i].end && found < limit; page += PAGE)
                addresses[found++] = reinterpret_cast<PVOID>(page);
        }
        if (scan.walk_end <= at) break;
    }
    *count = found;
    return true;
}

}  // namespace velmora::platform::write_watch
