// Entry point of every test binary: the stand-in has already set itself up when
// it was loaded; each binary starts from that fresh host state, with its own
// temporary C:, data directory and global atom table (should a test give C: back its default),
// removed at exit, so that no test reaches the user's own C:.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/control.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    std::string base = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    std::error_code error;
    if (mkdtemp(base.data()) == nullptr || !std::filesystem::create_directory(base + "/c", error) ||
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1) != 0 ||
        !velmora_control_set_drive_root('C', (base + "/c").c_str()) ||
        !velmora_control_set_global_atom_file((base + "/global-atoms").c_str())) {
        std::perror("cannot make the tests' drive C");
        return 1;
    }
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(base, error);
    return status;
}
