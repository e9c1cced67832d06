// The message-format engine: escapes, line breaks and reflow to a maximum width,
// and the numbered inserts, each formatted by the native layer's _vsnwprintf in
// place at the output position.
//
// Inserts keep their values as 64-bit slots. In array mode insert n is slot
// n - 1; in variable-argument mode the arguments are read in order into a table
// of up to 101 values. A "*" takes the argument after the highest one read so
// far (or after n, whichever is later), and in variable-argument mode the value
// of a starred insert is counted as an argument of its own too, so an insert
// number always denotes the same argument in both modes: "%1!*d! %3" reads the
// width from argument 1, the number from argument 2, and %3 is argument 3.
#include "message/message_internal.h"

#include <cstring>

#include "base/native.h"

namespace velmora::message {
namespace {

constexpr SIZE_T NO_BREAK = ~SIZE_T{0};
constexpr SIZE_T MAX_INSERT_FORMAT = 30;
constexpr SIZE_T MAX_LIST_VALUES = 101;
constexpr DWORD UNLIMITED_WIDTH = 0xFF;
// A format of at most 30 units reads at most 31 arguments (each needs a letter
// or a star); slots past those the insert owns hold 0.
constexpr SIZE_T INSERT_SLOTS = MAX_INSERT_FORMAT + 2;

constexpr bool is_blank(WCHAR c) { return c == u' ' || c == u'\t'; }
// The characters the engine does more with than copy them when no line is
// ever broken (break points then never matter).
constexpr bool ends_plain_run(WCHAR c) { return c == 0 || c == u'%' || c == u'\r' || c == u'\n'; }
constexpr bool is_digit(WCHAR c) { return c >= u'0' && c <= u'9'; }
constexpr bool in_format_run(WCHAR c) {
    return is_digit(c) || c == u' ' || c == u'#' || c == u'*' || c == u'+' || c == u'-' || c == u'.';
}

struct output {
    WCHAR* out;
    SIZE_T room;             // units
    SIZE_T at = 0;
    SIZE_T line_start = 0;
    SIZE_T break_at = NO_BREAK;

    bool put(WCHAR c) {
        if (at >= room) return false;
        out[at++] = c;
        return true;
    }
    bool new_line() {
        if (!put(u'\r') || !put(u'\n')) return false;
        line_start = at;
        break_at = NO_BREAK;
        return true;
    }
};

// Where the inserts' values come from, and which have been read.
struct arguments {
    const ULONG_PTR* array;
    va_list* list;
    ULONG_PTR values[MAX_LIST_VALUES];  // the first `count` are read
    SIZE_T count = 0;        // list mode: values read; array mode: highest slot used + 1
};

// List mode: reads forward until `n` values are in the table.
bool read_to(arguments& a, SIZE_T n) {
    if (n > MAX_LIST_VALUES) return false;
    while (a.count < n) a.values[a.count++] = va_arg(*a.list, ULONG_PTR);
    return true;
}

// The slots of insert `n` with `stars` star values, in the order the format
// reads them: each star, then the value.
bool insert_slots(arguments& a, SIZE_T n, int stars, ULONGLONG* slots) {
    if (a.list == nullptr) {
        // Array mode: the value is slot n - 1, which printf reads first.
        slots[0] = a.array[n - 1];
        SIZE_T next = a.count > n ? a.count : n;
        for (int k = 1; k <= stars; ++k) slots[k] = a.array[next++];
        if (next > a.count) a.count = next;
        return true;
    }
    if (!read_to(a, n)) return false;
    slots[0] = a.values[n - 1];
    SIZE_T next = a.count > n ? a.count : n;
    if (!read_to(a, next + stars)) return false;
    for (int k = 1; k <= stars; ++k) slots[k] = a.values[next + k - 1];
    return true;
}

// The ABI seam: the pe build hands _vsnwprintf a va_list that points at the
// slots (the platform's va_list is a pointer to 8-byte slots), so the slots past
// the insert's own are zeroed; the native build calls the stand-in's slot entry,
// which reads 0 past the slots it is given.
int format_insert(WCHAR* out, SIZE_T room, const WCHAR* format, ULONGLONG* slots, int used) {
#if defined(VELMORA_PE)
    for (SIZE_T k = used; k < INSERT_SLOTS; ++k) slots[k] = 0;
    return ntdll::vsnwprintf(out, room, format, reinterpret_cast<va_list>(slots));
#else
    return velmora_vsnwprintf_slots(out, room, format, slots, used);
#endif
}

// An insert; `p` is at its first digit and moves past it.
NTSTATUS insert(output& o, const format_request& r, arguments& a, const WCHAR*& p) {
    SIZE_T n = *p++ - u'0';
    if (is_digit(*p)) n = n * 10 + (*p++ - u'0');

    WCHAR format[MAX_INSERT_FORMAT + 2];
    format[0] = u'%';
    const bool explicit_format = *p == u'!';
    if (explicit_format) {
        const WCHAR* end = p + 1;
        while (*end != 0 && *end != u'!') ++end;
        const SIZE_T length = end - (p + 1);
        if (*end == 0 || length > MAX_INSERT_FORMAT) return STATUS_INVALID_PARAMETER;
        std::memcpy(format + 1, p + 1, length * sizeof(WCHAR));
        format[1 + length] = 0;
        p = end + 1;
    } else {
        format[1] = r.ansi_inserts ? u'S' : u's';
        format[2] = 0;
    }
    WCHAR* run = format + 1;
    int stars = 0;
    while (in_format_run(*run)) stars += *run++ == u'*';
    if (stars > 2) return STATUS_INVALID_PARAMETER;
    if (r.ansi_inserts && explicit_format) {
        switch (*run) {
        case u'c': *run = u'C'; break;
        case u's': *run = u'S'; break;
        case u'C': *run = u'c'; break;
        case u'S': *run = u's'; break;
        default: break;
        }
    }
    // No arguments at all: refused rather than read through null.
    if (a.array == nullptr && a.list == nullptr) return STATUS_INVALID_PARAMETER;
    ULONGLONG slots[INSERT_SLOTS];
    if (!insert_slots(a, n, stars, slots)) return STATUS_INVALID_PARAMETER;

    const SIZE_T room = o.room - o.at;
    const int written = room == 0 ? -1 : format_insert(o.out + o.at, room, format, slots, stars + 1);
    if (written < 0 || static_cast<SIZE_T>(written) >= room) {
        if (o.room != 0) o.out[o.room - 1] = 0;
        return STATUS_BUFFER_OVERFLOW;
    }
    o.at += written;
    return STATUS_SUCCESS;
}

// Breaks the current line once it holds `width` units: at the run of blanks
// that ends at the break point, or, with none, where it stands.
bool reflow(output& o, DWORD width) {
    if (width == 0 || width == UNLIMITED_WIDTH || o.at - o.line_start < width) return true;
    if (o.break_at == NO_BREAK) return o.new_line();
    SIZE_T start = o.break_at;
    while (start > o.line_start && is_blank(o.out[start - 1])) --start;
    const SIZE_T tail = o.at - (o.break_at + 1);
    if (start + 2 + tail > o.room) return false;
    std::memmove(o.out + start + 2, o.out + o.break_at + 1, tail * sizeof(WCHAR));
    o.out[start] = u'\r';
    o.out[start + 1] = u'\n';
    o.at = start + 2 + tail;
    o.line_start = start + 2;
    o.break_at = NO_BREAK;
    return true;
}

}  // namespace

NTSTATUS format_message(const format_request& r, WCHAR* out, SIZE_T bytes, SIZE_T* units) {
    output o{out, bytes / sizeof(WCHAR)};
    arguments a;  // values[] stays unset: only the first `count` are read
    a.array = r.array;
    a.list = r.list;
    const DWORD width = r.width;
    const WCHAR* p = r.message;
    for (;;) {
        const WCHAR c = *p;
        if (c == 0) break;
        bool reflows = true;
        bool ok = true;
        if (!ends_plain_run(c) && (width == 0 || width == UNLIMITED_WIDTH)) {
            // No line is ever broken: a run of plain text is copied at once.
            const WCHAR* end = p + 1;
            while (!ends_plain_run(*end)) ++end;
            const SIZE_T n = end - p;
            if (n > o.room - o.at) return STATUS_BUFFER_OVERFLOW;
            std::memcpy(o.out + o.at, p, n * sizeof(WCHAR));
            o.at += n;
            p = end;
            continue;
        }
        if (c == u'\t') {
            ++p;
            ok = o.put(c);
            if (ok && o.break_at != NO_BREAK && o.break_at + 2 == o.at) o.break_at = o.at - 1;
        } else if (c == u'\r' || c == u'\n') {
            p += c == u'\r' && p[1] == u'\n' ? 2 : 1;
            if (width == 0) {
                ok = o.new_line();
                reflows = false;
            } else {
                ok = o.put(u' ');
                o.break_at = o.at - 1;
            }
        } else if (c == u' ') {
            ++p;
            ok = o.put(c);
            o.break_at = o.at - 1;
        } else if (c == u'%') {
            const WCHAR d = p[1];
            if (d == 0) return STATUS_INVALID_PARAMETER;
            if (d == u'0') break;
            p += 2;
            if (d == u'n' || d == u'r' || (d == u't' && width != 0)) {
                ok = d == u'r' ? o.put(u'\r') : o.new_line();
                o.line_start = o.at;
                o.break_at = NO_BREAK;
                reflows = false;
            } else if (d == u't') {
                ok = o.put(u'\t');
                reflows = false;
            } else if (r.ignore_inserts) {
                ok = o.put(u'%') && o.put(d);
            } else if (d >= u'1' && d <= u'9') {
                --p;
                const NTSTATUS status = insert(o, r, a, p);
                if (status != STATUS_SUCCESS) return status;
            } else {
                ok = o.put(d);
            }
        } else {
            ++p;
            ok = o.put(c);
        }
        if (!ok || (reflows && !reflow(o, width))) return STATUS_BUFFER_OVERFLOW;
    }
    if (!o.put(0)) return STATUS_BUFFER_OVERFLOW;
    *units = o.at;
    return STATUS_SUCCESS;
}

}  // namespace velmora::message
