// The console model's screen buffer: processed output with wrap and scroll,
// fills, scrolling rectangles, clipping and the window that follows the cursor.
#include <algorithm>

#include "host/services.h"
#include "platform/host/console_model.h"

namespace velmora::platform::host::console {
namespace {

constexpr DWORD DEFAULT_COLORS[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                      0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                      0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

const Font FONTS[] = {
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

CHAR_INFO& cell_at(ScreenBuffer& buffer, SHORT x, SHORT y) { return buffer.cells[size_t(y) * buffer.width + x]; }

// Moves every row up by one and blanks the last with the current attributes.
void scroll_up_one(ScreenBuffer& buffer) {
    std::move(buffer.cells.begin() + buffer.width, buffer.cells.end(), buffer.cells.begin());
    std::fill(buffer.cells.end() - buffer.width, buffer.cells.end(), blank(buffer.attributes));
}

void line_feed(ScreenBuffer& buffer) {
    if (buffer.cursor.Y + 1 >= buffer.height) {
        scroll_up_one(buffer);
    } else {
        ++buffer.cursor.Y;
    }
}

// Writes a cell at the cursor and advances: past the last column the cursor
// goes to the next line with wrapping on, else stays on the last column.
void put_cell(ScreenBuffer& buffer, char16_t unit) {
    CHAR_INFO& cell = cell_at(buffer, buffer.cursor.X, buffer.cursor.Y);
    cell.Char.UnicodeChar = unit;
    cell.Attributes = buffer.attributes;
    if (buffer.cursor.X + 1 < buffer.width) {
        ++buffer.cursor.X;
    } else if (buffer.mode & ENABLE_WRAP_AT_EOL_OUTPUT) {
        buffer.cursor.X = 0;
        line_feed(buffer);
    }
}

// One unit under the processed-output rules; true when it was a control it handled.
bool processed_control(ScreenBuffer& buffer, char16_t unit) {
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

}  // namespace

const Font& font_at(DWORD index) { return FONTS[index]; }
DWORD font_count() { return sizeof FONTS / sizeof FONTS[0]; }

void resize_buffer(ScreenBuffer& buffer, SHORT width, SHORT height) {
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
}

std::shared_ptr<Console> make_console(SHORT width, SHORT height) {
    auto console = std::make_shared<Console>();
    console->active = std::make_shared<ScreenBuffer>();
    console->active->width = 0;
    console->active->height = 0;
    resize_buffer(*console->active, width, height);
    std::copy(std::begin(DEFAULT_COLORS), std::end(DEFAULT_COLORS), console->colors);
    return console;
}

void follow_cursor(ScreenBuffer& buffer) {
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

void write_text(ScreenBuffer& buffer, const char16_t* text, size_t count) {
    const bool processed = (buffer.mode & ENABLE_PROCESSED_OUTPUT) != 0;
    for (size_t i = 0; i < count; ++i) {
        if (processed && processed_control(buffer, text[i])) continue;
        put_cell(buffer, text[i]);
    }
    follow_cursor(buffer);
}

DWORD fill(ScreenBuffer& buffer, COORD start, std::uint32_t kind, WORD value, DWORD count) {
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
    return static_cast<DWORD>(n);
}

SMALL_RECT clip_to_buffer(const ScreenBuffer& buffer, SMALL_RECT wanted) {
    SMALL_RECT r{std::max<SHORT>(wanted.Left, 0), std::max<SHORT>(wanted.Top, 0),
                 std::min<SHORT>(wanted.Right, static_cast<SHORT>(buffer.width - 1)),
                 std::min<SHORT>(wanted.Bottom, static_cast<SHORT>(buffer.height - 1))};
    return r;
}

namespace {

bool inside(const SMALL_RECT& r, LONG x, LONG y) { return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom; }

}  // namespace

bool scroll(ScreenBuffer& buffer, SMALL_RECT wanted, const SMALL_RECT* clip, COORD destination, CHAR_INFO fill_cell) {
    const SMALL_RECT source = clip_to_buffer(buffer, wanted);
    if (source.Left > source.Right || source.Top > source.Bottom) return false;
    const SMALL_RECT bounds = clip_to_buffer(buffer, clip != nullptr ? *clip : SMALL_RECT{0, 0, buffer.width, buffer.height});
    // The destination moves with the part of the rectangle the buffer cut away.
    const LONG dx = LONG{destination.X} + (source.Left - wanted.Left) - source.Left;
    const LONG dy = LONG{destination.Y} + (source.Top - wanted.Top) - source.Top;
    const std::vector<CHAR_INFO> before = buffer.cells;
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
