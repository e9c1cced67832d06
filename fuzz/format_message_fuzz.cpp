// Fuzzes the message-format engine through FormatMessageW and FormatMessageA:
// arbitrary messages (escapes, insert formats, widths) in both argument modes,
// into exact-size buffers and in the allocate mode. Every argument is the
// address of one block that reads safely as any insert (an empty narrow or
// wide string, an empty counted string), so no conversion can fault and star
// widths are the address itself. Answers are checked against the buffer.
//
// Input: byte 0 flags (bit 0 ANSI, bit 1 variable arguments, bit 2 allocate,
// bit 3 ignore inserts), byte 1 the line width, byte 2 the buffer size, then
// the message in UTF-16.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/records.h"
#include "frame/frame.h"
#include "memory/memory.h"
#include "message/message.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "format_message_fuzz: %s\n", what);
    std::abort();
}
void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Zero bytes first (empty strings), then an empty counted string over them.
struct alignas(16) safe_argument {
    UNICODE_STRING counted;
};
safe_argument safe{{0, 0, nullptr}};

ULONG_PTR slot() { return reinterpret_cast<ULONG_PTR>(&safe); }

#define A10 a, a, a, a, a, a, a, a, a, a
#define A101 A10, A10, A10, A10, A10, A10, A10, A10, A10, A10, a

DWORD wide_list(DWORD flags, const char16_t* message, LPWSTR buffer, DWORD size, ...) {
    va_list list;
    va_start(list, size);
    const DWORD n = FormatMessageW(flags, message, 0, 0, buffer, size, &list);
    va_end(list);
    return n;
}
DWORD ansi_list(DWORD flags, const char* message, LPSTR buffer, DWORD size, ...) {
    va_list list;
    va_start(list, size);
    const DWORD n = FormatMessageA(flags, message, 0, 0, buffer, size, &list);
    va_end(list);
    return n;
}

// The allocate mode doubles its block while the output does not fit; without
// a heap limit in the stand-in, only messages whose widths stay small go there.
bool small_widths(const std::vector<char16_t>& message) {
    SIZE_T digits = 0;
    for (char16_t c : message) {
        if (c == u'*') return false;
        digits = c >= u'0' && c <= u'9' ? digits + 1 : 0;
        if (digits > 4) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    safe.counted.Buffer = reinterpret_cast<PWSTR>(&safe);
    const uint8_t mode = data[0];
    const bool ansi = (mode & 1) != 0;
    const bool list = (mode & 2) != 0;
    const bool ignore = (mode & 8) != 0;
    bool allocate = (mode & 4) != 0;
    const DWORD size_units = data[2];
    const DWORD flags = FORMAT_MESSAGE_FROM_STRING | data[1] | (ignore ? FORMAT_MESSAGE_IGNORE_INSERTS : 0) |
                        (list ? 0 : FORMAT_MESSAGE_ARGUMENT_ARRAY);
    std::vector<char16_t> message((size - 3) / 2 + 1, 0);
    std::memcpy(message.data(), data + 3, (size - 3) / 2 * 2);
    allocate = allocate && small_widths(message);
    // Array mode reads the caller's array as far as the message asks: slot 99 at
    // most, and one slot further for each star.
    SIZE_T stars = 0;
    for (char16_t c : message) stars += (c & 0xFF) == u'*';  // the ANSI form keeps the low byte
    std::vector<ULONG_PTR> array(99 + stars, slot());
    const ULONG_PTR a = slot();

    if (!ansi) {
        if (allocate) {
            LPWSTR block = nullptr;
            const DWORD f = flags | FORMAT_MESSAGE_ALLOCATE_BUFFER;
            const DWORD n = list ? wide_list(f, message.data(), reinterpret_cast<LPWSTR>(&block), size_units, A101)
                                 : FormatMessageW(f, message.data(), 0, 0, reinterpret_cast<LPWSTR>(&block),
                                                  size_units, reinterpret_cast<va_list*>(array.data()));
            check((n == 0) == (block == nullptr), "an allocated block goes with a result");
            if (block != nullptr) {
                check(block[n] == 0, "allocated text unterminated");
                LocalFree(block);
            }
            return 0;
        }
        std::vector<char16_t> exact(size_units);
        LPWSTR buffer = size_units != 0 ? exact.data() : reinterpret_cast<LPWSTR>(&safe);
        const DWORD n = list ? wide_list(flags, message.data(), buffer, size_units, A101)
                             : FormatMessageW(flags, message.data(), 0, 0, buffer, size_units,
                                              reinterpret_cast<va_list*>(array.data()));
        if (n != 0) {
            check(n < size_units, "result beyond the buffer");
            check(buffer[n] == 0, "result unterminated");
        } else if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size_units != 0) {
            check(buffer[size_units - 1] == 0, "overflow leaves no terminator");
        }
        return 0;
    }
    // ANSI: the message's units as bytes.
    std::vector<char> narrow(message.size());
    for (SIZE_T i = 0; i < message.size(); ++i) narrow[i] = static_cast<char>(message[i]);
    if (allocate) {
        LPSTR block = nullptr;
        const DWORD f = flags | FORMAT_MESSAGE_ALLOCATE_BUFFER;
        const DWORD n = list ? ansi_list(f, narrow.data(), reinterpret_cast<LPSTR>(&block), size_units, A101)
                             : FormatMessageA(f, narrow.data(), 0, 0, reinterpret_cast<LPSTR>(&block), size_units,
                                              reinterpret_cast<va_list*>(array.data()));
        if (block != nullptr) {
            check(block[n] == 0, "allocated text unterminated");
            LocalFree(block);
        }
        return 0;
    }
    std::vector<char> exact(size_units + 1);
    const DWORD n = list ? ansi_list(flags, narrow.data(), exact.data(), size_units, A101)
                         : FormatMessageA(flags, narrow.data(), 0, 0, exact.data(), size_units,
                                          reinterpret_cast<va_list*>(array.data()));
    if (n != 0) {
        check(n < size_units, "result beyond the buffer");
        check(exact[n] == 0, "result unterminated");
    }
    return 0;
}
