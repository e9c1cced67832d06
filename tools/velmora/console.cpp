// `velmora console`: the console as the library reports it (info), its input
// records (keys), one ReadConsoleW (read), the title and the code pages.
// Every line the command prints goes through WriteConsoleW on its standard
// output, so a pipe receives the same UTF-8 text that a terminal shows.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "console/console.h"
#include "frame/frame.h"
#include "nls/nls.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

// Exercises the console functions from the command line, one action per run. run_console parses
// the options, checks that they fit the action and calls info, keys, read, title or code_page,
// whose result becomes the exit status. Text is built as UTF-8 by format, turned into UTF-16 by
// wide and written by say; error messages go to standard error instead. Helpers that report an
// error read the thread's last error, so they have to run straight after the call that failed.
constexpr DWORD STD_INPUT = 0xFFFFFFF6;
// The standard handle ids are small negative numbers held in an unsigned DWORD: -10 for input and
// -11 for output.
constexpr DWORD STD_OUTPUT = 0xFFFFFFF5;
constexpr UINT UTF8 = 65001;

std::u16string wide(const char* text) {
    // A length of -1 makes the count include the terminating null, hence n - 1 below: "abc" gives
    // n = 4 and a string of 3. Empty text gives 1 and a failed conversion 0, and both return an
    // empty string.
    const int n = MultiByteToWideChar(UTF8, 0, text, -1, nullptr, 0);
    std::u16string out(n > 0 ? n - 1 : 0, u'\0');
    if (n > 1) MultiByteToWideChar(UTF8, 0, text, -1, out.data(), n);
    return out;
}

std::u16string wide(const std::string& text) { return wide(text.c_str()); }

// Writes `text` to the standard output; false (with the message on standard error) when it cannot.
bool say(const std::u16string& text) {
    DWORD written = 0;
    if (WriteConsoleW(GetStdHandle(STD_OUTPUT), text.data(), DWORD(text.size()), &written, nullptr)) return true;
    std::fprintf(stderr, "velmora console: cannot write the output: %s\n", error_text(GetLastError()).c_str());
    return false;
}

// The attribute has the compiler check the arguments against the pattern, as it does for printf.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    // Longer results are cut to 511 bytes, so text of open length, such as a title or a font name,
    // is appended by the callers as UTF-16 instead of passing through here.
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

// Gives an info line whose value is the error text, with the label padded to 10 columns like the
// successful lines. It reads GetLastError itself, so no other API call may come between the
// failure and this one.
std::u16string failure(const char* what) { return wide(format("%-10s%s\n", what, error_text(GetLastError()).c_str())); }

// Characters shown as typed: controls as \xNN, quotes and backslashes escaped.
std::u16string quoted(const char16_t* text, size_t count) {
    std::u16string out = u"\"";
    for (size_t i = 0; i < count; ++i) {
        const char16_t c = text[i];
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c < 0x20 || c == 0x7F) {
            // Only values up to 0x7F get here, so two digits are enough: a tab becomes \x09.
            out += wide(format("\\x%02X", unsigned(c)));
        } else {
            out += c;
        }
    }
    return out + u"\"";
}

// Returns the code it is given so that callers can print the text and leave in one statement: 0
// with standard output for help, 2 with standard error for a missing action.
int usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora console info\n"
                 "       velmora console keys\n"
                 "       velmora console read [--initial TEXT] [--wake CHARS] [--catch]\n"
                 "       velmora console title [TEXT]\n"
                 "       velmora console cp [N]\n\n"
                 "  info   modes, code pages, buffer, window, cursor, font and title\n"
                 "  keys   prints input records as they arrive, until Esc\n"
                 "  read   one ReadConsoleW; --initial starts the line with TEXT, --wake ends\n"
                 "         the read at any of the control characters CHARS (as ^I, ^D, ...);\n"
                 "         --catch reports control events instead of ending at Ctrl+C\n"
                 "  title  prints the title, or sets it to TEXT\n"
                 "  cp     prints the code pages, or sets both to N\n");
    return code;
}

// Gathers the whole report before writing it. A query that fails puts its error in its own line
// and the rest still run, so the exit status depends only on whether the report could be written.
int info() {
    std::u16string out;
    DWORD mode = 0;
    out += GetConsoleMode(GetStdHandle(STD_INPUT), &mode) ? wide(format("%-10s0x%04X\n", "input", mode))
                                                          : failure("input");
    out += GetConsoleMode(GetStdHandle(STD_OUTPUT), &mode) ? wide(format("%-10s0x%04X\n", "output", mode))
                                                           : failure("output");
    out += wide(format("%-10sinput %u, output %u\n", "code page", GetConsoleCP(), GetConsoleOutputCP()));
    CONSOLE_SCREEN_BUFFER_INFOEX buffer{};
    // The call checks cbSize to learn which structure it was given, so it must be set beforehand;
    // the font query below needs the same.
    buffer.cbSize = sizeof buffer;
    if (GetConsoleScreenBufferInfoEx(GetStdHandle(STD_OUTPUT), &buffer)) {
        out += wide(format("%-10s%d x %d, attributes 0x%02X\n", "buffer", buffer.dwSize.X, buffer.dwSize.Y,
                           buffer.wAttributes));
        out += wide(format("%-10s(%d, %d)-(%d, %d), largest %d x %d\n", "window", buffer.srWindow.Left,
                           buffer.srWindow.Top, buffer.srWindow.Right, buffer.srWindow.Bottom,
                           buffer.dwMaximumWindowSize.X, buffer.dwMaximumWindowSize.Y));
    } else {
        out += failure("buffer");
    }
    CONSOLE_CURSOR_INFO cursor{};
    if (GetConsoleCursorInfo(GetStdHandle(STD_OUTPUT), &cursor)) {
        // CONSOLE_CURSOR_INFO holds only size and visibility; the position comes from the screen
        // buffer query above, so that one has to run first.
        out += wide(format("%-10s(%d, %d), size %u, %s\n", "cursor", buffer.dwCursorPosition.X,
                           buffer.dwCursorPosition.Y, cursor.dwSize, cursor.bVisible ? "visible" : "hidden"));
    } else {
        out += failure("cursor");
    }
    CONSOLE_FONT_INFOEX font{};
    font.cbSize = sizeof font;
    if (GetCurrentConsoleFontEx(GetStdHandle(STD_OUTPUT), FALSE, &font)) {
        out += wide(format("%-10s%u: %d x %d, weight %u, ", "font", font.nFont, font.dwFontSize.X, font.dwFontSize.Y,
                           font.FontWeight)) +
               font.FaceName + u"\n";
    } else {
        out += failure("font");
    }
    char16_t title[1024];
    // GetConsoleTitleW returns 0 both for an empty title and for a failure. Clearing the last
    // error first tells them apart: 0 with no error prints an empty title.
    SetLastError(0);
    const DWORD length = GetConsoleTitleW(title, 1024);
    out += length > 0 || GetLastError() == 0 ? u"title     " + std::u16string(title, length) + u"\n" : failure("title");
    return say(out) ? 0 : 1;
}

// EventType says which member of the record's union is valid, so each case reads only its own.
// Types without a case are shown by number.
std::u16string describe(const INPUT_RECORD& record) {
    switch (record.EventType) {
    case KEY_EVENT: {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        // Keys that produce no character have a zero UnicodeChar and show as "". Pressing Esc with
        // no modifiers gives: key down vk 0x1B state 0x000 char "\x1B".
        return wide(format("key %s vk 0x%02X state 0x%03X char ", key.bKeyDown ? "down" : "up  ", key.wVirtualKeyCode,
                           key.dwControlKeyState)) +
               quoted(&key.uChar.UnicodeChar, key.uChar.UnicodeChar ? 1 : 0) + u"\n";
    }
    case WINDOW_BUFFER_SIZE_EVENT:
        return wide(format("buffer size %d x %d\n", record.Event.WindowBufferSizeEvent.dwSize.X,
                           record.Event.WindowBufferSizeEvent.dwSize.Y));
    case MOUSE_EVENT: {
        const MOUSE_EVENT_RECORD& mouse = record.Event.MouseEvent;
        return wide(format("mouse (%d, %d) buttons 0x%X flags 0x%X state 0x%03X\n", mouse.dwMousePosition.X,
                           mouse.dwMousePosition.Y, mouse.dwButtonState, mouse.dwEventFlags,
                           mouse.dwControlKeyState));
    }
    case FOCUS_EVENT: return wide(format("focus %d\n", record.Event.FocusEvent.bSetFocus));
    case MENU_EVENT: return wide(format("menu %u\n", record.Event.MenuEvent.dwCommandId));
    default: return wide(format("event 0x%X\n", record.EventType));
    }
}

int keys() {
    HANDLE in = GetStdHandle(STD_INPUT);
    DWORD mode = 0;
    // Saves the old mode, then sets one without line input, echo or processed input, so that
    // single keys arrive at once and Ctrl+C comes as a key record. Extended flags without quick
    // edit keep the console from taking mouse actions for text selection.
    if (!GetConsoleMode(in, &mode) || !SetConsoleMode(in, ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_EXTENDED_FLAGS)) {
        std::fprintf(stderr, "velmora console: no console input: %s\n", error_text(GetLastError()).c_str());
        return 1;
    }
    if (!say(u"press keys; Esc ends\n")) return 1;
    int status = 0;
    for (;;) {
        INPUT_RECORD record;
        DWORD n = 0;
        if (!ReadConsoleInputW(in, &record, 1, &n)) {
            std::fprintf(stderr, "velmora console: ReadConsoleInputW failed: %s\n", error_text(GetLastError()).c_str());
            status = 1;
            break;
        }
        // Nothing was stored in record, so there is nothing to describe yet.
        if (n == 0) continue;
        if (!say(describe(record))) {
            status = 1;
            break;
        }
        // Tested after printing, so the closing Esc is shown too. Only the press ends the loop,
        // not a release.
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown && record.Event.KeyEvent.wVirtualKeyCode == 0x1B) {
            break;
        }
    }
    // The console outlives this process, so the shell would otherwise be left without line editing
    // and echo.
    SetConsoleMode(in, mode);
    return status;
}

// "^I^D" (or the characters themselves) to a wake-up mask.
bool wake_mask(const char* text, DWORD* mask) {
    *mask = 0;
    for (const char* p = text; *p != 0; ++p) {
        unsigned c = static_cast<unsigned char>(*p);
        // A caret and the next character make one control code by keeping the low five bits: I
        // (0x49) gives 9 and D (0x44) gives 4, so ^I^D yields the mask 0x210. Lower case gives the
        // same codes. A caret at the very end stands for itself and is refused below.
        if (c == '^' && p[1] != 0) {
            c = static_cast<unsigned char>(*++p) & 0x1F;
        }
        // The mask has one bit for each code from 0 to 31; this also keeps the shift within its 32
        // bits.
        if (c >= 0x20) return false;
        *mask |= 1u << c;
    }
    return true;
}

BOOL WINAPI report_event(DWORD type) {
    say(wide(format("\r\ncontrol event %u\n", type)));
    // TRUE marks the event as handled, so the default handler, which would end the process, does
    // not run.
    return TRUE;
}

int read(const char* initial_text, const char* wake_text, bool catch_events) {
    if (catch_events) SetConsoleCtrlHandler(report_event, TRUE);
    DWORD mask = 0;
    if (wake_text != nullptr && !wake_mask(wake_text, &mask)) {
        std::fprintf(stderr, "velmora console: --wake wants control characters such as ^I or ^D\n");
        return 2;
    }
    const std::u16string initial = initial_text != nullptr ? wide(initial_text) : std::u16string();
    std::vector<char16_t> buffer(4096);
    std::copy(initial.begin(), initial.end(), buffer.begin());
    if (!initial.empty() && !say(initial)) return 1;
    // The first initial.size() characters of buffer count as already typed, and input continues
    // after them. ReadConsoleW does not display them, which is why they were printed above. The
    // mask names the control characters that end the read besides Enter.
    CONSOLE_READCONSOLE_CONTROL control{sizeof control, static_cast<ULONG>(initial.size()), mask, 0};
    DWORD read = 0;
    if (!ReadConsoleW(GetStdHandle(STD_INPUT), buffer.data(), DWORD(buffer.size()), &read, &control)) {
        std::fprintf(stderr, "velmora console: ReadConsoleW failed: %s\n", error_text(GetLastError()).c_str());
        return 1;
    }
    // Enter has already moved the cursor to a new line. A read ended by a wake character leaves it
    // behind the typed text, so the result then starts with a line break.
    const bool ended_by_line = read > 0 && buffer[read - 1] == u'\n';
    return say((ended_by_line ? u"" : u"\r\n") + wide(format("read %u: ", read)) + quoted(buffer.data(), read) +
               wide(format(" state 0x%03X\n", control.dwControlKeyState)))
               ? 0
               : 1;
}

int title(const char* text) {
    // A null pointer means print, while an empty argument is still text and sets an empty title.
    if (text != nullptr) {
        if (SetConsoleTitleW(wide(text).c_str())) return 0;
        std::fprintf(stderr, "velmora console: SetConsoleTitleW failed: %s\n", error_text(GetLastError()).c_str());
        return 1;
    }
    char16_t now[1024];
    // As in info, this separates an empty title from a failed call.
    SetLastError(0);
    const DWORD length = GetConsoleTitleW(now, 1024);
    if (length == 0 && GetLastError() != 0) {
        std::fprintf(stderr, "velmora console: GetConsoleTitleW failed: %s\n", error_text(GetLastError()).c_str());
        return 1;
    }
    return say(std::u16string(now, length) + u"\n") ? 0 : 1;
}

int code_page(const char* number) {
    if (number != nullptr) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(number, &end, 10);
        // Accepts a whole decimal number from 1 to 65535: 950 passes, while 95x leaves text behind
        // and 70000 is too large.
        if (end == number || *end != 0 || value == 0 || value > 0xFFFF) {
            std::fprintf(stderr, "velmora console: cp wants a code page number\n");
            return 2;
        }
        // The output code page is set first, and if that fails the input code page is not touched.
        if (!SetConsoleOutputCP(UINT(value)) || !SetConsoleCP(UINT(value))) {
            std::fprintf(stderr, "velmora console: cannot use code page %lu: %s\n", value,
                         error_text(GetLastError()).c_str());
            return 1;
        }
    }
    // Reached with and without a number; the value is read back from the console and not echoed
    // from the argument.
    return say(wide(format("Active code page: %u\n", GetConsoleOutputCP()))) ? 0 : 1;
}

int run_console(int argc, char** argv) {
    const char* initial = nullptr;
    const char* wake = nullptr;
    bool catch_events = false;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv,
                          {{nullptr, "--initial", nullptr, &initial},
                           {nullptr, "--wake", nullptr, &wake},
                           {nullptr, "--catch", &catch_events}},
                          operands)) {
    case Parsed::help: return usage(stdout, 0);
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    if (operands.empty()) return usage(stderr, 2);
    const std::string action = operands[0];
    const size_t extra = operands.size() - 1;
    const bool read_options = initial != nullptr || wake != nullptr || catch_events;
    if (read_options && action != "read") {
        std::fprintf(stderr, "velmora console: --initial, --wake and --catch belong to read (see velmora console --help)\n");
        return 2;
    }
    if ((action == "info" || action == "keys" || action == "read") && extra == 0) {
        return action == "info" ? info() : action == "keys" ? keys() : read(initial, wake, catch_events);
    }
    if (action == "title" && extra <= 1) return title(extra ? operands[1] : nullptr);
    if (action == "cp" && extra <= 1) return code_page(extra ? operands[1] : nullptr);
    // For info, keys and read the surplus operand is named, for title and cp the action: "info x"
    // reports x, "title a b" reports title.
    std::fprintf(stderr, "velmora console: unexpected '%s' (see velmora console --help)\n",
                 extra && action != "title" && action != "cp" ? operands[1] : operands[0]);
    return 2;
}

}  // namespace

VELMORA_COMMAND("console", "the console: info, keys, read, title and code pages", run_console);
