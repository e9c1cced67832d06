// Typed reads: RegGetValueW and RegGetValueA, one algorithm over UTF-16 units
// and ANSI bytes.
#include "base/runtime.h"
#include "registry/registry_internal.h"

using namespace velmora;
using namespace velmora::registry;

namespace {

constexpr DWORD TYPE_MASK = 0xFFFF;

// The accept bit of each value type in the flags; 0 for types no bit names.
DWORD accept_bit(DWORD type) {
    switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    default: return 0;
    }
}

// The type filter, for a result of 0 or 234.
LONG filter_type(DWORD flags, DWORD type, DWORD size) {
    const DWORD wanted = flags & TYPE_MASK;
    if (wanted == RRF_RT_ANY) return ERROR_SUCCESS;
    if (type == REG_BINARY) {
        if (!(flags & RRF_RT_REG_BINARY)) return ERROR_UNSUPPORTED_TYPE;
        if ((wanted == RRF_RT_DWORD && size != 4) || (wanted == RRF_RT_QWORD && size != 8)) return ERROR_DATATYPE_MISMATCH;
        return ERROR_SUCCESS;
    }
    return (flags & accept_bit(type)) ? ERROR_SUCCESS : ERROR_UNSUPPORTED_TYPE;
}

struct wide_form {
    using unit = WCHAR;
    using text = LPCWSTR;
    static LONG open(HKEY key, text subkey, REGSAM access, HKEY* out) {
        return advapi32::RegOpenKeyExW(key, subkey, 0, access, out);
    }
    static LONG query(HKEY key, text name, DWORD* type, BYTE* data, DWORD* size) {
        return advapi32::RegQueryValueExW(key, name, nullptr, type, data, size);
    }
    static DWORD expand(const unit* source, unit* target, DWORD units) {
        return kernel32::ExpandEnvironmentStringsW(source, target, units);
    }
};

struct ansi_form {
    using unit = char;
    using text = LPCSTR;
    static LONG open(HKEY key, text subkey, REGSAM access, HKEY* out) {
        return RegOpenKeyExA(key, subkey, 0, access, out);
    }
    static LONG query(HKEY key, text name, DWORD* type, BYTE* data, DWORD* size) {
        return RegQueryValueExA(key, name, nullptr, type, data, size);
    }
    static DWORD expand(const unit* source, unit* target, DWORD units) {
        return ExpandEnvironmentStringsA(source, target, units);
    }
};

// The second stage: the whole value, terminated, in a heap buffer. `n` is the
// length so far and becomes the terminated length.
template <typename Form>
LONG terminated_copy(HKEY key, typename Form::text name, LONG r, const BYTE* data, DWORD* n, base::heap_block* block) {
    using unit = typename Form::unit;
    constexpr DWORD U = sizeof(unit);
    if (block->allocate(*n + U) == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    if (r == ERROR_SUCCESS && data != nullptr) {
        for (DWORD i = 0; i < *n; ++i) block->as<BYTE>()[i] = data[i];
    } else {
        for (;;) {
            DWORD read = *n;
            LONG q = Form::query(key, name, nullptr, block->as<BYTE>(), &read);
            if (q == ERROR_MORE_DATA) {
                *n = read;
                if (block->allocate(*n + U) == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
                continue;
            }
            if (q != ERROR_SUCCESS) return q;
            *n = read;
            break;
        }
    }
    auto* text = block->as<unit>();
    if (*n < U) {
        text[0] = 0;
        *n += U;
    } else if (text[*n / U - 1] != 0) {
        text[*n / U] = 0;
        *n += U;
    }
    return ERROR_SUCCESS;
}

template <typename Form>
LONG get_value(HKEY key, typename Form::text subkey, typename Form::text name, DWORD flags, LPDWORD type, PVOID data,
               LPDWORD size) {
    using unit = typename Form::unit;
    constexpr DWORD U = sizeof(unit);
    if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
    const DWORD capacity = data != nullptr ? *size : 0;
    if ((flags & RRF_RT_REG_EXPAND_SZ) && !(flags & RRF_NOEXPAND) && (flags & TYPE_MASK) != RRF_RT_ANY)
        return ERROR_INVALID_PARAMETER;
    if ((flags & RRF_SUBKEY_WOW6464KEY) && (flags & RRF_SUBKEY_WOW6432KEY)) return ERROR_INVALID_PARAMETER;

    HKEY opened = nullptr;
    if (!is_empty(subkey)) {
        REGSAM access = KEY_QUERY_VALUE | ((flags & RRF_SUBKEY_WOW6432KEY)   ? KEY_WOW64_32KEY
                                           : (flags & RRF_SUBKEY_WOW6464KEY) ? KEY_WOW64_64KEY
                                                                             : 0);
        LONG r = Form::open(key, subkey, access, &opened);
        if (r != ERROR_SUCCESS) return r;
        key = opened;
    }
    auto* bytes = static_cast<BYTE*>(data);
    DWORD t = REG_NONE, n = capacity;
    LONG r = Form::query(key, name, &t, bytes, &n);
    const bool expand = t == REG_EXPAND_SZ && !(flags & RRF_NOEXPAND);
    const bool unterminated =
        r == ERROR_SUCCESS &&
        (n < U || (bytes != nullptr && reinterpret_cast<const unit*>(bytes)[n / U - 1] != 0));
    if (is_string_type(t) && (r == ERROR_MORE_DATA || (r == ERROR_SUCCESS && expand) || unterminated)) {
        base::heap_block whole;
        r = terminated_copy<Form>(key, name, r, bytes, &n, &whole);
        if (r == ERROR_SUCCESS && expand) {
            n = U * Form::expand(whole.as<unit>(), static_cast<unit*>(data), capacity / U);
            t = REG_SZ;
            r = data != nullptr && capacity < n ? ERROR_MORE_DATA : ERROR_SUCCESS;
        } else if (r == ERROR_SUCCESS && data != nullptr) {
            if (capacity < n) {
                r = ERROR_MORE_DATA;
            } else {
                for (DWORD i = 0; i < n; ++i) bytes[i] = whole.as<BYTE>()[i];
            }
        }
    }
    if (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
        LONG filtered = filter_type(flags, t, n);
        if (filtered != ERROR_SUCCESS) r = filtered;
    }
    if ((flags & RRF_ZEROONFAILURE) && bytes != nullptr && r != ERROR_SUCCESS)
        for (DWORD i = 0; i < capacity; ++i) bytes[i] = 0;
    if (type != nullptr) *type = t;
    if (size != nullptr) *size = n;
    if (opened != nullptr) advapi32::RegCloseKey(opened);
    return r;
}

}  // namespace

extern "C" LONG WINAPI RegGetValueW(HKEY key, LPCWSTR subkey, LPCWSTR name, DWORD flags, LPDWORD type, PVOID data,
                                    LPDWORD size) {
    return get_value<wide_form>(key, subkey, name, flags, type, data, size);
}

extern "C" LONG WINAPI RegGetValueA(HKEY key, LPCSTR subkey, LPCSTR name, DWORD flags, LPDWORD type, PVOID data,
                                    LPDWORD size) {
    return get_value<ansi_form>(key, subkey, name, flags, type, data, size);
}
