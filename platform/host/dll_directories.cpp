// Host services SERVICE_DLL_DIRECTORY_LIST and SERVICE_DLL_DIRECTORY_SET. Each
// string is copied when it arrives. Cookies count up from 1 and are never
// reused; an unknown cookie answers ERROR_INVALID_PARAMETER.
#include "platform/host/dll_directories.h"

#include <cstdint>
#include <mutex>

#include "base/errors.h"
#include "platform/control_internal.h"
#include "platform/host/host_internal.h"

namespace velmora::platform::host {
namespace {

struct dll_directory {
    std::uint32_t cookie;
    std::u16string path;
};

std::mutex directories_lock;
std::vector<dll_directory> directories;
std::uint32_t last_cookie = 0;
bool setting_present = false;
std::u16string setting;

DWORD list_service(ULONG_PTR, ULONG_PTR operation, void* block) {
    std::lock_guard guard(directories_lock);
    if (operation == services::DLL_DIRECTORY_ADD) {
        auto slot = read_block<services::dll_directory_block>(block);
        const auto* path = reinterpret_cast<const char16_t*>(slot.slot);
        if (last_cookie == UINT32_MAX) return ERROR_NOT_ENOUGH_MEMORY;
        directories.push_back({++last_cookie, path});
        slot.slot = last_cookie;
        write_block(block, slot);
        return ERROR_SUCCESS;
    }
    for (auto it = directories.begin(); it != directories.end(); ++it) {
        if (it->cookie == operation) {
            directories.erase(it);
            return ERROR_SUCCESS;
        }
    }
    return ERROR_INVALID_PARAMETER;
}

DWORD set_service(ULONG_PTR, ULONG_PTR, void* block) {
    std::lock_guard guard(directories_lock);
    setting_present = block != nullptr;
    setting = block != nullptr ? static_cast<const char16_t*>(block) : u"";
    return ERROR_SUCCESS;
}

// Cookies go on counting across resets: none is ever given out twice.
void reset_directories() {
    std::lock_guard guard(directories_lock);
    directories.clear();
    setting_present = false;
    setting.clear();
}

VELMORA_SETUP(SETUP_SERVICES) void register_dll_directories() {
    register_service(services::SERVICE_DLL_DIRECTORY_LIST, list_service);
    register_service(services::SERVICE_DLL_DIRECTORY_SET, set_service);
    register_reset_hook(reset_directories);
}

}  // namespace

std::vector<std::u16string> dll_directory_list() {
    std::lock_guard guard(directories_lock);
    std::vector<std::u16string> paths;
    for (const dll_directory& directory : directories) paths.push_back(directory.path);
    return paths;
}

bool dll_directory_setting(std::u16string* directory) {
    std::lock_guard guard(directories_lock);
    *directory = setting;
    return setting_present;
}

}  // namespace velmora::platform::host
