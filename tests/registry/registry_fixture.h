// A scratch key per test under HKEY_CURRENT_USER\Software, removed with its tree
// afterwards, and helpers to set values by their bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "registry/registry.h"
#include "support/support.h"

namespace velmora::test {

class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = u"Software\\VelmoraTest\\" + w(std::string(info->test_suite_name()) + "." + info->name());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                                  nullptr),
                  0);
    }
    void TearDown() override {
        RegCloseKey(key_);
        EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()), 0);
    }

    void set(const char16_t* name, DWORD type, const void* data, DWORD size, HKEY key = nullptr) {
        ASSERT_EQ(RegSetValueExW(key ? key : key_, name, 0, type, static_cast<const BYTE*>(data), size), 0);
    }
    // A string value; with `terminated` its NUL is part of the data.
    void set_text(const char16_t* name, DWORD type, const std::u16string& text, bool terminated = true) {
        set(name, type, text.c_str(), static_cast<DWORD>(2 * (text.size() + (terminated ? 1 : 0))));
    }
    HKEY create(const char16_t* subkey, HKEY base = nullptr) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExW(base ? base : key_, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
        return k;
    }

    std::u16string path_;
    HKEY key_ = nullptr;
};

}  // namespace velmora::test
