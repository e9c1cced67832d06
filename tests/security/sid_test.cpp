// SIDs: the wrappers' statuses and last errors, RtlInitializeSidEx, and the well-known
// table checked entry by entry against the SIDs' S-notation.
#include "security_fixture.h"

namespace velmora::test {
namespace {

using Sids = SecurityTest;

struct well_known_case {
    int type;
    const char* text;
};

// The table in S-notation, in the platform's order.
constexpr well_known_case WELL_KNOWN[] = {
    {0, "S-1-0-0"},        {1, "S-1-1-0"},        {2, "S-1-2-0"},        {3, "S-1-3-0"},
    {4, "S-1-3-1"},        {5, "S-1-3-2"},        {6, "S-1-3-3"},        {7, "S-1-5"},
    {8, "S-1-5-1"},        {9, "S-1-5-2"},        {10, "S-1-5-3"},       {11, "S-1-5-4"},
    {12, "S-1-5-6"},       {13, "S-1-5-7"},       {14, "S-1-5-8"},       {15, "S-1-5-9"},
    {16, "S-1-5-10"},      {17, "S-1-5-11"},      {18, "S-1-5-12"},      {19, "S-1-5-13"},
    {20, "S-1-5-14"},      {21, "S-1-5-5-0-0"},   {22, "S-1-5-18"},      {23, "S-1-5-19"},
    {24, "S-1-5-20"},      {25, "S-1-5-32"},      {26, "S-1-5-32-544"},  {27, "S-1-5-32-545"},
    {28, "S-1-5-32-546"},  {29, "S-1-5-32-547"},  {30, "S-1-5-32-548"},  {31, "S-1-5-32-549"},
    {32, "S-1-5-32-550"},  {33, "S-1-5-32-551"},  {34, "S-1-5-32-552"},  {35, "S-1-5-32-554"},
    {36, "S-1-5-32-555"},  {37, "S-1-5-32-556"},  {51, "S-1-5-64-10"},   {52, "S-1-5-64-21"},
    {53, "S-1-5-64-14"},   {54, "S-1-5-15"},      {55, "S-1-5-1000"},    {56, "S-1-5-32-557"},
    {57, "S-1-5-32-558"},  {58, "S-1-5-32-559"},  {59, "S-1-5-32-560"},  {60, "S-1-5-32-561"},
    {61, "S-1-5-32-562"},  {66, "S-1-16-4096"},   {67, "S-1-16-8192"},   {68, "S-1-16-12288"},
    {69, "S-1-16-16384"},  {71, "S-1-3-4"},       {84, "S-1-15-2-1"},    {111, "S-1-5-32-581"},
};

TEST_F(Sids, EveryWellKnownTypeGivesItsSidAndIsRecognised) {
    for (const well_known_case& c : WELL_KNOWN) {
        sid_bytes expected = sid_of(c.text);
        alignas(4) unsigned char sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof sid;
        ASSERT_TRUE(CreateWellKnownSid(c.type, nullptr, sid, &size)) << c.type;
        EXPECT_EQ(size, expected.size()) << c.type;
        EXPECT_EQ(sid_text(sid), c.text) << c.type;
        EXPECT_EQ(std::memcmp(sid, expected.bytes, expected.size()), 0) << c.type;
        EXPECT_TRUE(IsWellKnownSid(expected.get(), c.type)) << c.type;
        // The table wins: a domain is never used for a table type.
        sid_bytes domain = sid_of("S-1-5-21-1-2-3");
        size = sizeof sid;
        ASSERT_TRUE(CreateWellKnownSid(c.type, domain.get(), sid, &size)) << c.type;
        EXPECT_EQ(sid_text(sid), c.text) << c.type;
    }
}

TEST_F(Sids, DomainTypesAppendTheirRidToTheDomain) {
    constexpr struct {
        int type;
        DWORD rid;
    } DOMAIN[] = {{38, 500}, {39, 501}, {40, 502}, {41, 512}, {42, 513}, {43, 514}, {44, 515},
                  {45, 516}, {46, 517}, {47, 518}, {48, 519}, {49, 520}, {50, 553}};
    sid_bytes domain = sid_of("S-1-5-21-1-2-3");
    for (const auto& c : DOMAIN) {
        alignas(4) unsigned char sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof sid;
        SetLastError(UNTOUCHED);
        ASSERT_TRUE(CreateWellKnownSid(c.type, domain.get(), sid, &size)) << c.type;
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_EQ(size, 28u);
        EXPECT_EQ(sid_text(sid), "S-1-5-21-1-2-3-" + std::to_string(c.rid));
        EXPECT_FALSE(IsWellKnownSid(sid, c.type)) << c.type;
    }
}

TEST_F(Sids, CreateWellKnownSidErrors) {
    sid_bytes domain = sid_of("S-1-5-21-1-2-3");
    sid_bytes full = sid_of("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15");
    sid_bytes bad = domain;
    bad.bytes[0] = 2;
    alignas(4) unsigned char sid[SECURITY_MAX_SID_SIZE];
    struct {
        const char* name;
        int type;
        PSID domain;
        PSID out;
        DWORD size;
        bool null_size;
        DWORD error;
        DWORD stored;
    } cases[] = {
        {"short buffer stores the size", 26, nullptr, sid, 8, false, ERROR_INSUFFICIENT_BUFFER, 16},
        {"null size", 26, nullptr, sid, 0, true, ERROR_INVALID_PARAMETER, 0},
        {"null output", 26, nullptr, nullptr, 68, false, ERROR_INVALID_PARAMETER, 68},
        {"null output, size 0", 26, nullptr, nullptr, 0, false, ERROR_INSUFFICIENT_BUFFER, 16},
        {"invalid domain", 26, bad.get(), sid, 68, false, ERROR_INVALID_PARAMETER, 68},
        {"domain type without domain", 38, nullptr, sid, 68, false, ERROR_INVALID_PARAMETER, 68},
        {"domain of 15 sub-authorities", 38, full.get(), sid, 68, false, ERROR_INVALID_PARAMETER, 68},
        {"domain type, short buffer", 38, domain.get(), sid, 27, false, ERROR_INSUFFICIENT_BUFFER, 28},
        {"type in neither", 70, domain.get(), sid, 68, false, ERROR_INVALID_PARAMETER, 68},
        {"negative type", -1, domain.get(), sid, 68, false, ERROR_INVALID_PARAMETER, 68},
    };
    for (auto& c : cases) {
        DWORD size = c.size;
        SetLastError(UNTOUCHED);
        EXPECT_FALSE(CreateWellKnownSid(c.type, c.domain, c.out, c.null_size ? nullptr : &size)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        if (!c.null_size) { EXPECT_EQ(size, c.stored) << c.name; }
    }
}

TEST_F(Sids, IsWellKnownSidTakesOnlyItsType) {
    sid_bytes system = sid_of("S-1-5-18");
    EXPECT_TRUE(IsWellKnownSid(system.get(), 22));
    EXPECT_FALSE(IsWellKnownSid(system.get(), 23));
    EXPECT_FALSE(IsWellKnownSid(system.get(), 38));
    EXPECT_FALSE(IsWellKnownSid(system.get(), 1000));
}

TEST_F(Sids, WrappersKeepTheNativeAnswers) {
    SID_IDENTIFIER_AUTHORITY nt{{0, 0, 0, 0, 0, 5}};
    PSID sid = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 544, 0, 0, 0, 0, 0, 0, &sid));
    EXPECT_EQ(sid_text(sid), "S-1-5-32-544");
    EXPECT_EQ(GetLengthSid(sid), 16u);
    EXPECT_TRUE(IsValidSid(sid));
    SetLastError(UNTOUCHED);
    EXPECT_EQ(*GetSidSubAuthorityCount(sid), 2);
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(*GetSidSubAuthority(sid, 1), 544u);
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(UNTOUCHED);
    EXPECT_EQ(GetSidIdentifierAuthority(sid)->Value[5], 5);
    EXPECT_EQ(GetLastError(), 0u);
    sid_bytes copy;
    EXPECT_FALSE(CopySid(15, copy.get(), sid));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(CopySid(16, copy.get(), sid));
    SetLastError(UNTOUCHED);
    EXPECT_TRUE(EqualSid(copy.get(), sid));
    EXPECT_EQ(GetLastError(), 0u);
    sid_bytes other = sid_of("S-1-5-32-545");
    SetLastError(UNTOUCHED);
    EXPECT_FALSE(EqualSid(other.get(), sid));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(FreeSid(sid), nullptr);

    EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
    EXPECT_EQ(GetSidLengthRequired(15), 68u);
    EXPECT_EQ(GetSidLengthRequired(0), 8u);
    sid_bytes built;
    EXPECT_FALSE(InitializeSid(built.get(), &nt, 16));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(InitializeSid(built.get(), &nt, 1));
    EXPECT_EQ(sid_text(built.get()), "S-1-5-0");
    built.bytes[0] = 2;
    EXPECT_FALSE(IsValidSid(built.get()));
    EXPECT_FALSE(IsValidSid(nullptr));
}

TEST_F(Sids, InitializeSidExTakesTheSubAuthoritiesFromItsArguments) {
    SID_IDENTIFIER_AUTHORITY nt{{0, 0, 0, 0, 0, 5}};
    sid_bytes sid;
    ASSERT_EQ(RtlInitializeSidEx(sid.get(), &nt, 4, DWORD{21}, DWORD{1}, DWORD{2}, DWORD{0xFFFFFFFF}), STATUS_SUCCESS);
    EXPECT_EQ(sid_text(sid.get()), "S-1-5-21-1-2-4294967295");
    EXPECT_EQ(RtlInitializeSidEx(sid.get(), &nt, 16), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlInitializeSidEx(sid.get(), nullptr, 1, DWORD{1}), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(RtlInitializeSidEx(nullptr, &nt, 1, DWORD{1}), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(GetLastError(), UNTOUCHED);
}

TEST_F(Sids, ProductTypeAndBoundedAnsiCopy) {
    NT_PRODUCT_TYPE type = NtProductServer;
    EXPECT_TRUE(RtlGetNtProductType(&type));
    EXPECT_EQ(type, NtProductWinNt);
    EXPECT_TRUE(RtlGetNtProductType(nullptr));

    char out[8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(lstrcpynA(out, "abcdef", 4), out);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(lstrcpynA(out, "ab", 8), out);
    EXPECT_STREQ(out, "ab");
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(lstrcpynA(out, "ab", 0), out);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(lstrcpynA(out, "ab", 1), out);
    EXPECT_EQ(out[0], '\0');
    SetLastError(UNTOUCHED);
    EXPECT_EQ(lstrcpynA(out, nullptr, 4), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(lstrcpynA(nullptr, "a", 4), nullptr);
}

}  // namespace
}  // namespace velmora::test
