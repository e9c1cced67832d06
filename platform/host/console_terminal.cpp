// The terminal under the process's console: text passed through as UTF-8,
// a reader thread for typed keys and the signals that stand for control
// events, and the terminal's modes restored however the process ends.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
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
// The terminal reports focus changes, and mouse events while the mode asks;
// both are switched off again wherever the modes are restored.
constinit int reports_fd = -1;
constexpr char MOUSE_ON[] = "\x1b[?1003h\x1b[?1006h";
constexpr char REPORTS_OFF[] = "\x1b[?1003l\x1b[?1006l\x1b[?1004l";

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

// Async-signal-safe: only write and tcsetattr.
void restore_now() {
    if (reports_fd >= 0) (void)::write(reports_fd, REPORTS_OFF, sizeof REPORTS_OFF - 1);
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

void raise_without_waiting(DWORD type) {
    if (object_header* finished = raise_control_event(type)) release_object(finished);
}

void window_size_record(const std::shared_ptr<console_state>& console) {
    struct winsize size {};
    if (ioctl(console->terminal_output >= 0 ? console->terminal_output : console->terminal_input, TIOCGWINSZ, &size) != 0 ||
        size.ws_col == 0 || size.ws_row == 0) {
        return;
    }
    std::lock_guard guard(console->lock);
    resize_buffer(*console->active, static_cast<SHORT>(size.ws_col), static_cast<SHORT>(size.ws_row));
    draw_changes(*console);
    if (!(console->input_mode & ENABLE_WINDOW_INPUT)) return;
    INPUT_RECORD record{};
    record.EventType = WINDOW_BUFFER_SIZE_EVENT;
    record.Event.WindowBufferSizeEvent.dwSize = COORD{static_cast<SHORT>(size.ws_col), static_cast<SHORT>(size.ws_row)};
    queue_input(*console, &record, 1);
}

void read_terminal(std::shared_ptr<console_state> console) {
    unsigned char bytes[256];
    size_t kept = 0;
    terminal_decoder decoder;
    for (;;) {
        struct pollfd fds[2] = {{console->terminal_input, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents & POLLIN) {
            unsigned char number = 0;
            if (::read(wake_pipe[0], &number, 1) == 1) {
                if (number == SIGINT) raise_without_waiting(CTRL_C_EVENT);
                if (number == SIGHUP) raise_without_waiting(CTRL_CLOSE_EVENT);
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
        const size_t used = decode_terminal_input(decoder, bytes, total, records);
        kept = total - used;
        std::copy(bytes + used, bytes + total, bytes);
        std::lock_guard guard(console->lock);
        if (console->closed) return;
        const SMALL_RECT& window = console->active->window;
        for (INPUT_RECORD& record : records) {
            if (record.EventType != MOUSE_EVENT) continue;
            COORD& at = record.Event.MouseEvent.dwMousePosition;
            at = COORD{static_cast<SHORT>(std::min<LONG>(LONG{at.X} + window.Left, console->active->width - 1)),
                       static_cast<SHORT>(std::min<LONG>(LONG{at.Y} + window.Top, console->active->height - 1))};
        }
        queue_input(*console, records.data(), records.size());
    }
}

}  // namespace

namespace {

// SGR for console attributes: colour bits blue, green, red from bit 0 become
// ANSI's red, green, blue order; intensity picks the bright range.
void append_sgr(std::string& out, WORD attributes) {
    auto ansi = [](unsigned bits) { return ((bits & 4) >> 2) | (bits & 2) | ((bits & 1) << 2); };
    const unsigned fg = attributes & 0xF, bg = (attributes >> 4) & 0xF;
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[0;%u;%um", (fg & 8 ? 90 : 30) + ansi(fg & 7), (bg & 8 ? 100 : 40) + ansi(bg & 7));
    out += text;
}

void append_utf8(std::string& out, const std::u16string& units) {
    if (units.empty()) return;
    std::string bytes(units.size() * 3, '\0');
    ULONG produced = 0;
    RtlUnicodeToUTF8N(bytes.data(), ULONG(bytes.size()), &produced, units.data(), ULONG(units.size() * 2));
    out.append(bytes.data(), produced);
}

void append_position(std::string& out, LONG row, LONG column) {
    char text[32];
    std::snprintf(text, sizeof text, "\x1b[%d;%dH", int(row + 1), int(column + 1));
    out += text;
}

// One window row: runs of equal attributes, control units shown as spaces.
void append_row(std::string& out, const screen_buffer& buffer, SHORT y) {
    const SMALL_RECT& w = buffer.window;
    append_position(out, y - w.Top, 0);
    std::u16string run;
    WORD attributes = 0;
    bool first = true;
    for (SHORT x = w.Left; x <= w.Right; ++x) {
        const CHAR_INFO& cell = buffer.cells[size_t(y) * buffer.width + x];
        if (first || cell.Attributes != attributes) {
            append_utf8(out, run);
            run.clear();
            append_sgr(out, cell.Attributes);
            attributes = cell.Attributes;
            first = false;
        }
        const char16_t unit = cell.Char.UnicodeChar;
        run += unit < 0x20 || unit == 0x7F ? u' ' : unit;
    }
    append_utf8(out, run);
    out += "\x1b[0m";
}

bool same(const SMALL_RECT& a, const SMALL_RECT& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

}  // namespace

void draw_changes(console_state& console) {
    screen_buffer& buffer = *console.active;
    if (console.terminal_output < 0) {
        buffer.dirty_first = 0x7FFF;
        buffer.dirty_last = -1;
        return;
    }
    std::string out;
    if (!console.drawn) {
        out += "\x1b[H\x1b[2J";
        console.drawn = true;
        buffer.mark(0, buffer.height - 1);
    }
    if (!same(console.drawn_window, buffer.window)) buffer.mark(0, buffer.height - 1);
    const SHORT first = std::max(buffer.dirty_first, buffer.window.Top);
    const SHORT last = std::min(buffer.dirty_last, buffer.window.Bottom);
    for (SHORT y = first; y <= last; ++y) append_row(out, buffer, y);
    const bool moved = first <= last || buffer.cursor.X != console.drawn_cursor.X ||
                       buffer.cursor.Y != console.drawn_cursor.Y;
    if (moved) append_position(out, buffer.cursor.Y - buffer.window.Top, buffer.cursor.X - buffer.window.Left);
    if (buffer.cursor_visible != console.drawn_cursor_visible) out += buffer.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
    write_all(console.terminal_output, out.data(), out.size());
    console.drawn_window = buffer.window;
    console.drawn_cursor = buffer.cursor;
    console.drawn_cursor_visible = buffer.cursor_visible;
    buffer.dirty_first = 0x7FFF;
    buffer.dirty_last = -1;
}

void draw_title(const console_state& console) {
    if (console.terminal_output < 0) return;
    // Controls would end the sequence early or start another: they show as spaces.
    std::u16string shown = console.title;
    for (char16_t& unit : shown) {
        if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) unit = u' ';
    }
    std::string out = "\x1b]2;";
    append_utf8(out, shown);
    out += "\x07";
    write_all(console.terminal_output, out.data(), out.size());
}

bool wants_mouse_reports(DWORD input_mode) {
    return (input_mode & ENABLE_MOUSE_INPUT) && !(input_mode & ENABLE_QUICK_EDIT_MODE);
}

void update_mouse_reports(console_state& console) {
    if (reports_fd < 0 || console.terminal_output != reports_fd) return;
    const bool wanted = wants_mouse_reports(console.input_mode);
    if (wanted == console.mouse_reports) return;
    if (wanted) {
        write_all(reports_fd, MOUSE_ON, sizeof MOUSE_ON - 1);
    } else {
        write_all(reports_fd, REPORTS_OFF, sizeof REPORTS_OFF - 1);
        write_all(reports_fd, "\x1b[?1004h", 8);  // focus reports stay on
    }
    console.mouse_reports = wanted;
}

void start_terminal_input(const std::shared_ptr<console_state>& console) {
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
        if (console->terminal_output >= 0) {
            reports_fd = console->terminal_output;
            write_all(reports_fd, "\x1b[?1004h", 8);
            update_mouse_reports(*console);
        }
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
