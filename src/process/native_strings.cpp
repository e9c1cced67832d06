// String helpers in the native layer's form, answered with NT statuses: a
// substring search over counted strings, a GUID's text into a caller's string
// and the presence of an API set contract.
#include "base/native.h"
#include "base/status.h"
#include "process/process.h"

VELMORA_API PWSTR NTAPI RtlFindUnicodeSubstring(PCUNICODE_STRING full, PCUNICODE_STRING search,
                                                 BOOLEAN case_insensitive) {
    if (full == nullptr || search == nullptr || full->Buffer == nullptr || search->Buffer == nullptr) return nullptr;
    if (search->Length == 0 || full->Length < search->Length || (full->Length & 1) != 0 || (search->Length & 1) != 0) {
        return nullptr;
    }
    const SIZE_T units = search->Length / sizeof(WCHAR);
    const SIZE_T last = (full->Length - search->Length) / sizeof(WCHAR);
    for (SIZE_T i = 0; i <= last; ++i) {
        if (RtlCompareUnicodeStrings(full->Buffer + i, units, search->Buffer, units, case_insensitive) == 0) {
            return full->Buffer + i;
        }
    }
    return nullptr;
}

VELMORA_API NTSTATUS NTAPI RtlStringFromGUIDEx(const GUID* guid, PUNICODE_STRING text, BOOLEAN allocate) {
    constexpr USHORT TEXT_BYTES = 38 * sizeof(WCHAR);
    if (guid == nullptr || text == nullptr) return STATUS_INVALID_PARAMETER;
    if (allocate) return RtlStringFromGUID(guid, text);
    if (text->Buffer == nullptr || text->MaximumLength < TEXT_BYTES + sizeof(WCHAR)) return STATUS_BUFFER_TOO_SMALL;
    UNICODE_STRING made{};
    const NTSTATUS status = RtlStringFromGUID(guid, &made);
    if (!NT_SUCCESS(status)) return status;
    const auto* from = reinterpret_cast<const unsigned char*>(made.Buffer);
    auto* to = reinterpret_cast<unsigned char*>(text->Buffer);
    for (USHORT i = 0; i < made.Length + sizeof(WCHAR); ++i) to[i] = from[i];
    text->Length = made.Length;
    RtlFreeUnicodeString(&made);
    return STATUS_SUCCESS;
}

VELMORA_API NTSTATUS NTAPI RtlIsApiSetImplemented(PCSTR contract) {
    if (contract == nullptr || contract[0] == 0) return STATUS_INVALID_PARAMETER;
    UNICODE_STRING name{};
    if (!RtlCreateUnicodeStringFromAsciiz(&name, contract)) return STATUS_APISET_NOT_PRESENT;
    BOOLEAN in_schema = FALSE;
    BOOLEAN present = FALSE;
    const NTSTATUS status = ApiSetQueryApiSetPresenceEx(&name, &in_schema, &present);
    RtlFreeUnicodeString(&name);
    return status == STATUS_SUCCESS && present != FALSE ? STATUS_SUCCESS : STATUS_APISET_NOT_PRESENT;
}
