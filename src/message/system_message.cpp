// Lookup in the system message table: the languages it answers for and the
// first record whose code is the identifier. The codes ascend strictly except
// for the six HRESULTs at the end, so a binary search over the ascending part
// and a scan of the rest find exactly the record an ordered scan finds.
#include "base/errors.h"
#include "message/message_internal.h"

namespace velmora::message {
namespace {

constexpr SIZE_T ASCENDING = SYSTEM_MESSAGE_COUNT - 6;

const WCHAR* lookup(DWORD id) {
    SIZE_T low = 0, high = ASCENDING;
    while (low < high) {
        const SIZE_T middle = low + (high - low) / 2;
        if (static_cast<DWORD>(SYSTEM_MESSAGES[middle].code) < id) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < ASCENDING && static_cast<DWORD>(SYSTEM_MESSAGES[low].code) == id) return SYSTEM_MESSAGES[low].text;
    for (SIZE_T i = ASCENDING; i < SYSTEM_MESSAGE_COUNT; ++i) {
        if (static_cast<DWORD>(SYSTEM_MESSAGES[i].code) == id) return SYSTEM_MESSAGES[i].text;
    }
    return nullptr;
}

bool table_language(DWORD language) {
    return language == 0 || language == 0x400 || language == 0x409 || language == 0x800;
}

}  // namespace

DWORD find_system_message(DWORD id, DWORD language, const WCHAR** text) {
    // An HRESULT of facility 7 carries a Win32 error in its low word.
    if ((id & 0x9FFF0000) == 0x80070000) id &= 0xFFFF;
    if (!table_language(language)) return ERROR_RESOURCE_LANG_NOT_FOUND;
    const WCHAR* found = lookup(id);
    if (found == nullptr) return ERROR_MR_MID_NOT_FOUND;
    *text = found;
    return ERROR_SUCCESS;
}

}  // namespace velmora::message
