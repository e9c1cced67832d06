// Cell reads and writes: ReadConsoleOutputW, WriteConsoleOutputW.
//
// Both clip the caller's region to what its buffer holds, stage the cells in
// a process-heap block behind a 16-byte header {left, top, format 2, width},
// send them through one cell routine and report back the rectangle the host
// served.
#include <cstring>

#include "base/errors.h"
#include "base/native.h"
#include "base/teb.h"
#include "console/console.h"
#include "console/console_internal.h"
#include "frame/status.h"

using namespace velmora;

namespace {

constexpr std::uint32_t CELL_FORMAT = 2;
constexpr DWORD MOST_CELLS = 0x3FFFF9;
constexpr DWORD CELL_BYTES = sizeof(CHAR_INFO);

struct cell_header {
    std::uint32_t left;
    std::uint32_t top;
    std::uint32_t format;
    std::uint32_t width;
};
static_assert(sizeof(cell_header) == 16);

// The clipped request: w x h cells at the region's origin.
struct cell_plan {
    DWORD width;
    DWORD height;
};

// Steps 1 to 4 of both directions; false with the last error set (and, for a
// read whose buffer has no room at the coordinate, the region made empty).
bool plan_cells(const void* buffer, COORD size, COORD coord, SMALL_RECT* region, bool read, cell_plan* plan) {
    if (region == nullptr || buffer == nullptr || coord.X < 0 || coord.Y < 0) {
        frame::set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (region->Left > region->Right || region->Top > region->Bottom) {
        frame::set_last_error(read ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return false;
    }
    const LONG columns = LONG{size.X} - coord.X;
    const LONG rows = LONG{size.Y} - coord.Y;
    if (columns <= 0 || rows <= 0) {
        if (!read) {
            frame::set_last_error(ERROR_INVALID_PARAMETER);
            return false;
        }
        region->Right = static_cast<SHORT>(region->Left - 1);
        region->Bottom = static_cast<SHORT>(region->Top - 1);
        frame::set_last_error(ERROR_INVALID_FUNCTION);
        return false;
    }
    const LONG wanted_w = LONG{region->Right} - region->Left + 1;
    const LONG wanted_h = LONG{region->Bottom} - region->Top + 1;
    plan->width = static_cast<DWORD>(wanted_w < columns ? wanted_w : columns);
    plan->height = static_cast<DWORD>(wanted_h < rows ? wanted_h : rows);
    if (std::uint64_t{plan->width} * plan->height >= MOST_CELLS) {
        frame::set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    region->Right = static_cast<SHORT>(region->Left + plan->width - 1);
    region->Bottom = static_cast<SHORT>(region->Top + plan->height - 1);
    return true;
}

// The shared cell routine over a staged block (header, then for a read an
// 8-byte rectangle; cells follow); *served gets the host's rectangle.
bool transfer_cells(HANDLE output, cell_header* header, CHAR_INFO* cells, DWORD cell_count, bool read,
                    SMALL_RECT* served) {
    if (!console::check_screen_buffer(output, !read)) return false;
    const DWORD data_bytes = cell_count * CELL_BYTES;
    if (header->format != CELL_FORMAT || header->width == 0 || data_bytes % (CELL_BYTES * header->width) != 0) {
        frame::set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    const DWORD rows = cell_count / header->width;
    host::console_region_block block{static_cast<std::int16_t>(header->left), static_cast<std::int16_t>(header->top),
                                     static_cast<std::int16_t>(header->left + header->width - 1),
                                     static_cast<std::int16_t>(header->top + rows - 1), 1};
    DWORD produced = 0;
    bool ok;
    if (read) {
        ok = console::send(output, host::CONSOLE_READ_OUTPUT,
                           console::console_message{&block, sizeof block, nullptr, 0, cells, data_bytes}, &produced);
    } else {
        ok = console::send(output, host::CONSOLE_WRITE_OUTPUT,
                           console::console_message{&block, sizeof block, cells, data_bytes, nullptr, 0});
    }
    if (!ok) return false;
    const LONG served_w = LONG{block.right} - block.left + 1;
    const LONG served_h = LONG{block.bottom} - block.top + 1;
    if (served_w <= 0 || served_h <= 0) {
        *served = SMALL_RECT{0, 0, -1, -1};
        return true;
    }
    if (static_cast<DWORD>(served_w) > header->width || static_cast<DWORD>(served_h) > rows ||
        (read && std::uint64_t(served_w) * served_h * CELL_BYTES > produced)) {
        frame::set_last_error(ERROR_INVALID_DATA);
        return false;
    }
    *served = SMALL_RECT{block.left, block.top, block.right, block.bottom};
    return true;
}

// The staging block: header, 8 bytes for the served rectangle, then the cells.
struct staged_cells {
    cell_header* header;
    SMALL_RECT* served;
    CHAR_INFO* cells;
};

bool stage(DWORD cells, const SMALL_RECT& region, DWORD width, staged_cells* out) {
    auto* block = static_cast<std::uint8_t*>(
        RtlAllocateHeap(RtlGetCurrentPeb()->ProcessHeap, 0, sizeof(cell_header) + sizeof(SMALL_RECT) + cells * CELL_BYTES));
    if (block == nullptr) {
        frame::set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    out->header = reinterpret_cast<cell_header*>(block);
    out->served = reinterpret_cast<SMALL_RECT*>(block + sizeof(cell_header));
    out->cells = reinterpret_cast<CHAR_INFO*>(block + sizeof(cell_header) + sizeof(SMALL_RECT));
    *out->header = cell_header{static_cast<std::uint32_t>(static_cast<std::int32_t>(region.Left)),
                               static_cast<std::uint32_t>(static_cast<std::int32_t>(region.Top)), CELL_FORMAT, width};
    return true;
}

void unstage(const staged_cells& staged) { RtlFreeHeap(RtlGetCurrentPeb()->ProcessHeap, 0, staged.header); }

}  // namespace

VELMORA_API BOOL WINAPI ReadConsoleOutputW(HANDLE output, CHAR_INFO* buffer, COORD buffer_size, COORD buffer_coord,
                                           SMALL_RECT* region) {
    cell_plan plan;
    if (!plan_cells(buffer, buffer_size, buffer_coord, region, true, &plan)) return FALSE;
    staged_cells staged;
    if (!stage(plan.width * plan.height, *region, plan.width, &staged)) return FALSE;
    const bool ok = transfer_cells(output, staged.header, staged.cells, plan.width * plan.height, true, staged.served);
    if (ok) {
        *region = *staged.served;
        const LONG served_w = LONG{region->Right} - region->Left + 1;
        const LONG served_h = LONG{region->Bottom} - region->Top + 1;
        for (LONG row = 0; row < served_h; ++row) {
            std::memcpy(buffer + (buffer_coord.Y + row) * buffer_size.X + buffer_coord.X,
                        staged.cells + row * served_w, served_w * CELL_BYTES);
        }
    }
    unstage(staged);
    return ok ? TRUE : FALSE;
}

VELMORA_API BOOL WINAPI WriteConsoleOutputW(HANDLE output, const CHAR_INFO* buffer, COORD buffer_size,
                                            COORD buffer_coord, SMALL_RECT* region) {
    cell_plan plan;
    if (!plan_cells(buffer, buffer_size, buffer_coord, region, false, &plan)) return FALSE;
    staged_cells staged;
    if (!stage(plan.width * plan.height, *region, plan.width, &staged)) return FALSE;
    for (DWORD row = 0; row < plan.height; ++row) {
        std::memcpy(staged.cells + row * plan.width, buffer + (buffer_coord.Y + row) * buffer_size.X + buffer_coord.X,
                    plan.width * CELL_BYTES);
    }
    SMALL_RECT served;
    const bool ok = transfer_cells(output, staged.header, staged.cells, plan.width * plan.height, false, &served);
    if (ok) *region = served;
    unstage(staged);
    return ok ? TRUE : FALSE;
}
