// The console model's input: the record queue, its signal, typed text as key
// records, and the record and line reads.
#include <algorithm>

#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "platform/host/console_model.h"
#include "platform/native/wait.h"

namespace velmora::platform::host::console {
namespace {

constexpr WORD VK_BACK = 0x08;
constexpr WORD VK_RETURN = 0x0D;
constexpr WORD VK_C = 0x43;
constexpr char16_t CTRL_C = 0x03;

// Filters out key releases and keys that carry no character, such as arrows, whose records have a
// unit of 0. The line read takes such records off the queue and ignores them.
bool is_key_down_char(const INPUT_RECORD& record) {
    return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown && record.Event.KeyEvent.uChar.UnicodeChar != 0;
}

// Matches the release as well as the press, so that queue_input can swallow both halves of the
// key.
bool is_ctrl_c(const INPUT_RECORD& record) {
    return record.EventType == KEY_EVENT && record.Event.KeyEvent.uChar.UnicodeChar == CTRL_C;
}

// Sleeps until the queue has records, the console goes away (false) or, with
// `interrupts` given, a Ctrl+C came since it was read.
bool wait_for_input(std::unique_lock<std::mutex>& lock, console_object& object,
                    const std::uint64_t* interrupts = nullptr) {
    console_state& console = *object.console;
    // The lock is dropped during the sleep, so another reader may have emptied the queue by the
    // time it is held again; each condition is therefore tested afresh after every wake.
    while (console.input.empty() && !console.closed && (interrupts == nullptr || *interrupts == console.interrupts)) {
        object_header* header = &object.header;
        lock.unlock();
        wait_for_objects(1, &header, false, false, nullptr);
        lock.lock();
    }
    // True does not promise a record when `interrupts` was given: a Ctrl+C ends the wait with the
    // queue possibly empty, so such a caller must compare the counter before it takes anything. A
    // closed console gives false even if records are still queued.
    return !console.closed;
}

char ansi_of(char16_t unit) {
    if (unit < 0x80) return static_cast<char>(unit);
    char bytes[4];
    ULONG produced = 0;
    // The result has to fit one char, so a character that converts to two bytes fails the test on
    // `produced` and becomes '?'.
    if (RtlUnicodeToMultiByteN(bytes, sizeof bytes, &produced, &unit, 2) >= 0 && produced == 1) return bytes[0];
    return '?';
}

void echo(console_state& console, const char16_t* text, size_t count) {
    if (!(console.input_mode & ENABLE_ECHO_INPUT) || !console.active) return;
    write_text(*console.active, text, count);
    draw_changes(console);
}

}  // namespace

void update_input_signal(console_state& console) {
    for (object_header* object : console.input_objects) set_object_signalled(object, !console.input.empty());
}

void queue_input(console_state& console, const INPUT_RECORD* records, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const INPUT_RECORD& record = records[i];
        if ((console.input_mode & ENABLE_PROCESSED_INPUT) && is_ctrl_c(record)) {
            // The release is dropped without a second event, so one press of Ctrl+C counts once.
            if (!record.Event.KeyEvent.bKeyDown) continue;
            object_header* finished = raise_control_event(CTRL_C_EVENT);
            // The console owns one reference to the latest completion object, so the previous one
            // is released before its pointer is overwritten.
            if (console.interrupt_finished != nullptr) release_object(console.interrupt_finished);
            console.interrupt_finished = finished;
            // A line read compares this counter with the value it saw at its start; the change is
            // what tells it to stop.
            ++console.interrupts;
            // Wakes a read asleep on the queue; it puts the signal right again.
            for (object_header* object : console.input_objects) set_object_signalled(object, true);
            continue;
        }
        console.input.push_back(record);
    }
    // Skipped for an empty queue: a batch of nothing but Ctrl+C has just set the signal by hand,
    // and an update here would clear it before the sleeping read wakes.
    if (!console.input.empty()) update_input_signal(console);
}

std::vector<INPUT_RECORD> key_records_of(const char16_t* text, size_t count) {
    std::vector<INPUT_RECORD> records;
    for (size_t i = 0; i < count; ++i) {
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        char16_t unit = text[i] == u'\n' ? u'\r' : text[i];
        key.wRepeatCount = 1;
        key.uChar.UnicodeChar = unit;
        // Enter and Backspace are below 0x20 too, so they are tested before the general control
        // branch, which would turn them into Ctrl+M and Ctrl+H.
        if (unit == u'\r') {
            key.wVirtualKeyCode = VK_RETURN;
        } else if (unit == u'\b') {
            key.wVirtualKeyCode = VK_BACK;
        } else if (unit == CTRL_C) {
            key.wVirtualKeyCode = VK_C;
            key.dwControlKeyState = LEFT_CTRL_PRESSED;
        } else if (unit < 0x20) {
            // Maps a control character to its letter's key: 0x1A gives 0x5A, the key Z, with Ctrl
            // held.
            key.wVirtualKeyCode = static_cast<WORD>(0x40 + unit);
            key.dwControlKeyState = LEFT_CTRL_PRESSED;
        } else if (unit >= u'a' && unit <= u'z') {
            key.wVirtualKeyCode = static_cast<WORD>(unit - u'a' + u'A');
        } else if ((unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9')) {
            key.wVirtualKeyCode = unit;
            if (unit >= u'A' && unit <= u'Z') key.dwControlKeyState = SHIFT_PRESSED;
        }
        key.bKeyDown = TRUE;
        records.push_back(record);
        // `key` refers into `record`, and push_back stored a copy, so this changes only the
        // release about to be queued.
        key.bKeyDown = FALSE;
        records.push_back(record);
    }
    return records;
}

DWORD read_input_records(std::unique_lock<std::mutex>& lock, console_object& object, INPUT_RECORD* out,
                         std::uint32_t capacity, std::uint16_t flags, bool unicode, std::uint32_t* records) {
    *records = 0;
    console_state& console = *object.console;
    if (capacity == 0) return 0;
    // Waits for a first record only, then takes what is there without waiting to fill `out`. With
    // CONSOLE_READ_NOWAIT an empty queue is a success with 0 records.
    if (!(flags & CONSOLE_READ_NOWAIT) && !wait_for_input(lock, object)) return ERROR_INVALID_HANDLE;
    const std::uint32_t n = std::min<std::uint32_t>(capacity, static_cast<std::uint32_t>(console.input.size()));
    for (std::uint32_t i = 0; i < n; ++i) {
        out[i] = console.input[i];
        if (!unicode && out[i].EventType == KEY_EVENT) {
            KEY_EVENT_RECORD& key = out[i].Event.KeyEvent;
            const char ansi = ansi_of(key.uChar.UnicodeChar);
            // Both members of uChar share storage, so the whole unit is cleared first; otherwise
            // 0x4E2D replaced by '?' would keep its high byte and read as 0x4E3F.
            key.uChar.UnicodeChar = 0;
            key.uChar.AsciiChar = ansi;
        }
    }
    if (!(flags & CONSOLE_READ_NOREMOVE)) {
        console.input.erase(console.input.begin(), console.input.begin() + n);
        update_input_signal(console);
    }
    *records = n;
    return 0;
}

namespace {

// Hands out what fits of a finished line and keeps the rest for the next read.
void deliver(console_state& console, std::u16string& line, char16_t* out, std::uint32_t capacity, line_read_result* result) {
    // With room for 4, "hello" plus CR LF gives out "hell" and leaves "o", CR, LF pending. When
    // all of it fits, the pending line becomes empty.
    const std::uint32_t n = std::min<std::uint32_t>(capacity, static_cast<std::uint32_t>(line.size()));
    std::copy(line.begin(), line.begin() + n, out);
    console.pending_line = line.substr(n);
    result->units = n;
}

// Takes the next record off the queue; it must not be empty.
INPUT_RECORD take(console_state& console) {
    INPUT_RECORD record = console.input.front();
    console.input.pop_front();
    update_input_signal(console);
    return record;
}

}  // namespace

DWORD read_line(std::unique_lock<std::mutex>& lock, console_object& object, const char16_t* initial,
                std::uint32_t initial_units, std::uint32_t wakeup_mask, char16_t* out, std::uint32_t capacity,
                line_read_result* result) {
    *result = {};
    console_state& console = *object.console;
    // The rest of an earlier line is served first, without waiting and without regard to `initial`
    // or `wakeup_mask`.
    if (!console.pending_line.empty()) {
        std::u16string rest = console.pending_line;
        deliver(console, rest, out, capacity, result);
        return 0;
    }
    // Both modes are fixed for the whole read, while echo looks at the current mode each time.
    const bool line_mode = (console.input_mode & ENABLE_LINE_INPUT) != 0;
    const bool processed = (console.input_mode & ENABLE_PROCESSED_INPUT) != 0;
    // The initial text counts as already typed: Backspace can remove it and it is returned with
    // the line, but it is not echoed here.
    std::u16string line(initial, initial_units);
    const std::uint64_t interrupts = console.interrupts;
    for (;;) {
        // Without line input the read ends once it has at least one new unit and the queue has run
        // dry. Records without a character add nothing, so they alone do not end it.
        if (!line_mode && line.size() > initial_units && console.input.empty()) break;
        if (!wait_for_input(lock, object, &interrupts)) return ERROR_INVALID_HANDLE;
        if (console.interrupts != interrupts) {
            // Ctrl+C raised its event when it was typed; the read ends empty
            // once the handlers ran (the default one ends the process).
            update_input_signal(console);
            object_header* finished = console.interrupt_finished;
            if (finished == nullptr) return 0;
            // While the lock is dropped, another Ctrl+C may make queue_input release the console's
            // reference, so the wait needs its own.
            reference_object(finished);
            // The handlers run on another thread and may make console requests, which need this
            // lock; holding it during the wait could block them for good.
            lock.unlock();
            wait_for_objects(1, &finished, false, false, nullptr);
            release_object(finished);
            lock.lock();
            return 0;
        }
        const INPUT_RECORD record = take(console);
        if (!is_key_down_char(record)) continue;
        const char16_t unit = record.Event.KeyEvent.uChar.UnicodeChar;
        if (!line_mode) {
            line.push_back(unit);
            if (line.size() >= capacity) break;
            continue;
        }
        if (unit == u'\r') {
            line += u"\r\n";
            echo(console, u"\r\n", 2);
            break;
        }
        // Tested before the wakeup mask, so with processed input Backspace always edits. Without
        // it, the key goes on to the mask test and may be stored as a character.
        if (unit == u'\b' && processed) {
            if (!line.empty()) {
                line.pop_back();
                echo(console, u"\b \b", 3);
            }
            continue;
        }
        // The bound keeps the shift inside the 32-bit mask. For Tab (9) the mask bit is 0x200; the
        // key then ends the read at once, stored in the line but not echoed.
        if (unit < 0x20 && (wakeup_mask & (1u << unit))) {
            line.push_back(unit);
            result->control_key_state = record.Event.KeyEvent.dwControlKeyState;
            break;
        }
        line.push_back(unit);
        echo(console, &unit, 1);
    }
    const std::uint32_t state = result->control_key_state;
    deliver(console, line, out, capacity, result);
    result->control_key_state = state;
    return 0;
}

}  // namespace velmora::platform::host::console

namespace velmora::platform::host::console {
namespace {

constexpr UINT UTF8 = 65001;
constexpr UINT ANSI = 950;  // the one other code page the stand-in has a table for
constexpr char16_t CTRL_Z = 0x1A;
constexpr std::uint32_t LINE_UNITS = 1024;

// The units in the input code page; without a table only ASCII passes ('?' else).
std::string bytes_of(UINT code_page, const char16_t* text, size_t count) {
    // Three bytes a unit is the most UTF-8 needs: a surrogate pair takes 4 bytes for its two
    // units, within the 6 reserved.
    std::string bytes(count * 3, '\0');
    ULONG produced = 0;
    if (code_page == UTF8) {
        // The conversion takes its source size in bytes, hence two per unit.
        RtlUnicodeToUTF8N(bytes.data(), ULONG(bytes.size()), &produced, text, ULONG(count * 2));
    } else if (code_page == ANSI) {
        RtlUnicodeToMultiByteN(bytes.data(), ULONG(bytes.size()), &produced, text, ULONG(count * 2));
    } else {
        for (size_t i = 0; i < count; ++i) bytes[i] = text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
        produced = ULONG(count);
    }
    bytes.resize(produced);
    return bytes;
}

}  // namespace

DWORD read_line_bytes(std::unique_lock<std::mutex>& lock, console_object& object, char* out, std::uint32_t capacity,
                      std::uint32_t* bytes) {
    *bytes = 0;
    console_state& console = *object.console;
    // Bytes left from the last read go out before a new line is read; they stay in the code page
    // they were converted with.
    if (console.pending_bytes.empty()) {
        char16_t units[LINE_UNITS];
        line_read_result result;
        if (DWORD error = read_line(lock, object, nullptr, 0, 0, units, LINE_UNITS, &result)) return error;
        std::uint32_t count = result.units;
        // A pair cut by the line buffer stays whole for the next read.
        if (count == LINE_UNITS && units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF) {
            // With 1024 units ending in a high surrogate, 1023 are converted now and the last goes
            // in front of the pending text, where its other half can follow it.
            console.pending_line.insert(console.pending_line.begin(), units[--count]);
        }
        // Only a first unit of Ctrl+Z in line mode means the end of input; `*bytes` is still 0
        // here and the units read are discarded. Elsewhere it is converted like other characters.
        if (count > 0 && units[0] == CTRL_Z && (console.input_mode & ENABLE_LINE_INPUT)) return 0;
        console.pending_bytes = bytes_of(console.input_code_page, units, count);
    }
    // The cut is made by bytes, so a character of several bytes can be split between two reads.
    const std::uint32_t n = std::min<std::uint32_t>(capacity, std::uint32_t(console.pending_bytes.size()));
    std::copy_n(console.pending_bytes.begin(), n, out);
    console.pending_bytes.erase(0, n);
    *bytes = n;
    return 0;
}

}  // namespace velmora::platform::host::console
