// `velmora geo [ID | --nations | --regions]` and `velmora ui`: the geo table and the UI
// language lists as the library's exports answer them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "nls/nls.h"
#include "tools/common/utf8_text.h"
#include "tools/velmora/command.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

// Two console commands print what the library's exports answer about geography and UI languages.
// run_geo either dumps one record through show_geo, which asks geo_text for every type in
// GEO_TYPES, or lists a class of ids through list_geo. Listing first collects the ids, with
// add_geo writing through the file-level pointer listed, and then looks up their names. run_ui
// reads three language lists through a table of function pointers, flattens them with joined and
// adds the accept-languages. Results go to stdout and error messages to stderr.
struct geo_type_name {
    const char* label;
    GEOTYPE type;
};

constexpr geo_type_name GEO_TYPES[] = {
    {"nation", GEO_NATION},          {"latitude", GEO_LATITUDE},         {"longitude", GEO_LONGITUDE},
    {"ISO2", GEO_ISO2},              {"ISO3", GEO_ISO3},                 {"RFC 1766", GEO_RFC1766},
    {"LCID", GEO_LCID},              {"friendly name", GEO_FRIENDLYNAME}, {"UN number", GEO_ISO_UN_NUMBER},
    {"parent", GEO_PARENT},          {"dialing code", GEO_DIALINGCODE},  {"currency code", GEO_CURRENCYCODE},
    {"currency symbol", GEO_CURRENCYSYMBOL}, {"name", GEO_NAME},         {"id", GEO_ID},
};

// A return of 0 from GetGeoInfoW can mean an empty field or a failure, so the last error is
// cleared first and read right after: 0 with no error counts as success with empty text. On
// failure the error code stays in place for the caller to read.
std::string geo_text(GEOID geo, GEOTYPE type, bool* ok) {
    WCHAR buffer[128];
    SetLastError(0);
    int n = GetGeoInfoW(geo, type, buffer, 128, 0);
    *ok = n > 0 || GetLastError() == 0;
    // The count includes the terminator, so a result of 7 stands for 6 characters of text.
    return n > 0 ? velmora::text::to_utf8(buffer, static_cast<DWORD>(n - 1)) : "";
}

int show_geo(const char* id_arg) {
    char* end = nullptr;
    long id = std::strtol(id_arg, &end, 10);
    // Rejects input without digits (end has not moved) and input with a tail: "244x" stops at the
    // x. Both give status 2 before the library is asked.
    if (end == id_arg || *end != 0) {
        std::fprintf(stderr, "velmora geo: bad geo id \"%s\"\n", id_arg);
        return 2;
    }
    for (const geo_type_name& t : GEO_TYPES) {
        bool ok = false;
        std::string value = geo_text(static_cast<GEOID>(id), t.type, &ok);
        // The first failing type ends the command. GetLastError still holds the code from
        // geo_text, so no other API call may come in between.
        if (!ok) {
            std::fprintf(stderr, "velmora geo: %s: %s\n", id_arg, velmora::tool::error_text(GetLastError()).c_str());
            return 1;
        }
        std::printf("%-18s%s\n", t.label, value.c_str());
    }
    return 0;
}

// EnumSystemGeoID hands its callback nothing but the id, so add_geo finds its target here.
// list_geo points it at a local vector, which makes it usable only while that function runs.
std::vector<GEOID>* listed = nullptr;

BOOL WINAPI add_geo(GEOID geo) {
    listed->push_back(geo);
    return TRUE;
}

int list_geo(GEOCLASS geo_class) {
    std::vector<GEOID> ids;
    listed = &ids;
    if (!EnumSystemGeoID(geo_class, 0, add_geo)) {
        std::fprintf(stderr, "velmora geo: %s\n", velmora::tool::error_text(GetLastError()).c_str());
        return 1;
    }
    for (GEOID g : ids) {
        bool ok = false;
        // ok is ignored here: a name that can't be read leaves its column empty and the listing
        // goes on, where show_geo would stop.
        std::printf("%-9d %-4s %s\n", g, geo_text(g, GEO_NAME, &ok).c_str(), geo_text(g, GEO_FRIENDLYNAME, &ok).c_str());
    }
    std::printf("%zu %s\n", ids.size(), geo_class == GEOCLASS_NATION ? "nations" : "regions");
    return 0;
}

int geo_usage(std::FILE* out, int code) {
    std::fprintf(out,
                 "usage: velmora geo [ID | --nations | --regions]\n\n"
                 "Prints every geo type of geo ID (default: the user's nation) through GetGeoInfoW, or\n"
                 "lists the nations or regions of EnumSystemGeoID. An unknown ID exits with status 1\n"
                 "and the library's error.\n");
    return code;
}

int run_geo(int argc, char** argv) {
    bool nations = false, regions = false;
    std::vector<const char*> operands;
    switch (velmora::tool::parse_options(argc, argv, {{nullptr, "--nations", &nations}, {nullptr, "--regions", &regions}},
                                         operands)) {
    case velmora::tool::Parsed::help: return geo_usage(stdout, 0);
    case velmora::tool::Parsed::failed: return 2;
    case velmora::tool::Parsed::ok: break;
    }
    // The flags count as 0 or 1, so --nations with one id gives 1 + 0 + 1 = 2 and is refused. A
    // sum of 0 is allowed and selects the user's own nation.
    if (nations + regions + operands.size() > 1) return geo_usage(stderr, 2);
    if (nations) return list_geo(GEOCLASS_NATION);
    if (regions) return list_geo(GEOCLASS_REGION);
    // The temporary string lives to the end of the full expression, so its pointer stays valid
    // throughout show_geo.
    if (operands.empty()) return show_geo(std::to_string(GetUserGeoID(GEOCLASS_NATION)).c_str());
    return show_geo(operands[0]);
}

VELMORA_COMMAND("geo", "show a geo record, or list the nations or regions", run_geo);

// A multi-string as one line: its strings joined by spaces.
std::string joined(const WCHAR* multi) {
    std::string out;
    // An empty string marks the end. For "en-US", "fr-FR" and the final terminator, n is 5, p
    // moves 6 units to the "f", then 6 more to the closing zero.
    for (const WCHAR* p = multi; *p;) {
        DWORD n = 0;
        while (p[n]) ++n;
        if (!out.empty()) out += ' ';
        out += velmora::text::to_utf8(p, n);
        p += n + 1;
    }
    return out;
}

int run_ui(int argc, char** argv) {
    std::vector<const char*> operands;
    switch (velmora::tool::parse_options(argc, argv, {}, operands)) {
    case velmora::tool::Parsed::help:
        std::printf("usage: velmora ui\n\nPrints the process, user and machine UI language lists and the\n"
                    "accept-languages of the user.\n");
        return 0;
    case velmora::tool::Parsed::failed: return 2;
    case velmora::tool::Parsed::ok: break;
    }
    if (!operands.empty()) return 2;
    using getter = BOOL(WINAPI*)(DWORD, PULONG, PZZWSTR, PULONG);
    const struct {
        const char* label;
        getter get;
    } lists[] = {{"process", GetProcessPreferredUILanguages},
                 {"user", GetUserPreferredUILanguages},
                 {"machine", GetSystemPreferredUILanguages}};
    for (const auto& l : lists) {
        WCHAR buffer[512];
        // The call overwrites length, so the capacity must be set again for each list.
        ULONG count = 0, length = 512;
        if (!l.get(MUI_LANGUAGE_NAME, &count, buffer, &length)) {
            std::fprintf(stderr, "velmora ui: %s\n", velmora::tool::error_text(GetLastError()).c_str());
            return 1;
        }
        std::printf("%-18s%s\n", l.label, count ? joined(buffer).c_str() : "(none)");
    }
    WCHAR accept[512];
    DWORD length = 512;
    // Zero is success here, unlike the BOOL getters above. A failure just leaves the line out and
    // the status stays 0.
    if (GetAcceptLanguagesW(accept, &length) == 0)
        std::printf("%-18s%s\n", "accept-languages", velmora::text::to_utf8(accept, length).c_str());
    return 0;
}

VELMORA_COMMAND("ui", "show the UI language lists and accept-languages", run_ui);

}  // namespace
