// `velmora reg`: query, add, delete, export and import registry keys and values
// with the platform's reg options, over the key store the library uses.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/control.h"
#include "registry/registry.h"
#include "tools/common/reg_file.h"
#include "tools/velmora/command.h"
#include "tools/velmora/dos_paths.h"
#include "tools/velmora/error_names.h"
#include "tools/velmora/options.h"

namespace {

using namespace velmora::tool;
namespace rf = velmora::tool::reg_file;

// The switches in this text must match the allowed lists in run_reg and the names in
// read_switches; a new switch needs a change in all three.
void reg_usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: velmora reg [--store PATH] query KEY [/v NAME | /ve] [/s]\n"
                 "       velmora reg [--store PATH] add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
                 "       velmora reg [--store PATH] delete KEY [/v NAME | /va] [/f]\n"
                 "       velmora reg [--store PATH] export KEY FILE\n"
                 "       velmora reg [--store PATH] import FILE\n\n"
                 "KEY starts with a root: HKLM, HKCU, HKCR, HKU, HKCC or their long names.\n"
                 "TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ (items separated by \\0),\n"
                 "REG_DWORD, REG_QWORD, REG_BINARY (hex digits) or REG_NONE. add and delete change\n"
                 "an existing value or key only with /f. export writes the platform's version 5.00\n"
                 "text in UTF-16; import reads it (UTF-16 or UTF-8).\n"
                 "The store is PATH, else $VELMORA_REGISTRY, else $XDG_DATA_HOME/velmora/registry.vlog\n"
                 "(~/.local/share/velmora/registry.vlog), beside the tool's C: drive.\n"
                 "  --store PATH  the key store's journal file\n");
}

struct root_name {
    const char* short_name;
    const char* long_name;
    HKEY key;
};

// Either form is accepted on input, without regard to case. Output and exported files use the long
// name, whichever was typed.
const root_name ROOTS[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKU", "HKEY_USERS", HKEY_USERS},
    {"HKCC", "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

bool same_ascii(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Splits "ROOT\path" into the root key, the path below it and the root's long name.
bool split_key(const std::string& text, HKEY* root, std::u16string* path, std::string* long_name) {
    std::size_t cut = text.find('\\');
    std::string head = text.substr(0, cut);
    for (const root_name& r : ROOTS) {
        if (same_ascii(head, r.short_name) || same_ascii(head, r.long_name)) {
            *root = r.key;
            *long_name = r.long_name;
            *path = cut == std::string::npos ? u"" : to_wide(text.substr(cut + 1).c_str());
            while (!path->empty() && path->back() == u'\\') path->pop_back();
            return true;
        }
    }
    std::fprintf(stderr, "velmora reg: %s: no such root key (HKLM, HKCU, HKCR, HKU or HKCC)\n", text.c_str());
    return false;
}

std::string utf8(const std::u16string& s) { return to_utf8(s.c_str(), s.size()); }

// The registry functions return their error instead of setting the last error, so it is passed in.
// The result 1 serves as the exit status.
int fail(const char* action, const std::string& what, LONG error) {
    std::fprintf(stderr, "velmora reg: cannot %s %s: %s\n", action, what.c_str(),
                 error_text(static_cast<DWORD>(error)).c_str());
    return 1;
}

struct type_name {
    const char* name;
    DWORD type;
};
// Used in both directions: run_add looks up a type by name, and name_of_type finds the name for a
// stored type.
const type_name TYPES[] = {{"REG_NONE", REG_NONE},           {"REG_SZ", REG_SZ},
                           {"REG_EXPAND_SZ", REG_EXPAND_SZ}, {"REG_BINARY", REG_BINARY},
                           {"REG_DWORD", REG_DWORD},         {"REG_MULTI_SZ", REG_MULTI_SZ},
                           {"REG_QWORD", REG_QWORD}};

std::string name_of_type(DWORD type) {
    for (const type_name& t : TYPES)
        if (t.type == type) return t.name;
    return "REG_0x" + std::to_string(type);
}

// Two upper-case digits per byte without separators, the same form that parse_data reads back for
// REG_BINARY.
std::string hex_bytes(const std::vector<BYTE>& data) {
    std::string out;
    char two[3];
    for (BYTE b : data) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

// A value's data as reg query shows it.
std::string shown(DWORD type, const std::vector<BYTE>& data) {
    // Builds UTF-16 units from little-endian byte pairs, so the data needs no alignment. An odd
    // last byte is left out.
    auto text = [&](std::size_t from_bytes) {
        std::u16string s;
        for (std::size_t i = from_bytes; i + 1 < data.size(); i += 2) s.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        return s;
    };
    char buffer[32];
    if ((type == REG_SZ || type == REG_EXPAND_SZ)) {
        std::u16string s = text(0);
        while (!s.empty() && s.back() == 0) s.pop_back();
        return utf8(s);
    }
    // The zeros at the end only close the list, so they are dropped; those between items show as
    // \0, the separator that add accepts. Items a and b show as a\0b.
    if (type == REG_MULTI_SZ) {
        std::u16string s = text(0);
        while (!s.empty() && s.back() == 0) s.pop_back();
        std::string out;
        for (char16_t c : s) out += c == 0 ? std::string("\\0") : utf8(std::u16string(1, c));
        return out;
    }
    // Stored data need not have the size its type implies. A REG_DWORD that is not 4 bytes long
    // falls through to the hex dump, so nothing is read past its end. The bytes 10 00 00 00 show
    // as 0x10.
    if (type == REG_DWORD && data.size() == 4) {
        std::snprintf(buffer, sizeof buffer, "0x%x", data[0] | (data[1] << 8) | (data[2] << 16) | (unsigned(data[3]) << 24));
        return buffer;
    }
    if (type == REG_QWORD && data.size() == 8) {
        unsigned long long n = 0;
        // Starts at the highest byte because the data is little-endian; each step shifts what came
        // before up by 8 bits.
        for (int i = 7; i >= 0; --i) n = (n << 8) | data[i];
        std::snprintf(buffer, sizeof buffer, "0x%llx", n);
        return buffer;
    }
    return hex_bytes(data);
}

// Reads the value at an index in two calls: the first gives the data size, the second fetches name
// and data. False means the end of the list or an error, and r tells which: ERROR_NO_MORE_ITEMS is
// the normal end.
bool read_value(HKEY key, DWORD index, std::u16string* name, DWORD* type, std::vector<BYTE>* data, LONG* r) {
    char16_t name_buffer[16384];
    // The size goes in as the capacity in characters and comes back as the name's length, so it
    // must be set again before the second call, or a long name might not fit.
    DWORD name_size = 16384, data_size = 0;
    *r = RegEnumValueW(key, index, name_buffer, &name_size, nullptr, type, nullptr, &data_size);
    if (*r != ERROR_SUCCESS) return false;
    data->resize(data_size);
    name_size = 16384;
    *r = RegEnumValueW(key, index, name_buffer, &name_size, nullptr, type, data->data(), &data_size);
    if (*r != ERROR_SUCCESS) return false;
    // The second call reports how many bytes it really wrote, so the vector is cut to that count.
    data->resize(data_size);
    *name = std::u16string(name_buffer, name_size);
    return true;
}

// Collects all names before the caller opens any subkey, so the recursion in query and collect
// does not depend on an enumeration in progress. An error ends the list just as its normal end
// does.
std::vector<std::u16string> subkeys_of(HKEY key) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        // Registry key names have at most 255 characters, so 256 leaves room for the terminator.
        char16_t name[256];
        DWORD size = 256;
        if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    return names;
}

void print_value(const std::u16string& name, DWORD type, const std::vector<BYTE>& data) {
    std::printf("    %s    %s    %s\n", name.empty() ? "(Default)" : utf8(name).c_str(), name_of_type(type).c_str(),
                shown(type, data).c_str());
}

// A null only means all values, while an empty string asks for the default value, whose name is
// empty. The two must stay distinct.
int query(HKEY key, const std::string& shown_name, const char16_t* only, bool recurse) {
    std::printf("\n%s\n", shown_name.c_str());
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    LONG r = 0;
    bool found = only == nullptr;
    for (DWORD i = 0; read_value(key, i, &name, &type, &data, &r); ++i) {
        // Value names are compared without regard to case, as the registry does; the name is still
        // printed as stored.
        if (only != nullptr && strcasecmp(utf8(name).c_str(), utf8(only).c_str()) != 0) continue;
        print_value(name, type, data);
        found = true;
    }
    if (!found) return fail("find value", utf8(only) + " under " + shown_name, ERROR_FILE_NOT_FOUND);
    for (const std::u16string& sub : subkeys_of(key)) {
        const std::string child = shown_name + "\\" + utf8(sub);
        // Without /s the subkeys are only listed by name, and not even that when a single value
        // was asked for.
        if (!recurse) {
            if (only == nullptr) std::printf("%s\n", child.c_str());
            continue;
        }
        HKEY k = nullptr;
        // A subkey that cannot be opened is passed over, and the others are still shown.
        if (RegOpenKeyExW(key, sub.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
        int status = query(k, child, only, true);
        RegCloseKey(k);
        if (status != 0 && only == nullptr) return status;
    }
    return 0;
}

// The data of `reg add /d` for its type.
bool parse_data(DWORD type, const std::string& text, std::vector<BYTE>* data) {
    // Writes each unit low byte first and then a two-byte terminator, since registry strings are
    // stored with one.
    auto push_text = [&](const std::u16string& s) {
        for (char16_t c : s) {
            data->push_back(static_cast<BYTE>(c));
            data->push_back(static_cast<BYTE>(c >> 8));
        }
        data->push_back(0);
        data->push_back(0);
    };
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        push_text(to_wide(text.c_str()));
        return true;
    }
    if (type == REG_MULTI_SZ) {
        std::size_t start = 0;
        while (true) {
            std::size_t end = text.find("\\0", start);
            std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!item.empty()) push_text(to_wide(item.c_str()));
            if (end == std::string::npos) break;
            start = end + 2;
        }
        data->push_back(0);
        data->push_back(0);
        return true;
    }
    if (type == REG_DWORD || type == REG_QWORD) {
        char* end = nullptr;
        errno = 0;
        // Base 0 takes decimal, 0x for hex and a leading 0 for octal, so 010 is 8. Missing data
        // counts as 0.
        unsigned long long n = std::strtoull(text.empty() ? "0" : text.c_str(), &end, 0);
        // errno was cleared before the call because strtoull sets it only on overflow and leaves
        // an old value in place otherwise. Trailing text and a REG_DWORD above 32 bits are refused
        // as well.
        if (*end != 0 || errno != 0 || (type == REG_DWORD && n > 0xFFFFFFFFull)) return false;
        for (int i = 0; i < (type == REG_DWORD ? 4 : 8); ++i) data->push_back(static_cast<BYTE>(n >> (8 * i)));
        return true;
    }
    // REG_BINARY and REG_NONE end up here. Two digits make one byte, so an odd count is refused,
    // and empty text gives empty data.
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        std::string two = text.substr(i, 2);
        unsigned long b = std::strtoul(two.c_str(), &end, 16);
        // strtoul would accept a sign or a leading space, so +F would pass as one byte without
        // these tests.
        if (*end != 0 || two[0] == '-' || two[0] == '+' || two[0] == ' ') return false;
        data->push_back(static_cast<BYTE>(b));
    }
    return true;
}

// The reg switches after KEY: /v NAME, /ve, /va, /t TYPE, /d DATA, /f, /s.
struct switches {
    const char* value = nullptr;
    bool default_value = false, all_values = false, force = false, recurse = false;
    const char* type = nullptr;
    const char* data = nullptr;
};

// The allowed string lists the switches without slashes, with a space on both sides of each.
// Searching for the name with its spaces matches whole words only: for delete, v and va are found
// but s is not. A lone slash searches for two spaces and fails.
bool read_switches(const std::vector<const char*>& operands, std::size_t from, const char* allowed, switches* s) {
    for (std::size_t i = from; i < operands.size(); ++i) {
        std::string sw = operands[i];
        // Only the copy used for matching is lowered; messages and the values after /v, /t and /d
        // keep their spelling.
        for (char& c : sw) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const bool takes = sw == "/v" || sw == "/t" || sw == "/d";
        std::string bare = sw.size() > 1 ? sw.substr(1) : "";
        if (sw.empty() || sw[0] != '/' || std::string(allowed).find(" " + bare + " ") == std::string::npos) {
            std::fprintf(stderr, "velmora reg: unexpected argument '%s' (see velmora reg --help)\n", operands[i]);
            return false;
        }
        if (takes && i + 1 >= operands.size()) {
            std::fprintf(stderr, "velmora reg: %s needs a value\n", operands[i]);
            return false;
        }
        // The index moves on so that the argument after the switch is taken as its value, even if
        // it begins with a slash. The check above made sure that it exists.
        if (sw == "/v") s->value = operands[++i];
        if (sw == "/t") s->type = operands[++i];
        if (sw == "/d") s->data = operands[++i];
        if (sw == "/ve") s->default_value = true;
        if (sw == "/va") s->all_values = true;
        if (sw == "/f") s->force = true;
        if (sw == "/s") s->recurse = true;
    }
    // Each term adds 0 or 1, so a sum above 1 means that at least two of the three were given.
    if ((s->value != nullptr) + s->default_value + s->all_values > 1) {
        std::fprintf(stderr, "velmora reg: /v, /ve and /va exclude each other\n");
        return false;
    }
    return true;
}

int run_add(HKEY root, const std::u16string& path, const std::string& shown_name, const switches& s) {
    DWORD type = REG_SZ;
    if (s.type != nullptr) {
        bool known = false;
        for (const type_name& t : TYPES)
            if (same_ascii(s.type, t.name)) {
                type = t.type;
                known = true;
            }
        if (!known) {
            std::fprintf(stderr, "velmora reg: unknown type '%s'\n", s.type);
            return 2;
        }
    }
    HKEY key = nullptr;
    // Creates the key or opens an existing one, so add without /v or /ve only makes sure that the
    // key is there; /t and /d then have no effect beyond the check of the type name.
    LONG r = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) return fail("create", shown_name, r);
    int status = 0;
    if (s.value != nullptr || s.default_value) {
        const std::u16string name = s.value ? to_wide(s.value) : u"";
        std::vector<BYTE> data;
        DWORD size = 0;
        if (!parse_data(type, s.data ? s.data : "", &data)) {
            std::fprintf(stderr, "velmora reg: '%s' is no %s data\n", s.data ? s.data : "", name_of_type(type).c_str());
            // Without /f the value's existence is probed by asking for its size alone. A
            // successful query stops the overwrite with exit status 1.
            status = 2;
        } else if (!s.force && RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            std::fprintf(stderr, "velmora reg: value %s exists under %s: give /f to overwrite it\n",
                         s.value ? s.value : "(Default)", shown_name.c_str());
            status = 1;
        } else if ((r = RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()))) != 0) {
            status = fail("set value in", shown_name, r);
        }
    }
    RegCloseKey(key);
    if (status == 0) std::printf("The operation completed successfully.\n");
    return status;
}

int run_delete(HKEY root, const std::u16string& path, const std::string& shown_name, const switches& s) {
    // Stands before any registry call, so a delete without /f changes nothing.
    if (!s.force) {
        std::fprintf(stderr, "velmora reg: deleting asks for /f (nothing was deleted)\n");
        return 1;
    }
    LONG r = 0;
    if (s.value != nullptr || s.default_value || s.all_values) {
        HKEY key = nullptr;
        r = RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, &key);
        if (r != ERROR_SUCCESS) return fail("open", shown_name, r);
        // Reads index 0 each time because a deletion moves the remaining values down; a rising
        // index would skip every second one. The loop ends through r, either by a failed deletion
        // or by the end of the list, which is then turned into success.
        if (s.all_values) {
            std::u16string name;
            DWORD type = 0;
            std::vector<BYTE> data;
            while (r == 0 && read_value(key, 0, &name, &type, &data, &r)) r = RegDeleteValueW(key, name.c_str());
            if (r == ERROR_NO_MORE_ITEMS) r = 0;
        } else {
            r = RegDeleteValueW(key, s.value ? to_wide(s.value).c_str() : u"");
        }
        RegCloseKey(key);
    } else if (path.empty()) {
        r = ERROR_ACCESS_DENIED;  // a root is never deleted
    } else {
        r = RegDeleteTreeW(root, path.c_str());
    }
    if (r != ERROR_SUCCESS) return fail("delete", shown_name, r);
    std::printf("The operation completed successfully.\n");
    return 0;
}

// Adds a key's section before those of its subkeys, so an import creates parents first. The
// recursion appends to the same list and builds each full name from its parent's. A subkey that
// cannot be opened is left out.
void collect(HKEY key, const std::u16string& full_name, std::vector<rf::section>* out) {
    rf::section section;
    section.key = full_name;
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    LONG r = 0;
    for (DWORD i = 0; read_value(key, i, &name, &type, &data, &r); ++i)
        section.values.push_back({name, false, type, std::vector<std::uint8_t>(data.begin(), data.end())});
    out->push_back(std::move(section));
    for (const std::u16string& sub : subkeys_of(key)) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(key, sub.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
        collect(k, full_name + u"\\" + sub, out);
        RegCloseKey(k);
    }
}

int run_export(HKEY root, const std::u16string& path, const std::string& shown_name, const char* file) {
    HKEY key = nullptr;
    LONG r = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS) return fail("open", shown_name, r);
    std::vector<rf::section> sections;
    // The shown name starts with the root's long form, so an export of HKCU\Software writes
    // HKEY_CURRENT_USER\Software.
    collect(key, to_wide(shown_name.c_str()), &sections);
    RegCloseKey(key);
    // Written beside the target and renamed over it, so a failed export leaves no half file.
    const std::string temporary = std::string(file) + ".partial";
    std::ofstream out(temporary, std::ios::binary);
    out << rf::encode(rf::format(sections));
    // Closed before the check because buffered data may fail to reach the disk only now; close
    // then marks the stream as failed and the rename is not tried.
    out.close();
    if (!out || std::rename(temporary.c_str(), file) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "velmora reg: cannot write %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    std::printf("The operation completed successfully.\n");
    return 0;
}

// Applies one section of an import. The key text goes through split_key as on the command line, so
// an unknown root fails this section alone.
int apply_section(const rf::section& s) {
    HKEY root = nullptr;
    std::u16string path;
    std::string long_name;
    if (!split_key(utf8(s.key), &root, &path, &long_name)) return 1;
    if (s.remove) {
        // A whole root cannot be removed by a file either. A key that is already gone counts as
        // done, since the wanted state is reached.
        LONG r = path.empty() ? ERROR_ACCESS_DENIED : RegDeleteTreeW(root, path.c_str());
        return r == 0 || r == ERROR_FILE_NOT_FOUND ? 0 : fail("delete", utf8(s.key), r);
    }
    HKEY key = nullptr;
    LONG r = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) return fail("create", utf8(s.key), r);
    int status = 0;
    // A value that fails is reported and the loop goes on, so the others of the section are still
    // written.
    for (const rf::value& v : s.values) {
        r = v.remove ? RegDeleteValueW(key, v.name.c_str())
                     : RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
        if (r != ERROR_SUCCESS && !(v.remove && r == ERROR_FILE_NOT_FOUND))
            status = fail("set value in", utf8(s.key), r);
    }
    RegCloseKey(key);
    return status;
}

int run_import(const char* file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "velmora reg: cannot read %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    // Read as raw bytes in binary mode because decode has to tell the encoding from them.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    std::vector<rf::section> sections;
    std::string error;
    if (!rf::decode(bytes, &text)) error = "neither UTF-16 with its mark nor UTF-8";
    // The call matters here, not the branch: parse runs only if decoding succeeded and leaves its
    // message in error, which the next test reads. The whole text is parsed before the first
    // change, so a syntax error leaves the registry untouched.
    if (error.empty() && !rf::parse(text, &sections, &error)) {}
    if (!error.empty()) {
        std::fprintf(stderr, "velmora reg: %s: %s\n", file, error.c_str());
        return 1;
    }
    int status = 0;
    // Sections are applied in file order, and the loop does not stop at a failure. Earlier changes
    // stay, and the exit status becomes 1.
    for (const rf::section& s : sections)
        if (apply_section(s) != 0) status = 1;
    if (status == 0) std::printf("The operation completed successfully.\n");
    return status;
}

// The tool's own store: $XDG_DATA_HOME/velmora/registry.vlog (else under ~/.local/share).
std::string default_store() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // Relative paths are ignored, so the store does not depend on the current directory. With
    // XDG_DATA_HOME unset and HOME=/home/u, the base is /home/u/.local/share.
    std::string base = data && data[0] == '/' ? data : home && home[0] == '/' ? std::string(home) + "/.local/share" : "";
    if (base.empty()) return "";
    std::string directory = base + "/velmora";
    // The results are not checked, since the directories usually exist already. Mode 0700 keeps
    // new ones private to the user. Only these two levels are created.
    mkdir(base.c_str(), 0700);
    mkdir(directory.c_str(), 0700);
    return directory + "/registry.vlog";
}

int run_reg(int argc, char** argv) {
    const char* store = nullptr;
    std::vector<const char*> operands;
    switch (parse_options(argc, argv, {{nullptr, "--store", nullptr, &store}}, operands)) {
    case Parsed::help: reg_usage(stdout); return 0;
    case Parsed::failed: return 2;
    case Parsed::ok: break;
    }
    // The order is --store, then VELMORA_REGISTRY, then the default. default_store runs only when
    // both others are absent, so naming a store creates no directories under the home.
    std::string path = store ? store : std::getenv("VELMORA_REGISTRY") ? std::getenv("VELMORA_REGISTRY") : default_store();
    // Must come before the first registry call, as it selects the journal that the Reg functions
    // work on.
    if (!velmora_control_set_registry_store(path.empty() ? nullptr : path.c_str())) return 1;
    if (operands.empty()) {
        reg_usage(stderr);
        return 2;
    }
    const std::string action = operands[0];
    // import is handled before the key is parsed, because its operand is a file and the keys come
    // from its text.
    if (action == "import") {
        if (operands.size() != 2) return reg_usage(stderr), 2;
        return run_import(operands[1]);
    }
    if (operands.size() < 2 || (action != "query" && action != "add" && action != "delete" && action != "export")) {
        reg_usage(stderr);
        return 2;
    }
    HKEY root = nullptr;
    std::u16string key_path;
    std::string long_name;
    if (!split_key(operands[1], &root, &key_path, &long_name)) return 2;
    const std::string shown_name = key_path.empty() ? long_name : long_name + "\\" + utf8(key_path);
    if (action == "export") {
        if (operands.size() != 3) return reg_usage(stderr), 2;
        return run_export(root, key_path, shown_name, operands[2]);
    }
    switches s;
    // Gives read_switches the switches of each action. After the checks above, the last case can
    // only be delete; export has already returned.
    const char* allowed = action == "query" ? " v ve s " : action == "add" ? " v ve t d f " : " v ve va f ";
    if (!read_switches(operands, 2, allowed, &s)) return 2;
    if (action == "add") return run_add(root, key_path, shown_name, s);
    if (action == "delete") return run_delete(root, key_path, shown_name, s);
    HKEY key = nullptr;
    LONG r = RegOpenKeyExW(root, key_path.c_str(), 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS) return fail("open", shown_name, r);
    const std::u16string only = s.value ? to_wide(s.value) : u"";
    // Both /v and /ve pass a pointer, which for /ve is the empty name; without either, null asks
    // for all values. The string only must outlive the call because query uses its buffer.
    int status = query(key, shown_name, s.value || s.default_value ? only.c_str() : nullptr, s.recurse);
    RegCloseKey(key);
    return status;
}

}  // namespace

VELMORA_COMMAND("reg", "query, add, delete, export and import registry keys and values", run_reg);
