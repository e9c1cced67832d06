// A module's message table: the walk of the message-table resource to one
// identifier, with every check that keeps a malformed resource from being read
// out of bounds, and the seam through which the module's resource is found.
//
// Layout: u32 block count B; B blocks {u32 lowest id, u32 highest id, u32 offset
// of the first entry}; entries {u16 length with this head, u16 flags (bit 0:
// UTF-16 text), NUL-terminated text}, one per identifier from the lowest up.
#include <atomic>
#include <cstring>

#include "base/errors.h"
#include "base/runtime.h"
#include "frame/status.h"
#include "message/message_internal.h"

namespace velmora::message {
namespace {

constexpr WORD MESSAGE_ENTRY_WIDE = 0x1;
constexpr SIZE_T BLOCK_BYTES = 12;
constexpr SIZE_T ENTRY_HEAD_BYTES = 4;
// The resource type and name of a message table, as integer resource names.
const LPCWSTR MESSAGE_TABLE_TYPE = reinterpret_cast<LPCWSTR>(ULONG_PTR{11});
const LPCWSTR MESSAGE_TABLE_NAME = reinterpret_cast<LPCWSTR>(ULONG_PTR{1});

DWORD read32(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
WORD read16(const BYTE* p) {
    WORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether an entry's head can be read at `offset` and gives a length that fits.
bool entry_ok(SIZE_T size, SIZE_T offset, const BYTE* data) {
    if (offset > size || size - offset < ENTRY_HEAD_BYTES || (offset & 1) != 0) return false;
    const WORD length = read16(data + offset);
    return length >= ENTRY_HEAD_BYTES + 1 && length <= size - offset;
}

// Whether the text of the entry at `offset` holds its terminator inside the entry.
bool text_terminated(const BYTE* entry, WORD length, bool wide) {
    const BYTE* text = entry + ENTRY_HEAD_BYTES;
    if (wide) {
        const SIZE_T units = (length - ENTRY_HEAD_BYTES) / 2;
        for (SIZE_T i = 0; i < units; ++i) {
            if (read16(text + 2 * i) == 0) return true;
        }
        return false;
    }
    for (SIZE_T i = 0; i < length - ENTRY_HEAD_BYTES; ++i) {
        if (text[i] == 0) return true;
    }
    return false;
}

// The native build's images carry no resource directory, so no module has a
// message table there; the resource exports replace these once they are built.
HRSRC no_resource(HMODULE, LPCWSTR, LPCWSTR, WORD) {
    frame::set_last_error(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}
HGLOBAL no_load(HMODULE, HRSRC) { return nullptr; }
LPVOID no_lock(HGLOBAL) { return nullptr; }
DWORD no_size(HMODULE, HRSRC) { return 0; }

constexpr resource_calls BUILT_IN_CALLS{no_resource, no_load, no_lock, no_size};
constinit std::atomic<const resource_calls*> current_calls{&BUILT_IN_CALLS};

}  // namespace

NTSTATUS find_table_text(const BYTE* data, SIZE_T size, DWORD id, table_text* found) {
    if (data == nullptr || size < 4) return STATUS_INVALID_IMAGE_FORMAT;
    const DWORD blocks = read32(data);
    if ((size - 4) / BLOCK_BYTES < blocks) return STATUS_INVALID_IMAGE_FORMAT;
    for (DWORD k = 0; k < blocks; ++k) {
        const BYTE* block = data + 4 + BLOCK_BYTES * k;
        const DWORD lowest = read32(block);
        const DWORD highest = read32(block + 4);
        if (id < lowest || id > highest) continue;
        SIZE_T offset = read32(block + 8);
        for (DWORD skip = id - lowest;; --skip) {
            if (!entry_ok(size, offset, data)) return STATUS_INVALID_IMAGE_FORMAT;
            const WORD length = read16(data + offset);
            if (skip == 0) {
                const bool wide = (read16(data + offset + 2) & MESSAGE_ENTRY_WIDE) != 0;
                if (!text_terminated(data + offset, length, wide)) return STATUS_INVALID_IMAGE_FORMAT;
                *found = {data + offset + ENTRY_HEAD_BYTES, wide};
                return STATUS_SUCCESS;
            }
            offset += length;
        }
    }
    return STATUS_MESSAGE_NOT_FOUND;
}

const resource_calls* use_resource_calls(const resource_calls* calls) {
    return current_calls.exchange(calls != nullptr ? calls : &BUILT_IN_CALLS);
}

NTSTATUS find_module_message(HMODULE module, DWORD id, DWORD language, table_text* found) {
    const resource_calls* calls = current_calls.load(std::memory_order_acquire);
    if (module == nullptr) module = kernel32::GetModuleHandleW(nullptr);
    const HRSRC resource = calls->find(module, MESSAGE_TABLE_TYPE, MESSAGE_TABLE_NAME, static_cast<WORD>(language));
    if (resource == nullptr) {
        return frame::last_error() == ERROR_RESOURCE_LANG_NOT_FOUND ? STATUS_RESOURCE_LANG_NOT_FOUND
                                                                    : STATUS_RESOURCE_TYPE_NOT_FOUND;
    }
    const BYTE* data = static_cast<const BYTE*>(calls->lock(calls->load(module, resource)));
    const DWORD size = calls->size(module, resource);
    return find_table_text(data, size, id, found);
}

}  // namespace velmora::message
