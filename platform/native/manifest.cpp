// The manifest reader, over expat without namespace processing: elements are
// matched by their local names, so prefixed and default namespaces read alike.
#include "platform/native/manifest.h"

#include <expat.h>

#include <climits>
#include <cstring>

#include "base/activation_records.h"
#include "base/native.h"
#include "base/status.h"

namespace velmora::platform {
namespace {

std::u16string wide_of(const char* utf8) {
    const std::size_t bytes = std::strlen(utf8);
    if (bytes > ULONG_MAX / 2) return {};
    std::u16string out(bytes, u'\0');
    ULONG written = 0;
    RtlUTF8ToUnicodeN(reinterpret_cast<PWSTR>(out.data()), static_cast<ULONG>(bytes * 2), &written, utf8,
                      static_cast<ULONG>(bytes));
    out.resize(written / 2);
    return out;
}

const char* local_name(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

const char* attribute(const char** attributes, const char* wanted) {
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        if (std::strcmp(local_name(attributes[i]), wanted) == 0) return attributes[i + 1];
    }
    return nullptr;
}

bool guid_of(const char* text, GUID& guid) {
    const std::u16string wide = wide_of(text);
    if (wide.size() > 64) return false;
    UNICODE_STRING string{static_cast<USHORT>(wide.size() * 2), static_cast<USHORT>(wide.size() * 2),
                          const_cast<WCHAR*>(wide.c_str())};
    return RtlGUIDFromString(&string, &guid) == STATUS_SUCCESS;
}

struct reader {
    manifest& out;
    std::vector<std::string> open;  // local names of the open elements
    bool bad = false;

    void start(const char* element, const char** attributes) {
        const char* name = local_name(element);
        if (open.empty() && std::strcmp(name, "assembly") != 0) bad = true;
        const std::string parent = open.empty() ? "" : open.back();
        if (std::strcmp(name, "assemblyIdentity") == 0) {
            const char* id = attribute(attributes, "name");
            const char* version = attribute(attributes, "version");
            std::u16string text = wide_of(id != nullptr ? id : "");
            if (version != nullptr) text += u"," + wide_of(version);
            if (parent == "assembly" && out.identity.empty()) {
                out.identity = text;
            } else if (parent == "dependentAssembly") {
                out.dependencies.push_back(text);
            }
        } else if (std::strcmp(name, "file") == 0 && parent == "assembly") {
            if (const char* dll = attribute(attributes, "name"); dll != nullptr && dll[0] != 0) {
                out.files.push_back(wide_of(dll));
            }
        } else if (std::strcmp(name, "supportedOS") == 0 && parent == "application") {
            GUID guid;
            const char* id = attribute(attributes, "Id");
            if (id != nullptr && guid_of(id, guid)) out.supported_os.push_back(guid);
        }
        open.emplace_back(name);
    }
};

void XMLCALL on_start(void* data, const char* element, const char** attributes) {
    static_cast<reader*>(data)->start(element, attributes);
}
void XMLCALL on_end(void* data, const char*) { static_cast<reader*>(data)->open.pop_back(); }

}  // namespace

NTSTATUS parse_manifest(const char* bytes, std::size_t size, manifest& out) {
    if (size > INT_MAX) return STATUS_SXS_CANT_GEN_ACTCTX;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (parser == nullptr) return STATUS_NO_MEMORY;
    reader state{out, {}, false};
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, on_start, on_end);
    const bool parsed = XML_Parse(parser, bytes, static_cast<int>(size), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed && !state.bad ? STATUS_SUCCESS : STATUS_SXS_CANT_GEN_ACTCTX;
}

}  // namespace velmora::platform
