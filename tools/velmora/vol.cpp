// `velmora vol`: what the library reports of each drive: its type, volume and
// device names, serial number, file system and free space.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "file/file.h"
#include "frame/frame.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;

void vol_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora vol [X:...]\n\n"
                 "Prints each drive's type, volume name, device name, serial number, file\n"
                 "system and free space: of the drives given, else of every drive that exists.\n"
                 "Exits with 1 when a drive cannot be read.\n");
}

const char* type_name(UINT type) {
    static const char* const NAMES[] = {"unknown", "no root directory", "removable", "fixed", "remote", "CD-ROM",
                                        "RAM disk"};
    return type < sizeof NAMES / sizeof NAMES[0] ? NAMES[type] : "unknown";
}

// One drive's report; false (with the message printed) when part of it cannot be read.
bool report_drive(char letter) {
    const std::u16string root = {static_cast<char16_t>(letter), u':', u'\\'};
    const std::u16string device_argument = {static_cast<char16_t>(letter), u':'};
    const UINT type = GetDriveTypeW(root.c_str());
    std::printf("%c:\n  type         %s (%u)\n", letter, type_name(type), type);
    if (type < DRIVE_REMOVABLE) return true;
    WCHAR text[300];
    if (GetVolumeNameForVolumeMountPointW(root.c_str(), text, 300)) {
        std::printf("  volume       %s\n", to_utf8(text, std::char_traits<char16_t>::length(text)).c_str());
    }
    if (DWORD n = QueryDosDeviceW(device_argument.c_str(), text, 300); n > 0) {
        std::printf("  device       %s\n", to_utf8(text, std::char_traits<char16_t>::length(text)).c_str());
    }
    DWORD serial = 0, max_component = 0, flags = 0;
    WCHAR file_system[32];
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, &max_component, &flags, file_system, 32)) {
        std::fprintf(stderr, "velmora vol: cannot read the volume of %c: %s\n", letter,
                     error_text(GetLastError()).c_str());
        return false;
    }
    std::printf("  serial       %04X-%04X\n  file system  %s (flags 0x%X, names up to %u)\n", serial >> 16,
                serial & 0xFFFF, to_utf8(file_system, std::char_traits<char16_t>::length(file_system)).c_str(),
                flags, max_component);
    ULARGE_INTEGER free_to_caller, total, total_free;
    if (!GetDiskFreeSpaceExW(root.c_str(), &free_to_caller, &total, &total_free)) {
        std::fprintf(stderr, "velmora vol: cannot read the free space of %c: %s\n", letter,
                     error_text(GetLastError()).c_str());
        return false;
    }
    std::printf("  space        %" PRIu64 " bytes, %" PRIu64 " free, %" PRIu64 " free to this user\n",
                static_cast<std::uint64_t>(total.QuadPart), static_cast<std::uint64_t>(total_free.QuadPart),
                static_cast<std::uint64_t>(free_to_caller.QuadPart));
    return true;
}

int run_vol(int argc, char** argv) {
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {}, operands)) {
    case Parsed::help: vol_usage(stdout); return 0;
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    std::vector<char> letters;
    for (const char* operand : operands) {
        const std::string text = operand;
        const char letter = text.empty() ? 0 : static_cast<char>(text[0] & ~0x20);
        if (letter < 'A' || letter > 'Z' || (text.size() != 1 && text.substr(1) != ":" && text.substr(1) != ":\\")) {
            std::fprintf(stderr, "velmora vol: not a drive: '%s' (see velmora vol --help)\n", operand);
            return 2;
        }
        letters.push_back(letter);
    }
    if (letters.empty()) {
        const DWORD mask = GetLogicalDrives();
        for (int i = 0; i < 26; ++i) {
            if (mask & (1u << i)) letters.push_back(static_cast<char>('A' + i));
        }
    }
    int status = 0;
    for (char letter : letters) {
        if (!report_drive(letter)) status = 1;
    }
    return status;
}

}  // namespace

VELMORA_COMMAND("vol", "drive types, volume names and free space", run_vol);
