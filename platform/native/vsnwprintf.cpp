// The native layer's _vsnwprintf, written out because neither glibc (32-bit
// wchar_t) nor ICU (%s and %S exchanged) formats the way callers of the platform
// expect. %s and %c are UTF-16, %S and %C ANSI (code page 950, the table the
// other ANSI conversions read). One core serves two faces: the va_list export
// and a slot-array entry for callers that keep their arguments as 64-bit slots.
//
// Result: output that fits is terminated and its length returned; output of
// exactly `count` units is not terminated and returns `count`; longer output
// fills the buffer and returns -1. Nothing is written past `count`, and the
// work stops there, so no width makes a call slow.
//
// Two rules are stricter than the old runtime's: %n consumes its argument and
// writes nothing (a format string from outside must not write through an
// argument), and the floating conversions, which message inserts do not
// support, consume their argument and copy the conversion through as text.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "base/native.h"
#include "base/records.h"
#include "platform/native/code_page_table.h"

namespace velmora::platform {
namespace {

constexpr int MAX_WIDTH = 0x7FFFFFFF;

// The argument list, whatever carries it.
struct argument_source {
    std::uint64_t (*next)(void* context, bool floating);
    void* context;
};

struct output {
    char16_t* buffer;
    std::size_t count;
    std::size_t at = 0;
    bool overflow = false;

    bool put(char16_t c) {
        if (at >= count) {
            overflow = true;
            return false;
        }
        buffer[at++] = c;
        return true;
    }
    bool repeat(char16_t c, std::size_t n) {
        while (n-- > 0) {
            if (!put(c)) return false;
        }
        return true;
    }
};

enum class size_prefix { none, h, l, ll, i64, i32, i, w };

struct conversion {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int width = 0;
    int precision = -1;  // -1: none
    size_prefix size = size_prefix::none;
};

int read_number(const char16_t*& p) {
    std::int64_t n = 0;
    while (*p >= u'0' && *p <= u'9') {
        n = n * 10 + (*p++ - u'0');
        if (n > MAX_WIDTH) n = MAX_WIDTH;
    }
    return static_cast<int>(n);
}

size_prefix read_size(const char16_t*& p) {
    switch (*p) {
    case u'h': ++p; return size_prefix::h;
    case u'w': ++p; return size_prefix::w;
    case u'l':
        ++p;
        if (*p == u'l') {
            ++p;
            return size_prefix::ll;
        }
        return size_prefix::l;
    case u'I':
        ++p;
        if (p[0] == u'6' && p[1] == u'4') {
            p += 2;
            return size_prefix::i64;
        }
        if (p[0] == u'3' && p[1] == u'2') {
            p += 2;
            return size_prefix::i32;
        }
        return size_prefix::i;
    default: return size_prefix::none;
    }
}

// Pads to the width around a body of `length` units; `body` writes it.
template <typename Body>
bool padded(output& out, const conversion& c, std::size_t length, Body body) {
    const std::size_t pad = static_cast<std::size_t>(c.width) > length ? c.width - length : 0;
    if (!c.left && !out.repeat(u' ', pad)) return false;
    if (!body()) return false;
    return !c.left || out.repeat(u' ', pad);
}

bool put_integer(output& out, const conversion& c, char16_t type, std::uint64_t value) {
    const bool is_signed = type == u'd' || type == u'i';
    const bool wide64 = c.size == size_prefix::ll || c.size == size_prefix::i64 || c.size == size_prefix::i;
    bool negative = false;
    if (c.size == size_prefix::h) {
        value = is_signed ? static_cast<std::uint64_t>(static_cast<std::int16_t>(value)) : value & 0xFFFF;
    } else if (!wide64) {
        value = is_signed ? static_cast<std::uint64_t>(static_cast<std::int32_t>(value)) : value & 0xFFFFFFFF;
    }
    if (is_signed && static_cast<std::int64_t>(value) < 0) {
        negative = true;
        value = 0 - value;
    }
    const unsigned base = type == u'o' ? 8 : (type == u'x' || type == u'X') ? 16 : 10;
    const char* digits_of = type == u'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char16_t digits[24];
    std::size_t n = 0;
    for (std::uint64_t v = value; v != 0; v /= base) digits[n++] = digits_of[v % base];
    if (value == 0 && c.precision != 0) digits[n++] = u'0';

    char16_t prefix[2];
    std::size_t prefix_length = 0;
    if (negative) {
        prefix[prefix_length++] = u'-';
    } else if (is_signed && c.plus) {
        prefix[prefix_length++] = u'+';
    } else if (is_signed && c.space) {
        prefix[prefix_length++] = u' ';
    }
    if (c.alternate && base == 16 && value != 0) {
        prefix[prefix_length++] = u'0';
        prefix[prefix_length++] = type;
    }
    std::size_t zeros = c.precision > 0 && static_cast<std::size_t>(c.precision) > n ? c.precision - n : 0;
    if (c.alternate && base == 8 && zeros == 0 && (n == 0 || digits[n - 1] != u'0')) zeros = 1;
    std::size_t length = prefix_length + zeros + n;
    if (c.zero && !c.left && c.precision < 0 && static_cast<std::size_t>(c.width) > length) {
        zeros += c.width - length;
        length = c.width;
    }
    return padded(out, c, length, [&] {
        for (std::size_t k = 0; k < prefix_length; ++k) {
            if (!out.put(prefix[k])) return false;
        }
        if (!out.repeat(u'0', zeros)) return false;
        while (n > 0) {
            if (!out.put(digits[--n])) return false;
        }
        return true;
    });
}

bool put_pointer(output& out, const conversion& c, std::uint64_t value) {
    return padded(out, c, 16, [&] {
        for (int shift = 60; shift >= 0; shift -= 4) {
            if (!out.put(u"0123456789ABCDEF"[(value >> shift) & 0xF])) return false;
        }
        return true;
    });
}

// Reads one ANSI character from `s` (at most `limit` bytes, never past a NUL);
// returns the bytes used (0 at the end) and the UTF-16 unit in *unit.
std::size_t ansi_char(const nls::code_page_table& cp, const unsigned char* s, std::size_t limit, char16_t* unit) {
    if (limit == 0 || s[0] == 0) return 0;
    const unsigned char b = s[0];
    if (b < 0x80) {
        *unit = b;
        return 1;
    }
    if (cp.is_lead(b)) {
        if (limit >= 2 && s[1] != 0) {
            *unit = cp.pair_unit(b, s[1]);
            return 2;
        }
        *unit = u'?';
        return 1;
    }
    *unit = cp.multibyte[b];
    return 1;
}

constexpr std::size_t UNBOUNDED = ~std::size_t{0};

// A string argument: UTF-16 units or ANSI bytes, stopping at a NUL or after
// `bytes_limit` bytes (counted strings).
struct text_argument {
    const void* data;
    bool wide;
    std::size_t bytes_limit;
};

// Units the text converts to, counting at most `cap`.
std::size_t text_units(const nls::code_page_table& cp, const text_argument& t, std::size_t cap) {
    std::size_t units = 0;
    if (t.wide) {
        const char16_t* s = static_cast<const char16_t*>(t.data);
        const std::size_t limit = t.bytes_limit == UNBOUNDED ? UNBOUNDED : t.bytes_limit / 2;
        while (units < cap && units < limit && s[units] != 0) ++units;
        return units;
    }
    const unsigned char* s = static_cast<const unsigned char*>(t.data);
    std::size_t i = 0;
    char16_t unit;
    while (units < cap) {
        const std::size_t used = ansi_char(cp, s + i, t.bytes_limit == UNBOUNDED ? 2 : t.bytes_limit - i, &unit);
        if (used == 0) break;
        i += used;
        ++units;
    }
    return units;
}

bool put_text(output& out, const nls::code_page_table& cp, const conversion& c, text_argument t) {
    static const char16_t NULL_TEXT[] = u"(null)";
    if (t.data == nullptr) t = {NULL_TEXT, true, UNBOUNDED};
    const std::size_t max_units = c.precision >= 0 ? static_cast<std::size_t>(c.precision) : UNBOUNDED;
    // The length matters only up to the width; the output itself stops at `count`.
    const std::size_t measured = text_units(cp, t, c.width > 0 ? static_cast<std::size_t>(c.width) : 0);
    const std::size_t length = measured < max_units ? measured : max_units;
    return padded(out, c, length, [&] {
        std::size_t units = 0;
        if (t.wide) {
            const char16_t* s = static_cast<const char16_t*>(t.data);
            const std::size_t limit = t.bytes_limit == UNBOUNDED ? UNBOUNDED : t.bytes_limit / 2;
            while (units < max_units && units < limit && s[units] != 0) {
                if (!out.put(s[units++])) return false;
            }
            return true;
        }
        const unsigned char* s = static_cast<const unsigned char*>(t.data);
        std::size_t i = 0;
        char16_t unit;
        while (units < max_units) {
            const std::size_t used =
                ansi_char(cp, s + i, t.bytes_limit == UNBOUNDED ? 2 : t.bytes_limit - i, &unit);
            if (used == 0) break;
            i += used;
            ++units;
            if (!out.put(unit)) return false;
        }
        return true;
    });
}

bool put_char(output& out, const nls::code_page_table& cp, const conversion& c, bool wide, std::uint64_t value) {
    char16_t unit = static_cast<char16_t>(value);
    if (!wide) {
        const unsigned char b = static_cast<unsigned char>(value);
        if (b >= 0x80) unit = cp.is_lead(b) ? u'?' : cp.multibyte[b];
        else unit = b;
    }
    return padded(out, c, 1, [&] { return out.put(unit); });
}

// Whether a c/s/C/S/Z conversion reads UTF-16: the prefix decides, else the letter.
bool wide_text(const conversion& c, bool wide_by_default) {
    if (c.size == size_prefix::h) return false;
    if (c.size == size_prefix::l || c.size == size_prefix::w) return true;
    return wide_by_default;
}

bool is_floating(char16_t type) {
    return type == u'e' || type == u'E' || type == u'f' || type == u'g' || type == u'G' || type == u'a' ||
           type == u'A';
}

// Formats one conversion starting after its '%'; advances `p` past it.
bool convert(output& out, const nls::code_page_table& cp, const char16_t*& p, argument_source& args) {
    const char16_t* start = p - 1;
    conversion c;
    for (;; ++p) {
        if (*p == u'-') c.left = true;
        else if (*p == u'+') c.plus = true;
        else if (*p == u' ') c.space = true;
        else if (*p == u'#') c.alternate = true;
        else if (*p == u'0') c.zero = true;
        else break;
    }
    if (*p == u'*') {
        ++p;
        const std::int32_t w = static_cast<std::int32_t>(args.next(args.context, false));
        if (w < 0) {
            c.left = true;
            c.width = w == INT32_MIN ? MAX_WIDTH : -w;
        } else {
            c.width = w;
        }
    } else {
        c.width = read_number(p);
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            ++p;
            const std::int32_t precision = static_cast<std::int32_t>(args.next(args.context, false));
            c.precision = precision < 0 ? -1 : precision;
        } else {
            c.precision = read_number(p);
        }
    }
    c.size = read_size(p);
    const char16_t type = *p;
    if (type == 0) return true;  // a format that ends inside a conversion prints nothing of it
    ++p;
    switch (type) {
    case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
        return put_integer(out, c, type, args.next(args.context, false));
    case u'p': return put_pointer(out, c, args.next(args.context, false));
    case u'c': case u'C':
        return put_char(out, cp, c, wide_text(c, type == u'c'), args.next(args.context, false));
    case u's': case u'S': {
        const void* s = reinterpret_cast<const void*>(args.next(args.context, false));
        return put_text(out, cp, c, {s, wide_text(c, type == u's'), UNBOUNDED});
    }
    case u'Z': {
        const auto* counted = reinterpret_cast<const UNICODE_STRING*>(args.next(args.context, false));
        const bool wide = c.size == size_prefix::l || c.size == size_prefix::w;
        if (counted == nullptr || counted->Buffer == nullptr) return put_text(out, cp, c, {nullptr, true, 0});
        return put_text(out, cp, c, {counted->Buffer, wide, counted->Length});
    }
    case u'n': args.next(args.context, false); return true;
    case u'%': return out.put(u'%');
    default:
        if (is_floating(type)) {
            args.next(args.context, true);
            for (const char16_t* q = start; q < p; ++q) {
                if (!out.put(*q)) return false;
            }
            return true;
        }
        return out.put(type);  // an unknown conversion prints its letter
    }
}

int format(char16_t* buffer, std::size_t count, const char16_t* format, argument_source args) {
    if (format == nullptr || (buffer == nullptr && count != 0)) return -1;
    const velmora::nls::code_page_table cp = ansi_code_page();
    output out{buffer, count};
    for (const char16_t* p = format; *p != 0;) {
        const char16_t c = *p++;
        const bool ok = c == u'%' ? convert(out, cp, p, args) : out.put(c);
        if (!ok) return -1;
    }
    if (out.at < count) out.buffer[out.at] = 0;
    return static_cast<int>(out.at);
}

struct va_context {
    native_va_list list;
};

std::uint64_t next_from_list(void* context, bool floating) {
    va_context* v = static_cast<va_context*>(context);
    if (floating) {
        const double d = va_arg(v->list, double);
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return bits;
    }
    return va_arg(v->list, unsigned long long);
}

struct slot_context {
    const std::uint64_t* slots;
    std::size_t count;
    std::size_t next;
};

std::uint64_t next_from_slots(void* context, bool) {
    slot_context* s = static_cast<slot_context*>(context);
    return s->next < s->count ? s->slots[s->next++] : 0;
}

}  // namespace
}  // namespace velmora::platform

using namespace velmora::platform;

// Under its platform name and under the library's import symbol.
int WINAPI velmora::ntdll::vsnwprintf(PWSTR buffer, SIZE_T count, PCWSTR format_string, native_va_list args) {
    va_context context;
    VELMORA_VA_COPY(context.list, args);
    const int result = format(buffer, count, format_string, {next_from_list, &context});
    VELMORA_VA_END(context.list);
    return result;
}
NTDLL_API int WINAPI _vsnwprintf(PWSTR buffer, SIZE_T count, PCWSTR format_string, native_va_list args)
    __attribute__((alias("ntdll__vsnwprintf")));

NTDLL_API int NTAPI velmora_vsnwprintf_slots(PWSTR buffer, SIZE_T count, PCWSTR format_string, const ULONGLONG* slots,
                                       SIZE_T slot_count) {
    slot_context context{slots, slot_count, 0};
    return format(buffer, count, format_string, {next_from_slots, &context});
}
