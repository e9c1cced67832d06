// GetStringScripts: the scripts of a string as four-letter codes, each followed by ';'.
#include "base/errors.h"
#include "frame/status.h"
#include "nls/mapping/char_props.h"
#include "nls/nls.h"

using namespace velmora;
using namespace velmora::nls;

namespace velmora::nls {

namespace {

// Gathers the scripts of a string in a bitmap, then writes the code of each marked script.
// Repeated scripts therefore appear once, and the output order comes from the rank table, not from
// the text. The writer counts units even where it stores none, so one pass serves both measuring
// and writing.
constexpr DWORD MARK_WORDS = 8;  // room for 256 script numbers

struct script_marks {
    DWORD bits[MARK_WORDS] = {};
    // The upper bits pick the word and the low five the bit: script 37 is bit 5 of word 1. Numbers
    // must stay below 256.
    void set(DWORD script) { bits[script >> 5] |= 1u << (script & 31); }
    void clear(DWORD script) { bits[script >> 5] &= ~(1u << (script & 31)); }
    bool has(DWORD script) const { return bits[script >> 5] >> (script & 31) & 1; }
};

// Writes the output text; a unit is stored only while it lies before the output's last unit.
struct script_text {
    LPWSTR out;
    DWORD capacity;  // units, the terminator's included
    DWORD length = 0;

    // Adding to length rather than subtracting from capacity keeps a capacity of 0 from wrapping
    // round.
    void put(WCHAR unit) {
        if (length + 1 < capacity) out[length] = unit;
        ++length;
    }
    void code(const BYTE* letters) {
        for (int i = 0; i < 4; ++i) put(letters[i]);
        put(u';');
    }
};

void mark_scripts(LPCWSTR s, int length, script_marks* marks) {
    // A negative length gives an unreachable end, so the NUL stops the loop; with an explicit
    // length, NULs are marked like other units.
    const SIZE_T end = length < 0 ? ~SIZE_T{0} : static_cast<SIZE_T>(length);
    for (SIZE_T i = 0; i < end && (length >= 0 || s[i]); ++i) {
        DWORD c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < end && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate is looked
            // up by its own value.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        marks->set(script_of(c));
    }
}

}  // namespace

}  // namespace velmora::nls

VELMORA_API int WINAPI GetStringScripts(DWORD flags, LPCWSTR string, int length, LPWSTR scripts, int scripts_length) {
    if (flags > GSS_ALLOW_INHERITED_COMMON) return frame::fail_with(ERROR_INVALID_FLAGS);
    if (!string || length < -1 || scripts_length < 0 || (!scripts && scripts_length))
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    script_marks marks;
    mark_scripts(string, length, &marks);
    if (!(flags & GSS_ALLOW_INHERITED_COMMON)) {
        marks.clear(SCRIPT_COMMON);
        marks.clear(SCRIPT_INHERITED);
    }
    script_text text{scripts, static_cast<DWORD>(scripts_length)};
    static constexpr BYTE OLD_INHERITED[4] = {'Q', 'a', 'a', 'i'};
    // These two come first, outside rank order, so the loop below must skip them or they would
    // appear twice.
    if (marks.has(SCRIPT_COMMON)) text.code(script_code(SCRIPT_COMMON));
    if (marks.has(SCRIPT_INHERITED)) text.code(OLD_INHERITED);
    for (DWORD rank = 0; rank < script_count(); ++rank) {
        DWORD script = script_at_rank(rank);
        if (script != SCRIPT_COMMON && script != SCRIPT_INHERITED && marks.has(script)) text.code(script_code(script));
    }
    const DWORD capacity = static_cast<DWORD>(scripts_length);
    // Cut output is terminated too: with capacity 8, ten units of text leave seven and a NUL
    // before the call fails.
    if (capacity) scripts[text.length < capacity - 1 ? text.length : capacity - 1] = 0;
    if (capacity == 0 || text.length < capacity) return static_cast<int>(text.length + 1);
    return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
}
