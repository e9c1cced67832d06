// ANSI conversions through the library's own code page converter: the heap
// form of string arguments and the conversion of wide results back to ANSI.
#include "base/errors.h"
#include "base/runtime.h"
#include "frame/ansi.h"
#include "frame/status.h"
#include "nls/nls.h"

namespace velmora::frame {
namespace {

constexpr bool is_high_surrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool is_low_surrogate(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

bool heap_wide_string::convert(const char* s) {
    release();
    const int units = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    if (units <= 0) return false;
    WCHAR* text = block.allocate_units<WCHAR>(static_cast<SIZE_T>(units));
    if (text == nullptr) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (MultiByteToWideChar(CP_ACP, 0, s, -1, text, units) <= 0) {
        block.reset();
        return false;
    }
    this->units = static_cast<DWORD>(units);
    return true;
}

DWORD wide_result_to_ansi(const WCHAR* wide, char* buffer, DWORD size) {
    const int measured = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (measured <= 0) return 0;
    const DWORD needed = static_cast<DWORD>(measured);
    if (buffer == nullptr || needed - 1 >= size) return needed;
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, measured, nullptr, nullptr) <= 0) return 0;
    return needed - 1;
}

DWORD ansi_result(DWORD wide_length, DWORD limit, const WCHAR* wide, char* buffer, DWORD size) {
    if (wide_length == 0) return 0;
    if (wide_length >= limit) return fail_with(ERROR_FILENAME_EXCED_RANGE);
    return wide_result_to_ansi(wide, buffer, size);
}

// Measures character by character (a surrogate pair counts as one) so that
// the prefix never ends inside a double-byte character or a pair.
DWORD wide_to_ansi_truncated(const WCHAR* wide, char* buffer, DWORD size) {
    const int room = static_cast<int>(size - 1);
    int bytes = 0;
    int units = 0;
    while (wide[units] != 0) {
        const int step = is_high_surrogate(wide[units]) && is_low_surrogate(wide[units + 1]) ? 2 : 1;
        const int more = WideCharToMultiByte(CP_ACP, 0, wide + units, step, nullptr, 0, nullptr, nullptr);
        if (more <= 0 || bytes + more > room) break;
        bytes += more;
        units += step;
    }
    int written = 0;
    if (units > 0) {
        written = WideCharToMultiByte(CP_ACP, 0, wide, units, buffer, room, nullptr, nullptr);
        if (written < 0) written = 0;
    }
    buffer[written] = '\0';
    return static_cast<DWORD>(written) + 1;
}

}  // namespace velmora::frame
