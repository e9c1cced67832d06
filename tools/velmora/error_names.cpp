// How the tool shows an error: the system message table's text, and for the
// few codes it lacks the published name of the errors the library's exports
// can set (those it defines and those the host answers through them).
#include "tools/velmora/error_names.h"

#include "base/errors.h"
#include "file/file_internal.h"
#include "frame/frame.h"
#include "message/message.h"

namespace velmora::tool {
namespace {

using namespace velmora::file;  // the errors only the file functions set

// Turns an error number into the text that the tool's messages show. error_text asks message_text
// for the system table's wording first, then searches NAMES for the constant's name, and at last
// falls back to the bare number. It puts the last error back after the lookup, so reporting one
// error does not replace it with another.
struct ErrorName {
    DWORD error;
    const char* name;
};

// One argument supplies both the value and its spelling, so the two cannot drift apart. The #
// operator takes the argument as written, before any macro expansion: ERROR_FILE_NOT_FOUND gives
// the pair 2 and "ERROR_FILE_NOT_FOUND" even where the constant is itself a macro.
#define NAMED(e) {e, #e}

// error_text searches from the top and takes the first match, so the entries need no order and a
// repeated one changes nothing. If two constants share a value, the name listed first is the one
// shown.
constexpr ErrorName NAMES[] = {
    NAMED(ERROR_SUCCESS),
    NAMED(ERROR_INVALID_FUNCTION),
    NAMED(ERROR_FILE_NOT_FOUND),
    NAMED(ERROR_PATH_NOT_FOUND),
    NAMED(ERROR_TOO_MANY_OPEN_FILES),
    NAMED(ERROR_ACCESS_DENIED),
    NAMED(ERROR_INVALID_HANDLE),
    NAMED(ERROR_NOT_ENOUGH_MEMORY),
    NAMED(ERROR_INVALID_ACCESS),
    NAMED(ERROR_INVALID_DATA),
    NAMED(ERROR_OUTOFMEMORY),
    NAMED(ERROR_INVALID_DRIVE),
    NAMED(ERROR_CURRENT_DIRECTORY),
    NAMED(ERROR_NOT_SAME_DEVICE),
    NAMED(ERROR_NO_MORE_FILES),
    NAMED(ERROR_NOT_READY),
    NAMED(ERROR_BAD_LENGTH),
    NAMED(ERROR_WRITE_FAULT),
    NAMED(ERROR_BAD_LENGTH),
    NAMED(ERROR_GEN_FAILURE),
    NAMED(ERROR_SHARING_VIOLATION),
    NAMED(ERROR_LOCK_VIOLATION),
    NAMED(ERROR_HANDLE_EOF),
    NAMED(ERROR_NOT_SUPPORTED),
    NAMED(ERROR_BAD_NETPATH),
    NAMED(ERROR_FILE_EXISTS),
    NAMED(ERROR_INVALID_PARAMETER),
    NAMED(ERROR_BROKEN_PIPE),
    NAMED(ERROR_BUFFER_OVERFLOW),
    NAMED(ERROR_DISK_FULL),
    NAMED(ERROR_CALL_NOT_IMPLEMENTED),
    NAMED(ERROR_INSUFFICIENT_BUFFER),
    NAMED(ERROR_INVALID_NAME),
    NAMED(ERROR_INVALID_LEVEL),
    NAMED(ERROR_MOD_NOT_FOUND),
    NAMED(ERROR_PROC_NOT_FOUND),
    NAMED(ERROR_NEGATIVE_SEEK),
    NAMED(ERROR_DIR_NOT_ROOT),
    NAMED(ERROR_DIR_NOT_EMPTY),
    NAMED(ERROR_DISCARDED),
    NAMED(ERROR_NOT_LOCKED),
    NAMED(ERROR_BAD_ARGUMENTS),
    NAMED(ERROR_BAD_PATHNAME),
    NAMED(ERROR_MAX_THRDS_REACHED),
    NAMED(ERROR_BUSY),
    NAMED(ERROR_BAD_EXE_FORMAT),
    NAMED(ERROR_ALREADY_EXISTS),
    NAMED(ERROR_ENVVAR_NOT_FOUND),
    NAMED(ERROR_FILENAME_EXCED_RANGE),
    NAMED(ERROR_FILE_TOO_LARGE),
    NAMED(ERROR_NO_DATA),
    NAMED(ERROR_PIPE_NOT_CONNECTED),
    NAMED(ERROR_MORE_DATA),
    NAMED(ERROR_NO_MORE_ITEMS),
    NAMED(ERROR_DIRECTORY),
    NAMED(ERROR_NOT_OWNER),
    NAMED(ERROR_TOO_MANY_POSTS),
    NAMED(ERROR_PARTIAL_COPY),
    NAMED(ERROR_MR_MID_NOT_FOUND),
    NAMED(ERROR_NO_SUCH_DEVICE),
    NAMED(ERROR_INVALID_ADDRESS),
    NAMED(ERROR_OBJECT_NAME_EXISTS),
    NAMED(ERROR_ARITHMETIC_OVERFLOW),
    NAMED(ERROR_PIPE_CONNECTED),
    NAMED(ERROR_PIPE_LISTENING),
    NAMED(ERROR_OPERATION_ABORTED),
    NAMED(ERROR_IO_INCOMPLETE),
    NAMED(ERROR_IO_PENDING),
    NAMED(ERROR_NOACCESS),
    NAMED(ERROR_INVALID_FLAGS),
    NAMED(ERROR_FILE_INVALID),
    NAMED(ERROR_NO_TOKEN),
    NAMED(ERROR_BADKEY),
    NAMED(ERROR_CHILD_MUST_BE_VOLATILE),
    NAMED(ERROR_NOT_SAME_OBJECT),
    NAMED(ERROR_NO_UNICODE_TRANSLATION),
    NAMED(ERROR_IO_DEVICE),
    NAMED(ERROR_MAPPED_ALIGNMENT),
    NAMED(ERROR_NOT_FOUND),
    NAMED(ERROR_USER_MAPPED_FILE),
    NAMED(ERROR_REQUEST_ABORTED),
    NAMED(ERROR_UNKNOWN_REVISION),
    NAMED(ERROR_REVISION_MISMATCH),
    NAMED(ERROR_NO_IMPERSONATION_TOKEN),
    NAMED(ERROR_PRIVILEGE_NOT_HELD),
    NAMED(ERROR_INVALID_ACL),
    NAMED(ERROR_INVALID_SID),
    NAMED(ERROR_INVALID_SECURITY_DESCR),
    NAMED(ERROR_ALLOTTED_SPACE_EXCEEDED),
    NAMED(ERROR_BAD_IMPERSONATION_LEVEL),
    NAMED(ERROR_CANT_OPEN_ANONYMOUS),
    NAMED(ERROR_BAD_TOKEN_TYPE),
    NAMED(ERROR_GENERIC_NOT_MAPPED),
    NAMED(ERROR_NO_SYSTEM_RESOURCES),
    NAMED(ERROR_TIMEOUT),
    NAMED(ERROR_RESOURCE_DATA_NOT_FOUND),
    NAMED(ERROR_RESOURCE_TYPE_NOT_FOUND),
    NAMED(ERROR_RESOURCE_NAME_NOT_FOUND),
    NAMED(ERROR_RESOURCE_LANG_NOT_FOUND),
    NAMED(ERROR_CANT_RESOLVE_FILENAME),
    NAMED(ERROR_NOT_A_REPARSE_POINT),
};

#undef NAMED

}  // namespace

// FORMAT_MESSAGE_IGNORE_INSERTS leaves marks such as %1 in the text as they are, which is why a
// null argument list will do. The 0xFF in the flags is the width value that drops the table's own
// line breaks, keeping the result on one line. A failed call returns 0 and so gives "", be it for
// an unknown code or a text that does not fit 256 units with its terminator. The call may change
// the last error; error_text guards against that, direct callers must do so themselves.
std::string message_text(DWORD error) {
    char16_t text[256];
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | 0xFF, nullptr, error,
                                   0, text, 256, nullptr);
    std::string out;
    // The result stays plain ASCII: any unit from 0x80 up turns into '?'.
    for (DWORD i = 0; i < n; ++i) out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    while (!out.empty() && out.back() == ' ') out.pop_back();  // the final line feed, reflowed
    return out;
}

std::string error_text(DWORD error) {
    // Saved before the lookup, because a FormatMessageW call that finds nothing sets an error of
    // its own.
    const DWORD saved = GetLastError();
    const std::string text = message_text(error);
    SetLastError(saved);
    // The number is appended whichever source supplies the words. Without a table text, code 5
    // would come out as "ERROR_ACCESS_DENIED (5)", and a code that NAMES lacks too as "error N".
    if (!text.empty()) return text + " (" + std::to_string(error) + ")";
    for (const ErrorName& entry : NAMES) {
        if (entry.error == error) return std::string(entry.name) + " (" + std::to_string(error) + ")";
    }
    return "error " + std::to_string(error);
}

}  // namespace velmora::tool
