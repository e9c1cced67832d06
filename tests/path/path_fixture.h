// The fixture of the path tests: a sentinel last error, drive C and a drive D
// over fresh temporary directories, the current directory back at "C:\", and
// no per-drive directory variables left over.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "base/teb.h"
#include "frame/frame.h"
#include "path/path.h"
#include "platform/control.h"
#include "support/support.h"

namespace velmora::test {

class PathTest : public ::testing::Test {
protected:
    std::filesystem::path c_root;
    std::filesystem::path d_root;

    void SetUp() override {
        c_root = make_temp("velmora-path-c-");
        d_root = make_temp("velmora-path-d-");
        ASSERT_TRUE(velmora_control_set_drive_root('C', c_root.c_str()));
        ASSERT_TRUE(velmora_control_set_drive_root('D', d_root.c_str()));
        for (const char16_t* name : {u"=C:", u"=D:", u"=E:"}) velmora_control_set_environment_variable(name, nullptr);
        set_current_directory(u"C:\\");
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        set_current_directory(u"C:\\");
        std::error_code ignored;
        std::filesystem::remove_all(c_root, ignored);
        std::filesystem::remove_all(d_root, ignored);
    }

    static std::filesystem::path make_temp(const char* prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        return pattern;
    }

    // Stores a current directory directly in the process parameters, bypassing
    // SetCurrentDirectoryW's checks, so tests can set up any record.
    static void set_current_directory(const std::u16string& text) {
        UNICODE_STRING& cd = NtCurrentPeb()->ProcessParameters->CurrentDirectory.DosPath;
        std::memcpy(cd.Buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        cd.Length = static_cast<USHORT>(text.size() * sizeof(char16_t));
    }

    void make_dir(const std::filesystem::path& root, const std::string& relative) {
        std::filesystem::create_directories(root / relative);
    }
    void make_file(const std::filesystem::path& root, const std::string& relative) {
        std::filesystem::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << "x";
    }

    // Busy blocks of the process heap, to show that a call gives back what it took.
    static size_t live_heap_blocks() {
        RTL_HEAP_WALK_ENTRY entry{};
        size_t busy = 0;
        while (RtlWalkHeap(NtCurrentPeb()->ProcessHeap, &entry) == STATUS_SUCCESS) {
            if ((entry.Flags & RTL_HEAP_BUSY) != 0) ++busy;
        }
        return busy;
    }

    // GetFullPathNameW into a large buffer.
    static std::u16string full_path(const std::u16string& name, DWORD* result = nullptr) {
        WCHAR buffer[1024] = {};
        DWORD n = GetFullPathNameW(name.c_str(), 1024, buffer, nullptr);
        if (result != nullptr) *result = n;
        return n > 0 && n < 1024 ? std::u16string(buffer, n) : std::u16string();
    }
};

}  // namespace velmora::test
