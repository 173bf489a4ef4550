#include "common/ToggleObject.h"

#include <gtest/gtest.h>

#include "common/StringUtil.h"
#include "common/testing/RegistryFixture.h"

namespace qv {
namespace {

using testing::GetValue;
using testing::KeyExists;
using testing::PutValue;
using testing::ScratchKey;

constexpr char kRun[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kDisabledRun[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledRun";
constexpr char kUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char kDisabledUninstall[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledUninstall\\";
constexpr char kBho[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\";
constexpr char kDisabledBho[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DisabledBHO\\";

const std::string kCommand = std::string("%SystemRoot%\\app.exe -x") + '\0';

// The live place and the store of an entry: keys for the key types, the value's key
// for startup values.
struct Places {
    std::string live, store;
    bool isValue;
};

Places PlacesOf(const std::string& type, const std::string& name) {
    if (EqualsNoCase(type, "STARTUPPROG")) return {kRun, kDisabledRun, true};
    if (EqualsNoCase(type, "ADDREMOVEPROG")) return {kUninstall + name, kDisabledUninstall + name, false};
    return {kBho + name, kDisabledBho + name, false};
}

// Puts the entry in one place: a REG_EXPAND_SZ value, or a key with a value and a subkey.
void Plant(HKEY root, const std::string& type, const std::string& name, bool inStore) {
    const Places places = PlacesOf(type, name);
    const std::string& at = inStore ? places.store : places.live;
    if (places.isValue) {
        PutValue(root, at, name, REG_EXPAND_SZ, kCommand);
    } else {
        PutValue(root, at, "DisplayName", REG_SZ, std::string("Entry") + '\0');
        PutValue(root, at + "\\Sub", "Data", REG_DWORD, std::string("\x05\0\0\0", 4));
    }
}

// Whether the entry is whole in one place; whether anything of it is there.
bool IsWholeAt(HKEY root, const std::string& type, const std::string& name, bool inStore) {
    const Places places = PlacesOf(type, name);
    const std::string& at = inStore ? places.store : places.live;
    DWORD kind = 0;
    std::string data;
    if (places.isValue)
        return GetValue(root, at, name, kind, data) && kind == REG_EXPAND_SZ && data == kCommand;
    return GetValue(root, at, "DisplayName", kind, data) && data == std::string("Entry") + '\0' &&
           GetValue(root, at + "\\Sub", "Data", kind, data) && kind == REG_DWORD &&
           data == std::string("\x05\0\0\0", 4);
}

bool IsAnyAt(HKEY root, const std::string& type, const std::string& name, bool inStore) {
    const Places places = PlacesOf(type, name);
    const std::string& at = inStore ? places.store : places.live;
    DWORD kind = 0;
    std::string data;
    return places.isValue ? GetValue(root, at, name, kind, data) : KeyExists(root, at);
}

TEST(ToggleObjectTest, MovesEntriesAsATable) {
    struct Case {
        const char* type;
        const char* command;
        bool present;  // the entry is where the command takes it from
        const char* message;
    } cases[] = {
        {"STARTUPPROG", "OFF", true, ""},
        {"startupprog", "off", true, ""},
        {"StartupProg", "On", true, ""},
        {"ADDREMOVEPROG", "OFF", true, ""},
        {"AddRemoveProg", "on", true, ""},
        {"BHO", "OFF", true, ""},
        {"bho", "ON", true, ""},
        {"STARTUPPROG", "OFF", false, "Could not read Entry."},
        {"STARTUPPROG", "ON", false, "Could not read Entry."},
        {"ADDREMOVEPROG", "ON", false, "Could not copy key."},
        {"BHO", "OFF", false, "Could not copy key."},
        {"BHO", "toggle", true, "Invalid command for: BHO, choices are on|off"},
        {"RUNKEY", "OFF", true, "Invalid Object Type"},
    };
    for (const Case& c : cases) {
        ScratchKey scratch("Autostart");
        const HKEY root = scratch.Get();
        const bool on = EqualsNoCase(c.command, "ON");
        CreateDisabledStores(root);
        PutValue(root, kRun, "Other", REG_SZ, "x");
        if (c.present) Plant(root, c.type, "Entry", on);

        const ToggleResult result = ToggleObject(root, c.type, c.command, "Entry");
        const std::string label = std::string(c.type) + " " + c.command;
        EXPECT_EQ(result.ok, c.message[0] == '\0') << label;
        EXPECT_EQ(result.message, c.message) << label;
        if (result.ok) {
            EXPECT_TRUE(IsWholeAt(root, c.type, "Entry", !on)) << label;
            EXPECT_FALSE(IsAnyAt(root, c.type, "Entry", on)) << label;
        } else {
            // Nothing is lost and nothing is made up.
            EXPECT_EQ(IsWholeAt(root, c.type, "Entry", on), c.present) << label;
            EXPECT_FALSE(IsAnyAt(root, c.type, "Entry", !on)) << label;
        }
    }
}

TEST(ToggleObjectTest, SwitchedOffAndOnIsTheSame) {
    ScratchKey scratch("Autostart");
    for (const char* type : {"STARTUPPROG", "ADDREMOVEPROG", "BHO"}) {
        Plant(scratch.Get(), type, "Round Trip", false);
        ASSERT_TRUE(ToggleObject(scratch.Get(), type, "OFF", "Round Trip").ok) << type;
        ASSERT_TRUE(ToggleObject(scratch.Get(), type, "ON", "Round Trip").ok) << type;
        EXPECT_TRUE(IsWholeAt(scratch.Get(), type, "Round Trip", false)) << type;
        EXPECT_FALSE(IsAnyAt(scratch.Get(), type, "Round Trip", true)) << type;
    }
}

// Names that would address the whole live place or store are refused for key types;
// a nested name addresses the nested key.
TEST(ToggleObjectTest, KeyNamesThatAddressAWholePlaceAreRefused) {
    ScratchKey scratch("Autostart");
    const HKEY root = scratch.Get();
    Plant(root, "ADDREMOVEPROG", "One", false);
    Plant(root, "ADDREMOVEPROG", "Two", false);
    for (const char* name : {"", "\\", "One\\"}) {
        const ToggleResult result = ToggleObject(root, "ADDREMOVEPROG", "OFF", name);
        EXPECT_FALSE(result.ok) << name;
        EXPECT_EQ(result.message, std::string("Invalid key name: ") + name);
    }
    EXPECT_TRUE(IsWholeAt(root, "ADDREMOVEPROG", "One", false));
    EXPECT_TRUE(IsWholeAt(root, "ADDREMOVEPROG", "Two", false));
    EXPECT_FALSE(KeyExists(root, std::string(kDisabledUninstall) + "One"));

    Plant(root, "ADDREMOVEPROG", "Outer\\Inner", false);
    ASSERT_TRUE(ToggleObject(root, "ADDREMOVEPROG", "OFF", "Outer\\Inner").ok);
    EXPECT_TRUE(IsWholeAt(root, "ADDREMOVEPROG", "Outer\\Inner", true));
    EXPECT_TRUE(KeyExists(root, std::string(kUninstall) + "Outer"));
    EXPECT_FALSE(KeyExists(root, std::string(kUninstall) + "Outer\\Inner"));
}

// A key that cannot be copied whole is not deleted, and a startup value whose store
// cannot be written stays where it was.
TEST(ToggleObjectTest, FailedCopyDeletesNothing) {
    ScratchKey scratch("Autostart");
    const HKEY root = scratch.Get();
    Plant(root, "BHO", "{1}", false);
    ASSERT_TRUE(scratch.CreateLockedKey(std::string(kBho) + "{1}\\Sub\\Locked"));
    const ToggleResult copy = ToggleObject(root, "BHO", "OFF", "{1}");
    EXPECT_FALSE(copy.ok);
    EXPECT_EQ(copy.message, "Could not copy key.");
    EXPECT_TRUE(IsWholeAt(root, "BHO", "{1}", false));

    Plant(root, "STARTUPPROG", "App", false);
    ASSERT_TRUE(scratch.CreateLockedKey(kDisabledRun));
    const ToggleResult value = ToggleObject(root, "STARTUPPROG", "OFF", "App");
    EXPECT_FALSE(value.ok);
    EXPECT_EQ(value.message, std::string("Could not open ") + kDisabledRun);
    EXPECT_TRUE(IsWholeAt(root, "STARTUPPROG", "App", false));

    const ToggleResult missing = ToggleObject(root, "STARTUPPROG", "ON", "App");
    EXPECT_EQ(missing.message, std::string("Could not open ") + kDisabledRun + ".");
}

}  // namespace
}  // namespace qv
