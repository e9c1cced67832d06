// RtlIsNameInUnUpcasedExpression: the DOS wildcard matcher of base/wildcard.h as an export, with
// its states on the stack for names of up to 260 units and in a heap block beyond.
#include "base/heap_block.h"
#include "base/wildcard.h"
#include "file/file.h"
#include "path/path_internal.h"

namespace velmora::file {
namespace {

constexpr USHORT STACK_STATES = 261;

bool name_in_expression(const WCHAR* expr, USHORT expr_units, const WCHAR* name, USHORT name_units,
                        const base::wildcard_fold& fold) {
    USHORT at = 0;
    const int decided = base::wildcard_prefix(expr, expr_units, name, name_units, fold, at);
    if (decided >= 0) return decided == 1;
    const auto rest = static_cast<USHORT>(name_units - at);
    if (rest < STACK_STATES) {
        BOOLEAN state[STACK_STATES];
        return base::wildcard_states(expr + at, static_cast<USHORT>(expr_units - at), name + at, rest, fold, state);
    }
    base::heap_block block(static_cast<SIZE_T>(rest) + 1);
    if (block.data == nullptr) return false;
    return base::wildcard_states(expr + at, static_cast<USHORT>(expr_units - at), name + at, rest, fold,
                                 block.as<BOOLEAN>());
}

}  // namespace
}  // namespace velmora::file

VELMORA_API BOOLEAN NTAPI RtlIsNameInUnUpcasedExpression(PCUNICODE_STRING expression, PCUNICODE_STRING name,
                                                         BOOLEAN ignore_case, PCWSTR upcase_table) {
    if (expression == nullptr || name == nullptr) return FALSE;
    if ((expression->Length & 1) != 0 || (name->Length & 1) != 0) return FALSE;
    if (expression->Length == 0 || name->Length == 0) return expression->Length == name->Length ? TRUE : FALSE;
    if (expression->Buffer == nullptr || name->Buffer == nullptr) return FALSE;
    const velmora::base::wildcard_fold fold{ignore_case != FALSE, upcase_table};
    return velmora::file::name_in_expression(expression->Buffer, static_cast<USHORT>(expression->Length / 2),
                                             name->Buffer, static_cast<USHORT>(name->Length / 2), fold)
               ? TRUE
               : FALSE;
}
