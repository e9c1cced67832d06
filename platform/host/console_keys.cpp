// Terminal input bytes to key, mouse and focus records.
#include <cstdint>

#include "platform/host/console_model.h"

namespace velmora::platform::host::console {
namespace {

constexpr unsigned char ESC = 0x1B;

struct key_row {
    WORD virtual_key;
    char16_t unit;
};

INPUT_RECORD key_record(WORD virtual_key, char16_t unit, DWORD state, bool down) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = unit;
    record.Event.KeyEvent.dwControlKeyState = state;
    return record;
}

void press(std::vector<INPUT_RECORD>& records, WORD virtual_key, char16_t unit, DWORD state) {
    records.push_back(key_record(virtual_key, unit, state, true));
    records.push_back(key_record(virtual_key, unit, state, false));
}

// A typed unit: control characters are Ctrl+letter, DEL is Backspace.
void press_unit(std::vector<INPUT_RECORD>& records, char16_t unit, DWORD state) {
    if (unit == u'\r' || unit == u'\n') return press(records, 0x0D, u'\r', state);
    if (unit == 0x7F || unit == u'\b') return press(records, 0x08, u'\b', state);
    if (unit == u'\t') return press(records, 0x09, u'\t', state);
    if (unit == ESC) return press(records, 0x1B, ESC, state);
    if (unit < 0x20) return press(records, static_cast<WORD>(0x40 + unit), unit, state | LEFT_CTRL_PRESSED);
    WORD virtual_key = 0;
    if (unit >= u'a' && unit <= u'z') virtual_key = static_cast<WORD>(unit - 0x20);
    if ((unit >= u'A' && unit <= u'Z')) {
        virtual_key = unit;
        state |= SHIFT_PRESSED;
    }
    if (unit >= u'0' && unit <= u'9') virtual_key = unit;
    if (unit == u' ') virtual_key = 0x20;
    press(records, virtual_key, unit, state);
}

// The modifier parameter of a CSI sequence (1 + shift 1, alt 2, ctrl 4).
DWORD modifier_state(unsigned modifier) {
    if (modifier < 2) return 0;
    const unsigned bits = modifier - 1;
    DWORD state = 0;
    if (bits & 1) state |= SHIFT_PRESSED;
    if (bits & 2) state |= LEFT_ALT_PRESSED;
    if (bits & 4) state |= LEFT_CTRL_PRESSED;
    return state;
}

WORD final_key(unsigned char final) {
    switch (final) {
    case 'A': return 0x26;  // up
    case 'B': return 0x28;  // down
    case 'C': return 0x27;  // right
    case 'D': return 0x25;  // left
    case 'H': return 0x24;  // home
    case 'F': return 0x23;  // end
    case 'P': return 0x70;  // F1..F4
    case 'Q': return 0x71;
    case 'R': return 0x72;
    case 'S': return 0x73;
    default: return 0;
    }
}

WORD tilde_key(unsigned number) {
    switch (number) {
    case 1: case 7: return 0x24;
    case 2: return 0x2D;  // insert
    case 3: return 0x2E;  // delete
    case 4: case 8: return 0x23;
    case 5: return 0x21;  // page up
    case 6: return 0x22;  // page down
    case 11: return 0x70;
    case 12: return 0x71;
    case 13: return 0x72;
    case 14: return 0x73;
    case 15: return 0x74;  // F5
    case 17: return 0x75;
    case 18: return 0x76;
    case 19: return 0x77;
    case 20: return 0x78;
    case 21: return 0x79;
    case 23: return 0x7A;
    case 24: return 0x7B;  // F12
    default: return 0;
    }
}

INPUT_RECORD focus_record(bool set) {
    INPUT_RECORD record{};
    record.EventType = FOCUS_EVENT;
    record.Event.FocusEvent.bSetFocus = set ? TRUE : FALSE;
    return record;
}

// The button bit of an SGR report's low two bits (3: none).
DWORD button_bit(unsigned code) {
    switch (code & 3) {
    case 0: return FROM_LEFT_1ST_BUTTON_PRESSED;
    case 1: return FROM_LEFT_2ND_BUTTON_PRESSED;
    case 2: return RIGHTMOST_BUTTON_PRESSED;
    default: return 0;
    }
}

// An SGR mouse report {b, x, y} ending in M (press, motion, wheel) or m
// (release). b: the button in bits 0-1, shift 4, alt 8, ctrl 16, motion 32,
// wheel 64 (then bits 0-1 say up, down, left, right).
INPUT_RECORD mouse_record(terminal_decoder& decoder, const unsigned* values, bool release) {
    const unsigned code = values[0];
    INPUT_RECORD record{};
    record.EventType = MOUSE_EVENT;
    MOUSE_EVENT_RECORD& mouse = record.Event.MouseEvent;
    mouse.dwMousePosition = COORD{static_cast<SHORT>(values[1] > 0 ? values[1] - 1 : 0),
                                  static_cast<SHORT>(values[2] > 0 ? values[2] - 1 : 0)};
    if (code & 4) mouse.dwControlKeyState |= SHIFT_PRESSED;
    if (code & 8) mouse.dwControlKeyState |= LEFT_ALT_PRESSED;
    if (code & 16) mouse.dwControlKeyState |= LEFT_CTRL_PRESSED;
    if (code & 64) {
        // A turn away from the user (up, or right) is positive, one notch 120.
        const bool horizontal = (code & 2) != 0;
        const bool positive = horizontal ? (code & 1) != 0 : (code & 1) == 0;
        const auto delta = static_cast<std::uint16_t>(positive ? 120 : -120);
        mouse.dwEventFlags = horizontal ? MOUSE_HWHEELED : MOUSE_WHEELED;
        mouse.dwButtonState = (DWORD{delta} << 16) | decoder.buttons;
        return record;
    }
    if (code & 32) {
        mouse.dwEventFlags = MOUSE_MOVED;
    } else if (release) {
        decoder.buttons &= ~button_bit(code);
    } else {
        decoder.buttons |= button_bit(code);
    }
    mouse.dwButtonState = decoder.buttons;
    return record;
}

// A CSI sequence at bytes[0] == ESC, bytes[1] == '['. Returns its length; 0
// when it is cut off at the end of the bytes.
size_t csi_sequence(terminal_decoder& decoder, const unsigned char* bytes, size_t count,
                    std::vector<INPUT_RECORD>& records) {
    const bool mouse = count > 2 && bytes[2] == '<';
    unsigned values[3] = {0, 0, 0};
    unsigned at = 0;
    bool usable = true;
    for (size_t i = mouse ? 3 : 2; i < count; ++i) {
        const unsigned char c = bytes[i];
        if (c >= '0' && c <= '9') {
            if (at < 3 && values[at] <= 10000) values[at] = values[at] * 10 + (c - '0');
            continue;
        }
        if (c == ';') {
            if (++at >= 3) usable = false;
            continue;
        }
        if (c < 0x40 || c > 0x7E) {
            if (c >= 0x20 && c < 0x40) continue;  // other parameter and intermediate bytes
            return i;  // no final byte: the sequence ends before this one, unused
        }
        if (!usable) return i + 1;
        if (mouse) {
            if ((c == 'M' || c == 'm') && at == 2) records.push_back(mouse_record(decoder, values, c == 'm'));
            return i + 1;
        }
        if (c == 'I' || c == 'O') {
            if (at == 0 && values[0] == 0) records.push_back(focus_record(c == 'I'));
            return i + 1;
        }
        const DWORD state = modifier_state(at >= 1 ? values[1] : 0) | ENHANCED_KEY;
        const WORD key = c == '~' ? tilde_key(values[0]) : final_key(c);
        if (key != 0) press(records, key, 0, state);  // a sequence we do not know is dropped whole
        return i + 1;
    }
    return count > LONGEST_KEPT_INPUT ? count : 0;  // too long to keep: dropped
}

// An escape sequence at bytes[0] == ESC; returns its length, 0 when it is no
// sequence (a lone Esc), SIZE_MAX when a CSI sequence is cut off at the end.
size_t escape_sequence(terminal_decoder& decoder, const unsigned char* bytes, size_t count,
                       std::vector<INPUT_RECORD>& records) {
    if (count >= 2 && bytes[1] == '[') {
        const size_t used = csi_sequence(decoder, bytes, count, records);
        return used == 0 ? SIZE_MAX : used;
    }
    if (count < 3 || bytes[1] != 'O') return 0;
    const WORD key = final_key(bytes[2]);
    if (key == 0) return 0;
    press(records, key, 0, ENHANCED_KEY);
    return 3;
}

// One UTF-8 sequence's length from its lead byte (0 for a stray byte).
size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

size_t decode_terminal_input(terminal_decoder& decoder, const unsigned char* bytes, size_t count,
                             std::vector<INPUT_RECORD>& records) {
    size_t i = 0;
    while (i < count) {
        if (bytes[i] == ESC) {
            const size_t used = escape_sequence(decoder, bytes + i, count - i, records);
            if (used == SIZE_MAX) break;  // the rest comes with the next read
            if (used != 0) {
                i += used;
                continue;
            }
            // Alt+key arrives as Esc then the key.
            if (i + 1 < count && bytes[i + 1] >= 0x20 && bytes[i + 1] < 0x7F && bytes[i + 1] != '[' &&
                bytes[i + 1] != 'O') {
                press_unit(records, bytes[i + 1], LEFT_ALT_PRESSED);
                i += 2;
                continue;
            }
            press_unit(records, ESC, 0);
            ++i;
            continue;
        }
        const size_t length = utf8_length(bytes[i]);
        if (length == 0) {
            press_unit(records, 0xFFFD, 0);
            ++i;
            continue;
        }
        if (i + length > count) break;  // the rest comes with the next read
        std::uint32_t code = length == 1 ? bytes[i] : bytes[i] & (0x7F >> length);
        bool valid = true;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
            (length == 3 && code < 0x800) || (length == 4 && code < 0x10000)) {
            press_unit(records, 0xFFFD, 0);
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            press_unit(records, static_cast<char16_t>(0xD800 + (code >> 10)), 0);
            press_unit(records, static_cast<char16_t>(0xDC00 + (code & 0x3FF)), 0);
        } else {
            press_unit(records, static_cast<char16_t>(code), 0);
        }
        i += length;
    }
    return i;
}

}  // namespace velmora::platform::host::console
