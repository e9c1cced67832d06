// The bounded path family: roots, prefixes, backslashes, extensions,
// canonicalization, combination and appending, with their sizes and results.
// No row touches the last error.
#include <string>
#include <vector>

#include "memory/memory.h"
#include "path_fixture.h"

namespace velmora::test {
namespace {

// The cast is needed because the literals have their top bit set and do not fit a signed HRESULT.
// The three failures say different things about the same call: INVALID rejects an argument, SMALL
// a buffer without room, LONG_PATH a path over the length limit whatever the buffer holds. The
// other results in the tables are 0, and 1 for a call that succeeded with nothing to change.
constexpr HRESULT INVALID = static_cast<HRESULT>(0x80070057);
constexpr HRESULT SMALL = static_cast<HRESULT>(0x8007007A);
constexpr HRESULT LONG_PATH = static_cast<HRESULT>(0x800700CE);

// Every test here runs on this fixture, so a call that disturbs the last error fails its test at
// teardown, even if its own results were right.
class PathCch : public PathTest {
protected:
    void TearDown() override {
        // This has to come before the base TearDown, which could otherwise change the value being
        // checked.
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        PathTest::TearDown();
    }
};

// A buffer of `size` units holding `text`, the rest filled with a guard unit.
std::vector<WCHAR> buffer_of(const std::string& text, size_t size) {
    // A size below the text and its terminator is raised to fit them. Rows can therefore claim too
    // small a size to the function while the memory behind it is still large enough: "C:\a" with
    // size 4 gets 5 units. The guard unit is not zero, so a lost terminator shows up as extra
    // text.
    std::vector<WCHAR> b(size > text.size() + 1 ? size : text.size() + 1, u'#');
    // Units are widened one by one, which is right for the ASCII paths used here but would not
    // decode multibyte text.
    for (size_t i = 0; i < text.size(); ++i) b[i] = static_cast<WCHAR>(text[i]);
    b[text.size()] = 0;
    return b;
}
// Reads up to the first zero unit, so the buffer must be terminated; anything behind the
// terminator goes unseen.
std::string text_of(const WCHAR* p) { return narrow(std::u16string(p)); }

// 38 units with the braces, in mixed-case hex digits, so both cases have to be accepted. The
// offsets 48 and 49 and the broken identifiers below depend on this length.
const std::string GUID = "{12345678-9abc-DEF0-1234-56789abcdef0}";
// The text before the identifier is 10 units long, so the whole is 48 units, and 49 with a closing
// backslash.
const std::string VOLUME = "\\\\?\\Volume" + GUID;

struct SkipRow {
    std::string path;
    HRESULT result;
    int offset;  // of the answer, when the result is 0
};

TEST_F(PathCch, SkipRootOverEveryForm) {
    // The offset counts units from the start of the path to just behind the root, including one
    // separator if it is there. For "\\srv\sh\x" that is 2 + 3 + 1 + 2 = 8 for the share and 9
    // with its backslash. A server without a share is accepted too, but "\\?\" followed by neither
    // a drive, UNC nor a full volume identifier is not.
    std::vector<SkipRow> rows = {
        {VOLUME, 0, 48},
        {VOLUME + "\\", 0, 49},
        {VOLUME + "\\x", 0, 49},
        {"\\\\?\\volume" + GUID, 0, 48},  // letters without case
        {"\\\\?\\UNC\\srv\\sh\\x", 0, 15},
        {"\\\\?\\unc\\srv\\sh", 0, 14},
        {"\\\\?\\UNC\\srv", 0, 11},
        {"\\\\?\\C:", 0, 6},
        {"\\\\?\\C:\\x", 0, 7},
        {"\\\\srv\\sh\\x", 0, 9},
        {"\\\\srv\\sh", 0, 8},
        {"\\\\srv\\", 0, 6},
        {"\\\\srv", 0, 5},
        {"\\x", 0, 1},
        {"\\", 0, 1},
        {"C:", 0, 2},
        {"C:\\", 0, 3},
        {"c:x", 0, 2},
        {"x\\y", INVALID, 0},
        {"", INVALID, 0},
        {"\\\\?", INVALID, 0},
        {"\\\\?\\", INVALID, 0},
        {"\\\\?\\x", INVALID, 0},
        {"\\\\?\\Volume{12", INVALID, 0},  // stops at the terminator
        {"1:\\", INVALID, 0},
    };
    // The volume identifier broken at each checked offset and by one non-hex digit.
    for (int offset : {0, 9, 14, 19, 24, 37, 1, 36}) {
        std::string broken = VOLUME;
        // The 10 skips the prefix before the identifier. Offsets 0 and 37 are the braces and 9,
        // 14, 19 and 24 the dashes, which an "x" breaks. Offsets 1 and 36 are the first and last
        // digits, where "g" is the first letter past the hex range.
        broken[10 + offset] = offset == 1 || offset == 36 ? 'g' : 'x';
        rows.push_back({broken, INVALID, 0});
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const std::u16string p = w(row.path);
        // Starts from a non-null value that cannot be mistaken for a pointer into the path.
        PCWSTR end = reinterpret_cast<PCWSTR>(1);
        EXPECT_EQ(PathCchSkipRoot(p.c_str(), &end), row.result);
        // The end pointer is compared on success alone; these rows make no claim about it after a
        // failure.
        if (row.result == 0) { EXPECT_EQ(end - p.c_str(), row.offset); }
    }
    PCWSTR end = nullptr;
    EXPECT_EQ(PathCchSkipRoot(nullptr, &end), INVALID);
    EXPECT_EQ(PathCchSkipRoot(u"C:\\", nullptr), INVALID);
}

TEST_F(PathCch, IsRootAndIsUncEx) {
    // Whether a closing backslash belongs to the root depends on the form. A drive or volume needs
    // it, so "C:\" is a root and "C:" is not, while a share must not have it: "\\srv\sh" is a root
    // and "\\srv\sh\" is not. PathCchRemoveBackslash and PathCchRemoveFileSpec follow the same
    // split further down.
    const struct {
        std::string path;
        BOOL root;
    } rows[] = {
        {"\\\\srv\\sh", TRUE},   {"\\\\srv\\sh\\", FALSE}, {"\\\\srv", TRUE},        {"\\\\srv\\", FALSE},
        {"\\\\", TRUE},          {"\\\\?\\UNC\\", TRUE},   {"\\\\?\\UNC\\s\\h", TRUE}, {"\\\\?\\UNC\\s\\h\\x", FALSE},
        {"C:\\", TRUE},          {"C:", FALSE},            {"C:\\a", FALSE},         {"\\", TRUE},
        {"\\a", FALSE},          {"\\\\?\\C:\\", TRUE},    {"\\\\?\\C:", FALSE},     {VOLUME + "\\", TRUE},
        {VOLUME, FALSE},         {"a", FALSE},             {"", FALSE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(PathCchIsRoot(w(row.path).c_str()), row.root);
        EXPECT_EQ(PathIsRootW(w(row.path).c_str()), row.root);
    }
    EXPECT_FALSE(PathCchIsRoot(nullptr));

    const struct {
        std::string path;
        // Offset of the server name: 2 behind a plain "\\" and 8 behind "\\?\UNC\". With no name
        // after the prefix the path is not UNC, although the root test above accepts "\\" and
        // "\\?\UNC\".
        int server;  // -1: not UNC
    } unc[] = {{"\\\\?\\UNC\\s", 8}, {"\\\\?\\UNC\\", -1}, {"\\\\s", 2}, {"\\\\?\\C:", -1}, {"\\\\", -1}, {"C:\\", -1}};
    for (const auto& row : unc) {
        SCOPED_TRACE(row.path);
        const std::u16string p = w(row.path);
        // The non-null start proves that the function clears the pointer itself when the path is
        // not UNC.
        PCWSTR server = reinterpret_cast<PCWSTR>(1);
        // The comparison is with a bool, so a true answer has to be exactly 1 and not just some
        // nonzero value.
        EXPECT_EQ(PathIsUNCEx(p.c_str(), &server), row.server >= 0);
        EXPECT_EQ(server, row.server >= 0 ? p.c_str() + row.server : nullptr);
    }
}

// An in-place edit of the bounded family: the path in a buffer of `size`
// units, its result and the text afterwards.
struct EditRow {
    std::string path;
    size_t size;  // 0: exactly the path and its terminator
    HRESULT result;
    std::string after;
};

// Runs one in-place function over a table and checks the text on failing rows as well, so each row
// also states whether a refused call leaves the path alone or empties it.
void check_edit(HRESULT(WINAPI* edit)(PWSTR, SIZE_T), const std::vector<EditRow>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path + " size " + std::to_string(row.size));
        // As 0 is shorthand for the exact fit, a real size of zero cannot be given in a row; such
        // calls are written out separately in the tests.
        const size_t size = row.size == 0 ? row.path.size() + 1 : row.size;
        auto b = buffer_of(row.path, size);
        EXPECT_EQ(edit(b.data(), size), row.result);
        EXPECT_EQ(text_of(b.data()), row.after);
    }
}

TEST_F(PathCch, StripPrefix) {
    // A result of 1 means there was no prefix to take off. A volume path counts as such, since
    // without "\\?\" it would no longer name the volume. Size 4 for "C:\x" covers the four letters
    // but not the terminator, and 0x8001 is one above the largest size accepted.
    check_edit(PathCchStripPrefix, {
                                       {"\\\\?\\UNC\\srv\\sh", 0, 0, "\\\\srv\\sh"},
                                       {"\\\\?\\C:\\x", 0, 0, "C:\\x"},
                                       {"C:\\x", 0, 1, "C:\\x"},
                                       {VOLUME, 0, 1, VOLUME},
                                       {"\\\\srv\\sh", 0, 1, "\\\\srv\\sh"},
                                       {"C:\\x", 4, INVALID, "C:\\x"},  // no terminator within the size
                                       {"C:\\x", 0x8001, INVALID, "C:\\x"},
                                   });
    EXPECT_EQ(PathCchStripPrefix(nullptr, 10), INVALID);
}

TEST_F(PathCch, StripToRoot) {
    // The root keeps its backslash for a drive but not for a share, as in IsRootAndIsUncEx.
    // INVALID comes with two outcomes: a path without a root is emptied, while a bad size leaves
    // the text untouched, because the size is refused before any edit.
    check_edit(PathCchStripToRoot, {
                                       {"C:\\a\\b", 0, 0, "C:\\"},
                                       {"C:\\", 0, 1, "C:\\"},
                                       {"C:a", 0, 0, "C:"},
                                       {"\\\\server\\share\\a", 0, 0, "\\\\server\\share"},
                                       {"\\\\server\\share", 0, 1, "\\\\server\\share"},
                                       {"\\\\?\\UNC\\s\\sh\\x", 0, 0, "\\\\?\\UNC\\s\\sh"},
                                       {"\\\\?\\C:\\x", 0, 0, "\\\\?\\C:\\"},
                                       {"\\a", 0, 0, "\\"},
                                       {"a\\b", 0, INVALID, ""},  // no root: emptied
                                       {"", 0, INVALID, ""},
                                       {"C:\\a", 4, INVALID, "C:\\a"},
                                       {"C:\\a", 0x8001, INVALID, "C:\\a"},
                                   });
    auto b = buffer_of("C:\\a\\b", 300);
    EXPECT_TRUE(PathStripToRootW(b.data()));
    EXPECT_EQ(text_of(b.data()), "C:\\");
    // The second call finds a bare root and still answers TRUE, where PathCchStripToRoot reports
    // the same state as 1.
    EXPECT_TRUE(PathStripToRootW(b.data()));
    b = buffer_of("a\\b", 10);
    EXPECT_FALSE(PathStripToRootW(b.data()));
}

TEST_F(PathCch, RemoveFileSpec) {
    // The separator goes with the last part unless it belongs to the root: "C:\a\b" becomes
    // "C:\a", but "C:\a" becomes "C:\". A lone name is removed completely with result 0, while an
    // empty path has nothing to lose and gives 1. The closing backslash of "\\srv\sh\" is not part
    // of the root, so it goes and counts as a change.
    check_edit(PathCchRemoveFileSpec, {
                                          {"C:\\a\\b", 0, 0, "C:\\a"},
                                          {"C:\\a", 0, 0, "C:\\"},
                                          {"C:\\", 0, 1, "C:\\"},
                                          {"a\\b", 0, 0, "a"},
                                          {"a", 0, 0, ""},
                                          {"", 0, 1, ""},
                                          {"\\\\srv\\sh\\a", 0, 0, "\\\\srv\\sh"},
                                          {"\\\\srv\\sh\\", 0, 0, "\\\\srv\\sh"},
                                          {"\\\\srv\\sh", 0, 1, "\\\\srv\\sh"},
                                          {"\\\\?\\UNC\\srv\\sh\\a", 0, 0, "\\\\?\\UNC\\srv\\sh"},
                                          {"\\\\?\\C:\\a", 0, 0, "\\\\?\\C:\\"},
                                          {VOLUME + "\\a", 0, 0, VOLUME + "\\"},
                                          {"C:\\a\\b", 6, INVALID, "C:\\a\\b"},
                                          {"C:\\a\\b", 0x8001, INVALID, "C:\\a\\b"},
                                      });
}

TEST_F(PathCch, AddAndRemoveBackslash) {
    // "C:\a" needs 4 + 1 + 1 = 6 units. A size that does not reach the terminator gives SMALL
    // here, unlike the INVALID of the other edits, and so do a null path and a size of zero below.
    // An oversized count is still INVALID.
    check_edit(PathCchAddBackslash, {
                                        {"C:\\a", 6, 0, "C:\\a\\"},
                                        {"C:\\a", 5, SMALL, "C:\\a"},  // exact: no room for the "\"
                                        {"C:\\a\\", 0, 1, "C:\\a\\"},
                                        {"", 1, 1, ""},
                                        {"C:\\a", 4, SMALL, "C:\\a"},
                                        {"C:\\a", 0x8001, INVALID, "C:\\a"},
                                    });
    EXPECT_EQ(PathCchAddBackslash(nullptr, 10), SMALL);
    // Deliberately without a terminator: with a size of zero the function may not look at the unit
    // at all.
    WCHAR one[1] = {u'x'};
    EXPECT_EQ(PathCchAddBackslash(one, 0), SMALL);

    auto b = buffer_of("C:\\a", 10);
    PWSTR end = nullptr;
    SIZE_T left = 0;
    EXPECT_EQ(PathCchAddBackslashEx(b.data(), 10, &end, &left), 0);
    // The end pointer stands on the new terminator, and the count left includes that terminator:
    // 10 - 5 = 5.
    EXPECT_EQ(end, b.data() + 5);
    EXPECT_EQ(left, 5u);
    // The path already ends in a backslash, so nothing is added, but both outputs are still set.
    // With 6 units claimed, 6 - 5 = 1 is left, just the terminator.
    EXPECT_EQ(PathCchAddBackslashEx(b.data(), 6, &end, &left), 1);
    EXPECT_EQ(end, b.data() + 5);
    EXPECT_EQ(left, 1u);
    b = buffer_of("", 3);
    EXPECT_EQ(PathCchAddBackslashEx(b.data(), 3, &end, &left), 1);  // empty counts as ending in "\"
    EXPECT_EQ(end, b.data());
    EXPECT_EQ(left, 3u);
    b = buffer_of("C:\\a", 5);
    EXPECT_EQ(PathCchAddBackslashEx(b.data(), 5, &end, &left), SMALL);
    // Both outputs still hold values from the previous call, so this shows that a failure resets
    // them.
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(left, 0u);

    // A backslash that is part of the root stays and gives 1, as for "C:\" and "\". The one behind
    // a share is not part of its root and is removed.
    check_edit(PathCchRemoveBackslash, {
                                           {"C:\\a\\", 0, 0, "C:\\a"},
                                           {"C:\\", 0, 1, "C:\\"},
                                           {"C:\\a", 0, 1, "C:\\a"},
                                           {"\\", 0, 1, "\\"},
                                           {"\\\\srv\\sh\\", 0, 0, "\\\\srv\\sh"},
                                           {"\\\\?\\C:\\", 0, 1, "\\\\?\\C:\\"},
                                           {"a\\", 0, 0, "a"},
                                           {"a\\", 2, INVALID, "a\\"},
                                           {"a\\", 0x8001, INVALID, "a\\"},
                                       });
    EXPECT_EQ(PathCchRemoveBackslash(one, 0), INVALID);
}

TEST_F(PathCch, FindExtension) {
    const struct {
        std::string path;
        // Where the extension starts, or the offset of the terminator if there is none. The last
        // dot counts, so "a.b.c" gives 3. A space or backslash behind the dot disqualifies it, so
        // "a.b c" and "a.b\c" both give 5, their full length.
        int offset;
    } rows[] = {{"a.txt", 1}, {"a.b.c", 3}, {"a.b c", 5}, {"a.b\\c", 5}, {"a", 1}, {".x", 0}, {"a.", 1}, {"", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        const std::u16string p = w(row.path);
        PCWSTR ext = nullptr;
        EXPECT_EQ(PathCchFindExtension(p.c_str(), p.size() + 1, &ext), 0);
        EXPECT_EQ(ext, p.c_str() + row.offset);
        EXPECT_EQ(PathFindExtensionW(p.c_str()), p.c_str() + row.offset);
    }
    PCWSTR ext = reinterpret_cast<PCWSTR>(1);
    // The text takes 5 units and its terminator a sixth, so the search runs out of size before it
    // finds the end.
    EXPECT_EQ(PathCchFindExtension(u"a.txt", 5, &ext), INVALID);  // one short
    // The pointer held 1 before the call, so the failure must have cleared it.
    EXPECT_EQ(ext, nullptr);
    EXPECT_EQ(PathCchFindExtension(u"a.txt", 0, &ext), INVALID);
    EXPECT_EQ(PathCchFindExtension(u"a.txt", 0x8001, &ext), INVALID);
    EXPECT_EQ(PathCchFindExtension(nullptr, 10, &ext), INVALID);
    EXPECT_EQ(PathCchFindExtension(u"a", 2, nullptr), INVALID);
}

struct ExtensionRow {
    std::string path;
    // Passed on as it stands; unlike in EditRow, 0 is no shorthand for an exact fit.
    size_t size;
    // Null and the empty string are separate cases: null is refused, while an empty extension is
    // valid.
    const char* ext;
    HRESULT result;
    std::string after;
};

void check_extension(HRESULT(WINAPI* edit)(PWSTR, SIZE_T, PCWSTR), const std::vector<ExtensionRow>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path + " + " + (row.ext ? row.ext : "null") + " size " + std::to_string(row.size));
        auto b = buffer_of(row.path, row.size);
        // Keeps the converted extension alive during the call. The null case is passed on
        // separately below, since an empty string would test something else.
        const std::u16string ext = row.ext ? w(row.ext) : u"";
        EXPECT_EQ(edit(b.data(), row.size, row.ext ? ext.c_str() : nullptr), row.result);
        EXPECT_EQ(text_of(b.data()), row.after);
    }
}

TEST_F(PathCch, AddExtension) {
    // The dot is supplied if missing, so "txt" and ".txt" need the same room: 1 + 4 + 1 = 6 units
    // for "a.txt". A dot, space or backslash inside the extension is refused, matching what
    // PathCchFindExtension would not recognise afterwards. For the same reason "a.b c" counts as
    // having no extension and gets one, whereas "a.txt" is left as it is with result 1.
    check_extension(PathCchAddExtension, {
                                             {"a", 10, "txt", 0, "a.txt"},
                                             {"a", 10, ".txt", 0, "a.txt"},
                                             {"a", 6, "txt", 0, "a.txt"},  // exact
                                             {"a", 5, "txt", SMALL, "a"},  // one short
                                             {"a.txt", 10, "doc", 1, "a.txt"},
                                             {"a", 10, "ab.c", INVALID, "a"},
                                             {"a", 10, "a b", INVALID, "a"},
                                             {"a", 10, "a\\b", INVALID, "a"},
                                             {"a", 10, "", 0, "a"},
                                             {"a", 10, ".", 0, "a"},
                                             {"a", 10, nullptr, INVALID, "a"},
                                             {"a", 1, "txt", INVALID, "a"},
                                             {"a", 0x8001, "txt", INVALID, "a"},
                                             {"a.b c", 10, "d", 0, "a.b c.d"},
                                         });
}

TEST_F(PathCch, RemoveAndRenameExtension) {
    // The dot in "a.b\c" belongs to the directory, so there is nothing to remove and the result is
    // 1.
    check_edit(PathCchRemoveExtension, {
                                           {"a.txt", 0, 0, "a"},
                                           {"a", 0, 1, "a"},
                                           {"a.b\\c", 0, 1, "a.b\\c"},
                                           {"a.txt", 5, INVALID, "a.txt"},
                                           {"a.txt", 0x8001, INVALID, "a.txt"},
                                       });
    // Replaces an extension or adds a missing one, and an empty one just removes the old. "docx"
    // would need 1 + 5 + 1 = 7 units, so with 6 the call fails and the old extension must survive.
    check_extension(PathCchRenameExtension, {
                                                {"a.txt", 10, "doc", 0, "a.doc"},
                                                {"a", 10, "doc", 0, "a.doc"},
                                                {"a.txt", 6, ".doc", 0, "a.doc"},
                                                {"a.txt", 6, "docx", SMALL, "a.txt"},  // refused before the old one goes
                                                {"a.txt", 10, "d.c", INVALID, "a.txt"},
                                                {"a.txt", 10, nullptr, INVALID, "a.txt"},
                                                {"a.txt", 10, "", 0, "a"},
                                                {"a.txt", 0x8001, "d", INVALID, "a.txt"},
                                            });
}

// PathAllocCanonicalize and PathCchCanonicalizeEx agree on every row that fits.
struct CanonicalRow {
    std::string path;
    ULONG flags;
    HRESULT result;
    // Compared on success alone; the empty text in failing rows is a filler.
    std::string canonical;
};

std::vector<CanonicalRow> canonical_rows() {
    // A ".." removes the part before it and stops at a drive or volume root: in "C:\a\..\..\b" the
    // first takes "a", the second finds nothing, and "C:\b" remains. On a share it can take the
    // share name. Trailing dots go at the very end of the path but not inside it or behind "*",
    // and 0x08 keeps them. 0x20 adds a closing backslash and 0x10 the "\\?\" prefix. 0x02 and 0x04
    // need 0x01 and exclude each other, and 0x01 excludes 0x10.
    return {
        {"C:\\a\\.\\b\\..\\c", 0, 0, "C:\\a\\c"},
        {"C:\\a..", 0, 0, "C:\\a"},
        {"C:..", 0, 0, "C:\\"},
        {"\\\\?\\C:\\a", 0, 0, "C:\\a"},
        {"", 0, 0, "\\"},
        {"C:\\a\\b\\..", 0, 0, "C:\\a"},
        {"C:\\..\\..\\x", 0, 0, "C:\\x"},
        {"C:\\a\\..\\..\\b", 0, 0, "C:\\b"},
        {"a\\..\\b", 0, 0, "b"},
        {"..\\a", 0, 0, "a"},
        {".\\a\\.", 0, 0, "a\\"},  // a final "." goes, its "\\" stays
        {"a\\.\\b", 0, 0, "a\\b"},
        {"a.\\b", 0, 0, "a.\\b"},
        {"a..\\b", 0, 0, "a..\\b"},
        {"a\\..b", 0, 0, "a\\..b"},
        {"*..\\x", 0, 0, "*..\\x"},
        {"a\\*.", 0, 0, "a\\*."},
        {"C:a", 0, 0, "C:\\a"},
        {"C:", 0, 0, "C:\\"},
        {"C:.", 0, 0, "C:\\"},
        {"\\\\srv\\sh\\..\\x", 0, 0, "\\\\srv\\x"},
        {"\\\\?\\UNC\\srv\\sh\\a\\..", 0, 0, "\\\\srv\\sh"},
        {VOLUME + "\\a\\..\\..", 0, 0, VOLUME + "\\"},
        {VOLUME + "..", 0, 0, VOLUME},
        {"C:\\a...", 0, 0, "C:\\a"},
        {"C:\\a...", 0x08, 0, "C:\\a..."},
        {"C:\\a", 0x20, 0, "C:\\a\\"},
        {"C:\\a\\", 0x20, 0, "C:\\a\\"},
        {"C:\\a", 0x10, 0, "\\\\?\\C:\\a"},
        {"C:a", 0x10 | 0x20, 0, "\\\\?\\C:\\a\\"},  // the worst growth of a short path
        {"\\\\srv\\sh", 0x10, 0, "\\\\srv\\sh"},
        {"C:\\a", 0x01, 0, "C:\\a"},
        {"C:\\a", 0x01 | 0x02, 0, "C:\\a"},
        {"C:\\a", 0x01 | 0x04, 0, "C:\\a"},
        {"C:\\a", 0x02, INVALID, ""},
        {"C:\\a", 0x04, INVALID, ""},
        {"C:\\a", 0x01 | 0x02 | 0x04, INVALID, ""},
        {"C:\\a", 0x01 | 0x10, INVALID, ""},
        {"C:\\a", 0x02 | 0x04, INVALID, ""},
    };
}

TEST_F(PathCch, CanonicalizeRows) {
    for (const auto& row : canonical_rows()) {
        SCOPED_TRACE(row.path + " flags " + std::to_string(row.flags));
        const std::u16string p = w(row.path);
        WCHAR dst[400];
        dst[0] = u'#';
        EXPECT_EQ(PathCchCanonicalizeEx(dst, 400, p.c_str(), row.flags), row.result);
        if (row.result == 0) { EXPECT_EQ(text_of(dst), row.canonical); }
        // The non-null start shows that a failing call sets the block to null.
        PWSTR block = reinterpret_cast<PWSTR>(1);
        EXPECT_EQ(PathAllocCanonicalize(p.c_str(), row.flags, &block), row.result);
        if (row.result != 0) {
            EXPECT_EQ(block, nullptr);
            continue;
        }
        // Stops the test here, as the next line reads through the pointer.
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(text_of(block), row.canonical);
        // The caller owns the block and must release it with LocalFree, which returns null when it
        // succeeds.
        EXPECT_EQ(LocalFree(block), nullptr);
    }
}

// The block holds the worst growth of a path: the drive's "\", the "\\?\"
// prefix, the trailing "\" and the terminator, 2L + 14 bytes.
TEST_F(PathCch, AllocatedBlockHoldsTheWorstGrowth) {
    for (const char* path : {"C:a", "C:", "C:\\?\\", "\\\\?\\C:a"}) {
        SCOPED_TRACE(path);
        const std::u16string p = w(path);
        PWSTR block = nullptr;
        ASSERT_EQ(PathAllocCanonicalize(p.c_str(), 0x10 | 0x20, &block), 0);
        const size_t n = std::u16string(block).size();
        // LocalSize counts bytes, so the length is taken with its terminator and scaled. "C:a"
        // fills the bound exactly: "\\?\C:\a\" is 9 units, 10 with the terminator, or 20 bytes,
        // and 2 * 3 + 14 is 20 as well.
        EXPECT_LE((n + 1) * sizeof(WCHAR), LocalSize(block));
        EXPECT_GE(LocalSize(block), 2 * p.size() + 14);
        LocalFree(block);
    }
    PWSTR block = nullptr;
    ASSERT_EQ(PathAllocCanonicalize(u"C:a", 0x10 | 0x20, &block), 0);
    EXPECT_EQ(text_of(block), "\\\\?\\C:\\a\\");
    LocalFree(block);
}

TEST_F(PathCch, AllocatedResultsAndFailures) {
    PWSTR block = reinterpret_cast<PWSTR>(1);
    EXPECT_EQ(PathAllocCanonicalize(nullptr, 0, &block), INVALID);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(PathAllocCanonicalize(u"C:\\a", 0, nullptr), INVALID);
    // Long results need no caller's buffer: 32767 units with 0x01 carry the prefix.
    const std::u16string longest = u"C:\\" + std::u16string(32764, u'a');
    // The path is 3 + 32764 = 32767 units and the result 32771, more than the 0x8000 units a
    // caller's buffer may claim. One more unit of input, as in the next case, is too long even
    // here.
    ASSERT_EQ(PathAllocCanonicalize(longest.c_str(), 0x01, &block), 0);
    EXPECT_EQ(std::u16string(block), u"\\\\?\\" + longest);
    LocalFree(block);
    const std::u16string too_long = u"C:\\" + std::u16string(32765, u'a');
    EXPECT_EQ(PathAllocCanonicalize(too_long.c_str(), 0x01, &block), LONG_PATH);
    // The variable still held the block freed above, so null here comes from the failing call.
    EXPECT_EQ(block, nullptr);
    // A 300-unit drive path.
    const std::u16string p300 = u"C:\\" + std::u16string(297, u'x');
    EXPECT_EQ(PathAllocCanonicalize(p300.c_str(), 0, &block), LONG_PATH);
    ASSERT_EQ(PathAllocCanonicalize(p300.c_str(), 0x01, &block), 0);
    EXPECT_EQ(std::u16string(block), u"\\\\?\\" + p300);
    LocalFree(block);
    // 0x02 next to 0x01 allows the long path but leaves out the prefix.
    ASSERT_EQ(PathAllocCanonicalize(p300.c_str(), 0x01 | 0x02, &block), 0);
    EXPECT_EQ(std::u16string(block), p300);
    LocalFree(block);
}

TEST_F(PathCch, CanonicalizeLengthsAndFlags) {
    const struct {
        // Length of the whole input, including the three units of "C:\", so a row cannot go below
        // 3.
        size_t length;
        ULONG flags;
        // Without flags 259 units is the most allowed. 0x01 lifts that limit and adds the prefix
        // from 260 on, while 0x10 adds it at any length. With 0x8000 units of room, 32763 + 4 + 1
        // just fits and 32764 gives SMALL. At 32768 the path itself is too long, but a bad flag
        // combination is reported first.
        HRESULT result;
        bool prefixed;
    } rows[] = {
        {259, 0, 0, false},          {260, 0, LONG_PATH, false},  {261, 0, LONG_PATH, false},
        {259, 0x01, 0, false},       {260, 0x01, 0, true},        {261, 0x01, 0, true},
        {32763, 0x01, 0, true},      {32764, 0x01, SMALL, false}, {32768, 0x01, LONG_PATH, false},
        {259, 0x10, 0, true},        {260, 0x10, 0, true},        {32767, 0x10, SMALL, false},
        {32768, 0x10, LONG_PATH, false},
        {260, 0x01 | 0x02, 0, false}, {261, 0x01 | 0x02, 0, false}, {32767, 0x01 | 0x02, 0, false},
        {259, 0x02, INVALID, false}, {32768, 0x02, INVALID, false},
    };
    // Larger than the 0x8000 units claimed in the calls, and on the heap because 80000 bytes is a
    // lot for a stack frame.
    WCHAR* dst = new WCHAR[40000];
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.length) + " flags " + std::to_string(row.flags));
        std::u16string p = u"C:\\" + std::u16string(row.length - 3, u'a');
        EXPECT_EQ(PathCchCanonicalizeEx(dst, 0x8000, p.c_str(), row.flags), row.result);
        if (row.result != 0) continue;
        const std::u16string got(dst);
        // Searching backwards from position 0 can match at the start alone, so this is a test for
        // the prefix.
        EXPECT_EQ(got.rfind(u"\\\\?\\", 0) == 0, row.prefixed);
        EXPECT_EQ(got.size(), row.length + (row.prefixed ? 4 : 0));
    }
    // A 300-unit drive path.
    const std::u16string p300 = u"C:\\" + std::u16string(297, u'x');
    EXPECT_EQ(PathCchCanonicalizeEx(dst, 0x8000, p300.c_str(), 0), LONG_PATH);
    EXPECT_EQ(PathCchCanonicalizeEx(dst, 0x8000, p300.c_str(), 0x01), 0);
    EXPECT_EQ(std::u16string(dst).rfind(u"\\\\?\\C:\\", 0), 0u);
    EXPECT_EQ(PathCchCanonicalizeEx(dst, 0x8000, p300.c_str(), 0x01 | 0x02), 0);
    EXPECT_EQ(std::u16string(dst), p300);
    delete[] dst;
}

TEST_F(PathCch, CanonicalizeSizes) {
    WCHAR dst[20];
    EXPECT_EQ(PathCchCanonicalizeEx(dst, 0, u"C:\\a", 0), INVALID);
    EXPECT_EQ(PathCchCanonicalizeEx(dst, 0x8001, u"C:\\a", 0), INVALID);
    EXPECT_EQ(PathCchCanonicalizeEx(nullptr, 10, u"C:\\a", 0), INVALID);
    EXPECT_EQ(PathCchCanonicalizeEx(dst, 10, nullptr, 0), INVALID);
    // One unit is a valid size that is merely too small, whereas zero is refused as an argument.
    EXPECT_EQ(PathCchCanonicalizeEx(dst, 1, u"C:\\a", 0), SMALL);
    EXPECT_EQ(PathCchCanonicalizeEx(dst, 4, u"C:\\a", 0), SMALL);
    EXPECT_EQ(PathCchCanonicalizeEx(dst, 5, u"C:\\a", 0), 0);
    EXPECT_EQ(text_of(dst), "C:\\a");
    // An empty path becomes "\", so it needs two units and not one.
    EXPECT_EQ(PathCchCanonicalizeEx(dst, 1, u"", 0), SMALL);
    EXPECT_EQ(PathCchCanonicalizeEx(dst, 2, u"", 0), 0);
    EXPECT_EQ(text_of(dst), "\\");

    // Too long for the buffer: a relative result of more than 256 units is a long path.
    std::vector<WCHAR> big(300);
    const std::u16string relative(257, u'r');
    EXPECT_EQ(PathCchCanonicalizeEx(big.data(), 257, relative.c_str(), 0), LONG_PATH);
    // Also 257 units, the same length as the relative path and just as much too long for 257 with
    // its terminator. The drive at the front is what turns the result into SMALL.
    const std::u16string drive = u"C:\\" + std::u16string(254, u'd');
    EXPECT_EQ(PathCchCanonicalizeEx(big.data(), 257, drive.c_str(), 0), SMALL);
    // PathCchCanonicalize refuses 257 units that do not begin with a drive root.
    EXPECT_EQ(PathCchCanonicalize(big.data(), 300, relative.c_str()), LONG_PATH);
    EXPECT_EQ(PathCchCanonicalize(big.data(), 300, drive.c_str()), 0);
    EXPECT_EQ(PathCchCanonicalize(big.data(), 300, u"C:\\a\\..\\b"), 0);
    EXPECT_EQ(text_of(big.data()), "C:\\b");
}

struct CombineRow {
    const char* first;
    const char* second;
    ULONG flags;
    HRESULT result;
    std::string combined;
};

// The second path decides what is kept of the first. A relative one is appended, one starting with
// a single backslash keeps just the root of the first, and one with its own drive or server
// replaces it. The result is then canonicalized, so "C:\a" and "..\b" give "C:\b". An empty second
// path still leaves the joining backslash behind, and one of the two may be null, but not both.
std::vector<CombineRow> combine_rows() {
    return {
        {"C:\\a", "b", 0, 0, "C:\\a\\b"},
        {"C:\\a\\", "b", 0, 0, "C:\\a\\b"},
        {"C:\\a", "..\\b", 0, 0, "C:\\b"},
        {"C:\\a\\b", "\\c", 0, 0, "C:\\c"},
        {"C:\\a", "D:", 0, 0, "D:\\"},
        {"C:\\a", "D:x", 0, 0, "D:\\x"},
        {"C:\\a", "D:\\x", 0, 0, "D:\\x"},
        {"C:\\a", "\\\\srv\\sh", 0, 0, "\\\\srv\\sh"},
        {"\\\\?\\C:\\a", "b", 0, 0, "C:\\a\\b"},
        {"\\\\?\\UNC\\srv\\sh\\a", "\\b", 0, 0, "\\\\srv\\sh\\b"},
        {"\\\\srv\\sh\\a", "\\b", 0, 0, "\\\\srv\\sh\\b"},
        {"a", "\\b", 0, 0, "b"},
        {"", "b", 0, 0, "b"},
        {"C:\\a", "", 0, 0, "C:\\a\\"},
        {nullptr, "C:\\x\\..\\y", 0, 0, "C:\\y"},
        {"C:\\x\\.", nullptr, 0, 0, "C:\\x\\"},
        {nullptr, nullptr, 0, INVALID, ""},
        {"C:\\a", "b", 0x10 | 0x20, 0, "\\\\?\\C:\\a\\b\\"},
        {"C:\\a", "b", 0x02, INVALID, ""},
    };
}

TEST_F(PathCch, CombineRows) {
    for (const auto& row : combine_rows()) {
        SCOPED_TRACE(std::string(row.first ? row.first : "null") + " + " + (row.second ? row.second : "null"));
        const std::u16string a = row.first ? w(row.first) : u"";
        const std::u16string b = row.second ? w(row.second) : u"";
        WCHAR dst[100];
        dst[0] = u'#';
        EXPECT_EQ(PathCchCombineEx(dst, 100, row.first ? a.c_str() : nullptr, row.second ? b.c_str() : nullptr,
                                   row.flags),
                  row.result);
        EXPECT_EQ(text_of(dst), row.combined);  // emptied on failure
        // PathCchCombine takes no flags, so it can be held to the same row just when the row has
        // none.
        if (row.flags == 0) {
            EXPECT_EQ(PathCchCombine(dst, 100, row.first ? a.c_str() : nullptr, row.second ? b.c_str() : nullptr),
                      row.result);
        }
        PWSTR block = reinterpret_cast<PWSTR>(1);
        EXPECT_EQ(PathAllocCombine(row.first ? a.c_str() : nullptr, row.second ? b.c_str() : nullptr, row.flags,
                                   &block),
                  row.result);
        EXPECT_EQ(block != nullptr, row.result == 0);
        if (block != nullptr) { EXPECT_EQ(text_of(block), row.combined); }
        // On failing rows the block is null, which LocalFree ignores.
        LocalFree(block);
    }
}

TEST_F(PathCch, CombineSizes) {
    WCHAR dst[20] = {u'#', 0};
    EXPECT_EQ(PathCchCombineEx(dst, 0, u"C:\\a", u"b", 0), INVALID);
    EXPECT_EQ(PathCchCombineEx(dst, 0x8001, u"C:\\a", u"b", 0), INVALID);
    EXPECT_EQ(PathCchCombineEx(nullptr, 10, u"C:\\a", u"b", 0), INVALID);
    // "C:\a\b" is 6 units and its terminator the seventh.
    EXPECT_EQ(PathCchCombineEx(dst, 7, u"C:\\a", u"b", 0), 0);  // exact
    EXPECT_EQ(text_of(dst), "C:\\a\\b");
    EXPECT_EQ(PathCchCombineEx(dst, 6, u"C:\\a", u"b", 0), SMALL);  // one short: emptied
    EXPECT_EQ(text_of(dst), "");
    // The previous call left the buffer empty, so it is marked again to show that this failure
    // clears it too.
    dst[0] = u'#';
    EXPECT_EQ(PathCchCombineEx(dst, 1, u"C:\\a", u"b", 0), SMALL);
    EXPECT_EQ(dst[0], 0);
    const std::u16string long_part(300, u'x');
    // The result would be 4 + 1 + 300 = 305 units, over the limit without flags. That is reported
    // ahead of the small buffer, and PathAllocCombine below gives the same answer with no buffer
    // at all.
    EXPECT_EQ(PathCchCombineEx(dst, 20, u"C:\\a", long_part.c_str(), 0), LONG_PATH);
    PWSTR block = reinterpret_cast<PWSTR>(1);
    EXPECT_EQ(PathAllocCombine(u"C:\\a", long_part.c_str(), 0, &block), LONG_PATH);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(PathAllocCombine(u"C:\\a", u"b", 0, nullptr), INVALID);
}

TEST_F(PathCch, Append) {
    // Differs from combining in two ways: "\b" is appended under "C:\a" instead of going to the
    // root, and a failure leaves the path as it was instead of emptying it. A null addition
    // succeeds and changes nothing here. Size 4 misses the terminator of the existing path and is
    // INVALID, while 6 holds that path but not the result and is SMALL.
    const struct {
        std::string path;
        size_t size;
        const char* more;
        ULONG flags;
        HRESULT result;
        std::string after;
    } rows[] = {
        {"C:\\a", 20, "b", 0, 0, "C:\\a\\b"},
        {"C:\\a", 20, "\\b", 0, 0, "C:\\a\\b"},  // a single leading "\" is ignored
        {"C:\\a", 20, "\\\\srv\\sh", 0, 0, "\\\\srv\\sh"},
        {"C:\\a", 20, "..\\b", 0, 0, "C:\\b"},
        {"C:\\a", 20, nullptr, 0, 0, "C:\\a"},
        {"C:\\a", 7, "b", 0, 0, "C:\\a\\b"},
        {"C:\\a", 6, "b", 0, SMALL, "C:\\a"},  // left alone
        {"C:\\a", 4, "b", 0, INVALID, "C:\\a"},
        {"C:\\a", 0x8001, "b", 0, INVALID, "C:\\a"},
        {"C:\\a", 20, "b", 0x10, 0, "\\\\?\\C:\\a\\b"},
        {"C:\\a", 20, "b", 0x01 | 0x10, INVALID, "C:\\a"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path + " + " + (row.more ? row.more : "null") + " size " + std::to_string(row.size));
        auto b = buffer_of(row.path, row.size);
        const std::u16string more = row.more ? w(row.more) : u"";
        // The buffer is both input and output, so its size has to cover the finished path, prefix
        // included.
        EXPECT_EQ(PathCchAppendEx(b.data(), row.size, row.more ? more.c_str() : nullptr, row.flags), row.result);
        EXPECT_EQ(text_of(b.data()), row.after);
    }
    WCHAR zero[1] = {0};
    EXPECT_EQ(PathCchAppend(zero, 0, u"b"), INVALID);
    EXPECT_EQ(PathCchAppend(nullptr, 10, u"b"), INVALID);
}

}  // namespace
}  // namespace velmora::test
