// The terminal under the process's console: text passed through as UTF-8,
// a reader thread for typed keys and the signals that stand for control
// events, and the terminal's modes restored however the process ends.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "base/native.h"
#include "platform/host/console_model.h"

namespace velmora::platform::host::console {
namespace {

constinit std::mutex terminal_mutex;
constinit bool saved = false;
constinit struct termios saved_modes {};
constinit int saved_fd = -1;
constinit int wake_pipe[2] = {-1, -1};  // signals write their number here
constinit std::atomic<bool> reader_started{false};

void write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += n;
        count -= size_t(n);
    }
}

void restore_now() {
    if (saved) tcsetattr(saved_fd, TCSANOW, &saved_modes);
}

void on_fatal_signal(int number) {
    restore_now();
    signal(number, SIG_DFL);
    raise(number);
}

void on_event_signal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    const int saved_errno = errno;
    (void)::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

void window_size_record(const std::shared_ptr<Console>& console) {
    struct winsize size {};
    if (ioctl(console->terminal_output >= 0 ? console->terminal_output : console->terminal_input, TIOCGWINSZ, &size) != 0 ||
        size.ws_col == 0 || size.ws_row == 0) {
        return;
    }
    std::lock_guard guard(console->lock);
    resize_buffer(*console->active, static_cast<SHORT>(size.ws_col), static_cast<SHORT>(size.ws_row));
    if (!(console->input_mode & ENABLE_WINDOW_INPUT)) return;
    INPUT_RECORD record{};
    record.EventType = WINDOW_BUFFER_SIZE_EVENT;
    record.Event.WindowBufferSizeEvent.dwSize = COORD{static_cast<SHORT>(size.ws_col), static_cast<SHORT>(size.ws_row)};
    queue_input(*console, &record, 1);
}

void read_terminal(std::shared_ptr<Console> console) {
    unsigned char bytes[256];
    size_t kept = 0;
    for (;;) {
        struct pollfd fds[2] = {{console->terminal_input, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents & POLLIN) {
            unsigned char number = 0;
            if (::read(wake_pipe[0], &number, 1) == 1) {
                if (number == SIGINT) raise_control_event(CTRL_C_EVENT);
                if (number == SIGHUP) raise_control_event(CTRL_CLOSE_EVENT);
                if (number == SIGWINCH) window_size_record(console);
            }
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(console->terminal_input, bytes + kept, sizeof bytes - kept);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        std::vector<INPUT_RECORD> records;
        const size_t total = kept + size_t(n);
        const size_t used = decode_terminal_input(bytes, total, records);
        kept = total - used;
        std::copy(bytes + used, bytes + total, bytes);
        std::lock_guard guard(console->lock);
        if (console->closed) return;
        queue_input(*console, records.data(), records.size());
    }
}

}  // namespace

void mirror_text(Console& console, const char16_t* text, size_t count) {
    if (console.terminal_output < 0 || count == 0) return;
    std::string bytes(count * 3, '\0');
    ULONG produced = 0;
    RtlUnicodeToUTF8N(bytes.data(), static_cast<ULONG>(bytes.size()), &produced, text, static_cast<ULONG>(count * 2));
    write_all(console.terminal_output, bytes.data(), produced);
}

void start_terminal_input(const std::shared_ptr<Console>& console) {
    if (console->terminal_input < 0 || reader_started.exchange(true)) return;
    {
        std::lock_guard guard(terminal_mutex);
        if (tcgetattr(console->terminal_input, &saved_modes) == 0) {
            struct termios raw = saved_modes;
            // Bytes as typed: no line editing, echo or signals (the console does those).
            raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
            raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            saved_fd = console->terminal_input;
            saved = tcsetattr(console->terminal_input, TCSANOW, &raw) == 0;
        }
        if (pipe(wake_pipe) != 0) return;
        std::atexit(restore_terminal);
        for (int number : {SIGTERM, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) signal(number, on_fatal_signal);
        for (int number : {SIGINT, SIGHUP, SIGWINCH}) signal(number, on_event_signal);
    }
    std::thread(read_terminal, console).detach();
}

void restore_terminal() {
    std::lock_guard guard(terminal_mutex);
    restore_now();
}

}  // namespace velmora::platform::host::console
