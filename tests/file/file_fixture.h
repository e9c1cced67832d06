// The fixture of the file tests: drives C and D over fresh temporary
// directories, the current directory at "C:\", a sentinel last error, and
// helpers that look at the Linux side of the drives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/errors.h"
#include "base/file_records.h"
#include "base/runtime.h"
#include "base/status.h"
#include "base/teb.h"
#include "file/file.h"
#include "frame/frame.h"
#include "path/path.h"
#include "platform/control.h"
#include "support/support.h"

namespace velmora::test {


// Closes a handle of the runtime when the scope ends.
struct handle_guard {
    // Also the closed state: close() puts this value back, so closing by hand and then leaving the
    // scope closes the handle once.
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit handle_guard(HANDLE handle) : h(handle) {}
    ~handle_guard() { close(); }
    // A copy would close the same handle a second time, so guards can't be copied.
    handle_guard(const handle_guard&) = delete;
    handle_guard& operator=(const handle_guard&) = delete;
    void close() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) kernel32::CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
    bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

// Gives each test its own pair of drives. A derived fixture that overrides SetUp must call this
// one first, because the roots and the drive mapping are made here.
class FileTest : public ::testing::Test {
protected:
    std::filesystem::path c_root;
    std::filesystem::path d_root;

    void SetUp() override {
        c_root = make_temp("velmora-file-c-");
        d_root = make_temp("velmora-file-d-");
        ASSERT_TRUE(velmora_control_set_drive_root('C', c_root.c_str()));
        ASSERT_TRUE(velmora_control_set_drive_root('D', d_root.c_str()));
        velmora_control_reset_host();
        set_current_directory(u"C:\\");
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        // The runtime's settings outlive a test, so write failures and the current directory are
        // put back before the next one runs.
        velmora_control_fail_file_writes(0, 0, 0);
        set_current_directory(u"C:\\");
        // The overloads that take an error code don't throw, so trouble while cleaning up can't
        // fail a test that passed.
        std::error_code ignored;
        for (const auto& root : {c_root, d_root}) {
            // Read-only files keep no one from removing them here, but restore write permission anyway.
            std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                         ignored);
            std::filesystem::remove_all(root, ignored);
        }
    }

    static std::filesystem::path make_temp(const char* prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
        // mkdtemp overwrites the six X's in place, so the string must be writable and holds the
        // real directory name afterwards.
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        return pattern;
    }

    // Writes straight into the process parameters, so the text must fit the buffer already there.
    // Length is in bytes without the terminator: "C:\" copies 8 bytes and sets Length to 6.
    static void set_current_directory(const std::u16string& text) {
        UNICODE_STRING& cd = NtCurrentPeb()->ProcessParameters->CurrentDirectory.DosPath;
        std::memcpy(cd.Buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        cd.Length = static_cast<USHORT>(text.size() * sizeof(char16_t));
    }

    // In these helpers a null root means drive C; pass &d_root for drive D.
    void make_dir(const std::string& relative, const std::filesystem::path* root = nullptr) {
        std::filesystem::create_directories((root ? *root : c_root) / relative);
    }
    void make_file(const std::string& relative, const std::string& content = "x",
                   const std::filesystem::path* root = nullptr) {
        const auto path = (root ? *root : c_root) / relative;
        // Missing parents are made too, so make_file("d/file.txt") needs no make_dir("d") before
        // it.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    bool exists(const std::string& relative, const std::filesystem::path* root = nullptr) const {
        std::error_code ignored;
        // The status is that of the link itself, not of its target, so a dangling link still
        // exists. This lets the link tests see which of the two was removed.
        return std::filesystem::exists(std::filesystem::symlink_status((root ? *root : c_root) / relative, ignored));
    }
    // A file that can't be opened reads as an empty string; use exists() where that difference
    // matters.
    std::string content(const std::string& relative, const std::filesystem::path* root = nullptr) const {
        std::ifstream in((root ? *root : c_root) / relative, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Entries of a directory of drive C (its "windows" directory aside), to see that nothing was left behind.
    size_t entries(const std::string& relative = "") const {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(c_root / relative)) {
            if (relative.empty() && e.path().filename() == "windows") continue;
            ++n;
        }
        return n;
    }

    static HANDLE open(const std::u16string& name, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags = FILE_ATTRIBUTE_NORMAL) {
        // The handle is returned raw: the caller checks it and closes it, often through
        // handle_guard.
        return kernel32::CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
    }
};

}  // namespace velmora::test
