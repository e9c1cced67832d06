// RtlGetNtProductType: this system is always a workstation.
#include "security/security.h"

VELMORA_API BOOLEAN NTAPI RtlGetNtProductType(NT_PRODUCT_TYPE* type) {
    if (type != nullptr) *type = NtProductWinNt;
    return TRUE;
}
