// The process's environment block: reading, expanding and setting variables.
// The block lives in the process parameters as "name=value" strings, each
// NUL-terminated, ended by an empty string, and is kept in order of names
// compared without case. Every read and every replacement of the block happens
// under the process lock; a change builds a new block and swaps it in.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/native.h"
#include "base/runtime.h"
#include "host/gateway.h"
#include "platform/control.h"
#include "platform/host/host_internal.h"
#include "platform/native/process_block.h"

namespace velmora::platform {
namespace {

// Longest name or value a counted string can carry, in units.
constexpr size_t MAX_STRING_UNITS = 32766;

struct process_lock {
    PEB* peb = process_block();
    process_lock() { RtlEnterCriticalSection(peb->FastPebLock); }
    ~process_lock() { RtlLeaveCriticalSection(peb->FastPebLock); }
    process_lock(const process_lock&) = delete;
    process_lock& operator=(const process_lock&) = delete;
    RTL_USER_PROCESS_PARAMETERS& parameters() const { return *peb->ProcessParameters; }
};

void set_last_error(DWORD error) { NtCurrentTeb()->LastErrorValue = error; }

size_t length_of(const WCHAR* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// The name of an entry ends at the first '=' after its first unit, so that
// the per-drive directories ("=C:=C:\dir") have names of their own.
size_t name_length(const WCHAR* entry, size_t length) {
    for (size_t i = 1; i < length; ++i) {
        if (entry[i] == u'=') return i;
    }
    return length;
}

LONG compare_names(const WCHAR* a, size_t a_length, const WCHAR* b, size_t b_length) {
    return RtlCompareUnicodeStrings(a, a_length, b, b_length, TRUE);
}

// Where each entry of the block lies, so that a lookup compares short records
// instead of walking the values. Rebuilt when the block, its size or its
// version changes; used under the process lock only.
struct block_index {
    struct entry {
        std::uint32_t offset;       // in units from the block's start
        std::uint32_t name_length;  // units
        std::uint32_t value_length;
        std::uint32_t key;          // a hash of the upper-cased name
    };
    const WCHAR* block = nullptr;
    ULONG_PTR size = 0;
    ULONG_PTR version = 0;
    std::vector<entry> entries;
};

std::uint32_t name_key(const WCHAR* name, size_t length) {
    std::uint32_t key = 2166136261u;
    for (size_t i = 0; i < length; ++i) key = (key ^ RtlUpcaseUnicodeChar(name[i])) * 16777619u;
    return key;
}

const block_index& index_of(const RTL_USER_PROCESS_PARAMETERS& parameters) {
    static auto* index = new block_index;
    const auto* block = static_cast<const WCHAR*>(parameters.Environment);
    if (index->block == block && index->size == parameters.EnvironmentSize &&
        index->version == parameters.EnvironmentVersion) {
        return *index;
    }
    index->block = block;
    index->size = parameters.EnvironmentSize;
    index->version = parameters.EnvironmentVersion;
    index->entries.clear();
    if (block != nullptr) {
        for (const WCHAR* entry = block; *entry != 0;) {
            const size_t entry_length = length_of(entry);
            const size_t n = name_length(entry, entry_length);
            if (n < entry_length) {
                index->entries.push_back({static_cast<std::uint32_t>(entry - block), static_cast<std::uint32_t>(n),
                                          static_cast<std::uint32_t>(entry_length - n - 1), name_key(entry, n)});
            }
            entry += entry_length + 1;
        }
    }
    return *index;
}

// The value of variable `name` (of `length` units) in the process's block, or null.
// The process lock is held.
const WCHAR* find_value(const RTL_USER_PROCESS_PARAMETERS& parameters, const WCHAR* name, size_t length,
                        size_t* value_length) {
    const block_index& index = index_of(parameters);
    const std::uint32_t key = name_key(name, length);
    for (const block_index::entry& e : index.entries) {
        if (e.key != key || e.name_length != length) continue;
        const WCHAR* entry = index.block + e.offset;
        if (compare_names(entry, length, name, length) != 0) continue;
        *value_length = e.value_length;
        return entry + length + 1;
    }
    return nullptr;
}

// Sets (value non-null) or deletes one variable. Returns 0 or a Win32 error.
DWORD set_variable(const WCHAR* name, const WCHAR* value) {
    if (name == nullptr || name[0] == 0) return ERROR_INVALID_PARAMETER;
    const size_t length = length_of(name);
    if (length > MAX_STRING_UNITS) return ERROR_FILENAME_EXCED_RANGE;
    for (size_t i = 1; i < length; ++i) {
        if (name[i] == u'=') return ERROR_INVALID_PARAMETER;
    }
    const size_t value_units = value != nullptr ? length_of(value) : 0;
    if (value_units > MAX_STRING_UNITS) return ERROR_FILENAME_EXCED_RANGE;

    WCHAR* old_block;
    {
        process_lock lock;
        RTL_USER_PROCESS_PARAMETERS& parameters = lock.parameters();
        const auto* block = static_cast<const WCHAR*>(parameters.Environment);
        size_t units = 1;  // the final empty string
        if (block != nullptr) {
            for (const WCHAR* entry = block; *entry != 0; entry += length_of(entry) + 1) {
                units += length_of(entry) + 1;
            }
        }
        if (value != nullptr) units += length + 1 + value_units + 1;
        auto* fresh = static_cast<WCHAR*>(std::malloc(units * sizeof(WCHAR)));
        if (fresh == nullptr) return ERROR_NOT_ENOUGH_MEMORY;

        WCHAR* out = fresh;
        bool placed = value == nullptr;
        auto place = [&] {
            std::memcpy(out, name, length * sizeof(WCHAR));
            out += length;
            *out++ = u'=';
            std::memcpy(out, value, value_units * sizeof(WCHAR));
            out += value_units;
            *out++ = 0;
            placed = true;
        };
        if (block != nullptr) {
            for (const WCHAR* entry = block; *entry != 0;) {
                const size_t entry_length = length_of(entry);
                const size_t n = name_length(entry, entry_length);
                const LONG order = compare_names(entry, n, name, length);
                if (order == 0) {
                    if (!placed) place();
                } else {
                    if (order > 0 && !placed) place();
                    std::memcpy(out, entry, (entry_length + 1) * sizeof(WCHAR));
                    out += entry_length + 1;
                }
                entry += entry_length + 1;
            }
        }
        if (!placed) place();
        *out++ = 0;
        old_block = static_cast<WCHAR*>(parameters.Environment);
        parameters.Environment = fresh;
        parameters.EnvironmentSize = static_cast<ULONG_PTR>(out - fresh) * sizeof(WCHAR);
        ++parameters.EnvironmentVersion;
    }
    std::free(old_block);
    return ERROR_SUCCESS;
}

// Units of a block up to and including the NUL of its final empty string.
size_t block_units(const WCHAR* block) {
    if (block == nullptr) return 1;
    const WCHAR* entry = block;
    while (*entry != 0) entry += length_of(entry) + 1;
    return static_cast<size_t>(entry - block) + 1;
}

// Replaces the whole block with `entries` ("name=value" strings, each with a
// name; the "=X:" entries too). Returns 0 or a Win32 error; a refused block
// changes nothing.
DWORD replace_block(const WCHAR* entries) {
    std::vector<std::pair<const WCHAR*, size_t>> parsed;
    for (const WCHAR* entry = entries; *entry != 0;) {
        const size_t length = length_of(entry);
        if (name_length(entry, length) == length) return ERROR_INVALID_PARAMETER;
        parsed.emplace_back(entry, length);
        entry += length + 1;
    }
    std::stable_sort(parsed.begin(), parsed.end(), [](const auto& a, const auto& b) {
        return compare_names(a.first, name_length(a.first, a.second), b.first, name_length(b.first, b.second)) < 0;
    });
    size_t units = 1;
    for (const auto& [entry, length] : parsed) units += length + 1;
    auto* fresh = static_cast<WCHAR*>(std::malloc(units * sizeof(WCHAR)));
    if (fresh == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    WCHAR* out = fresh;
    for (const auto& [entry, length] : parsed) {
        std::memcpy(out, entry, (length + 1) * sizeof(WCHAR));
        out += length + 1;
    }
    *out = 0;
    WCHAR* old_block;
    {
        process_lock lock;
        RTL_USER_PROCESS_PARAMETERS& parameters = lock.parameters();
        old_block = static_cast<WCHAR*>(parameters.Environment);
        parameters.Environment = fresh;
        parameters.EnvironmentSize = units * sizeof(WCHAR);
        ++parameters.EnvironmentVersion;
    }
    std::free(old_block);
    return ERROR_SUCCESS;
}

// The gateway's set-variable entry: a null value deletes; TRUE or FALSE with the last error.
BOOL WINAPI set_environment_variable_entry(LPCWSTR name, LPCWSTR value) {
    const DWORD error = set_variable(name, value);
    if (error == ERROR_SUCCESS) return TRUE;
    set_last_error(error);
    return FALSE;
}

VELMORA_SETUP(SETUP_SERVICES) void register_environment_entry() {
    velmora::host::SetEnvironmentVariableFn entry = &set_environment_variable_entry;
    host::register_entry(velmora::host::ENTRY_SET_ENVIRONMENT_VARIABLE, reinterpret_cast<void*>(entry));
}

}  // namespace
}  // namespace velmora::platform

namespace velmora::kernel32 {

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    using namespace velmora::platform;
    if (name != nullptr && name[0] != 0) {
        process_lock lock;
        size_t length = 0;
        const WCHAR* value = find_value(lock.parameters(), name, length_of(name), &length);
        if (value != nullptr) {
            if (buffer == nullptr || length >= size) return static_cast<DWORD>(length + 1);
            std::memcpy(buffer, value, length * sizeof(WCHAR));
            buffer[length] = 0;
            return static_cast<DWORD>(length);
        }
    }
    set_last_error(ERROR_ENVVAR_NOT_FOUND);
    return 0;
}

// Replaces each %name% of a defined variable by its value; anything else is
// copied as it stands. Returns the units of the result with its terminator;
// the result is stored only when that many units fit.
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
    using namespace velmora::platform;
    if (source == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    process_lock lock;
    size_t needed = 0;
    auto emit = [&](const WCHAR* text, size_t n) {
        if (destination != nullptr && needed + n < size) std::memcpy(destination + needed, text, n * sizeof(WCHAR));
        needed += n;
    };
    for (const WCHAR* p = source; *p != 0;) {
        if (*p == u'%') {
            const WCHAR* close = p + 1;
            while (*close != 0 && *close != u'%') ++close;
            size_t value_length = 0;
            const WCHAR* value = *close == u'%' && close > p + 1
                                     ? find_value(lock.parameters(), p + 1, static_cast<size_t>(close - p - 1), &value_length)
                                     : nullptr;
            if (value != nullptr) {
                emit(value, value_length);
                p = close + 1;
                continue;
            }
            const WCHAR* end = *close == u'%' ? close + 1 : close;
            emit(p, static_cast<size_t>(end - p));
            p = end;
            continue;
        }
        const WCHAR* run = p;
        while (*p != 0 && *p != u'%') ++p;
        emit(run, static_cast<size_t>(p - run));
    }
    if (needed + 1 > 0xFFFFFFFFu) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (destination != nullptr && needed < size) destination[needed] = 0;
    return static_cast<DWORD>(needed + 1);
}

// A copy of the whole block from the process heap, which FreeEnvironmentStringsW frees.
LPWCH WINAPI GetEnvironmentStringsW() {
    using namespace velmora::platform;
    process_lock lock;
    const auto* block = static_cast<const WCHAR*>(lock.parameters().Environment);
    const size_t units = block_units(block);
    auto* copy = static_cast<WCHAR*>(RtlAllocateHeap(lock.peb->ProcessHeap, 0, units * sizeof(WCHAR)));
    if (copy == nullptr) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (block != nullptr) {
        std::memcpy(copy, block, units * sizeof(WCHAR));
    } else {
        copy[0] = 0;
    }
    return copy;
}

BOOL WINAPI FreeEnvironmentStringsW(LPWCH block) {
    return RtlFreeHeap(velmora::platform::process_block()->ProcessHeap, 0, block) ? TRUE : FALSE;
}

BOOL WINAPI SetEnvironmentStringsW(LPWCH block) {
    using namespace velmora::platform;
    const DWORD error = block != nullptr ? replace_block(block) : ERROR_INVALID_PARAMETER;
    if (error == ERROR_SUCCESS) return TRUE;
    set_last_error(error);
    return FALSE;
}

}  // namespace velmora::kernel32

VELMORA_CONTROL_API bool velmora_control_set_environment_variable(const char16_t* name, const char16_t* value) {
    return velmora::platform::set_variable(name, value) == ERROR_SUCCESS;
}
