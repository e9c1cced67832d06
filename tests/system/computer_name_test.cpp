// Computer names against the host's own (gethostname, getaddrinfo with
// AI_CANONNAME) at the exact size, one less and null, and the fallbacks when
// the registry lacks them or holds something else.
#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "base/errors.h"
#include "frame/frame.h"
#include "platform/control.h"
#include "registry/registry.h"
#include "support/support.h"
#include "system/system.h"

namespace velmora::test {
namespace {

struct host_names {
    std::string computer, host, domain;
};

host_names from_host() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    host_names out;
    out.host = std::string(name).substr(0, std::string(name).find('.'));
    out.computer = out.host.substr(0, 15);
    for (char& c : out.computer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) == 0) {
        const std::string canonical = found->ai_canonname != nullptr ? found->ai_canonname : "";
        const std::size_t dot = canonical.find('.');
        if (dot != std::string::npos) out.domain = canonical.substr(dot + 1);
        freeaddrinfo(found);
    }
    return out;
}

std::string expected_name(const host_names& h, DWORD kind) {
    switch (kind % 4) {
    case 0: return h.computer;
    case 1: return h.host;
    case 2: return h.domain;
    default: return h.domain.empty() ? h.host : h.host + "." + h.domain;
    }
}

const WCHAR* ACTIVE = u"System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName";
const WCHAR* TCPIP = u"System\\CurrentControlSet\\Services\\Tcpip\\Parameters";

class ComputerName : public ::testing::Test {
protected:
    void SetUp() override {
        velmora_control_reset_host();
        ASSERT_TRUE(velmora_control_set_registry_store(nullptr));  // the seeded names
        WCHAR value[64];
        const DWORD length = GetEnvironmentVariableW(u"COMPUTERNAME", value, 64);
        had_variable_ = length != 0 && length < 64;
        if (had_variable_) variable_.assign(value, length);
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        velmora_control_set_environment_variable(u"COMPUTERNAME", had_variable_ ? variable_.c_str() : nullptr);
        velmora_control_set_registry_store(nullptr);
    }
    bool had_variable_ = false;
    std::u16string variable_;

    static void set_string(const WCHAR* key, const WCHAR* value, DWORD type, const std::u16string& data, bool terminated) {
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &k), 0);
        const DWORD bytes = static_cast<DWORD>((data.size() + (terminated ? 1 : 0)) * 2);
        ASSERT_EQ(RegSetValueExW(k, value, 0, type, reinterpret_cast<const BYTE*>(data.c_str()), bytes), 0);
        RegCloseKey(k);
    }
    static void delete_key(const WCHAR* key) { ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, key), 0); }
};

TEST_F(ComputerName, EveryKindAgreesWithTheHostAtEachSize) {
    const host_names host = from_host();
    ASSERT_FALSE(host.host.empty());
    for (DWORD kind = 0; kind < 8; ++kind) {
        const std::string name = expected_name(host, kind);
        const DWORD length = static_cast<DWORD>(name.size());
        SCOPED_TRACE("kind " + std::to_string(kind) + " '" + name + "'");
        // Null buffer: the size needed with the terminator.
        DWORD size = 0;
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetComputerNameExW(static_cast<COMPUTER_NAME_FORMAT>(kind), nullptr, &size));
        EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
        EXPECT_EQ(size, length + 1);
        // One unit short: nothing written past it, the size needed.
        std::vector<WCHAR> buffer(length + 2, u'#');
        size = length;
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetComputerNameExW(static_cast<COMPUTER_NAME_FORMAT>(kind), buffer.data(), &size));
        EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
        EXPECT_EQ(size, length + 1);
        EXPECT_EQ(buffer[length], u'#');
        // Exact size: the name, its terminator and its length.
        size = length + 1;
        SetLastError(UNTOUCHED);
        ASSERT_TRUE(GetComputerNameExW(static_cast<COMPUTER_NAME_FORMAT>(kind), buffer.data(), &size));
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        EXPECT_EQ(size, length);
        EXPECT_EQ(narrow(buffer.data()), name);
        EXPECT_EQ(buffer[length + 1], u'#');

        // The ANSI form counts bytes the same way (the names are ASCII).
        std::vector<char> bytes(length + 2, '#');
        size = 0;
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetComputerNameExA(static_cast<COMPUTER_NAME_FORMAT>(kind), nullptr, &size));
        EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
        EXPECT_EQ(size, length + 1);
        size = length;
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetComputerNameExA(static_cast<COMPUTER_NAME_FORMAT>(kind), bytes.data(), &size));
        EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
        EXPECT_EQ(size, length + 1);
        EXPECT_EQ(bytes[0], '#');
        size = length + 1;
        ASSERT_TRUE(GetComputerNameExA(static_cast<COMPUTER_NAME_FORMAT>(kind), bytes.data(), &size));
        EXPECT_EQ(size, length);
        EXPECT_EQ(std::string(bytes.data()), name);
    }
}

TEST_F(ComputerName, NetBiosNameReportsOverflowAs111) {
    const std::string name = from_host().computer;
    const DWORD length = static_cast<DWORD>(name.size());
    WCHAR buffer[16];
    DWORD size = length;
    EXPECT_FALSE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, length + 1);
    size = 16;
    SetLastError(UNTOUCHED);
    ASSERT_TRUE(GetComputerNameW(buffer, &size));
    EXPECT_EQ(narrow(buffer), name);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(ComputerName, BadArguments) {
    WCHAR wide[64];
    char bytes[64];
    DWORD size = 64;
    struct row {
        const char* name;
        BOOL result;
    } rows[] = {
        {"kind 8", GetComputerNameExW(static_cast<COMPUTER_NAME_FORMAT>(8), wide, &size)},
        {"null size", GetComputerNameExW(ComputerNameNetBIOS, wide, nullptr)},
        {"ANSI null size", GetComputerNameExA(ComputerNameNetBIOS, bytes, nullptr)},
        {"ANSI kind 8", GetComputerNameExA(static_cast<COMPUTER_NAME_FORMAT>(8), bytes, &size)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(r.result);
    }
    SetLastError(UNTOUCHED);
    size = 5;
    EXPECT_FALSE(GetComputerNameExA(ComputerNameNetBIOS, nullptr, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(size, 5u);
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(GetComputerNameExW(static_cast<COMPUTER_NAME_FORMAT>(0xFFFFFFFF), wide, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ComputerName, FallbackWithoutTheRegistry) {
    delete_key(ACTIVE);
    delete_key(TCPIP);
    struct row {
        const char* name;
        const char16_t* variable;  // null: unset
        DWORD kind;
        const char* expected;
    } rows[] = {
        {"NetBIOS, COMPUTERNAME unset", nullptr, 0, "ZORVIND"},
        {"NetBIOS, COMPUTERNAME of 16 units", u"ABCDEFGHIJKLMNOP", 0, "ZORVIND"},
        {"NetBIOS, COMPUTERNAME of 15 units", u"ABCDEFGHIJKLMNO", 0, "ABCDEFGHIJKLMNO"},
        {"NetBIOS, COMPUTERNAME of 1 unit", u"Q", 4, "Q"},
        {"NetBIOS, COMPUTERNAME empty", u"", 0, "ZORVIND"},
        {"host name falls back to the same", u"box", 1, "box"},
        {"domain is empty", u"box", 2, ""},
        {"physical domain is empty", u"box", 6, ""},
        {"full name: no dot without a domain", u"box", 3, "box"},
        {"physical full name", nullptr, 7, "ZORVIND"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(velmora_control_set_environment_variable(u"COMPUTERNAME", r.variable));
        WCHAR buffer[32];
        DWORD size = 32;
        SetLastError(UNTOUCHED);
        ASSERT_TRUE(GetComputerNameExW(static_cast<COMPUTER_NAME_FORMAT>(r.kind), buffer, &size));
        EXPECT_EQ(narrow(buffer), r.expected);
        EXPECT_EQ(size, std::string(r.expected).size());
        EXPECT_EQ(GetLastError(), UNTOUCHED);
        size = 0;
        EXPECT_FALSE(GetComputerNameExW(static_cast<COMPUTER_NAME_FORMAT>(r.kind), nullptr, &size));
        EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
        EXPECT_EQ(size, std::string(r.expected).size() + 1);
    }
}

TEST_F(ComputerName, StoredValuesOfEveryShape) {
    struct row {
        const char* name;
        DWORD type;
        std::u16string data;
        bool terminated;
        const char* expected;
    } rows[] = {
        {"a terminated string", REG_SZ, u"NAME1", true, "NAME1"},
        {"without its terminator", REG_SZ, u"NAME2", false, "NAME2"},
        {"an expandable string", REG_EXPAND_SZ, u"NAME3", true, "NAME3"},
        {"empty", REG_SZ, u"", true, ""},
        {"not a string: the fallback", REG_BINARY, u"NAME4", true, "FALLBACK"},
        {"a number: the fallback", REG_DWORD, u"AB", false, "FALLBACK"},
    };
    ASSERT_TRUE(velmora_control_set_environment_variable(u"COMPUTERNAME", u"FALLBACK"));
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        set_string(ACTIVE, u"ComputerName", r.type, r.data, r.terminated);
        const DWORD length = static_cast<DWORD>(std::string(r.expected).size());
        WCHAR buffer[16];
        for (WCHAR& c : buffer) c = u'#';
        DWORD size = length;
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(GetComputerNameExW(ComputerNameNetBIOS, buffer, &size));
        EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
        EXPECT_EQ(size, length + 1);
        size = length + 1;
        SetLastError(UNTOUCHED);
        ASSERT_TRUE(GetComputerNameExW(ComputerNameNetBIOS, buffer, &size));
        EXPECT_EQ(size, length);
        EXPECT_EQ(narrow(buffer), r.expected);
        EXPECT_EQ(buffer[length + 1], u'#');
    }
}

// The whole name with its terminator fits in 255 units: host, '.', domain.
TEST_F(ComputerName, FullNameRoomEndsAtTheTerminator) {
    const std::u16string host(10, u'h');
    set_string(TCPIP, u"Hostname", REG_SZ, host, true);
    struct row {
        const char* name;
        std::size_t domain_units;
        bool fits;
    } rows[] = {{"254 units in all", 243, true}, {"255 units leave no room for the terminator", 244, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        set_string(TCPIP, u"Domain", REG_SZ, std::u16string(r.domain_units, u'd'), true);
        std::vector<WCHAR> buffer(300, u'#');
        DWORD size = 300;
        SetLastError(UNTOUCHED);
        EXPECT_EQ(GetComputerNameExW(ComputerNameDnsFullyQualified, buffer.data(), &size), r.fits ? TRUE : FALSE);
        if (r.fits) {
            EXPECT_EQ(size, 11 + r.domain_units);
            EXPECT_EQ(buffer[10], u'.');
            EXPECT_EQ(buffer[size], 0);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
        }
    }
}

}  // namespace
}  // namespace velmora::test
