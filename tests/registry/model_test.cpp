// A model-based test: random creates, sets, deletes, enumerations and tree
// deletes applied to the registry and to a plain reference tree, compared after
// every step and again after the store is reopened from its file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/control.h"
#include "registry/registry.h"
#include "support/support.h"

namespace velmora::test {
namespace {

// Folds ASCII letters only, which is enough because the test's names are ASCII. It goes to upper
// case so that the map order agrees with the registry's enumeration order.
std::u16string folded(const std::u16string& s) {
    std::u16string f = s;
    for (char16_t& c : f)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return f;
}

struct model_value {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};

// The map key is the folded name, while name keeps the spelling used at creation, which
// enumeration must return.
struct model_key {
    std::u16string name;
    std::map<std::u16string, model_key> subkeys;  // by folded name: the registry's order
    std::vector<model_value> values;              // creation order
};

// Compares the key behind `key` with `model`, recursively.
void expect_same(HKEY key, const model_key& model, const std::string& where) {
    // Walks both sides in step, relying on equal order, and opens each subkey to descend. A failed
    // ASSERT leaves only the current call, so the top-level caller checks HasFatalFailure()
    // afterwards.
    DWORD index = 0;
    for (const auto& [fold, sub] : model.subkeys) {
        char16_t name[64];
        DWORD size = 64;
        ASSERT_EQ(RegEnumKeyExW(key, index++, name, &size, nullptr, nullptr, nullptr, nullptr), 0) << where;
        ASSERT_EQ(narrow(name), narrow(sub.name)) << where;
        HKEY child = nullptr;
        ASSERT_EQ(RegOpenKeyExW(key, name, 0, KEY_READ, &child), 0) << where;
        expect_same(child, sub, where + "\\" + narrow(sub.name));
        RegCloseKey(child);
    }
    char16_t name[64];
    DWORD size = 64;
    // One call past the last model entry catches keys that the registry has but the model lacks.
    // The values get the same check at the end.
    ASSERT_EQ(RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS)
        << where;
    index = 0;
    for (const model_value& v : model.values) {
        // The test stores at most 19 bytes per value, so 64 leave room for a NUL added to
        // unterminated strings. Such a NUL is not part of the reported size, so the comparison
        // sees just the stored bytes.
        BYTE data[64];
        DWORD name_size = 64, data_size = sizeof data, type = 0;
        ASSERT_EQ(RegEnumValueW(key, index++, name, &name_size, nullptr, &type, data, &data_size), 0) << where;
        ASSERT_EQ(narrow(name), narrow(v.name)) << where;
        ASSERT_EQ(type, v.type) << where;
        ASSERT_EQ(std::vector<BYTE>(data, data + data_size), v.data) << where << " " << narrow(v.name);
    }
    DWORD name_size = 64;
    ASSERT_EQ(RegEnumValueW(key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS)
        << where;
}

// Gives each test a store file in a directory of its own, so the root key starts out empty, as the
// reference tree does.
class Model : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array.
        char pattern[] = "/tmp/velmora-model-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        store_ = directory_ + "/registry.vlog";
        ASSERT_TRUE(velmora_control_set_registry_store(store_.c_str()));
        reopen_root();
    }
    void TearDown() override {
        // The key is closed before the store is changed, and the directory is removed only after
        // that.
        RegCloseKey(root_);
        velmora_control_set_registry_store(nullptr);
        std::system(("rm -rf " + directory_).c_str());
    }
    void reopen_root() {
        // Creating opens the key if it is already there, so one call serves both the empty store
        // of SetUp and a store just reloaded from its file.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Model", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_,
                                  nullptr),
                  0);
    }

    std::string directory_, store_;
    HKEY root_ = nullptr;
};

TEST_F(Model, RandomOperationsMatchTheReferenceTree) {
    // The fixed seed makes the sequence the same on each run, so the step number in a failure is
    // enough to find it again.
    std::mt19937 random(20270102);
    model_key model;
    const std::u16string names[] = {u"a", u"B", u"cc", u"Dd", u"e"};
    const std::u16string value_names[] = {u"", u"x", u"Y", u"zz"};
    // Each letter changes case with a chance of one half. Operations therefore reach keys and
    // values in spellings other than the stored one, which tests case-insensitive lookup.
    auto pick_case = [&](std::u16string s) {
        for (char16_t& c : s)
            if (random() % 2 && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
            else if (random() % 2 && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        return s;
    };
    // A random existing key: its path and model node.
    auto pick_key = [&](std::u16string* path) {
        model_key* at = &model;
        path->clear();
        while (!at->subkeys.empty() && random() % 3 != 0) {
            auto it = at->subkeys.begin();
            std::advance(it, random() % at->subkeys.size());
            *path += (path->empty() ? u"" : u"\\") + pick_case(it->second.name);
            at = &it->second;
        }
        return at;
    };
    // The model node holding the key at `path`, and the key's own name.
    auto parent_of = [&](const std::u16string& path, std::u16string* last) {
        model_key* parent = &model;
        std::size_t start = 0, end;
        while ((end = path.find(u'\\', start)) != std::u16string::npos) {
            parent = &parent->subkeys.at(folded(path.substr(start, end - start)));
            start = end + 1;
        }
        *last = path.substr(start);
        return parent;
    };
    int reopens = 0;
    for (int step = 0; step < 800; ++step) {
        std::u16string path;
        model_key* node = pick_key(&path);
        const char16_t* sub = path.empty() ? nullptr : path.c_str();
        // Creating and setting get three chances in ten each, so the tree grows between deletions.
        // A draw of 9 reopens the store one time in four and otherwise changes nothing.
        const int op = random() % 10;
        std::string what;
        if (op < 3) {  // create
            std::u16string name = pick_case(names[random() % 5]);
            std::u16string full = path.empty() ? name : path + u"\\" + name;
            HKEY k = nullptr;
            ASSERT_EQ(RegCreateKeyExW(root_, full.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
            RegCloseKey(k);
            // try_emplace leaves an existing node untouched, just as creating an existing key only
            // opens it and keeps its contents and first spelling.
            node->subkeys.try_emplace(folded(name), model_key{name, {}, {}});
            what = "create " + narrow(full);
        } else if (op < 6) {  // set
            std::u16string name = pick_case(value_names[random() % 4]);
            DWORD type = random() % 12;
            std::vector<BYTE> data(random() % 20);
            for (BYTE& b : data) b = static_cast<BYTE>(random());
            ASSERT_EQ(RegSetKeyValueW(root_, sub, name.c_str(), type, data.data(), static_cast<DWORD>(data.size())), 0);
            bool found = false;
            // Setting an existing value replaces type and data but keeps its position and original
            // spelling. Removing and appending it would break the creation order that
            // expect_same() checks.
            for (model_value& v : node->values)
                if (folded(v.name) == folded(name)) {
                    v.type = type;
                    v.data = data;
                    found = true;
                }
            if (!found) node->values.push_back({name, type, data});
            what = "set " + narrow(path) + ":" + narrow(name);
        } else if (op < 7) {  // delete a value
            std::u16string name = pick_case(value_names[random() % 4]);
            HKEY k = nullptr;
            ASSERT_EQ(RegOpenKeyExW(root_, sub ? sub : u"", 0, KEY_ALL_ACCESS, &k), 0);
            std::size_t before = node->values.size();
            // The model is changed first, and whether its size shrank decides the expected result:
            // unchanged means the value did not exist.
            std::erase_if(node->values, [&](const model_value& v) { return folded(v.name) == folded(name); });
            EXPECT_EQ(RegDeleteValueW(k, name.c_str()), before == node->values.size() ? ERROR_FILE_NOT_FOUND : 0);
            RegCloseKey(k);
            what = "delete value " + narrow(path) + ":" + narrow(name);
        } else if (op < 8 && sub) {  // delete a key: only without subkeys
            LONG expected = node->subkeys.empty() ? 0 : ERROR_ACCESS_DENIED;
            ASSERT_EQ(RegDeleteKeyW(root_, sub), expected) << narrow(path);
            if (expected == 0) {
                std::u16string last;
                // Erasing the entry destroys the object node points to, so node must not be used
                // after this line.
                parent_of(path, &last)->subkeys.erase(folded(last));
            }
            what = "delete key " + narrow(path);
        } else if (op < 9) {  // tree delete
            ASSERT_EQ(RegDeleteTreeW(root_, sub), 0);
            // Below a subkey the whole entry goes, key included. For the root only the contents
            // go, so its values are cleared separately and the key stays.
            node->subkeys.clear();
            if (sub) {
                std::u16string last;
                parent_of(path, &last)->subkeys.erase(folded(last));
            } else {
                node->values.clear();
            }
            what = "delete tree " + narrow(path);
        } else if (random() % 4 == 0) {  // reopen the store from its file
            RegCloseKey(root_);
            // Setting the same path again makes the store load from the file, so the comparison
            // below checks what was written there. The root handle is closed first and opened anew
            // afterwards.
            ASSERT_TRUE(velmora_control_set_registry_store(store_.c_str()));
            reopen_root();
            ++reopens;
            what = "reopen";
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        expect_same(root_, model, "Model");
        // After a first mismatch the two trees have parted, and later steps would only report
        // follow-on failures.
        if (HasFatalFailure()) return;
    }
    // The random steps may end on changes that no reopen has covered yet, so a last reload checks
    // them as well.
    RegCloseKey(root_);
    ASSERT_TRUE(velmora_control_set_registry_store(store_.c_str()));
    reopen_root();
    expect_same(root_, model, "Model after the last reopen");
    // Makes sure that the random sequence reached the reopen branch at least once, because
    // persistence between steps would otherwise go untested without notice.
    EXPECT_GT(reopens, 0);
}

}  // namespace
}  // namespace velmora::test
