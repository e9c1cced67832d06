// The fixture of the security tests: a fresh host state and a sentinel last error per case,
// SIDs written in S-notation (parsed here, a second form beside the library's binary one),
// and small builders of ACLs and descriptors.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "base/status.h"
#include "file/file.h"
#include "frame/frame.h"
#include "platform/control.h"
#include "security/security.h"
#include "support/support.h"

namespace velmora::test {

inline const HANDLE CURRENT_PROCESS = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
inline const HANDLE CURRENT_THREAD = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// A SID from "S-1-A-S1-...", byte by byte from the published layout.
struct sid_bytes {
    alignas(4) unsigned char bytes[SECURITY_MAX_SID_SIZE] = {};
    PSID get() { return bytes; }
    DWORD size() const { return 8u + 4u * bytes[1]; }
};

inline sid_bytes sid_of(const char* text) {
    sid_bytes out;
    std::vector<unsigned long long> parts;
    for (const char* p = text + 2; *p != '\0';) {
        char* end = nullptr;
        parts.push_back(std::strtoull(p, &end, 10));
        p = *end == '-' ? end + 1 : end;
    }
    out.bytes[0] = static_cast<unsigned char>(parts[0]);
    out.bytes[1] = static_cast<unsigned char>(parts.size() - 2);
    for (int b = 0; b < 6; ++b) out.bytes[7 - b] = static_cast<unsigned char>(parts[1] >> (8 * b));
    for (std::size_t i = 2; i < parts.size(); ++i) {
        for (int b = 0; b < 4; ++b) out.bytes[8 + 4 * (i - 2) + b] = static_cast<unsigned char>(parts[i] >> (8 * b));
    }
    return out;
}

// An ACL in a 4-byte-aligned buffer of `size` bytes.
struct acl_buffer {
    alignas(4) unsigned char bytes[1024] = {};
    PACL get() { return reinterpret_cast<PACL>(bytes); }
};

class SecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        velmora_control_reset_host();
        SetLastError(UNTOUCHED);
    }
    void TearDown() override { RevertToSelf(); }

    // An impersonation copy of the process token with all rights.
    static HANDLE impersonation_token(SECURITY_IMPERSONATION_LEVEL level = SecurityImpersonation) {
        HANDLE process = nullptr, copy = nullptr;
        EXPECT_TRUE(OpenProcessToken(CURRENT_PROCESS, TOKEN_DUPLICATE, &process));
        EXPECT_TRUE(DuplicateTokenEx(process, TOKEN_ALL_ACCESS, nullptr, level, TokenImpersonation, &copy));
        CloseHandle(process);
        return copy;
    }

    // The process token's user SID.
    static sid_bytes user_sid() {
        HANDLE token = nullptr;
        EXPECT_TRUE(OpenProcessToken(CURRENT_PROCESS, TOKEN_QUERY, &token));
        alignas(8) unsigned char buffer[128];
        DWORD size = 0;
        EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
        CloseHandle(token);
        sid_bytes out;
        const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer)->User.Sid;
        std::memcpy(out.bytes, sid, GetLengthSid(sid));
        return out;
    }
};

}  // namespace velmora::test
