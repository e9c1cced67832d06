// Local and global atoms. Integer atoms (values below 0xC000 passed as the name
// argument itself) are answered here without the host and without touching the
// last error; string atoms live in the host's tables, which compare names
// without case and count references.
#include "atom/atom.h"

#include <velmora/nls.h>

#include "base/errors.h"
#include "base/wide_length.h"
#include "frame/status.h"
#include "host/gateway.h"
#include "host/services.h"

using namespace velmora;

namespace {

constexpr ULONG_PTR INTEGER_ARGUMENT_LIMIT = 0x10000;  // a name pointer below this is an atom value
constexpr ULONG_PTR FIRST_STRING_ATOM = MAXINTATOM;
constexpr int MAX_NAME_UNITS = 255;
constexpr int MAX_ANSI_NAME_BYTES = 1020;

bool is_integer_argument(const void* name) { return reinterpret_cast<ULONG_PTR>(name) < INTEGER_ARGUMENT_LIMIT; }

// An integer atom passed as a name: itself, or 0 with ERROR_INVALID_PARAMETER when
// it is in the string atoms' range.
ATOM integer_atom(const void* name) {
    const auto value = reinterpret_cast<ULONG_PTR>(name);
    if (value >= FIRST_STRING_ATOM) return frame::fail_with(ERROR_INVALID_PARAMETER);
    return static_cast<ATOM>(value);
}

// Add or find through the host; a negative answer becomes the last error.
ATOM call_with_name(std::uint64_t service, std::uint64_t table, LPCWSTR name) {
    const auto answer = static_cast<LONG>(host::call(service, table, const_cast<WCHAR*>(name)));
    if (answer < 0) {
        frame::set_error_from_status_no_teb(answer);
        return 0;
    }
    return static_cast<ATOM>(answer);
}

ATOM add_or_find_wide(std::uint64_t service, std::uint64_t table, LPCWSTR name) {
    if (is_integer_argument(name)) return integer_atom(name);
    if (base::bounded_wide_length(name, MAX_NAME_UNITS + 1) > MAX_NAME_UNITS) {
        return frame::fail_with(ERROR_INVALID_PARAMETER);
    }
    return call_with_name(service, table, name);
}

ATOM add_or_find_ansi(std::uint64_t service, std::uint64_t table, LPCSTR name) {
    if (is_integer_argument(name)) return integer_atom(name);
    int length = 0;
    while (length <= MAX_ANSI_NAME_BYTES && name[length] != 0) ++length;
    if (length == 0 || length > MAX_ANSI_NAME_BYTES) return frame::fail_with(ERROR_INVALID_PARAMETER);
    WCHAR wide[MAX_NAME_UNITS + 1];
    const int units = MultiByteToWideChar(CP_ACP, 0, name, length, wide, MAX_NAME_UNITS);
    if (units == 0) return frame::fail_with(ERROR_INVALID_PARAMETER);
    wide[units] = 0;
    return call_with_name(service, table, wide);
}

// 0 on success (integer atoms always succeed), else the atom with the host's error.
ATOM delete_atom(std::uint64_t table, ATOM atom) {
    if (atom < FIRST_STRING_ATOM) return 0;
    const auto answer = static_cast<NTSTATUS>(
        host::call(host::SERVICE_ATOM_DELETE, table, nullptr, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(atom))));
    if (answer != STATUS_SUCCESS) {
        frame::set_error_from_status_no_teb(answer);
        return atom;
    }
    return 0;
}

}  // namespace

VELMORA_API ATOM WINAPI AddAtomW(LPCWSTR name) {
    return add_or_find_wide(host::SERVICE_ATOM_ADD, host::ATOM_TABLE_LOCAL, name);
}

VELMORA_API ATOM WINAPI FindAtomW(LPCWSTR name) {
    return add_or_find_wide(host::SERVICE_ATOM_FIND, host::ATOM_TABLE_LOCAL, name);
}

VELMORA_API ATOM WINAPI FindAtomA(LPCSTR name) {
    return add_or_find_ansi(host::SERVICE_ATOM_FIND, host::ATOM_TABLE_LOCAL, name);
}

VELMORA_API ATOM WINAPI DeleteAtom(ATOM atom) { return delete_atom(host::ATOM_TABLE_LOCAL, atom); }

VELMORA_API ATOM WINAPI GlobalAddAtomW(LPCWSTR name) {
    return add_or_find_wide(host::SERVICE_ATOM_ADD, host::ATOM_TABLE_GLOBAL, name);
}

VELMORA_API ATOM WINAPI GlobalAddAtomA(LPCSTR name) {
    return add_or_find_ansi(host::SERVICE_ATOM_ADD, host::ATOM_TABLE_GLOBAL, name);
}

VELMORA_API ATOM WINAPI GlobalFindAtomW(LPCWSTR name) {
    return add_or_find_wide(host::SERVICE_ATOM_FIND, host::ATOM_TABLE_GLOBAL, name);
}

VELMORA_API ATOM WINAPI GlobalDeleteAtom(ATOM atom) { return delete_atom(host::ATOM_TABLE_GLOBAL, atom); }
