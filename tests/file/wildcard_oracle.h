// A backtracking matcher of the DOS wildcard dialect, written from the wildcards' definitions
// rather than from the state vector, for checking the library's matcher against it.
//   *   any run of characters            ?   any one character
//   <   any run that does not take the name's last dot; a dot that ends the name may be taken
//   >   any one character but a dot, or nothing at the end of the name or before a dot
//   "   a dot, or nothing at the end of the name
// An empty name matches only an empty expression (so "*" does not match it).
#pragma once

#include <cstddef>
#include <string>

#include "base/upcase.h"

namespace wildcard_oracle {

struct matcher {
    const std::u16string& expr;
    const std::u16string& name;
    bool ignore_case;
    std::size_t last_dot;
    long budget = 2000000;  // steps before giving up (a pathological case is skipped, not guessed)

    char16_t fold(char16_t c) const { return ignore_case ? velmora::base::upcase(c) : c; }

    // 1 match, 0 no match, -1 out of budget.
    int at(std::size_t e, std::size_t n) {
        if (--budget < 0) return -1;
        if (e == expr.size()) return n == name.size();
        const char16_t c = expr[e];
        const bool end = n == name.size();
        int r = 0;
        switch (c) {
        case u'*':
        case u'<':
            for (std::size_t k = n;; ++k) {
                if ((r = at(e + 1, k)) != 0) return r;
                if (k == name.size()) return 0;
                if (c == u'<' && k == last_dot && last_dot + 1 != name.size()) return 0;
            }
        case u'?':
            return end ? 0 : at(e + 1, n + 1);
        case u'>':
            if (!end && name[n] != u'.' && (r = at(e + 1, n + 1)) != 0) return r;
            return (end || name[n] == u'.') ? at(e + 1, n) : 0;
        case u'"':
            if (!end && name[n] == u'.') return at(e + 1, n + 1);
            return end ? at(e + 1, n) : 0;
        default:
            return !end && fold(c) == fold(name[n]) ? at(e + 1, n + 1) : 0;
        }
    }
};

// 1 match, 0 no match, -1 undecided within the step budget.
inline int match(const std::u16string& expr, const std::u16string& name, bool ignore_case) {
    if (expr.empty() || name.empty()) return expr.size() == name.size();
    const std::size_t dot = name.rfind(u'.');
    matcher m{expr, name, ignore_case, dot == std::u16string::npos ? name.size() : dot};
    return m.at(0, 0);
}

}  // namespace wildcard_oracle
