// Activation contexts made from manifests: the checks of the request, the
// manifest's DLL redirections seen by SearchPathW while the context is active,
// its supported systems, the per-thread activation stack with its cookies, and
// references that free a context exactly once.
#include <gtest/gtest.h>

#include <velmora/activation.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/activation_records.h"
#include "base/errors.h"
#include "base/native.h"
#include "base/status.h"
#include "frame/frame.h"
#include "path/path.h"
#include "platform/control.h"
#include "support/support.h"

namespace velmora::test {
namespace {

// Expected both for XML that doesn't parse and for well-formed XML whose root is not an assembly.
constexpr DWORD ERROR_SXS_CANT_GEN_ACTCTX = 14001;

// The text begins directly after the opening parenthesis because an XML declaration must be the
// very first thing in a document. The tests depend on the one file name and on the two system Ids
// in this order.
constexpr const char* APP_MANIFEST = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Velmora.Test.App" version="1.2.3.4"/>
  <file name="redirected.dll"/>
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Other.Assembly" version="6.0.0.0"/>
    </dependentAssembly>
  </dependency>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
      <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>
    </application>
  </compatibility>
</assembly>
)";

class ActivationContexts : public ::testing::Test {
protected:
    std::filesystem::path c_root;

    void SetUp() override {
        velmora_control_reset_host();
        char root[512];
        ASSERT_GT(velmora_control_host_path(u"C:\\", root, sizeof root), 0u);
        c_root = root;
        write("apps/app.manifest", APP_MANIFEST);
        // Planted last, so that nothing the setup calls can overwrite the marker.
        SetLastError(UNTOUCHED);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code is used so that a failed removal doesn't throw out of
        // TearDown.
        std::filesystem::remove_all(c_root / "apps", ignored);
    }
    // Creates the parent directories as needed. The stream is a temporary, closed at the end of
    // its statement, so the file is complete before a following call reads it.
    void write(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories((c_root / relative).parent_path());
        std::ofstream(c_root / relative, std::ios::binary) << text;
    }
    // Fields other than the size and the source are zero, so no flag is set. The record keeps the
    // pointer, not the text; the callers pass literals, which live long enough.
    static ACTCTXW request(const char16_t* source) {
        ACTCTXW r{};
        r.cbSize = sizeof r;
        r.lpSource = reinterpret_cast<LPCWSTR>(source);
        return r;
    }
    static std::u16string search(const char16_t* name) {
        WCHAR found[260];
        const DWORD n = SearchPathW(nullptr, reinterpret_cast<LPCWSTR>(name), nullptr, 260, found, nullptr);
        // A result of 260 or more is a needed size, not a length, and must not be used to read the
        // buffer. It is reported as empty, like a name that was not found.
        return n == 0 || n >= 260 ? u"" : std::u16string(reinterpret_cast<char16_t*>(found), n);
    }
};

TEST_F(ActivationContexts, RequestsAreChecked) {
    // The file element is never closed, which makes this malformed. The next one parses, but has
    // the wrong root.
    write("apps/broken.manifest", "<assembly><file name='x.dll'></assembly>");
    write("apps/other_root.manifest", "<configuration/>");
    struct Case {
        const char* name;
        ACTCTXW request;
        DWORD error;
    };
    ACTCTXW small = request(u"C:\\apps\\app.manifest");
    small.cbSize = 16;
    ACTCTXW unknown_flag = request(u"C:\\apps\\app.manifest");
    unknown_flag.dwFlags = 0x100;
    ACTCTXW directory_beyond_size = request(u"C:\\apps\\app.manifest");
    directory_beyond_size.dwFlags = ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID;
    // With 8-byte pointers the assembly directory field starts at offset 24, so a record of 24
    // bytes ends just before the field that the flag declares valid.
    directory_beyond_size.cbSize = 24;
    const Case cases[] = {
        {"too small a record", small, ERROR_INVALID_PARAMETER},
        {"an unknown flag", unknown_flag, ERROR_INVALID_PARAMETER},
        {"a flag for a field past the size", directory_beyond_size, ERROR_INVALID_PARAMETER},
        {"no source", request(nullptr), ERROR_INVALID_PARAMETER},
        {"a missing file", request(u"C:\\apps\\missing.manifest"), ERROR_FILE_NOT_FOUND},
        {"malformed XML", request(u"C:\\apps\\broken.manifest"), ERROR_SXS_CANT_GEN_ACTCTX},
        {"not an assembly", request(u"C:\\apps\\other_root.manifest"), ERROR_SXS_CANT_GEN_ACTCTX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Planted again for each case, so the code checked below comes from this call and not from
        // the case before.
        SetLastError(UNTOUCHED);
        // Failure is INVALID_HANDLE_VALUE, not null, so a caller that tests for null would miss
        // it.
        EXPECT_EQ(CreateActCtxW(&c.request), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(CreateActCtxW(nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ActivationContexts, AnActiveContextRedirectsItsDlls) {
    // A file of the same name on the default path lets the search succeed with no context active,
    // so a changed result can only come from the activation.
    write("windows/system32/redirected.dll", "on the default path");
    const ACTCTXW r = request(u"C:\\apps\\app.manifest");
    const HANDLE context = CreateActCtxW(&r);
    ASSERT_NE(context, INVALID_HANDLE_VALUE);
    EXPECT_EQ(search(u"redirected.dll"), u"C:\\windows\\system32\\redirected.dll");  // not active yet

    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(context, &cookie));
    // The test puts no such DLL in apps: the path is made from the manifest's directory and the
    // name as the caller spelled it, while the match with the manifest ignores case.
    EXPECT_EQ(search(u"REDIRECTED.DLL"), u"C:\\apps\\REDIRECTED.DLL");
    HANDLE current = nullptr;
    ASSERT_TRUE(GetCurrentActCtx(&current));
    EXPECT_EQ(current, context);
    // GetCurrentActCtx returned a reference of its own, which has to be given back.
    ReleaseActCtx(current);
    // Another thread has its own stack.
    HANDLE other = context;
    // The variable starts as the active context, so reading null afterwards proves that the call
    // wrote it. The join comes before the read.
    std::thread([&other] { GetCurrentActCtx(&other); }).join();
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(DeactivateActCtx(0, cookie));
    EXPECT_EQ(search(u"redirected.dll"), u"C:\\windows\\system32\\redirected.dll");
    // Gives back the reference from the creation, which is separate from the one the activation
    // held.
    ReleaseActCtx(context);
}

TEST_F(ActivationContexts, CompatibilityListsTheSupportedSystems) {
    const ACTCTXW r = request(u"C:\\apps\\app.manifest");
    const HANDLE context = CreateActCtxW(&r);
    ASSERT_NE(context, INVALID_HANDLE_VALUE);
    SIZE_T needed = 0;
    EXPECT_EQ(RtlQueryInformationActivationContext(0, context, nullptr, CompatibilityInformationInActivationContext,
                                                   nullptr, 0, &needed),
              STATUS_BUFFER_TOO_SMALL);
    // An 8-byte header and one 32-byte element for each of the two systems, 72 bytes in all. The
    // query with no buffer reports this size along with its failure status.
    ASSERT_EQ(needed, 8u + 2 * 32);
    // Aligned because the bytes are read through the structure type below.
    alignas(8) unsigned char buffer[8 + 2 * 32];
    ASSERT_EQ(RtlQueryInformationActivationContext(0, context, nullptr, CompatibilityInformationInActivationContext,
                                                   buffer, sizeof buffer, &needed),
              STATUS_SUCCESS);
    const auto* info = reinterpret_cast<const ACTIVATION_CONTEXT_COMPATIBILITY_INFORMATION*>(buffer);
    ASSERT_EQ(info->ElementCount, 2u);
    EXPECT_EQ(info->Elements[0].Id.Data1, 0x8e0f7a12u);
    // The last byte of the Id, beside its first field above, so both ends of the parsed text are
    // checked.
    EXPECT_EQ(info->Elements[0].Id.Data4[7], 0x9a);
    EXPECT_EQ(info->Elements[1].Id.Data1, 0x1f676c76u);
    for (const auto& element : {info->Elements[0], info->Elements[1]}) {
        EXPECT_EQ(element.Type, ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS);
    }
    ReleaseActCtx(context);
}

TEST_F(ActivationContexts, CookiesDeactivateInOrder) {
    const ACTCTXW r = request(u"C:\\apps\\app.manifest");
    const HANDLE first = CreateActCtxW(&r);
    // The same manifest again. The two handles must differ for the checks below to tell which
    // context is on top.
    const HANDLE second = CreateActCtxW(&r);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    ULONG_PTR outer = 0, inner = 0;
    ASSERT_TRUE(ActivateActCtx(first, &outer));
    ASSERT_TRUE(ActivateActCtx(second, &inner));
    EXPECT_NE(outer, inner);
    // Gives back its reference before returning, so the handle is good for comparison only. It
    // stays valid here because the test still holds its creation references.
    auto active = [] {
        HANDLE h = nullptr;
        GetCurrentActCtx(&h);
        if (h != nullptr) ReleaseActCtx(h);
        return h;
    };
    // The outer cookie without the force flag, and an unknown cookie, leave the stack alone.
    EXPECT_TRUE(DeactivateActCtx(0, outer));
    EXPECT_EQ(active(), second);
    EXPECT_TRUE(DeactivateActCtx(0, 0xDEAD));
    EXPECT_EQ(active(), second);
    // Forced, the outer cookie ends both.
    EXPECT_TRUE(DeactivateActCtx(DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION, outer));
    EXPECT_EQ(active(), nullptr);
    // Without a place for the cookie the activation is refused, since the caller could not undo it
    // in the normal way.
    EXPECT_FALSE(ActivateActCtx(first, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ReleaseActCtx(first);
    ReleaseActCtx(second);
}

TEST_F(ActivationContexts, AContextGoesWithItsLastReference) {
    const ACTCTXW r = request(u"C:\\apps\\app.manifest");
    const HANDLE context = CreateActCtxW(&r);
    ASSERT_NE(context, INVALID_HANDLE_VALUE);
    // The count in this test: 1 from creation, 2 here, 3 with the activation, 1 after the two
    // releases, 2 and back to 1 around GetCurrentActCtx, and 0 at the deactivation.
    AddRefActCtx(context);
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(context, &cookie));
    ReleaseActCtx(context);
    ReleaseActCtx(context);  // the activation still holds it
    HANDLE current = nullptr;
    ASSERT_TRUE(GetCurrentActCtx(&current));
    EXPECT_EQ(current, context);
    ReleaseActCtx(current);
    EXPECT_TRUE(DeactivateActCtx(0, cookie));  // the last reference: freed
    // A freed context is no handle any more.
    SetLastError(UNTOUCHED);
    // The cookie pointer is valid, so the error can only be about the stale handle.
    EXPECT_FALSE(ActivateActCtx(context, &cookie));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ReleaseActCtx(context);  // and releasing it again does nothing
}

}  // namespace
}  // namespace velmora::test
