// ApiSetQueryApiSetPresenceEx over a small table of the contracts the runtime
// implements. A name is in the schema when it has a contract's prefix; it is
// present when it names one of the table's contracts, with or without ".dll",
// without case.
#include <cstring>

#include "base/native.h"
#include "base/status.h"

namespace {

constexpr const char16_t* CONTRACTS[] = {
    u"api-ms-win-core-synch-l1-2-0",     u"api-ms-win-core-file-l1-2-0",
    u"api-ms-win-core-processthreads-l1-1-0", u"api-ms-win-core-libraryloader-l1-2-0",
    u"api-ms-win-core-heap-l1-2-0",      u"api-ms-win-core-localization-l1-2-0",
    u"api-ms-win-core-registry-l1-1-0",  u"api-ms-win-core-errorhandling-l1-1-0",
};
constexpr const char16_t* SCHEMA_PREFIXES[] = {u"api-", u"ext-"};

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool starts_with(const char16_t* text, std::size_t length, const char16_t* prefix) {
    std::size_t i = 0;
    for (; prefix[i] != 0; ++i)
        if (i >= length || fold(text[i]) != prefix[i]) return false;
    return true;
}

bool equals(const char16_t* text, std::size_t length, const char16_t* contract) {
    std::size_t i = 0;
    for (; contract[i] != 0; ++i)
        if (i >= length || fold(text[i]) != contract[i]) return false;
    return i == length || (length - i == 4 && starts_with(text + i, 4, u".dll"));
}

}  // namespace

NTSTATUS NTAPI ApiSetQueryApiSetPresenceEx(PCUNICODE_STRING name, BOOLEAN* in_schema, BOOLEAN* present) {
    if (name == nullptr || in_schema == nullptr || present == nullptr) return STATUS_INVALID_PARAMETER;
    const char16_t* text = name->Buffer;
    const std::size_t length = name->Length / sizeof(WCHAR);
    *in_schema = FALSE;
    *present = FALSE;
    for (const char16_t* prefix : SCHEMA_PREFIXES)
        if (starts_with(text, length, prefix)) *in_schema = TRUE;
    if (*in_schema == FALSE) return STATUS_SUCCESS;
    for (const char16_t* contract : CONTRACTS)
        if (equals(text, length, contract)) *present = TRUE;
    return STATUS_SUCCESS;
}
