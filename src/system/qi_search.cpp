// QISearch: an object's interfaces from a table of {identifier, offset} rows
// ended by a row without an identifier.
#include "base/hresult.h"
#include "system/system.h"
#include "system/system_internal.h"

using namespace velmora;

namespace {

constexpr GUID IID_IUNKNOWN = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};


// An interface's table of functions starts QueryInterface, AddRef, Release.
using add_ref_function = ULONG(WINAPI*)(void*);

HRESULT hand_out(void* object, DWORD offset, void** out) {
    void* interface = static_cast<BYTE*>(object) + offset;
    *out = interface;
    auto* const* functions = *static_cast<add_ref_function* const*>(interface);
    functions[1](interface);
    return S_OK;
}

}  // namespace

VELMORA_API HRESULT WINAPI QISearch(void* object, const QITAB* table, const GUID* iid, void** out) {
    if (out == nullptr) return E_POINTER;
    for (const QITAB* row = table; row->piid != nullptr; ++row) {
        if (system::same_guid(*row->piid, *iid)) return hand_out(object, row->dwOffset, out);
    }
    // IUnknown is the first row's interface; an empty table has none to give.
    if (table->piid != nullptr && system::same_guid(*iid, IID_IUNKNOWN)) return hand_out(object, table->dwOffset, out);
    *out = nullptr;
    return E_NOINTERFACE;
}
