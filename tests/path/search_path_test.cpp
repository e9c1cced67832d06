// SearchPathW in its four forms (direct, path list, activation-context redirection, default path),
// its buffer and last-error rules, NeedCurrentDirectoryForExePathW, and a search while another
// thread changes PATH.
#include <atomic>
#include <string>
#include <thread>

#include "base/teb.h"
#include "host/services.h"
#include "path_fixture.h"

namespace velmora::test {
namespace {

// Fixes what the default search depends on: the image path for the application directory, PATH,
// and the variable that drops the current directory. The search helper also checks the last-error
// and file-part rules for each hit, so the tests need only compare names.
class SearchPath : public PathTest {
protected:
    process_parameters_restorer parameters;
    // ImagePathName.Buffer points at this array, so it has to be a member and not a local of
    // set_image. It holds names of up to 63 units plus the terminator.
    char16_t image_text[64] = {};

    // The base runs first because it maps the drives and sets the current directory. The host is
    // reset last, after the other preparations.
    void SetUp() override {
        PathTest::SetUp();
        set_image(u"C:\\app\\prog.exe");
        velmora_control_set_environment_variable(u"PATH", nullptr);
        velmora_control_set_environment_variable(u"NoDefaultCurrentDirectoryInExePath", nullptr);
        velmora_control_reset_host();
    }
    // The host is reset before the base removes the directories behind the drives.
    void TearDown() override {
        velmora_control_reset_host();
        PathTest::TearDown();
    }
    // UNICODE_STRING lengths are in bytes and leave out the terminator: the 15 units of
    // "C:\app\prog.exe" give Length 30, with a MaximumLength of 128. The image must fit in
    // image_text.
    void set_image(const std::u16string& image) {
        std::memcpy(image_text, image.c_str(), (image.size() + 1) * 2);
        UNICODE_STRING& s = parameters->ImagePathName;
        s.Buffer = image_text;
        s.Length = static_cast<USHORT>(image.size() * 2);
        s.MaximumLength = sizeof image_text;
    }
    // The found name, or "" with `error` set from the last error.
    std::string search(const char16_t* list, const char16_t* name, const char16_t* extension,
                       DWORD* error = nullptr) {
        WCHAR buffer[300];
        WCHAR* part = nullptr;
        // A sentinel, so that a successful search that touches the last error is noticed.
        SetLastError(0xE0E0);
        const DWORD n = SearchPathW(list, name, extension, 300, buffer, &part);
        if (error) *error = n == 0 ? GetLastError() : 0;
        if (n == 0) return "";
        // A count of 300 or more would be a required size and not the length of a found name, and
        // the buffer could not be read that far.
        EXPECT_LT(n, 300u);
        EXPECT_EQ(GetLastError(), 0xE0E0u);  // probes that failed left the last error alone
        EXPECT_NE(part, nullptr);
        return std::string(buffer, buffer + n);
    }
};

TEST_F(SearchPath, RefusesMissingNames) {
    // The cast gives the null the same type as the literals, which the braced list needs to deduce
    // its element type.
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"", u"   "}) {
        DWORD error = 0;
        EXPECT_EQ(search(u"C:\\", name, nullptr, &error), "");
        // A name that is null, empty or blank is a bad parameter, distinct from
        // ERROR_FILE_NOT_FOUND for a valid name without a match.
        EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    }
}

// Names that start with a dot component, a root or a drive bypass the list. The probe count shows
// how each was found: ".\a" tries C:\cur\a, then C:\cur\a.dll, so 2, while ".\a.c" has its own
// extension and stops after 1.
TEST_F(SearchPath, DirectForms) {
    make_file(c_root, "cur/a.b");
    make_file(c_root, "cur/a.dll");
    make_file(c_root, "cur/x.y/lib.dll");
    set_current_directory(u"C:\\cur\\");
    struct Case {
        const char16_t* name;
        const char16_t* extension;
        const char* found;
        std::uint64_t probes;
    } cases[] = {
        {u".\\a.b", u".dll", "C:\\cur\\a.b", 1},
        {u".\\a", u".dll", "C:\\cur\\a.dll", 2},          // as given, then with the extension
        {u".\\a.c", u".dll", "", 1},                      // its own extension: no second probe
        {u"./x.y/lib", u".dll", "C:\\cur\\x.y\\lib.dll", 2},  // the dot belongs to a directory
        {u"..\\cur\\a.b", nullptr, "C:\\cur\\a.b", 1},
        {u"C:\\cur\\a", u".dll", "C:\\cur\\a.dll", 2},
        {u"\\cur\\a.b", nullptr, "C:\\cur\\a.b", 1},
        {u"C:\\missing\\a", nullptr, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.name));
        // The counter runs on across searches, so it is cleared to count the probes of one row.
        velmora_control_reset_host();
        DWORD error = 0;
        // C:\elsewhere is never created; the list is passed only to show that it plays no part.
        EXPECT_EQ(search(u"C:\\elsewhere", c.name, c.extension, &error), c.found);
        if (c.found[0] == 0) { EXPECT_EQ(error, ERROR_FILE_NOT_FOUND); }
        EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_PATH_QUERY), c.probes);
    }
}

// Here the extension is settled before the search, unlike in the direct forms: "a" with ".dll" is
// looked up only as "a.dll", so C:\only\a is not found. A dot in a directory part such as
// "dir.x\a" is enough to suppress the extension.
TEST_F(SearchPath, PathLists) {
    make_file(c_root, "x/a.b");
    make_file(c_root, "y/a.dll");
    make_file(c_root, "y/dir.x/a");
    make_file(c_root, "only/a");
    make_file(c_root, "cur/here.txt");
    set_current_directory(u"C:\\cur\\");
    struct Case {
        const char16_t* list;
        const char16_t* name;
        const char16_t* extension;
        const char* found;
    } cases[] = {
        {u"C:\\x;C:\\y", u"a", u".dll", "C:\\y\\a.dll"},
        {u"C:\\y;C:\\x", u"a.b", u".dll", "C:\\x\\a.b"},      // a name with a dot gets no extension
        {u"C:\\y", u"dir.x\\a", u".dll", "C:\\y\\dir.x\\a"},  // a dot anywhere counts
        {u"C:\\only", u"a", u".dll", ""},                    // never searched as "a"
        {u"C:\\x;;C:\\y", u"here.txt", nullptr, "C:\\cur\\here.txt"},  // an empty element: the current directory
        {u"C:\\x/", u"a.b", nullptr, "C:\\x\\a.b"},          // "C:\x/\a.b", folded
        {u"C:\\x\\", u"a.b", nullptr, "C:\\x\\a.b"},
        {u"C:\\nowhere;D:\\", u"a.b", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.name) + " in " + narrow(c.list));
        DWORD error = 0;
        EXPECT_EQ(search(c.list, c.name, c.extension, &error), c.found);
        if (c.found[0] == 0) { EXPECT_EQ(error, ERROR_FILE_NOT_FOUND); }
    }
    // The probes of C:\x;;C:\y, in order.
    velmora_control_reset_host();
    // The three probes are C:\x\a.dll, then C:\cur\a.dll for the empty element, then C:\y\a.dll,
    // which exists.
    EXPECT_EQ(search(u"C:\\x;;C:\\y", u"a.dll", nullptr), "C:\\y\\a.dll");
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_PATH_QUERY), 3u);
}

TEST_F(SearchPath, ActivationContextRedirection) {
    make_file(c_root, "app/bare.dll");
    velmora_control_reset_host();
    // Taken before the searches, to check below that each reference they take on the activation
    // context is given back.
    const long references = velmora_control_activation_context_references();
    // Here the manifest is not named after the assembly, and the answer lies in the manifest's own
    // directory. The next entry's manifest matches "asm" apart from case, and its answer lies
    // under winsxs\asm.
    ASSERT_TRUE(velmora_control_add_dll_redirection(u"own.dll", u"C:\\apps\\own\\app.manifest", u"asm"));
    ASSERT_TRUE(velmora_control_add_dll_redirection(u"sxs.dll", u"C:\\m\\ASM.MANIFEST", u"asm"));
    ASSERT_TRUE(velmora_control_add_dll_redirection(u"bare.dll", nullptr, u"asm"));
    // The lookup ignores case, but the answer keeps the caller's spelling. The file is never
    // created, so a redirected answer does not depend on its existence.
    EXPECT_EQ(search(nullptr, u"OWN.DLL", nullptr), "C:\\apps\\own\\OWN.DLL");
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_PATH_QUERY), 0u);  // no file system touched
    // The extension is added before the redirection lookup, so "own" matches the entry for
    // "own.dll".
    EXPECT_EQ(search(nullptr, u"own", u".dll"), "C:\\apps\\own\\own.dll");
    EXPECT_EQ(search(nullptr, u"sxs.dll", nullptr), "C:\\windows\\winsxs\\asm\\sxs.dll");
    EXPECT_EQ(velmora_control_host_call_count(host::SERVICE_PATH_QUERY), 0u);
    EXPECT_EQ(search(nullptr, u"bare.dll", nullptr), "C:\\app\\bare.dll");  // no manifest: the default path
    EXPECT_EQ(velmora_control_activation_context_references(), references);

    WCHAR small[19];
    // Starts non-null so that the check below proves the call cleared it.
    WCHAR* part = small;
    SetLastError(0xE0E0);
    EXPECT_EQ(SearchPathW(nullptr, u"own.dll", nullptr, 19, small, &part), 20u);  // C:\apps\own\ + own.dll + NUL
    EXPECT_EQ(part, nullptr);
    EXPECT_EQ(GetLastError(), 0xE0E0u);
    WCHAR exact[20];
    // With exactly 20 units the path fits, and the count drops to 19 because it no longer includes
    // the terminator. The file part starts after the 12 units of "C:\apps\own\".
    EXPECT_EQ(SearchPathW(nullptr, u"own.dll", nullptr, 20, exact, &part), 19u);
    EXPECT_EQ(part, exact + 12);
}

// Each file exists in just one place, so a hit shows that this place is searched: application
// directory, current directory, system32, windows, then PATH. Precedence among them is not tested
// by these lookups.
TEST_F(SearchPath, DefaultPath) {
    make_file(c_root, "app/inapp.txt");
    make_file(c_root, "cur/incur.txt");
    make_file(c_root, "windows/system32/insys.dll");
    make_file(c_root, "windows/inwin.dll");
    make_file(d_root, "tools/onpath.exe");
    make_file(c_root, "rootfile.txt");
    set_current_directory(u"C:\\cur\\");
    // The first element does not exist, so the hit in D:\tools also shows that the search goes on
    // past it.
    velmora_control_set_environment_variable(u"PATH", u"D:\\nothing;D:\\tools");
    EXPECT_EQ(search(nullptr, u"inapp.txt", nullptr), "C:\\app\\inapp.txt");
    EXPECT_EQ(search(nullptr, u"incur.txt", nullptr), "C:\\cur\\incur.txt");
    EXPECT_EQ(search(nullptr, u"insys", u".dll"), "C:\\windows\\system32\\insys.dll");
    EXPECT_EQ(search(nullptr, u"inwin.dll", nullptr), "C:\\windows\\inwin.dll");
    EXPECT_EQ(search(nullptr, u"onpath", u".exe"), "D:\\tools\\onpath.exe");
    DWORD error = 0;
    EXPECT_EQ(search(nullptr, u"nowhere.txt", nullptr, &error), "");
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);

    set_image(u"C:\\app.exe");  // the application directory C:\ .
    EXPECT_EQ(search(nullptr, u"rootfile.txt", nullptr), "C:\\rootfile.txt");
    set_image(u"app.exe");  // none: the current directory comes first
    set_current_directory(u"C:\\app\\");
    EXPECT_EQ(search(nullptr, u"inapp.txt", nullptr), "C:\\app\\inapp.txt");
    set_current_directory(u"C:\\cur\\");
    EXPECT_EQ(search(nullptr, u"rootfile.txt", nullptr, &error), "");
    velmora_control_set_environment_variable(u"PATH", nullptr);
    // The file is still in D:\tools; only the removed PATH makes it unreachable.
    EXPECT_EQ(search(nullptr, u"onpath.exe", nullptr, &error), "");
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
}

TEST_F(SearchPath, SmallBufferAsksForTheSize) {
    make_file(c_root, "x/name.txt");
    WCHAR small[4];
    SetLastError(0xE0E0);
    // Asking for a larger buffer is not an error, so the last error stays. The file-part pointer
    // may be null.
    EXPECT_EQ(SearchPathW(u"C:\\x", u"name.txt", nullptr, 4, small, nullptr), 14u);  // C:\x\name.txt + NUL
    EXPECT_EQ(GetLastError(), 0xE0E0u);
}

// Without the variable the answer is TRUE for both names. With it set, only a name containing a
// backslash still needs the current directory.
TEST_F(SearchPath, NeedCurrentDirectoryForExePath) {
    EXPECT_TRUE(NeedCurrentDirectoryForExePathW(u"prog.exe"));
    EXPECT_TRUE(NeedCurrentDirectoryForExePathW(u"dir\\prog.exe"));
    velmora_control_set_environment_variable(u"NoDefaultCurrentDirectoryInExePath", u"1");
    EXPECT_FALSE(NeedCurrentDirectoryForExePathW(u"prog.exe"));
    EXPECT_FALSE(NeedCurrentDirectoryForExePathW(u"dir/prog.exe"));  // only '\' counts
    EXPECT_TRUE(NeedCurrentDirectoryForExePathW(u"dir\\prog.exe"));
    velmora_control_set_environment_variable(u"NoDefaultCurrentDirectoryInExePath", nullptr);
}

// PATH grows and shrinks while another thread searches the default path.
TEST_F(SearchPath, SearchWhilePathChanges) {
    make_file(d_root, "tools/onpath.exe");
    velmora_control_set_environment_variable(u"PATH", u"D:\\tools");
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        // Both values begin with D:\tools, so whichever one a search sees, the answer is the same.
        // Any other result means a search worked on a half-changed PATH.
        std::u16string longer = u"D:\\tools";
        for (int i = 0; !stop; ++i) {
            velmora_control_set_environment_variable(u"PATH", (i % 2 ? longer : std::u16string(u"D:\\tools")).c_str());
            // Steps of uneven length vary the size between changes, so a length read earlier may
            // not fit the next value. Growth stops once 2000 units are reached.
            if (longer.size() < 2000) longer += u";D:\\nothing" + std::u16string(static_cast<size_t>(i % 7), u'x');
        }
    });
    for (int i = 0; i < 300; ++i) {
        WCHAR buffer[300];
        const DWORD n = SearchPathW(nullptr, u"onpath.exe", nullptr, 300, buffer, nullptr);
        // EXPECT and not ASSERT: an early return would destroy the running thread object before
        // join, which ends the process.
        EXPECT_EQ(std::u16string(buffer, n), u"D:\\tools\\onpath.exe");
    }
    // Must come before join, since the changer loops until it sees the flag.
    stop = true;
    changer.join();
}

}  // namespace
}  // namespace velmora::test
