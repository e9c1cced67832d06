// Host service 0x7B, the tone: played through a PC speaker input device (an
// evdev device with the sound event SND_TONE) where the process may open one,
// and recorded either way, so the control API can tell what was asked.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "base/status.h"
#include "host/services.h"
#include "platform/control.h"
#include "platform/control_internal.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

constinit std::mutex speaker_lock;
constinit int speaker_fd = -2;  // -2: not looked for yet, -1: none
constinit std::atomic<std::uint64_t> tones_started{0};
constinit std::atomic<std::uint32_t> last_frequency{0};
constinit std::atomic<std::uint32_t> last_duration{0};

bool has_tone(int fd) {
    unsigned long sounds = 0;
    return ioctl(fd, EVIOCGBIT(EV_SND, sizeof sounds), &sounds) >= 0 && (sounds & (1ul << SND_TONE)) != 0;
}

// The first event device that plays tones, or -1.
int find_speaker() {
    char path[32];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(path, sizeof path, "/dev/input/event%d", i);
        const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        if (has_tone(fd)) return fd;
        close(fd);
    }
    return -1;
}

void play(std::uint32_t frequency) {
    std::lock_guard guard(speaker_lock);
    if (speaker_fd == -2) speaker_fd = find_speaker();
    if (speaker_fd < 0) return;
    input_event event{};
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = static_cast<int>(frequency);
    (void)!write(speaker_fd, &event, sizeof event);
}

DWORD tone(ULONG_PTR frequency, ULONG_PTR duration, void*) {
    if (duration != 0) {
        tones_started.fetch_add(1, std::memory_order_relaxed);
        last_frequency.store(static_cast<std::uint32_t>(frequency), std::memory_order_relaxed);
        last_duration.store(static_cast<std::uint32_t>(duration), std::memory_order_relaxed);
        play(static_cast<std::uint32_t>(frequency));
    } else {
        play(0);
    }
    return STATUS_SUCCESS;
}

void reset_tones() {
    tones_started.store(0);
    last_frequency.store(0);
    last_duration.store(0);
}

VELMORA_SETUP(SETUP_SERVICES) void register_tone() {
    register_service(velmora::host::SERVICE_TONE, tone);
    register_reset_hook(reset_tones);
}

}  // namespace
}  // namespace velmora::platform::host

VELMORA_CONTROL_API std::uint64_t velmora_control_tones(std::uint32_t* frequency, std::uint32_t* duration) {
    using namespace velmora::platform::host;
    if (frequency != nullptr) *frequency = last_frequency.load();
    if (duration != nullptr) *duration = last_duration.load();
    return tones_started.load();
}
