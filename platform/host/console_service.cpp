// SERVICE_CONSOLE: each console operation decodes its blocks from the request
// descriptor, runs under the console's lock and writes its reply where the
// client reads it. A request that needs a console and finds none, or names a
// handle of the wrong kind, answers 6; a bad value answers 87.
#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "base/handle_kind.h"
#include "base/status.h"
#include "host/services.h"
#include "platform/host/console_model.h"
#include "platform/host/host_internal.h"
#include "platform/native/objects.h"

namespace velmora::platform::host::console {
namespace {

using services::console_request;

constexpr DWORD INPUT_MODE_BITS = 0x3FF;
constexpr DWORD OUTPUT_MODE_BITS = 0x1F;
constexpr UINT CODE_PAGES[] = {437, 850, 950, 1252, 65001};

template <typename Block>
bool read_block(const console_request& request, Block* block) {
    if (request.input == nullptr || request.input_length < sizeof(Block)) return false;
    std::memcpy(block, request.input, sizeof(Block));
    return true;
}

template <typename Block>
void write_block(console_request& request, const Block& block) {
    std::memcpy(request.input, &block, sizeof(Block));
}

bool valid_code_page(UINT code_page) { return std::find(std::begin(CODE_PAGES), std::end(CODE_PAGES), code_page) != std::end(CODE_PAGES); }

bool inside(const screen_buffer& buffer, COORD at) {
    return at.X >= 0 && at.Y >= 0 && at.X < buffer.width && at.Y < buffer.height;
}

// The operations that need no handle, on the process's console.
DWORD console_wide(console_request& request, ULONG_PTR operation) {
    std::shared_ptr<console_state> console = current();
    if (!console) return ERROR_INVALID_HANDLE;
    std::lock_guard guard(console->lock);
    switch (operation) {
    case services::CONSOLE_GET_CP: {
        services::console_code_page_block block;
        if (!read_block(request, &block)) return ERROR_INVALID_PARAMETER;
        block.code_page = block.output ? console->output_code_page : console->input_code_page;
        write_block(request, block);
        return 0;
    }
    case services::CONSOLE_SET_CP: {
        services::console_code_page_block block;
        if (!read_block(request, &block) || !valid_code_page(block.code_page)) return ERROR_INVALID_PARAMETER;
        (block.output ? console->output_code_page : console->input_code_page) = block.code_page;
        return 0;
    }
    case services::CONSOLE_GET_TITLE: {
        const size_t capacity = request.output_capacity / 2;
        const size_t n = std::min(capacity, console->title.size() + 1);
        std::memcpy(request.output, console->title.c_str(), n * 2);
        request.output_length = static_cast<std::uint32_t>(n * 2);
        return 0;
    }
    case services::CONSOLE_SET_TITLE:
        if (request.second_input_length % 2 != 0) return ERROR_INVALID_PARAMETER;
        console->title.assign(static_cast<const char16_t*>(request.second_input), request.second_input_length / 2);
        draw_title(*console);
        return 0;
    case services::CONSOLE_GET_WINDOW:
        write_block(request, services::console_window_block{0});
        return 0;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

DWORD on_input(std::unique_lock<std::mutex>& lock, console_object& object, console_request& request,
               ULONG_PTR operation) {
    console_state& console = *object.console;
    start_terminal_input(object.console);
    switch (operation) {
    case services::CONSOLE_GET_NUMBER_OF_INPUT_EVENTS: {
        const std::uint32_t count = static_cast<std::uint32_t>(console.input.size());
        if (request.input_length < sizeof count) return ERROR_INVALID_PARAMETER;
        write_block(request, count);
        return 0;
    }
    case services::CONSOLE_FLUSH_INPUT:
        console.input.clear();
        console.pending_line.clear();
        console.pending_bytes.clear();
        update_input_signal(console);
        return 0;
    case services::CONSOLE_READ_INPUT: {
        services::console_read_input_block block;
        if (!read_block(request, &block)) return ERROR_INVALID_PARAMETER;
        std::uint32_t records = 0;
        const DWORD error = read_input_records(lock, object, static_cast<INPUT_RECORD*>(request.output),
                                               request.output_capacity / sizeof(INPUT_RECORD), block.flags,
                                               block.unicode != 0, &records);
        if (error != 0) return error;
        block.records_read = records;
        write_block(request, block);
        request.output_length = records * sizeof(INPUT_RECORD);
        return 0;
    }
    case services::CONSOLE_READ: {
        services::console_read_block block;
        if (!read_block(request, &block)) return ERROR_INVALID_PARAMETER;
        const std::uint32_t name_bytes = block.exe_name_length * 2u;
        if (name_bytes + block.initial_bytes > request.second_input_length || block.initial_bytes % 2 != 0) {
            return ERROR_INVALID_PARAMETER;
        }
        const auto* initial = reinterpret_cast<const char16_t*>(static_cast<const char*>(request.second_input) + name_bytes);
        line_read_result result;
        const DWORD error = read_line(lock, object, initial, block.initial_bytes / 2, block.wakeup_mask,
                                      static_cast<char16_t*>(request.output), request.output_capacity / 2, &result);
        if (error != 0) return error;
        block.bytes_read = result.units * 2;
        block.control_key_state = result.control_key_state;
        write_block(request, block);
        request.output_length = result.units * 2;
        return 0;
    }
    default:
        return ERROR_INVALID_HANDLE;  // an output operation on the input handle
    }
}

DWORD on_font(console_state& console, console_request& request, ULONG_PTR operation) {
    switch (operation) {
    case services::CONSOLE_GET_FONT_SIZE: {
        services::console_font_size_block block;
        if (!read_block(request, &block) || block.font >= font_count()) return ERROR_INVALID_PARAMETER;
        block.size = font_at(block.font).size;
        write_block(request, block);
        return 0;
    }
    case services::CONSOLE_GET_CURRENT_FONT: {
        services::console_font_block block;
        if (!read_block(request, &block)) return ERROR_INVALID_PARAMETER;
        block.font = console.font_index;
        block.size = font_at(console.font_index).size;
        block.family = console.font_family;
        block.weight = console.font_weight;
        std::fill(std::begin(block.face), std::end(block.face), u'\0');
        std::copy_n(console.font_face.begin(), std::min<size_t>(console.font_face.size(), 31), block.face);
        write_block(request, block);
        return 0;
    }
    case services::CONSOLE_SET_CURRENT_FONT: {
        services::console_font_block block;
        if (!read_block(request, &block)) return ERROR_INVALID_PARAMETER;
        DWORD index = font_count();
        for (DWORD i = 0; i < font_count(); ++i) {
            if (font_at(i).size.Y == block.size.Y) index = i;
        }
        if (index == font_count()) return ERROR_INVALID_PARAMETER;
        console.font_index = index;
        console.font_family = block.family;
        console.font_weight = block.weight;
        console.font_face.assign(block.face, std::find(std::begin(block.face), std::end(block.face), u'\0'));
        return 0;
    }
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

DWORD on_cells(screen_buffer& buffer, console_request& request, bool read) {
    services::console_region_block block;
    if (!read_block(request, &block)) return ERROR_INVALID_PARAMETER;
    const LONG width = LONG{block.right} - block.left + 1;
    const LONG rows = LONG{block.bottom} - block.top + 1;
    if (width <= 0 || rows <= 0) return ERROR_INVALID_PARAMETER;
    const std::uint32_t given = read ? request.output_capacity : request.second_input_length;
    if (std::uint64_t(width) * rows * sizeof(CHAR_INFO) > given) return ERROR_INVALID_PARAMETER;
    const SMALL_RECT served = clip_to_buffer(buffer, SMALL_RECT{block.left, block.top, block.right, block.bottom});
    services::console_region_block reply{served.Left, served.Top, served.Right, served.Bottom, block.unicode};
    const LONG served_w = LONG{served.Right} - served.Left + 1;
    const LONG served_h = LONG{served.Bottom} - served.Top + 1;
    if (served_w <= 0 || served_h <= 0) {
        reply = {block.left, block.top, static_cast<std::int16_t>(block.left - 1),
                 static_cast<std::int16_t>(block.top - 1), block.unicode};
        write_block(request, reply);
        return 0;
    }
    auto* out = static_cast<CHAR_INFO*>(request.output);
    const auto* in = static_cast<const CHAR_INFO*>(request.second_input);
    for (LONG y = served.Top; y <= served.Bottom; ++y) {
        for (LONG x = served.Left; x <= served.Right; ++x) {
            CHAR_INFO& cell = buffer.cells[size_t(y) * buffer.width + x];
            if (read) {
                out[(y - served.Top) * served_w + (x - served.Left)] = cell;
            } else {
                cell = in[(y - block.top) * width + (x - block.left)];
            }
        }
    }
    if (read) {
        request.output_length = static_cast<std::uint32_t>(served_w * served_h * sizeof(CHAR_INFO));
    } else {
        buffer.mark(served.Top, served.Bottom);
    }
    write_block(request, reply);
    return 0;
}

DWORD on_output(console_state& console, screen_buffer& buffer, console_request& request, ULONG_PTR operation) {
    switch (operation) {
    case services::CONSOLE_WRITE: {
        if (request.second_input_length % 2 != 0) return ERROR_INVALID_PARAMETER;
        write_text(buffer, static_cast<const char16_t*>(request.second_input), request.second_input_length / 2);
        return 0;
    }
    case services::CONSOLE_FILL_OUTPUT: {
        services::console_fill_block block;
        if (!read_block(request, &block)) return ERROR_INVALID_PARAMETER;
        if (block.kind != services::CONSOLE_FILL_CHARACTER && block.kind != services::CONSOLE_FILL_ATTRIBUTE) {
            return ERROR_INVALID_PARAMETER;
        }
        if (!inside(buffer, block.start)) return ERROR_INVALID_PARAMETER;
        block.count = fill(buffer, block.start, block.kind, block.value, block.count);
        write_block(request, block);
        return 0;
    }
    case services::CONSOLE_GET_CURSOR_INFO:
        write_block(request, services::console_cursor_block{buffer.cursor_size, buffer.cursor_visible ? std::uint8_t{1}
                                                                                                    : std::uint8_t{0},
                                                        {}});
        return 0;
    case services::CONSOLE_SET_CURSOR_INFO: {
        services::console_cursor_block block;
        if (!read_block(request, &block) || block.size < 1 || block.size > 100) return ERROR_INVALID_PARAMETER;
        buffer.cursor_size = block.size;
        buffer.cursor_visible = block.visible != 0;
        return 0;
    }
    case services::CONSOLE_GET_SCREEN_BUFFER_INFO: {
        services::console_screen_buffer_block block{};
        block.size = COORD{buffer.width, buffer.height};
        block.cursor = buffer.cursor;
        block.window_origin = COORD{buffer.window.Left, buffer.window.Top};
        block.attributes = buffer.attributes;
        block.window_extent = COORD{static_cast<SHORT>(buffer.window.Right - buffer.window.Left),
                                    static_cast<SHORT>(buffer.window.Bottom - buffer.window.Top)};
        block.maximum_window = buffer.maximum_window;
        block.popup_attributes = buffer.popup_attributes;
        block.full_screen_supported = 0;
        std::copy(std::begin(console.colors), std::end(console.colors), block.colors);
        write_block(request, block);
        return 0;
    }
    case services::CONSOLE_SET_CURSOR_POSITION: {
        COORD at;
        if (!read_block(request, &at) || !inside(buffer, at)) return ERROR_INVALID_PARAMETER;
        buffer.cursor = at;
        follow_cursor(buffer);
        return 0;
    }
    case services::CONSOLE_SCROLL: {
        services::console_scroll_block block;
        if (!read_block(request, &block)) return ERROR_INVALID_PARAMETER;
        return scroll(buffer, block.scroll, block.clip_present ? &block.clip : nullptr, block.destination, block.fill)
                   ? 0
                   : ERROR_INVALID_PARAMETER;
    }
    case services::CONSOLE_SET_TEXT_ATTRIBUTE: {
        WORD attributes;
        if (!read_block(request, &attributes)) return ERROR_INVALID_PARAMETER;
        buffer.attributes = attributes;
        return 0;
    }
    case services::CONSOLE_WRITE_OUTPUT:
        return on_cells(buffer, request, false);
    case services::CONSOLE_READ_OUTPUT:
        return on_cells(buffer, request, true);
    case services::CONSOLE_GET_FONT_SIZE:
    case services::CONSOLE_GET_CURRENT_FONT:
    case services::CONSOLE_SET_CURRENT_FONT:
        return on_font(console, request, operation);
    default:
        return ERROR_INVALID_HANDLE;  // an input operation on an output handle
    }
}

DWORD on_mode(console_state& console, console_object& object, console_request& request, bool set) {
    DWORD mode;
    if (!read_block(request, &mode)) return ERROR_INVALID_PARAMETER;
    DWORD& current_mode = object.input ? console.input_mode : console.active->mode;
    if (!set) {
        write_block(request, current_mode);
        return 0;
    }
    if (mode & ~(object.input ? INPUT_MODE_BITS : OUTPUT_MODE_BITS)) return ERROR_INVALID_PARAMETER;
    current_mode = mode;
    if (object.input) update_mouse_reports(console);
    return 0;
}

bool needs_handle(ULONG_PTR operation) {
    switch (operation) {
    case services::CONSOLE_GET_CP:
    case services::CONSOLE_SET_CP:
    case services::CONSOLE_GET_TITLE:
    case services::CONSOLE_SET_TITLE:
    case services::CONSOLE_GET_WINDOW:
        return false;
    default:
        return true;
    }
}

DWORD on_handle(ULONG_PTR handle, console_request& request, ULONG_PTR operation) {
    console_object* object = reference(reinterpret_cast<HANDLE>(handle));
    if (object == nullptr) return ERROR_INVALID_HANDLE;
    DWORD result = ERROR_INVALID_HANDLE;
    if (object->console) {
        console_state& console = *object->console;
        std::unique_lock lock(console.lock);
        if (console.closed) {
            result = ERROR_INVALID_HANDLE;
        } else if (operation == services::CONSOLE_GET_MODE || operation == services::CONSOLE_SET_MODE) {
            result = on_mode(console, *object, request, operation == services::CONSOLE_SET_MODE);
        } else if (object->input) {
            result = on_input(lock, *object, request, operation);
        } else {
            result = on_output(console, *console.active, request, operation);
        }
        if (!console.closed) draw_changes(console);
    }
    release_object(&object->header);
    return result;
}

DWORD serve(ULONG_PTR handle, ULONG_PTR operation, void* descriptor) {
    // Device control shares the service: host I/O devices have no control codes.
    if (is_host_io_handle(reinterpret_cast<HANDLE>(handle))) return static_cast<DWORD>(STATUS_INVALID_DEVICE_REQUEST);
    if (descriptor == nullptr) return ERROR_INVALID_PARAMETER;
    record_request(handle, operation, descriptor);
    DWORD forced;
    if (take_forced_reply(operation, descriptor, &forced)) return forced;
    console_request request;
    std::memcpy(&request, descriptor, sizeof request);
    const DWORD result = needs_handle(operation) ? on_handle(handle, request, operation)
                                                 : console_wide(request, operation);
    static_cast<console_request*>(descriptor)->output_length = request.output_length;
    return result;
}

VELMORA_SETUP(SETUP_SERVICES) void register_console_service() { register_service(services::SERVICE_CONSOLE, serve); }

}  // namespace
}  // namespace velmora::platform::host::console
