// The older path family: queries and edits in 260-unit buffers, PathCombineW's
// own canonicalization, and the fixes at the 260-unit boundary.
#include <string>
#include <vector>

#include "path_fixture.h"

namespace velmora::test {
namespace {

using PathOlder = PathTest;

// Builds a writable path buffer filled with '#' so that a later check can tell an untouched unit
// from a written one. The text is widened char by char, which suits the ASCII paths used here, and
// it must be shorter than `size` because the terminator goes right after it.
std::vector<WCHAR> buffer_of(const std::string& text, size_t size = 260) {
    std::vector<WCHAR> b(size, u'#');
    for (size_t i = 0; i < text.size(); ++i) b[i] = static_cast<WCHAR>(text[i]);
    // This write needs text.size() < size, which is why tests with 260 units of text ask for a
    // larger buffer.
    b[text.size()] = 0;
    return b;
}
std::string text_of(const WCHAR* p) { return narrow(std::u16string(p)); }

// A pointer answer as an offset into the path, -1 for null.
template <typename F>
long offset_of(F f, const std::u16string& p) {
    // The result points into the caller's string, so p must outlive the subtraction; the reference
    // parameter sees to that.
    PCWSTR r = f(p.c_str());
    return r == nullptr ? -1 : static_cast<long>(r - p.c_str());
}

// The rows show that the predicates are independent. "\\?\c:\x" counts as UNC and still has drive
// number 2, while "a:b" has a drive and is neither relative nor a file spec because of its colon.
// Drive numbers count from a or A as 0, so "z:" gives 25.
TEST_F(PathOlder, Predicates) {
    const struct {
        std::string path;
        BOOL unc, unc_server, file_spec, relative;
        int drive;
    } rows[] = {
        {"\\\\srv", TRUE, TRUE, FALSE, FALSE, -1},
        {"\\\\srv\\sh", TRUE, FALSE, FALSE, FALSE, -1},
        {"\\\\?\\c:\\x", TRUE, FALSE, FALSE, FALSE, 2},
        {"C:\\x", FALSE, FALSE, FALSE, FALSE, 2},
        {"z:", FALSE, FALSE, FALSE, FALSE, 25},
        {"a:b", FALSE, FALSE, FALSE, FALSE, 0},
        {"\\x", FALSE, FALSE, FALSE, FALSE, -1},
        {"x\\y", FALSE, FALSE, FALSE, TRUE, -1},
        {"x.txt", FALSE, FALSE, TRUE, TRUE, -1},
        {"", FALSE, FALSE, TRUE, TRUE, -1},
        {"1:", FALSE, FALSE, FALSE, FALSE, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const std::u16string p = w(row.path);
        EXPECT_EQ(PathIsUNCW(p.c_str()), row.unc);
        EXPECT_EQ(PathIsUNCServerW(p.c_str()), row.unc_server);
        EXPECT_EQ(PathIsFileSpecW(p.c_str()), row.file_spec);
        EXPECT_EQ(PathIsRelativeW(p.c_str()), row.relative);
        EXPECT_EQ(PathGetDriveNumberW(p.c_str()), row.drive);
    }
    // Null is not treated like the empty string throughout: "" is a file spec and null is not,
    // though both are relative.
    EXPECT_FALSE(PathIsUNCW(nullptr));
    EXPECT_FALSE(PathIsUNCServerW(nullptr));
    EXPECT_FALSE(PathIsFileSpecW(nullptr));
    EXPECT_TRUE(PathIsRelativeW(nullptr));
    EXPECT_EQ(PathGetDriveNumberW(nullptr), -1);
}

// Offsets are in UTF-16 units. In "C:\a\b.txt" the name starts at 5, the next component after
// "C:\" at 3, and the arguments at 10, the terminator, because there is no blank. "a/b" shows that
// "/" separates for the file name (2) but not for the next component (3, the end). In "\"a b\" c"
// the quoted blank does not end the program name, so the arguments start at 6.
TEST_F(PathOlder, Positions) {
    const struct {
        std::string path;
        long file_name, next_component, args, skip_root;
    } rows[] = {
        {"C:\\a\\b.txt", 5, 3, 10, 3},
        {"C:\\a\\", 3, 3, 5, 3},
        {"C:x", 2, 3, 3, 2},
        {"a/b", 2, 3, 3, -1},
        {"\\\\srv\\sh\\x y", 9, 2, 11, 9},
        {"\\\\srv\\sh", 6, 2, 8, 8},
        {"\"a b\" c", 0, 7, 6, -1},
        {"\\x", 1, 1, 2, -1},
        {"\\\\?\\C:\\x", 7, 2, 8, 7},
        {"abc", 0, 3, 3, -1},
        {"", 0, -1, 0, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const std::u16string p = w(row.path);
        EXPECT_EQ(offset_of(PathFindFileNameW, p), row.file_name);
        EXPECT_EQ(offset_of(PathFindNextComponentW, p), row.next_component);
        EXPECT_EQ(offset_of(PathGetArgsW, p), row.args);
        EXPECT_EQ(offset_of(PathSkipRootW, p), row.skip_root);
    }
    // These functions share one signature, so a single loop can check that null in gives null out.
    for (auto f : {PathFindFileNameW, PathFindExtensionW, PathFindNextComponentW, PathGetArgsW, PathSkipRootW})
        EXPECT_EQ(f(nullptr), nullptr);
}

// Comparison goes by whole components and ignores case, and the prefix text comes from the first
// path. "C:\a" and "C:\b" share "C:\", so the count is 3 and includes the root's backslash.
// "\\srv\sh" and "\\srv\sh2" share only "\\srv" (5 units), which is a common prefix but not the
// same root.
TEST_F(PathOlder, CommonPrefixAndSameRoot) {
    const struct {
        std::string a, b;
        int common;
        std::string prefix;
        BOOL same_root;
    } rows[] = {
        {"C:\\a\\b", "c:\\A\\c", 4, "C:\\a", TRUE},
        {"C:\\a", "C:\\b", 3, "C:\\", TRUE},
        {"C:\\a", "D:\\a", 0, "", FALSE},
        {"C:\\a", "C:\\a", 4, "C:\\a", TRUE},
        {"C:\\ab", "C:\\a", 3, "C:\\", TRUE},
        {"\\\\srv\\sh\\x", "\\\\srv\\sh\\y", 8, "\\\\srv\\sh", TRUE},
        {"\\\\srv\\sh", "\\\\srv\\sh2", 5, "\\\\srv", FALSE},
        {"\\\\srv\\a", "C:\\a", 0, "", FALSE},
        {"a\\b", "a\\c", 1, "a", FALSE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.a + " | " + row.b);
        // The '#' makes an empty answer meaningful: the text reads as "" only if the call wrote a
        // terminator itself.
        WCHAR out[260] = {u'#', 0};
        EXPECT_EQ(PathCommonPrefixW(w(row.a).c_str(), w(row.b).c_str(), out), row.common);
        EXPECT_EQ(text_of(out), row.prefix);
        // A null out buffer is allowed and must give the same count.
        EXPECT_EQ(PathCommonPrefixW(w(row.a).c_str(), w(row.b).c_str(), nullptr), row.common);
        EXPECT_EQ(PathIsSameRootW(w(row.a).c_str(), w(row.b).c_str()), row.same_root);
    }
    EXPECT_TRUE(PathIsPrefixW(u"C:\\a", u"C:\\a\\b"));
    EXPECT_FALSE(PathIsPrefixW(u"C:\\a\\b", u"C:\\a"));
    // A prefix has to end at a component boundary, and the longer "C:\ab" is no prefix of "C:\a".
    EXPECT_FALSE(PathIsPrefixW(u"C:\\ab", u"C:\\a"));
    EXPECT_FALSE(PathIsPrefixW(nullptr, u"C:\\a"));
}

// The out buffer has 260 units: a common prefix of 260 units or more gives 0
// and an empty out, at the boundary.
TEST_F(PathOlder, CommonPrefixFitsItsBuffer) {
    for (size_t length : {258u, 259u, 260u, 300u}) {
        SCOPED_TRACE(length);
        // The shared part is "C:\" plus length - 3 letters, exactly `length` units, and the paths
        // differ only in the last component. With 259 the text and its terminator fill 260 units;
        // with 260 the terminator would no longer fit.
        const std::u16string a = u"C:\\" + std::u16string(length - 3, u'a') + u"\\x";
        const std::u16string b = u"C:\\" + std::u16string(length - 3, u'a') + u"\\y";
        // The buffer is larger than the 260 units the function may assume, so an overlong copy
        // would land in owned memory and show up as a failed check.
        std::vector<WCHAR> out(400, u'#');
        const int n = PathCommonPrefixW(a.c_str(), b.c_str(), out.data());
        EXPECT_EQ(n, length < 260 ? static_cast<int>(length) : 0);
        EXPECT_EQ(std::u16string(out.data()).size(), length < 260 ? length : 0u);
        // Only the terminator in out[0] may be written when the prefix is too long; a partial copy
        // would overwrite this unit.
        if (length >= 260) { EXPECT_EQ(out[1], u'#'); }
    }
}

// One in-place edit: the starting text, the returned BOOL and the text left in the buffer. Rows
// with FALSE repeat the path in `after`, so they also check that nothing was changed.
struct EditRow {
    std::string path;
    BOOL result;
    std::string after;
};

// A drive root, a lone backslash and a volume root keep their backslash, so "C:\a" becomes "C:\"
// and a further call answers FALSE. A UNC share has no such protection: "\\srv\sh" becomes
// "\\srv", and that becomes "\\".
TEST_F(PathOlder, RemoveFileSpec) {
    const EditRow rows[] = {
        {"C:\\a\\b", TRUE, "C:\\a"},      {"C:\\a", TRUE, "C:\\"},           {"C:\\", FALSE, "C:\\"},
        {"\\a", TRUE, "\\"},               {"\\", FALSE, "\\"},               {"\\\\?\\C:\\a", TRUE, "\\\\?\\C:\\"},
        {"\\\\srv\\sh", TRUE, "\\\\srv"},  {"\\\\srv", TRUE, "\\\\"},         {"a", TRUE, ""},
        {"", FALSE, ""},                   {"a\\b", TRUE, "a"},
        {"\\\\?\\Volume{12345678-9abc-def0-1234-56789abcdef0}\\x", TRUE,
         "\\\\?\\Volume{12345678-9abc-def0-1234-56789abcdef0}\\"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        auto b = buffer_of(row.path);
        EXPECT_EQ(PathRemoveFileSpecW(b.data()), row.result);
        EXPECT_EQ(text_of(b.data()), row.after);
    }
    EXPECT_FALSE(PathRemoveFileSpecW(nullptr));
}

// The calls build on one another in the same buffer. Adding returns the terminator, at offset 5
// for "C:\a\", and a second add must not double the backslash. Removing returns the place where
// the backslash stood, 4.
TEST_F(PathOlder, Backslashes) {
    auto b = buffer_of("C:\\a");
    EXPECT_EQ(PathAddBackslashW(b.data()), b.data() + 5);
    EXPECT_EQ(text_of(b.data()), "C:\\a\\");
    EXPECT_EQ(PathAddBackslashW(b.data()), b.data() + 5);
    EXPECT_EQ(PathRemoveBackslashW(b.data()), b.data() + 4);
    EXPECT_EQ(text_of(b.data()), "C:\\a");
    // With no backslash left to remove, the result is the last character, at offset 3, and the
    // text stays as it is.
    EXPECT_EQ(PathRemoveBackslashW(b.data()), b.data() + 3);
    b = buffer_of("C:\\");
    // A drive root keeps its backslash, so the returned pointer still points at it. The text has
    // to be checked as well, because the pointer alone would not tell whether it was removed.
    EXPECT_EQ(PathRemoveBackslashW(b.data()), b.data() + 2);
    EXPECT_EQ(text_of(b.data()), "C:\\");
    b = buffer_of("\\\\srv\\sh\\");
    PathRemoveBackslashW(b.data());
    EXPECT_EQ(text_of(b.data()), "\\\\srv\\sh");
    EXPECT_EQ(PathAddBackslashW(nullptr), nullptr);
    EXPECT_EQ(PathRemoveBackslashW(nullptr), nullptr);
}

// A 259-unit path has no room for the "\" in 260 units.
TEST_F(PathOlder, AddBackslashAtTheBoundary) {
    const struct {
        size_t length;
        char last;
        // Whether a non-null pointer is expected. At 258 units the added backslash and terminator
        // end exactly at 260, and a 259-unit path that already ends in a backslash needs no room.
        bool answered;
    } rows[] = {{258, 'a', true}, {259, 'a', false}, {259, '\\', true}, {260, 'a', false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.length) + row.last);
        // With 300 units, those from 260 on act as a guard zone behind the size the function
        // assumes.
        auto b = buffer_of(std::string(row.length - 1, 'x') + row.last, 300);
        PWSTR r = PathAddBackslashW(b.data());
        EXPECT_EQ(r != nullptr, row.answered);
        if (r != nullptr) { EXPECT_EQ(*r, 0); }
        // The 260-unit row is left out because buffer_of puts its own terminator at b[260].
        if (row.length < 260) { EXPECT_EQ(b[260], u'#'); }
    }
}

TEST_F(PathOlder, QuotesBlanksAndStrip) {
    auto b = buffer_of("a b");
    EXPECT_TRUE(PathQuoteSpacesW(b.data()));
    EXPECT_EQ(text_of(b.data()), "\"a b\"");
    EXPECT_TRUE(PathUnquoteSpacesW(b.data()));
    EXPECT_EQ(text_of(b.data()), "a b");
    // Unquoting needs a quote at both ends, so text that is already bare answers FALSE.
    EXPECT_FALSE(PathUnquoteSpacesW(b.data()));
    b = buffer_of("ab");
    EXPECT_FALSE(PathQuoteSpacesW(b.data()));
    // A single quote cannot serve as both the opening and the closing one.
    b = buffer_of("\"");
    EXPECT_FALSE(PathUnquoteSpacesW(b.data()));
    // length + 3 at most 259: 256 units are quoted, 257 are not.
    for (size_t length : {256u, 257u}) {
        // The blank after the first letter is what makes quoting apply. At 256 units the two
        // quotes give 258 units of text; at 257 the buffer must keep its 257 units.
        b = buffer_of("a " + std::string(length - 2, 'x'));
        EXPECT_EQ(PathQuoteSpacesW(b.data()), length == 256);
        EXPECT_EQ(std::u16string(b.data()).size(), length == 256 ? 258u : 257u);
    }
    // Blanks are cut at both ends while the inner one stays; text made only of blanks becomes
    // empty.
    b = buffer_of("  a b  ");
    PathRemoveBlanksW(b.data());
    EXPECT_EQ(text_of(b.data()), "a b");
    b = buffer_of("   ");
    PathRemoveBlanksW(b.data());
    EXPECT_EQ(text_of(b.data()), "");
    b = buffer_of("C:\\a\\b.txt");
    PathStripPathW(b.data());
    EXPECT_EQ(text_of(b.data()), "b.txt");
    // A trailing separator belongs to the name before it, in line with the offset 3 that Positions
    // expects for this path.
    b = buffer_of("C:\\a\\");
    PathStripPathW(b.data());
    EXPECT_EQ(text_of(b.data()), "a\\");
    // These two return nothing, so the check is simply that null is tolerated.
    PathRemoveBlanksW(nullptr);
    PathStripPathW(nullptr);
    EXPECT_FALSE(PathQuoteSpacesW(nullptr));
}

// A rooted file such as "\b" keeps only the root of the directory, and a file with its own drive
// or server replaces the directory. Dot components are resolved afterwards without leaving the
// root. Null and "" differ: "" with "" gives "\", while two nulls give null.
TEST_F(PathOlder, Combine) {
    const struct {
        const char* dir;
        const char* file;
        const char* combined;  // null: the call answers null
    } rows[] = {
        {"C:\\a", "..\\b", "C:\\b"},
        {"C:\\a", "\\b", "C:\\b"},
        {"C:\\a", "D:\\b", "D:\\b"},
        {"C:\\a", "b", "C:\\a\\b"},
        {"C:\\a\\", "b", "C:\\a\\b"},
        {"C:\\a", "..\\..\\..\\b", "C:\\b"},  // never above "X:\"
        {"C:\\a\\b", "..", "C:\\a"},
        {"C:\\a", ".\\b", "C:\\a\\b"},
        {"\\\\srv\\sh\\a", "..\\..\\x", "\\\\srv\\sh\\x"},  // never the server or share
        {"\\a", "..\\..\\b", "\\b"},
        {"C:", "b", "C:\\b"},
        {"", "C:", "C:\\"},
        {nullptr, "x", "x"},
        {"", "", "\\"},
        {"C:\\a", "\\\\srv\\sh", "\\\\srv\\sh"},
        {"C:\\a", nullptr, "C:\\a"},
        {nullptr, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.dir ? row.dir : "null") + " + " + (row.file ? row.file : "null"));
        // The '#' shows that a null answer also empties the destination.
        WCHAR dst[260] = {u'#', 0};
        const std::u16string dir = row.dir ? w(row.dir) : u"";
        const std::u16string file = row.file ? w(row.file) : u"";
        // Null is passed separately because the strings above turn a missing argument into "",
        // which is a different case.
        PWSTR r = PathCombineW(dst, row.dir ? dir.c_str() : nullptr, row.file ? file.c_str() : nullptr);
        EXPECT_EQ(r, row.combined ? dst : nullptr);
        EXPECT_EQ(text_of(dst), row.combined ? row.combined : "");
    }
    EXPECT_EQ(PathCombineW(nullptr, u"C:\\", u"a"), nullptr);
}

TEST_F(PathOlder, CombineAtTheBoundary) {
    WCHAR dst[260];
    const std::u16string dir = u"C:\\" + std::u16string(250, u'd');  // 253 units
    // With the joining backslash the totals are 259, 260 and 261, so only the first leaves room
    // for the terminator.
    for (size_t file_length : {5u, 6u, 7u}) {
        SCOPED_TRACE(file_length);
        const std::u16string file(file_length, u'f');
        // Set again in each round, so that an emptied buffer comes from this call and not from an
        // earlier one.
        dst[0] = u'#';
        PWSTR r = PathCombineW(dst, dir.c_str(), file.c_str());
        EXPECT_EQ(r != nullptr, 253 + 1 + file_length < 260);  // the total may not reach 260
        if (r == nullptr) { EXPECT_EQ(dst[0], 0); }
    }
    // An argument of 260 units is refused in either position.
    const std::u16string too_long(260, u'x');
    EXPECT_EQ(PathCombineW(dst, too_long.c_str(), u"a"), nullptr);
    EXPECT_EQ(PathCombineW(dst, u"C:\\", too_long.c_str()), nullptr);
}

// Unlike PathCombineW, a single leading backslash does not send the result back to the root:
// "C:\a" and "\b" give "C:\a\b". Two leading backslashes mark a UNC path, which replaces the whole
// text. A null addition fails and leaves the path alone.
TEST_F(PathOlder, Append) {
    const struct {
        std::string path;
        const char* more;
        BOOL result;
        std::string after;
    } rows[] = {
        {"C:\\a", "b", TRUE, "C:\\a\\b"},
        {"C:\\a", "\\\\b", TRUE, "\\\\b"},
        {"C:\\a", "\\b", TRUE, "C:\\a\\b"},  // leading "\" skipped
        {"C:\\a", "..", TRUE, "C:\\"},
        {"C:\\a", nullptr, FALSE, "C:\\a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // The buffer is both input and output, so each row needs a fresh one.
        auto b = buffer_of(row.path);
        const std::u16string more = row.more ? w(row.more) : u"";
        EXPECT_EQ(PathAppendW(b.data(), row.more ? more.c_str() : nullptr), row.result);
        EXPECT_EQ(text_of(b.data()), row.after);
    }
}

}  // namespace
}  // namespace velmora::test
