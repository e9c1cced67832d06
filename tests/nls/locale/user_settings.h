// Seeds values of the current user's hive that the locale tests read back as settings.
#pragma once

#include <gtest/gtest.h>

#include <velmora/registry.h>

namespace velmora::test {

inline void set_user_value(const char16_t* key_path, const char16_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), 0);
    RegCloseKey(key);
}

}  // namespace velmora::test
