// The console model's screen buffer: processed output with wrap and scroll,
// fills, scrolling rectangles, clipping and the window that follows the cursor.
#include <algorithm>
#include <utility>

#include "host/services.h"
#include "platform/host/console_model.h"

namespace velmora::platform::host::console {
namespace {

constexpr DWORD DEFAULT_COLORS[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

const console_font FONTS[] = {
    {0, {8, 16}, 0x36, 400, u"Monospace"},
    {1, {10, 20}, 0x36, 400, u"Monospace"},
    {2, {12, 24}, 0x36, 400, u"Monospace"},
};

constexpr SHORT TAB_STOP = 8;

CHAR_INFO blank(WORD attributes) {
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = u' ';
    cell.Attributes = attributes;
    return cell;
}

CHAR_INFO& cell_at(screen_buffer& buffer, SHORT x, SHORT y) { return buffer.cells[size_t(y) * buffer.width + x]; }

// Moves every row up by one and blanks the last with the current attributes.
void scroll_up_one(screen_buffer& buffer) {
    std::move(buffer.cells.begin() + buffer.width, buffer.cells.end(), buffer.cells.begin());
    std::fill(buffer.cells.end() - buffer.width, buffer.cells.end(), blank(buffer.attributes));
    buffer.mark(0, buffer.height - 1);
}

void line_feed(screen_buffer& buffer) {
    if (buffer.cursor.Y + 1 >= buffer.height) {
        scroll_up_one(buffer);
    } else {
        ++buffer.cursor.Y;
    }
}

// Writes a cell at the cursor and advances: past the last column the cursor
// goes to the next line with wrapping on, else stays on the last column.
void put_cell(screen_buffer& buffer, char16_t unit) {
    CHAR_INFO& cell = cell_at(buffer, buffer.cursor.X, buffer.cursor.Y);
    cell.Char.UnicodeChar = unit;
    cell.Attributes = buffer.attributes;
    buffer.mark(buffer.cursor.Y, buffer.cursor.Y);
    if (buffer.cursor.X + 1 < buffer.width) {
        ++buffer.cursor.X;
    } else if (buffer.mode & ENABLE_WRAP_AT_EOL_OUTPUT) {
        buffer.cursor.X = 0;
        line_feed(buffer);
    }
}

// One unit under the processed-output rules; true when it was a control it handled.
bool processed_control(screen_buffer& buffer, char16_t unit) {
    switch (unit) {
    case u'\b':
        if (buffer.cursor.X > 0) --buffer.cursor.X;
        return true;
    case u'\t': {
        const SHORT next = static_cast<SHORT>((buffer.cursor.X / TAB_STOP + 1) * TAB_STOP);
        const SHORT stop = std::min<SHORT>(next, static_cast<SHORT>(buffer.width - 1));
        while (buffer.cursor.X < stop) put_cell(buffer, u' ');
        return true;
    }
    case u'\r':
        buffer.cursor.X = 0;
        return true;
    case u'\n':
        if (!(buffer.mode & DISABLE_NEWLINE_AUTO_RETURN)) buffer.cursor.X = 0;
        line_feed(buffer);
        return true;
    case u'\a':
        return true;
    default:
        return false;
    }
}

constexpr char16_t ESC = 0x1B;
constexpr size_t LONGEST_SEQUENCE = 64;
constexpr WORD DEFAULT_ATTRIBUTES = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;

// ANSI colour numbers order red, green, blue from bit 0; attributes order blue first.
WORD attribute_colour(unsigned ansi) { return static_cast<WORD>(((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2)); }

void select_graphic_rendition(screen_buffer& buffer, const unsigned* values, size_t count) {
    if (count == 0) {
        buffer.attributes = DEFAULT_ATTRIBUTES;
        return;
    }
    WORD& a = buffer.attributes;
    for (size_t i = 0; i < count; ++i) {
        const unsigned v = values[i];
        if (v == 0) a = DEFAULT_ATTRIBUTES;
        else if (v == 1) a |= FOREGROUND_INTENSITY;
        else if (v == 22) a &= ~FOREGROUND_INTENSITY;
        else if (v == 7 || v == 27) {
            // Negative swaps foreground and background; positive swaps them back.
            a = static_cast<WORD>((a & 0xFF00) | ((a & 0x0F) << 4) | ((a & 0xF0) >> 4));
        }
        else if (v >= 30 && v <= 37) a = static_cast<WORD>((a & ~0x07) | attribute_colour(v - 30));
        else if (v == 39) a = static_cast<WORD>((a & ~0x0F) | DEFAULT_ATTRIBUTES);
        else if (v >= 40 && v <= 47) a = static_cast<WORD>((a & ~0x70) | (attribute_colour(v - 40) << 4));
        else if (v == 49) a = static_cast<WORD>(a & ~0xF0);
        else if (v >= 90 && v <= 97) a = static_cast<WORD>((a & ~0x0F) | attribute_colour(v - 90) | FOREGROUND_INTENSITY);
        else if (v >= 100 && v <= 107) {
            a = static_cast<WORD>((a & ~0xF0) | (attribute_colour(v - 100) << 4) | BACKGROUND_INTENSITY);
        }
    }
}

void erase(screen_buffer& buffer, size_t from, size_t to) {
    to = std::min(to, buffer.cells.size());
    if (from >= to) return;
    for (size_t i = from; i < to; ++i) buffer.cells[i] = blank(buffer.attributes);
    buffer.mark(LONG(from / buffer.width), LONG((to - 1) / buffer.width));
}

SHORT clamp(LONG value, SHORT low, SHORT high) { return static_cast<SHORT>(value < low ? low : value > high ? high : value); }

// Runs one complete CSI sequence: `values` are its parameters, `final` its last unit.
void control_sequence(screen_buffer& buffer, const unsigned* values, size_t count, char16_t final) {
    const LONG n = count > 0 && values[0] > 0 ? LONG(values[0]) : 1;
    const SHORT right = static_cast<SHORT>(buffer.width - 1), bottom = static_cast<SHORT>(buffer.height - 1);
    COORD& c = buffer.cursor;
    const size_t at = size_t(c.Y) * buffer.width + c.X;
    const unsigned mode = count > 0 ? values[0] : 0;
    switch (final) {
    case u'm': select_graphic_rendition(buffer, values, count); break;
    case u'A': c.Y = clamp(c.Y - n, 0, bottom); break;
    case u'B': c.Y = clamp(c.Y + n, 0, bottom); break;
    case u'C': c.X = clamp(c.X + n, 0, right); break;
    case u'D': c.X = clamp(c.X - n, 0, right); break;
    case u'G': c.X = clamp(n - 1, 0, right); break;
    case u'd': c.Y = clamp(n - 1, 0, bottom); break;
    case u'H':
    case u'f':
        c.Y = clamp(n - 1, 0, bottom);
        c.X = clamp(count > 1 && values[1] > 0 ? LONG(values[1]) - 1 : 0, 0, right);
        break;
    case u'J':
        if (mode == 0) erase(buffer, at, buffer.cells.size());
        if (mode == 1) erase(buffer, 0, at + 1);
        if (mode == 2) erase(buffer, 0, buffer.cells.size());
        break;
    case u'K': {
        const size_t line = size_t(c.Y) * buffer.width;
        if (mode == 0) erase(buffer, at, line + buffer.width);
        if (mode == 1) erase(buffer, line, at + 1);
        if (mode == 2) erase(buffer, line, line + buffer.width);
        break;
    }
    default: break;
    }
}

// Length of the sequence at text[0] == ESC: 0 while it is incomplete; a
// complete CSI one is run.
size_t escape_sequence(screen_buffer& buffer, const char16_t* text, size_t count) {
    if (count < 2) return 0;
    // ESC with intermediates (a character set choice such as ESC ( B) ends at
    // the first unit after them; ESC and any other unit is two units. Neither acts.
    if (text[1] >= 0x20 && text[1] <= 0x2F) {
        for (size_t i = 2; i < count && i < LONGEST_SEQUENCE; ++i) {
            if (text[i] < 0x20 || text[i] > 0x2F) return i + 1;
        }
        return count >= LONGEST_SEQUENCE ? LONGEST_SEQUENCE : 0;
    }
    if (text[1] != u'[') return 2;
    unsigned values[16] = {};
    size_t n = 0;
    bool any = false;
    for (size_t i = 2; i < count; ++i) {
        const char16_t u = text[i];
        if (u >= u'0' && u <= u'9') {
            if (n < 16) values[n] = std::min(values[n] * 10 + (u - u'0'), 9999u);
            any = true;
        } else if (u == u';') {
            if (n < 16) ++n;
            any = true;
        } else if (u >= 0x20 && u <= 0x3F) {
            continue;  // private markers and intermediates
        } else {
            if (u >= 0x40 && u <= 0x7E) control_sequence(buffer, values, any ? std::min<size_t>(n + 1, 16) : 0, u);
            return i + 1;
        }
        if (i >= LONGEST_SEQUENCE) return i + 1;
    }
    return 0;
}

}  // namespace

const console_font& font_at(DWORD index) { return FONTS[index]; }
DWORD font_count() { return sizeof FONTS / sizeof FONTS[0]; }

void resize_buffer(screen_buffer& buffer, SHORT width, SHORT height) {
    std::vector<CHAR_INFO> cells(size_t(width) * height, blank(buffer.attributes));
    for (SHORT y = 0; y < std::min(height, buffer.height); ++y) {
        for (SHORT x = 0; x < std::min(width, buffer.width); ++x) {
            cells[size_t(y) * width + x] = buffer.cells[size_t(y) * buffer.width + x];
        }
    }
    buffer.cells = std::move(cells);
    buffer.width = width;
    buffer.height = height;
    buffer.cursor.X = std::min<SHORT>(buffer.cursor.X, static_cast<SHORT>(width - 1));
    buffer.cursor.Y = std::min<SHORT>(buffer.cursor.Y, static_cast<SHORT>(height - 1));
    buffer.window = SMALL_RECT{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
    buffer.maximum_window = COORD{width, height};
    buffer.mark(0, height - 1);
}

std::shared_ptr<console_state> make_console(SHORT width, SHORT height) {
    auto console = std::make_shared<console_state>();
    console->active = std::make_shared<screen_buffer>();
    console->active->width = 0;
    console->active->height = 0;
    resize_buffer(*console->active, width, height);
    std::copy(std::begin(DEFAULT_COLORS), std::end(DEFAULT_COLORS), console->colors);
    return console;
}

void follow_cursor(screen_buffer& buffer) {
    const SHORT rows = static_cast<SHORT>(buffer.window.Bottom - buffer.window.Top);
    const SHORT columns = static_cast<SHORT>(buffer.window.Right - buffer.window.Left);
    if (buffer.cursor.Y < buffer.window.Top) buffer.window.Top = buffer.cursor.Y;
    if (buffer.cursor.Y > buffer.window.Top + rows) buffer.window.Top = static_cast<SHORT>(buffer.cursor.Y - rows);
    if (buffer.cursor.X < buffer.window.Left) buffer.window.Left = buffer.cursor.X;
    if (buffer.cursor.X > buffer.window.Left + columns) {
        buffer.window.Left = static_cast<SHORT>(buffer.cursor.X - columns);
    }
    buffer.window.Bottom = static_cast<SHORT>(buffer.window.Top + rows);
    buffer.window.Right = static_cast<SHORT>(buffer.window.Left + columns);
}

void write_text(screen_buffer& buffer, const char16_t* text, size_t count) {
    const bool processed = (buffer.mode & ENABLE_PROCESSED_OUTPUT) != 0;
    const bool terminal = processed && (buffer.mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    std::u16string joined;
    if (terminal && !buffer.pending_sequence.empty()) {
        joined = std::exchange(buffer.pending_sequence, std::u16string()) + std::u16string(text, count);
        text = joined.data();
        count = joined.size();
    }
    buffer.pending_sequence.clear();
    for (size_t i = 0; i < count; ++i) {
        if (terminal && text[i] == ESC) {
            const size_t used = escape_sequence(buffer, text + i, count - i);
            if (used == 0) {
                buffer.pending_sequence.assign(text + i, count - i);
                break;
            }
            i += used - 1;
            continue;
        }
        if (processed && processed_control(buffer, text[i])) continue;
        put_cell(buffer, text[i]);
    }
    follow_cursor(buffer);
}

DWORD fill(screen_buffer& buffer, COORD start, std::uint32_t kind, WORD value, DWORD count) {
    const size_t first = size_t(start.Y) * buffer.width + start.X;
    const size_t room = buffer.cells.size() - first;
    const size_t n = std::min<size_t>(count, room);
    for (size_t i = 0; i < n; ++i) {
        CHAR_INFO& cell = buffer.cells[first + i];
        if (kind == services::CONSOLE_FILL_CHARACTER) {
            cell.Char.UnicodeChar = value;
        } else {
            cell.Attributes = value;
        }
    }
    if (n > 0) buffer.mark(start.Y, LONG((first + n - 1) / buffer.width));
    return static_cast<DWORD>(n);
}

SMALL_RECT clip_to_buffer(const screen_buffer& buffer, SMALL_RECT wanted) {
    SMALL_RECT r{std::max<SHORT>(wanted.Left, 0), std::max<SHORT>(wanted.Top, 0),
                 std::min<SHORT>(wanted.Right, static_cast<SHORT>(buffer.width - 1)),
                 std::min<SHORT>(wanted.Bottom, static_cast<SHORT>(buffer.height - 1))};
    return r;
}

namespace {

bool inside(const SMALL_RECT& r, LONG x, LONG y) { return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom; }

}  // namespace

bool scroll(screen_buffer& buffer, SMALL_RECT wanted, const SMALL_RECT* clip, COORD destination, CHAR_INFO fill_cell) {
    const SMALL_RECT source = clip_to_buffer(buffer, wanted);
    if (source.Left > source.Right || source.Top > source.Bottom) return false;
    const SMALL_RECT bounds = clip_to_buffer(buffer, clip != nullptr ? *clip : SMALL_RECT{0, 0, buffer.width, buffer.height});
    // The destination moves with the part of the rectangle the buffer cut away.
    const LONG dx = LONG{destination.X} + (source.Left - wanted.Left) - source.Left;
    const LONG dy = LONG{destination.Y} + (source.Top - wanted.Top) - source.Top;
    const std::vector<CHAR_INFO> before = buffer.cells;
    buffer.mark(0, buffer.height - 1);
    const SMALL_RECT target{static_cast<SHORT>(source.Left + dx), static_cast<SHORT>(source.Top + dy),
                            static_cast<SHORT>(source.Right + dx), static_cast<SHORT>(source.Bottom + dy)};
    for (LONG y = source.Top; y <= source.Bottom; ++y) {
        for (LONG x = source.Left; x <= source.Right; ++x) {
            if (inside(bounds, x, y) && !inside(target, x, y)) cell_at(buffer, SHORT(x), SHORT(y)) = fill_cell;
        }
    }
    for (LONG y = source.Top; y <= source.Bottom; ++y) {
        for (LONG x = source.Left; x <= source.Right; ++x) {
            const LONG tx = x + dx, ty = y + dy;
            if (tx < 0 || ty < 0 || tx >= buffer.width || ty >= buffer.height || !inside(bounds, tx, ty)) continue;
            cell_at(buffer, SHORT(tx), SHORT(ty)) = before[size_t(y) * buffer.width + x];
        }
    }
    return true;
}

}  // namespace velmora::platform::host::console
