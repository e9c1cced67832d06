// A message-table resource built in memory, and resource calls that serve it:
// the module source's tests run on it while the resource exports are not built.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "message/message_internal.h"

namespace velmora::test {

struct table_message {
    std::u16string wide;   // used when `ansi` is empty
    std::string ansi;
};

struct table_block {
    DWORD lowest;
    std::vector<table_message> messages;
};

// The resource bytes: the block count, the blocks, then each block's entries.
inline std::vector<BYTE> message_table(const std::vector<table_block>& blocks) {
    std::vector<BYTE> out(4 + 12 * blocks.size());
    auto put32 = [&](SIZE_T at, DWORD v) { std::memcpy(out.data() + at, &v, 4); };
    put32(0, static_cast<DWORD>(blocks.size()));
    for (SIZE_T k = 0; k < blocks.size(); ++k) {
        const table_block& b = blocks[k];
        put32(4 + 12 * k, b.lowest);
        put32(8 + 12 * k, b.lowest + static_cast<DWORD>(b.messages.size()) - 1);
        put32(12 + 12 * k, static_cast<DWORD>(out.size()));
        for (const table_message& m : b.messages) {
            const bool wide = m.ansi.empty();
            std::vector<BYTE> text;
            if (wide) {
                text.resize((m.wide.size() + 1) * 2);
                std::memcpy(text.data(), m.wide.c_str(), text.size());
            } else {
                text.assign(m.ansi.begin(), m.ansi.end());
                text.push_back(0);
            }
            while ((text.size() & 3) != 0) text.push_back(0);
            const WORD length = static_cast<WORD>(4 + text.size());
            const WORD flags = wide ? 1 : 0;
            const SIZE_T at = out.size();
            out.resize(at + 4);
            std::memcpy(out.data() + at, &length, 2);
            std::memcpy(out.data() + at + 2, &flags, 2);
            out.insert(out.end(), text.begin(), text.end());
        }
    }
    return out;
}

// Serves one resource image to the module source through the seam, for the
// life of the object; the language it answers, or every one with 0.
class served_table {
public:
    served_table(std::vector<BYTE> bytes, WORD language = 0) {
        image() = std::move(bytes);
        served_language() = language;
        previous_ = message::use_resource_calls(&CALLS);
    }
    ~served_table() { message::use_resource_calls(previous_); }

private:
    static std::vector<BYTE>& image() {
        static std::vector<BYTE> bytes;
        return bytes;
    }
    static WORD& served_language() {
        static WORD language;
        return language;
    }
    static HRSRC find(HMODULE, LPCWSTR type, LPCWSTR name, WORD language) {
        if (reinterpret_cast<ULONG_PTR>(type) != 11 || reinterpret_cast<ULONG_PTR>(name) != 1) return nullptr;
        if (served_language() != 0 && language != 0 && language != served_language()) {
            SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
            return nullptr;
        }
        return image().data();
    }
    static HGLOBAL load(HMODULE, HRSRC resource) { return resource; }
    static LPVOID lock(HGLOBAL data) { return data; }
    static DWORD size(HMODULE, HRSRC) { return static_cast<DWORD>(image().size()); }
    static constexpr message::resource_calls CALLS{find, load, lock, size};
    const message::resource_calls* previous_;
};

}  // namespace velmora::test
