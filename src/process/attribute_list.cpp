// Process-thread attribute lists, kept in the caller's memory: a 24-byte
// header {u32 present mask, u32 capacity, u64 entries used, u64 0} and
// capacity entries {u64 attribute, u64 size, u64 value pointer}.
#include "frame/status.h"
#include "process/process.h"

using namespace velmora;

struct PROC_THREAD_ATTRIBUTE_LIST {
    DWORD present;
    DWORD capacity;
    ULONGLONG count;
    ULONGLONG reserved;
};
static_assert(sizeof(PROC_THREAD_ATTRIBUTE_LIST) == 24);

namespace {

struct attribute_entry {
    ULONGLONG attribute;
    ULONGLONG size;
    ULONGLONG value;
};
static_assert(sizeof(attribute_entry) == 24);

enum class size_rule : BYTE { listed, multiple_of_8 };

// Accepted sizes: `sizes` lists them (0 ends the list); multiple_of_8 takes any multiple of 8.
struct attribute_rule {
    DWORD_PTR attribute;
    size_rule rule;
    SIZE_T sizes[3];
};

constexpr attribute_rule RULES[] = {
    {PROC_THREAD_ATTRIBUTE_PARENT_PROCESS, size_rule::listed, {8}},
    {PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, size_rule::listed, {8}},
    {PROC_THREAD_ATTRIBUTE_HANDLE_LIST, size_rule::multiple_of_8, {}},
    {PROC_THREAD_ATTRIBUTE_JOB_LIST, size_rule::multiple_of_8, {}},
    {PROC_THREAD_ATTRIBUTE_MITIGATION_POLICY, size_rule::listed, {4, 8, 16}},
    {PROC_THREAD_ATTRIBUTE_SECURITY_CAPABILITIES, size_rule::listed, {24}},
    {PROC_THREAD_ATTRIBUTE_CHILD_PROCESS_POLICY, size_rule::listed, {4, 8}},
    {PROC_THREAD_ATTRIBUTE_ALL_APPLICATION_PACKAGES_POLICY, size_rule::listed, {4}},
    {PROC_THREAD_ATTRIBUTE_WIN32K_FILTER, size_rule::listed, {4}},
    {PROC_THREAD_ATTRIBUTE_DESKTOP_APP_POLICY, size_rule::listed, {4}},
    {PROC_THREAD_ATTRIBUTE_IDEAL_PROCESSOR, size_rule::listed, {4}},
    {PROC_THREAD_ATTRIBUTE_EXTENDED_FLAGS, size_rule::listed, {4}},
    {PROC_THREAD_ATTRIBUTE_MACHINE_TYPE, size_rule::listed, {2}},
    {PROC_THREAD_ATTRIBUTE_GROUP_AFFINITY, size_rule::listed, {16}},
};

constexpr SIZE_T required_size(DWORD count) {
    return sizeof(PROC_THREAD_ATTRIBUTE_LIST) + sizeof(attribute_entry) * SIZE_T{count};
}

const attribute_rule* rule_of(DWORD_PTR attribute) {
    for (const attribute_rule& rule : RULES) {
        if (rule.attribute == attribute) return &rule;
    }
    return nullptr;
}

bool size_accepted(const attribute_rule& rule, SIZE_T size) {
    if (rule.rule == size_rule::multiple_of_8) return size % 8 == 0;
    for (SIZE_T accepted : rule.sizes) {
        if (accepted != 0 && accepted == size) return true;
    }
    return false;
}

}  // namespace

VELMORA_API BOOL WINAPI InitializeProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD count, DWORD,
                                                          PSIZE_T size) {
    if (size == nullptr) return frame::fail_with(ERROR_INVALID_PARAMETER);
    const SIZE_T required = required_size(count);
    if (list == nullptr || *size < required) {
        *size = required;
        return frame::fail_with(ERROR_INSUFFICIENT_BUFFER);
    }
    *list = PROC_THREAD_ATTRIBUTE_LIST{0, count, 0, 0};
    *size = required;
    return TRUE;
}

VELMORA_API BOOL WINAPI UpdateProcThreadAttribute(LPPROC_THREAD_ATTRIBUTE_LIST list, DWORD, DWORD_PTR attribute,
                                                  PVOID value, SIZE_T size, PVOID, PSIZE_T) {
    if (list == nullptr || (value == nullptr && size != 0)) return frame::fail_with(ERROR_INVALID_PARAMETER);
    if (list->count == list->capacity) return frame::fail_with(ERROR_GEN_FAILURE);
    const attribute_rule* rule = rule_of(attribute);
    if (rule == nullptr) return frame::fail_with(ERROR_NOT_SUPPORTED);
    if (!size_accepted(*rule, size)) return frame::fail_with(ERROR_BAD_LENGTH);
    const DWORD bit = DWORD{1} << (attribute & 31);
    if ((list->present & bit) != 0) return frame::fail_with(ERROR_OBJECT_NAME_EXISTS);
    list->present |= bit;
    auto* entries = reinterpret_cast<attribute_entry*>(list + 1);
    entries[list->count] = attribute_entry{attribute, size, reinterpret_cast<ULONGLONG>(value)};
    ++list->count;
    return TRUE;
}

VELMORA_API void WINAPI DeleteProcThreadAttributeList(LPPROC_THREAD_ATTRIBUTE_LIST) {}
