// Fuzzes GetFullPathNameW and RtlDosPathNameToNtPathName_U_WithStatus with
// arbitrary UTF-16 names, buffer sizes and current directories. Inputs and
// outputs sit in blocks of their exact size, so any access past them is
// caught; every answer is checked against the limits the functions promise.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/native.h"
#include "base/status.h"
#include "base/teb.h"
#include "frame/frame.h"
#include "path/path.h"
#include "platform/control.h"

namespace {

// Counted in units without the terminator, so an answer that gives a needed size may be one
// larger.
constexpr DWORD MAX_FULL_PATH = 32766;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "full_path_fuzz: %s\n", what);
    std::abort();
}
void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// Writes straight into the process parameters, terminator included, while Length counts bytes
// without it. MaximumLength is not consulted, so the block behind Buffer must already hold the
// longest choice: 259 units and a NUL, 520 bytes.
void set_current_directory(const std::u16string& text) {
    UNICODE_STRING& cd = NtCurrentPeb()->ProcessParameters->CurrentDirectory.DosPath;
    std::memcpy(cd.Buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    cd.Length = static_cast<USHORT>(text.size() * sizeof(char16_t));
}

const std::u16string& current_directory(unsigned choice) {
    static const std::u16string choices[] = {
        u"C:\\",
        u"D:\\w\\",
        u"C:\\" + std::u16string(255, u'd') + u"\\",
        u"e:\\x",
    };
    return choices[choice % 4];
}

// True when a component of the n-unit full path is "..", a climb left to whoever opens it.
bool has_climb(const char16_t* p, DWORD n) {
    // Testing i + 1 < n keeps the unsigned arithmetic from wrapping when n is 0. In "C:\a\.." (n =
    // 7) the pair at i = 5 follows a backslash and ends the path, so it counts; "a..b" and "..."
    // do not.
    for (DWORD i = 0; i + 1 < n; ++i) {
        if (p[i] == u'.' && p[i + 1] == u'.' && (i == 0 || p[i - 1] == u'\\') && (i + 2 == n || p[i + 2] == u'\\')) {
            return true;
        }
    }
    return false;
}

// The return value has three meanings: 0 is failure, a value below size is the length written, and
// anything else is the size needed, terminator included.
void fuzz_full_path(const char16_t* name, DWORD size) {
    // With size 0 the canary is the only element and the call gets a null buffer.
    std::vector<char16_t> buffer(size + 1);  // one canary unit past the caller's size
    buffer[size] = 0xBEEF;
    char16_t* part = nullptr;
    SetLastError(0x1234);
    const DWORD n = GetFullPathNameW(name, size, size != 0 ? buffer.data() : nullptr, &part);
    check(buffer[size] == 0xBEEF, "wrote past the buffer");
    if (n == 0) {
        check(part == nullptr || name == nullptr, "file part set on failure");
        return;
    }
    if (n < size) {
        check(n <= MAX_FULL_PATH, "result longer than the limit");
        check(buffer[n] == 0, "result not terminated");
        for (DWORD i = 0; i < n; ++i) check(buffer[i] != 0 && buffer[i] != u'/', "NUL or '/' in the result");
        // Strict at both ends: a file part has at least one unit, so a path without one must give
        // null.
        check(part == nullptr || (part > buffer.data() && part < buffer.data() + n), "file part outside the result");
        check(!has_climb(buffer.data(), n), "a \"..\" component in the result");
        check(GetLastError() == 0x1234, "success changed the last error");
    } else {
        check(n <= MAX_FULL_PATH + 1, "size needed beyond the limit");
        check(GetLastError() == 0x1234, "size answer changed the last error");
    }
}

void fuzz_nt_path(const char16_t* name) {
    UNICODE_STRING nt{};
    char16_t* part = nullptr;
    RTL_RELATIVE_NAME_U relative;
    // Filled with junk so that the check after the call proves both fields were cleared, on
    // failure as well as on success.
    std::memset(&relative, 0xA5, sizeof relative);
    SetLastError(0x4321);
    const NTSTATUS status = RtlDosPathNameToNtPathName_U_WithStatus(name, &nt, &part, &relative);
    check(GetLastError() == 0x4321, "conversion changed the last error");
    check(relative.RelativeName.Buffer == nullptr && relative.ContainingDirectory == nullptr,
          "relative name not cleared");
    if (status != STATUS_SUCCESS) {
        check(status == STATUS_OBJECT_NAME_INVALID || status == STATUS_NAME_TOO_LONG || status == STATUS_NO_MEMORY,
              "unexpected status");
        check(part == nullptr, "file part set on failure");
        return;
    }
    // Length is in bytes without the terminator, so it must be even and stay below MaximumLength
    // to leave room for the NUL.
    check(nt.Buffer != nullptr && (nt.Length & 1) == 0 && nt.Length < nt.MaximumLength, "bad counted string");
    const size_t units = nt.Length / 2;
    check(units >= 4 && nt.Buffer[0] == u'\\' && nt.Buffer[1] == u'?' && nt.Buffer[2] == u'?' && nt.Buffer[3] == u'\\',
          "no NT prefix");
    check(nt.Buffer[units] == 0, "NT path not terminated");
    // Unlike the full path check, this one lets the file part point at the terminator.
    check(part == nullptr || (part > nt.Buffer && part <= nt.Buffer + units), "file part outside the NT path");
    // On success the caller owns the buffer, which comes from the process heap; without this each
    // input would leak one.
    RtlFreeHeap(NtCurrentPeb()->ProcessHeap, 0, nt.Buffer);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Static because mkdtemp rewrites the names in place and the captureless exit handler still
    // needs them when the process ends.
    static char c_root[] = "/tmp/velmora-fuzz-c-XXXXXX";
    static char d_root[] = "/tmp/velmora-fuzz-d-XXXXXX";
    if (mkdtemp(c_root) == nullptr || mkdtemp(d_root) == nullptr) fail("no temporary directory");
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(c_root, ignored);
        std::filesystem::remove_all(d_root, ignored);
    });
    velmora_control_set_drive_root('C', c_root);
    velmora_control_set_drive_root('D', d_root);
    // Variables of this form hold a drive's own current directory, used for names such as "E:x".
    // The '/' in F's value must still not reach a result.
    velmora_control_set_environment_variable(u"=E:", u"E:\\dir");
    velmora_control_set_environment_variable(u"=F:", u"F:\\bad/value");
    return 0;
}

// Input: one byte choosing the current directory, two bytes of buffer size,
// then the name as UTF-16 little-endian units.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Set for every input, since the process parameters keep the previous choice.
    set_current_directory(current_directory(data[0]));
    // Little-endian, 0 to 65535: bytes 04 01 give 260.
    const DWORD buffer_size = static_cast<DWORD>(data[1] | (data[2] << 8));
    // An odd last byte is dropped: 8 input bytes give 2 units.
    const size_t units = (size - 3) / 2;
    // An exact-size block: reading past the terminator is caught.
    auto* name = static_cast<char16_t*>(std::malloc((units + 1) * sizeof(char16_t)));
    std::memcpy(name, data + 3, units * sizeof(char16_t));
    name[units] = 0;
    fuzz_full_path(name, buffer_size);
    // Larger than the longest path and its terminator, so any success takes the branch that checks
    // the text, even when the fuzzed size was too small.
    fuzz_full_path(name, 32768);
    fuzz_nt_path(name);
    std::free(name);
    return 0;
}
