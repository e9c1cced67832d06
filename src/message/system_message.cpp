// Lookup in the system message table: the languages it answers for and the
// first record whose code is the identifier.
#include "base/errors.h"
#include "message/message_internal.h"

namespace velmora::message {
namespace {

bool table_language(DWORD language) {
    return language == 0 || language == 0x400 || language == 0x409 || language == 0x800;
}

}  // namespace

DWORD find_system_message(DWORD id, DWORD language, const WCHAR** text) {
    // An HRESULT of facility 7 carries a Win32 error in its low word.
    if ((id & 0x9FFF0000) == 0x80070000) id &= 0xFFFF;
    if (!table_language(language)) return ERROR_RESOURCE_LANG_NOT_FOUND;
    for (const system_message& record : SYSTEM_MESSAGES) {
        if (static_cast<DWORD>(record.code) == id) {
            *text = record.text;
            return ERROR_SUCCESS;
        }
    }
    return ERROR_MR_MID_NOT_FOUND;
}

}  // namespace velmora::message
