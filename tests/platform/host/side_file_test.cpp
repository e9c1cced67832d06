// The host's side files of the copy engine: made unnamed (or named where the
// file system must), placed under the destination's name in one step, gone
// when closed unplaced, and the named ones of dead processes swept away.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/errors.h"
#include "base/file_records.h"
#include "base/runtime.h"
#include "host/gateway.h"
#include "host/services.h"
#include "platform/control.h"
#include "platform/host/file_store.h"
#include "platform/host/host_internal.h"

namespace {

namespace fs = std::filesystem;
namespace host = velmora::platform::host;
namespace gateway = velmora::host;

// Maps drive F: to a fresh temporary directory, so that a test asks the service for a side file by
// its F: path and then looks through the host's file system at what the request left there. A
// request runs from create through write and place to CloseHandle, with the handle joining the
// steps. The drive mapping and the switch between named and unnamed side files belong to the whole
// process, so TearDown sets both back for the next test.
class SideFiles : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        // mkdtemp fills in the X characters in place, so the path has to be a writable string and
        // is the real one only after the call.
        std::string pattern = (fs::temp_directory_path() / "velmora-side-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        ASSERT_TRUE(host::set_drive_root('F', root.c_str()));
    }
    void TearDown() override {
        velmora_control_use_unnamed_side_files(true);
        host::set_drive_root('F', nullptr);
        fs::remove_all(root);
    }

    void make_file(const std::string& name, const std::string& text) { std::ofstream(root / name) << text; }
    // A missing file reads as an empty string here, so a test that expects no file has to ask
    // fs::exists instead.
    std::string content(const std::string& name) const {
        std::ifstream in(root / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Directory order is unspecified, so comparing the whole string is sound only where at most
    // one name is expected, as in "dst ".
    std::string listing() const {
        std::string names;
        for (const auto& e : fs::directory_iterator(root)) names += e.path().filename().string() + " ";
        return names;
    }

    // Clearing the field first is what terminates the path. The copy is not bounded by the field,
    // so a path must stay below 260 characters.
    static void set_path(WCHAR (&field)[260], const std::u16string& path) {
        std::memset(field, 0, sizeof field);
        std::memcpy(field, path.data(), path.size() * sizeof(WCHAR));
    }
    // The handle is stored even when the call fails, so callers have to look at the result before
    // using it.
    static DWORD create(const std::u16string& path, HANDLE* handle) {
        gateway::side_file_create_block block{};
        set_path(block.path, path);
        const DWORD result = host::dispatch_service_call(0, gateway::SERVICE_SIDE_FILE, gateway::SIDE_FILE_CREATE,
                                                         &block);
        *handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(block.handle));
        return result;
    }
    // The block carries the handle as 32 bits, hence the narrowing; create widens it back the same
    // way.
    static DWORD place(HANDLE handle, const std::u16string& path, bool replace) {
        gateway::side_file_place_block block{};
        block.handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(handle));
        block.replace = replace ? 1 : 0;
        set_path(block.path, path);
        return host::dispatch_service_call(0, gateway::SERVICE_SIDE_FILE, gateway::SIDE_FILE_PLACE, &block);
    }
    // A failed ASSERT_TRUE leaves just this helper, not the test that called it.
    static void write(HANDLE handle, const std::string& text) {
        DWORD written = 0;
        ASSERT_TRUE(velmora::kernel32::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written,
                                                 nullptr));
    }
};

TEST_F(SideFiles, PlacingGivesTheWholeFileItsNameOrFailsLeavingNothing) {
    struct Case {
        const char* scene;
        bool named;
        const char* before;  // the destination's contents before, or null when there is none
        bool read_only;
        bool replace;
        DWORD result;
        const char* after;  // null: no destination afterwards
    } cases[] = {
        {"a free name", false, nullptr, false, false, ERROR_SUCCESS, "new"},
        {"a free name, replacing", false, nullptr, false, true, ERROR_SUCCESS, "new"},
        {"replaced", false, "old", false, true, ERROR_SUCCESS, "new"},
        {"taken", false, "old", false, false, ERROR_ALREADY_EXISTS, "old"},
        {"read-only", false, "old", true, true, ERROR_ACCESS_DENIED, "old"},
        {"named, a free name", true, nullptr, false, false, ERROR_SUCCESS, "new"},
        {"named, replaced", true, "old", false, true, ERROR_SUCCESS, "new"},
        {"named, taken", true, "old", false, false, ERROR_ALREADY_EXISTS, "old"},
    };
    // Rows do not depend on each other: the destination is removed first, and fs::remove accepts
    // that it may not exist.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        fs::remove(root / "dst");
        if (c.before != nullptr) make_file("dst", c.before);
        // A POSIX rename asks for write permission on the directory, not on the file it replaces,
        // so the refusal expected for this row does not come from the rename by itself.
        if (c.read_only) fs::permissions(root / "dst", fs::perms::owner_write, fs::perm_options::remove);
        velmora_control_use_unnamed_side_files(!c.named);
        HANDLE handle = nullptr;
        ASSERT_EQ(create(u"F:\\dst", &handle), ERROR_SUCCESS);
        // Taken between create and place, the one moment at which a named side file shows and an
        // unnamed one must not.
        const std::string during = listing();
        if (c.named) {
            // A search rather than a comparison, since "dst" may be listed too and the rest of the
            // side file's name varies.
            EXPECT_NE(during.find("~vc"), std::string::npos);
        } else {
            EXPECT_EQ(during, c.before != nullptr ? "dst " : "");  // unnamed: nothing to see
        }
        write(handle, "new");
        // The handle is still open here. In rows where placing fails, the close that follows has
        // to get rid of the side file, which the last listing checks.
        EXPECT_EQ(place(handle, u"F:\\dst", c.replace), c.result);
        EXPECT_TRUE(velmora::kernel32::CloseHandle(handle));
        if (c.after == nullptr) {
            EXPECT_FALSE(fs::exists(root / "dst"));
        } else {
            EXPECT_EQ(content("dst"), c.after);
        }
        EXPECT_EQ(listing(), c.after != nullptr ? "dst " : "");  // no side file stays
        if (c.read_only) fs::permissions(root / "dst", fs::perms::owner_write, fs::perm_options::add);
    }
}

TEST_F(SideFiles, RequestsTheServiceRefuses) {
    HANDLE handle = nullptr;
    EXPECT_EQ(create(u"F:\\nowhere\\dst", &handle), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(place(reinterpret_cast<HANDLE>(0x7FFC), u"F:\\dst", true), ERROR_INVALID_HANDLE);
    // The argument points to a mere handle, far smaller than a request block, so an unknown
    // operation has to be refused before the block is read.
    EXPECT_EQ(host::dispatch_service_call(0, gateway::SERVICE_SIDE_FILE, 2, &handle), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(host::dispatch_service_call(0, gateway::SERVICE_SIDE_FILE, gateway::SIDE_FILE_CREATE, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(listing(), "");
}

TEST_F(SideFiles, NamedOnesGoAtTheirLastCloseAndThoseOfDeadProcessesAtTheNextCreate) {
    velmora_control_use_unnamed_side_files(false);
    HANDLE handle = nullptr;
    ASSERT_EQ(create(u"F:\\dst", &handle), ERROR_SUCCESS);
    const std::string own = listing();
    // rfind with position 0 can match at the start alone, so this tests that the name begins with
    // the prefix holding this process's id.
    EXPECT_EQ(own.rfind("~vc" + std::to_string(getpid()) + "-", 0), 0u) << own;
    EXPECT_TRUE(velmora::kernel32::CloseHandle(handle));
    EXPECT_EQ(listing(), "");

    // The child ends at once and waitpid reaps it. Without the wait it would linger as a zombie
    // and its id would still count as existing.
    const pid_t dead = fork();
    // _exit skips the exit handlers and the buffered output that the child copied from the test
    // process.
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string stale = "~vc" + std::to_string(dead) + "-3.tmp";
    // The parent is another process that is still running, so a file bearing its id must survive
    // the sweep.
    const std::string live = "~vc" + std::to_string(getppid()) + "-3.tmp";
    // The last two names hold no whole process id, one lacking digits and one having "12x", so the
    // sweep must leave them although the prefix fits.
    for (const std::string& name : {stale, live, std::string("~vc-3.tmp"), std::string("~vc12x-3.tmp")}) {
        make_file(name, "left");
    }
    // The sweep has to happen even when the new side file itself needs no name.
    velmora_control_use_unnamed_side_files(true);
    ASSERT_EQ(create(u"F:\\dst", &handle), ERROR_SUCCESS);
    EXPECT_TRUE(velmora::kernel32::CloseHandle(handle));
    EXPECT_FALSE(fs::exists(root / stale));
    for (const std::string& kept : {live, std::string("~vc-3.tmp"), std::string("~vc12x-3.tmp")}) {
        EXPECT_TRUE(fs::exists(root / kept)) << kept;
    }
}

}  // namespace
