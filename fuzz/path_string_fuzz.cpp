// Fuzzes the path string functions that parse and rebuild paths: the bounded
// canonicalizer, combiner and appender, the root functions, and the older
// family's PathCombineW/PathAppendW, with arbitrary UTF-16 units, flags and
// sizes. Inputs and outputs sit in blocks of their exact size with guard units
// after them; every answer is checked against what the functions promise.
//
// Input: byte 0 chooses the flags (low six bits, plus a stray high bit when
// bit 6 is set), bytes 1-2 the size and bytes 3-4 the unit at which the second
// path begins (little-endian); the rest is UTF-16LE.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory/memory.h"
#include "path/path.h"

namespace {

constexpr WCHAR GUARD = 0xBEEF;
constexpr size_t GUARDS = 4;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "path_string_fuzz: %s\n", what);
    std::abort();
}
void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

bool one_of_six(HRESULT hr) {
    switch (static_cast<uint32_t>(hr)) {
    case 0: case 1: case 0x80070057: case 0x8007000E: case 0x8007007A: case 0x800700CE: return true;
    default: return false;
    }
}

// A caller's buffer of `size` units, then guard units.
struct guarded {
    std::vector<WCHAR> units;
    size_t size;

    explicit guarded(size_t n, const std::u16string& text = u"") : units(n + GUARDS, GUARD), size(n) {
        for (size_t i = 0; i < text.size() && i < n; ++i) units[i] = text[i];
        if (text.size() < n) units[text.size()] = 0;
    }
    WCHAR* data() { return units.data(); }
    void check_guards() const {
        for (size_t i = size; i < units.size(); ++i) check(units[i] == GUARD, "wrote past the buffer");
    }
    size_t length() const {
        size_t n = 0;
        while (n < size && units[n] != 0) ++n;
        return n;
    }
};

// No "." or ".." component after the root: the canonicalizer keeps those only
// inside a name or after "*", where they are not components of their own.
void check_no_dot_components(const WCHAR* p, size_t n) {
    PCWSTR root_end = nullptr;
    size_t i = PathCchSkipRoot(p, &root_end) == 0 ? static_cast<size_t>(root_end - p) : 0;
    while (i < n) {
        size_t end = i;
        while (end < n && p[end] != u'\\') ++end;
        const size_t length = end - i;
        const bool dots = (length == 1 && p[i] == u'.') || (length == 2 && p[i] == u'.' && p[i + 1] == u'.');
        check(!dots || (i > 0 && p[i - 1] == u'*'), "a \".\" or \"..\" component in the result");
        i = end + 1;
    }
}

// Canonicalizing a canonical result again gives it back, except where the
// second pass refuses what the first produced: a result with the "\\?\" prefix
// or the drive's added "\" that outgrew 259 units without 0x01 or 0x10 (the
// length rule), or one beyond 32767 units. Nor is an input with a "\\?" other
// than a verbatim form's leading one stable: its "?" is a name, and a trailing
// "\", a dropped ".\" or a climb can bring it to the front as a verbatim root,
// which the second pass strips.
void check_stable(const std::u16string& canonical, ULONG flags) {
    guarded again(0x8000);
    const HRESULT hr = PathCchCanonicalizeEx(again.data(), again.size, canonical.c_str(), flags);
    if (hr == static_cast<HRESULT>(0x800700CE) || hr == static_cast<HRESULT>(0x8007007A)) {
        check(canonical.size() + 1 > 260, "a short canonical result refused as too long");
        return;
    }
    check(hr == 0, "a canonical result refused");
    check(std::u16string(again.data()) == canonical, "canonicalizing again changed the result");
}

// A "\\?" other than the leading one of a verbatim form.
bool false_verbatim(const std::u16string& text) {
    PCWSTR end = nullptr;
    const bool verbatim = text.rfind(u"\\\\?", 0) == 0 && PathCchSkipRoot(text.c_str(), &end) == 0;
    for (size_t at = text.find(u"\\?"); at != std::u16string::npos; at = text.find(u"\\?", at + 1)) {
        if (!(verbatim && at == 1)) return true;
    }
    return false;
}

void check_bounded(HRESULT hr, const guarded& out, ULONG flags, bool stable) {
    check(one_of_six(hr), "not one of the six results");
    out.check_guards();
    if (hr != 0) return;
    const size_t n = out.length();
    check(n < out.size, "result not terminated within the size");
    check_no_dot_components(out.units.data(), n);
    if (stable) check_stable(std::u16string(out.units.data(), n), flags);
}

void check_allocated(HRESULT hr, PWSTR block, ULONG flags, bool stable) {
    check(one_of_six(hr), "not one of the six results");
    check((hr == 0) == (block != nullptr), "a block without success or success without a block");
    if (block == nullptr) return;
    const std::u16string text(block);
    check(text.size() < 0x8000 + 7, "allocated result longer than its block");
    check_no_dot_components(block, text.size());
    if (stable) check_stable(text, flags);
    check(LocalFree(block) == nullptr, "LocalFree refused a PathAlloc block");
}

void check_older(PWSTR result, const guarded& out) {
    out.check_guards();
    if (result == nullptr) return;
    check(out.length() < 260, "older result not under 260 units");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    ULONG flags = data[0] & 0x3F;
    if (data[0] & 0x40) flags |= 0x100u << (data[0] >> 7);
    const size_t cch = data[1] | (data[2] << 8);
    std::u16string units((size - 5) / 2, 0);
    std::memcpy(units.data(), data + 5, units.size() * 2);
    const size_t at = data[3] | (data[4] << 8);
    const size_t split = at <= units.size() ? at : units.size();
    // Exact-size copies, so that any read past a terminator is caught.
    const std::u16string first_text = std::u16string(units, 0, split).c_str();
    const std::u16string second_text = std::u16string(units, split).c_str();
    std::vector<WCHAR> first(first_text.begin(), first_text.end());
    first.push_back(0);
    std::vector<WCHAR> second(second_text.begin(), second_text.end());
    second.push_back(0);

    const bool stable = !false_verbatim(first_text) && !false_verbatim(second_text);
    const bool valid_flags = !((flags & 0x02) && (flags & 0x04)) && !((flags & 0x01) && (flags & 0x10)) &&
                             !((flags & 0x06) && !(flags & 0x01));

    PWSTR block = nullptr;
    HRESULT hr = PathAllocCanonicalize(first.data(), flags, &block);
    check(valid_flags || hr == static_cast<HRESULT>(0x80070057), "invalid flags accepted");
    check_allocated(hr, block, flags, stable);
    block = nullptr;
    check_allocated(PathAllocCombine(first.data(), second.data(), flags, &block), block, flags, stable);

    {
        guarded out(cch);
        check_bounded(PathCchCanonicalizeEx(out.data(), cch, first.data(), flags), out, flags, stable);
    }
    {
        guarded out(cch);
        check_bounded(PathCchCombineEx(out.data(), cch, first.data(), second.data(), flags), out, flags, stable);
    }
    {
        guarded path(cch, first_text);
        check_bounded(PathCchAppendEx(path.data(), cch, second.data(), flags), path, flags, stable);
    }
    {
        PCWSTR end = nullptr;
        const HRESULT skipped = PathCchSkipRoot(first.data(), &end);
        check(one_of_six(skipped), "not one of the six results");
        if (skipped == 0) check(end >= first.data() && end <= first.data() + first_text.size(), "root end outside");
    }
    {
        guarded path(cch, first_text);
        const HRESULT stripped = PathCchStripToRoot(path.data(), cch);
        check(one_of_six(stripped), "not one of the six results");
        path.check_guards();
    }
    {
        guarded path(cch, first_text);
        const HRESULT removed = PathCchRemoveFileSpec(path.data(), cch);
        check(one_of_six(removed), "not one of the six results");
        path.check_guards();
        if (removed == 0) check(path.length() < first_text.size(), "removed nothing but answered S_OK");
    }
    {
        guarded dst(260);
        check_older(PathCombineW(dst.data(), first.data(), second.data()), dst);
    }
    {
        guarded path(260, first_text.size() < 260 ? first_text : u"");
        const BOOL appended = PathAppendW(path.data(), second.data());
        check_older(appended ? path.data() : nullptr, path);
    }
    return 0;
}
