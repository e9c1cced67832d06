// The fixture of the module tests: drive C over a fresh temporary directory
// with the process image at C:\app\prog.exe, a sentinel last error, the host
// reset (DLL directories, the loader's call log), and images from the PE
// writer placed under the drive.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <velmora/velmora.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pe_writer.h"
#include "platform/control.h"
#include "support/support.h"

namespace velmora::test {

class ModuleTest : public ::testing::Test {
protected:
    std::filesystem::path c_root;
    process_parameters_restorer parameters;
    char16_t image_text[32] = u"C:\\app\\prog.exe";

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-module-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        c_root = pattern;
        std::filesystem::create_directories(c_root / "app");
        std::filesystem::create_directories(c_root / "Windows" / "System32");
        ASSERT_TRUE(velmora_control_set_drive_root('C', c_root.c_str()));
        UNICODE_STRING& image = parameters->ImagePathName;
        image.Buffer = image_text;
        image.Length = static_cast<USHORT>(std::char_traits<char16_t>::length(image_text) * 2);
        image.MaximumLength = sizeof image_text;
        velmora_control_reset_host();
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        velmora_control_reset_host();
        std::error_code ignored;
        std::filesystem::remove_all(c_root, ignored);
    }

    // Writes `bytes` at `relative` (with '/' separators) under C:.
    void place(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path path = c_root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void place_image(const std::string& relative, const pe_writer::description& d = pe_writer::sample()) {
        place(relative, pe_writer::write(d).bytes);
    }

    static std::vector<velmora_loader_call> loader_calls() {
        std::vector<velmora_loader_call> calls(64);
        calls.resize(velmora_control_loader_calls(calls.data(), calls.size()));
        return calls;
    }
};

}  // namespace velmora::test
