// The DOS wildcard dialect of directory queries, shared by the library's matcher export and the
// stand-in's directory query so that matches and listings never disagree.
//
// Wildcards: "*" any run; "?" any one character; "<" any run that does not take the name's last
// dot (unless that dot ends the name); ">" any one character but a dot, or nothing at the end or
// before a dot; the double quote a dot, or nothing at the end. A literal prefix is compared
// directly; from the first wildcard on, N + 1 states over the rest of the name (state[i]: its
// first i characters are taken) are carried through the remaining expression, so no input can
// make the match backtrack: time is O(expression x name).
#pragma once

#include "base/types.h"
#include "base/upcase.h"

namespace velmora::base {

inline constexpr WCHAR DOS_STAR = u'<';
inline constexpr WCHAR DOS_QM = u'>';
inline constexpr WCHAR DOS_DOT = u'"';

constexpr bool is_wildcard(WCHAR c) {
    return c == u'*' || c == u'?' || c == DOS_STAR || c == DOS_QM || c == DOS_DOT;
}

// Case folding of a match: none, the built-in upper-case table, or a caller's table of 65,536 units.
struct wildcard_fold {
    bool ignore_case = false;
    const WCHAR* table = nullptr;

    WCHAR operator()(WCHAR c) const {
        if (!ignore_case) return c;
        if (table != nullptr) return table[c];
        if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 0x20) : c;  // the table's answer, sooner
        return upcase(c);
    }
};

// The part of a match that needs no states. Returns 1 (match) or 0 (no match) when the literal
// prefix decides it, or the rest is "*" followed by literals only (a suffix to compare); else -1
// with `offset` at the first wildcard (in both strings).
inline int wildcard_prefix(const WCHAR* expr, USHORT expr_units, const WCHAR* name, USHORT name_units,
                           const wildcard_fold& fold, USHORT& offset) {
    USHORT i = 0;
    while (i < expr_units && !is_wildcard(expr[i])) {
        if (i == name_units || fold(expr[i]) != fold(name[i])) return 0;
        ++i;
    }
    offset = i;
    if (i == expr_units) return i == name_units ? 1 : 0;
    if (expr[i] != u'*') return -1;
    USHORT tail = static_cast<USHORT>(i + 1);
    while (tail < expr_units && !is_wildcard(expr[tail])) ++tail;
    if (tail != expr_units) return -1;
    const unsigned literal = expr_units - i - 1u;
    if (static_cast<unsigned>(name_units - i) < literal) return 0;
    const WCHAR* e = expr + i + 1;
    const WCHAR* n = name + name_units - literal;
    for (unsigned k = 0; k < literal; ++k) {
        if (fold(e[k]) != fold(n[k])) return 0;
    }
    return 1;
}

// "*" and "<": state[j] becomes true when some state[k], k <= j, is, taking characters k..j-1.
// "<" may not take the dot at `last_dot`, so its run restarts after it. States below `low`
// are false and stay so.
inline void wildcard_star(BOOLEAN* state, unsigned low, USHORT n, bool dos_star, USHORT last_dot) {
    const unsigned restart = dos_star && last_dot + 1u < n ? last_dot + 1u : 0x10000u;
    BOOLEAN running = FALSE;
    for (unsigned i = low; i <= n; ++i) {
        if (i == restart) running = FALSE;
        running = static_cast<BOOLEAN>(running | state[i]);
        state[i] = running;
    }
}

// A single-position character: state[i] from taking name[i - 1] (one) or taking nothing at i
// (none). States below `low` are false; returns the new lowest true state, n + 1 for none.
inline unsigned wildcard_one(BOOLEAN* state, unsigned low, const WCHAR* name, USHORT n, WCHAR c,
                             const wildcard_fold& fold) {
    const WCHAR folded = fold(c);
    unsigned lowest = n + 1u;
    for (unsigned i = n;; --i) {
        bool one = false;
        if (i > low) {
            const WCHAR taken = name[i - 1];
            switch (c) {
            case u'?': one = true; break;
            case DOS_QM: one = taken != u'.'; break;
            case DOS_DOT: one = taken == u'.'; break;
            default: one = fold(taken) == folded; break;
            }
        }
        bool none = false;
        if (c == DOS_QM) none = i == n || name[i] == u'.';
        else if (c == DOS_DOT) none = i == n;
        state[i] = static_cast<BOOLEAN>((i > low && state[i - 1] && one) || (state[i] && none));
        if (state[i]) lowest = i;
        if (i == low) break;
    }
    return lowest;
}

// The match of the expression's rest (from its first wildcard) against the name's rest, n units,
// with `state` room for n + 1 states.
inline bool wildcard_states(const WCHAR* expr, USHORT expr_units, const WCHAR* name, USHORT n,
                            const wildcard_fold& fold, BOOLEAN* state) {
    USHORT last_dot = n;
    for (USHORT i = 0; i < n; ++i) {
        if (name[i] == u'.') last_dot = i;
    }
    state[0] = TRUE;
    for (unsigned i = 1; i <= n; ++i) state[i] = FALSE;
    unsigned low = 0;  // the lowest true state
    for (USHORT k = 0; k < expr_units; ++k) {
        const WCHAR c = expr[k];
        if (c == u'*' || c == DOS_STAR) {
            if (k > 0 && expr[k - 1] == c) continue;  // a run of one star counts once
            wildcard_star(state, low, n, c == DOS_STAR, last_dot);
        } else {
            low = wildcard_one(state, low, name, n, c, fold);
            if (low > n) return false;
        }
    }
    return state[n] != FALSE;
}

}  // namespace velmora::base
