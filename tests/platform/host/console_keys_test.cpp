// The terminal's input bytes decoded into records: mouse reports with their
// buttons, wheels and modifiers, focus reports, and sequences cut between reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/console_model.h"

namespace velmora::platform::host::console {
namespace {

// Feeds terminal byte sequences to the console input decoder and compares the resulting records as
// text. Each case goes through decode, which hands its pieces to one decoder in order and gathers
// the records, then turns each into a line with describe. Comparing strings keeps the expected
// values readable in the table and in failure messages.
std::string describe(const INPUT_RECORD& record) {
    // The longest line, a mouse record with every field at full width, takes about 72 characters,
    // so 96 leaves room.
    char text[96];
    switch (record.EventType) {
    case KEY_EVENT: {
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        // The character, repeat count and scan code are left out, so no case checks them.
        std::snprintf(text, sizeof text, "key %s 0x%02X 0x%03X", key.bKeyDown ? "down" : "up", key.wVirtualKeyCode,
                      key.dwControlKeyState);
        break;
    }
    case MOUSE_EVENT: {
        const MOUSE_EVENT_RECORD& mouse = record.Event.MouseEvent;
        std::snprintf(text, sizeof text, "mouse %d,%d buttons 0x%08X flags 0x%X state 0x%03X", mouse.dwMousePosition.X,
                      mouse.dwMousePosition.Y, mouse.dwButtonState, mouse.dwEventFlags, mouse.dwControlKeyState);
        break;
    }
    case FOCUS_EVENT: std::snprintf(text, sizeof text, "focus %d", record.Event.FocusEvent.bSetFocus); break;
    // An unexpected event type still yields a line, so it shows up as a mismatch instead of
    // vanishing.
    default: std::snprintf(text, sizeof text, "event 0x%X", record.EventType); break;
    }
    return text;
}

// Decodes the pieces one after another as reads would deliver them.
std::vector<std::string> decode(const std::vector<std::string>& pieces) {
    // One decoder serves all pieces, so whatever state it holds carries from one read to the next.
    terminal_decoder decoder;
    std::vector<INPUT_RECORD> records;
    std::string kept;
    for (const std::string& piece : pieces) {
        kept += piece;
        const size_t used =
            decode_terminal_input(decoder, reinterpret_cast<const unsigned char*>(kept.data()), kept.size(), records);
        // Only the consumed bytes go; an unfinished tail stays in front of the next piece. Bytes
        // left after the last piece are ignored.
        kept.erase(0, used);
    }
    std::vector<std::string> seen;
    for (const INPUT_RECORD& record : records) seen.push_back(describe(record));
    return seen;
}

TEST(ConsoleKeysTest, MouseAndFocusReports) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        // Reports count cells from 1 and records from 0, so 5;3 becomes 4,2. Button code 21 is 16
        // (ctrl) + 4 (shift) + 1 (middle), giving state 0x008 | 0x010 = 0x018. Wheel steps are a
        // signed 120 in the high word: 0x0078 or 0xFF88.
        std::vector<std::string> records;
    } cases[] = {
        {"left press and release",
         {"\x1b[<0;5;3M\x1b[<0;5;3m"},
         {"mouse 4,2 buttons 0x00000001 flags 0x0 state 0x000", "mouse 4,2 buttons 0x00000000 flags 0x0 state 0x000"}},
        {"a drag holds the button",
         {"\x1b[<2;1;1M\x1b[<34;2;1M"},
         {"mouse 0,0 buttons 0x00000002 flags 0x0 state 0x000", "mouse 1,0 buttons 0x00000002 flags 0x1 state 0x000"}},
        {"middle with shift and ctrl", {"\x1b[<21;3;4M"}, {"mouse 2,3 buttons 0x00000004 flags 0x0 state 0x018"}},
        {"motion without a button, alt", {"\x1b[<43;10;10M"}, {"mouse 9,9 buttons 0x00000000 flags 0x1 state 0x002"}},
        {"wheel up", {"\x1b[<64;1;1M"}, {"mouse 0,0 buttons 0x00780000 flags 0x4 state 0x000"}},
        {"wheel down", {"\x1b[<65;1;1M"}, {"mouse 0,0 buttons 0xFF880000 flags 0x4 state 0x000"}},
        {"wheel left", {"\x1b[<66;1;1M"}, {"mouse 0,0 buttons 0xFF880000 flags 0x8 state 0x000"}},
        {"wheel right", {"\x1b[<67;1;1M"}, {"mouse 0,0 buttons 0x00780000 flags 0x8 state 0x000"}},
        {"focus in and out", {"\x1b[I\x1b[O"}, {"focus 1", "focus 0"}},
        {"a report cut between reads", {"\x1b[<0;5", ";3M"}, {"mouse 4,2 buttons 0x00000001 flags 0x0 state 0x000"}},
        {"an arrow cut between reads", {"\x1b[", "1;5A"}, {"key down 0x26 0x108", "key up 0x26 0x108"}},
        {"a lone Esc is the key", {"\x1b"}, {"key down 0x1B 0x000", "key up 0x1B 0x000"}},
        {"an unknown sequence is dropped whole", {"\x1b[99Z!"}, {"key down 0x00 0x000", "key up 0x00 0x000"}},
        {"a mouse report short of a field is dropped", {"\x1b[<0;5M"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole lists are compared, so a missing, extra or reordered record fails the case.
        EXPECT_EQ(decode(c.pieces), c.records);
    }
}

}  // namespace
}  // namespace velmora::platform::host::console
