#include "engine/system/SystemRegistry.h"

#include <gtest/gtest.h>

#include "engine/system/SystemTestSupport.h"

namespace qv::engine {
namespace {

using testing::GetValue;
using testing::KeyExists;
using testing::PutValue;
using testing::ScratchKey;

class SystemRegistryTest : public ::testing::Test {
  protected:
    // Paths a script writes, with "HKCU" standing for the scratch key.
    RegistryLocation At(const std::string& path) {
        RegistryLocation location;
        EXPECT_TRUE(ParseRegistryPath(path, scratch_.Get(), location)) << path;
        return location;
    }

    ScratchKey scratch_{"System"};
};

TEST(RegistryPathTest, RootNamesLongShortAndAnyCase) {
    HKEY user = reinterpret_cast<HKEY>(0x1234);
    struct Case {
        const char* path;
        HKEY root;
        const char* subkey;
    } cases[] = {
        {"HKLM\\Software\\A", HKEY_LOCAL_MACHINE, "Software\\A"},
        {"hkey_local_machine\\Software", HKEY_LOCAL_MACHINE, "Software"},
        {"HKCR\\.txt", HKEY_CLASSES_ROOT, ".txt"},
        {"HKEY_USERS\\.DEFAULT", HKEY_USERS, ".DEFAULT"},
        {"hku\\S-1", HKEY_USERS, "S-1"},
        {"HKCC\\System", HKEY_CURRENT_CONFIG, "System"},
        {"HKEY_CURRENT_USER\\Software", user, "Software"},
        {"HKCU", user, ""},
        {"HKLM\\A\\\\B", HKEY_LOCAL_MACHINE, "A\\\\B"},
    };
    for (const Case& c : cases) {
        RegistryLocation location;
        ASSERT_TRUE(ParseRegistryPath(c.path, user, location)) << c.path;
        EXPECT_EQ(location.root, c.root) << c.path;
        EXPECT_EQ(location.subkey, c.subkey) << c.path;
    }
    RegistryLocation location;
    EXPECT_FALSE(ParseRegistryPath("HKXX\\Software", user, location));
    EXPECT_FALSE(ParseRegistryPath("", user, location));
    EXPECT_FALSE(ParseRegistryPath("HKCU\\Software", nullptr, location));
}

TEST_F(SystemRegistryTest, QueriesAsATable) {
    PutValue(scratch_.Get(), "Present", "Text", REG_SZ, std::string("hello\0", 6));
    PutValue(scratch_.Get(), "Present", "NoNul", REG_SZ, "abc");
    PutValue(scratch_.Get(), "Present", "Binary", REG_BINARY, std::string("ab\0cd", 5));
    PutValue(scratch_.Get(), "Present", "Long", REG_SZ, std::string(300, 'x') + '\0');
    PutValue(scratch_.Get(), "Present", "", REG_SZ, std::string("default\0", 8));
    PutValue(scratch_.Get(), "", "Top", REG_SZ, "top");

    struct Case {
        const char* key;
        const char* value;
        bool keyExists, valueExists;
        std::string text;
    } cases[] = {
        {"HKCU", "Top", true, true, "top"},
        {"HKCU\\Present", "Text", true, true, "hello"},
        {"HKCU\\Present", "NoNul", true, true, "abc"},
        {"HKCU\\Present", "Binary", true, true, "ab"},
        {"HKCU\\Present", "Long", true, true, std::string(300, 'x')},
        {"HKCU\\Present", "", true, true, "default"},
        {"HKCU\\Present", "Missing", true, false, ""},
        {"HKCU\\Absent", "Text", false, false, ""},
        {"hkcu\\present", "text", true, true, "hello"},
    };
    for (const Case& c : cases) {
        const RegistryLocation key = At(c.key);
        EXPECT_EQ(RegistryKeyExists(key), c.keyExists) << c.key;
        EXPECT_EQ(RegistryValueExists(key, c.value), c.valueExists) << c.key << " " << c.value;
        EXPECT_EQ(ReadRegistryValueText(key, c.value), c.text) << c.key << " " << c.value;
    }
}

TEST_F(SystemRegistryTest, WritesAsATable) {
    struct Case {
        const char* key;
        const char* value;
        bool dword;
        const char* data;
        DWORD type;
        std::string stored;
    } cases[] = {
        {"HKCU\\Existing", "S", false, "text", REG_SZ, std::string("text\0", 5)},
        {"HKCU\\New\\Whole\\Path", "S", false, "deep", REG_SZ, std::string("deep\0", 5)},
        {"HKCU\\Existing", "Empty", false, "", REG_SZ, std::string("\0", 1)},
        {"HKCU\\Existing", "D", true, "42", REG_DWORD, std::string("\x2a\0\0\0", 4)},
        {"HKCU\\Existing", "NotANumber", true, "abc", REG_DWORD, std::string("\0\0\0\0", 4)},
        {"HKCU\\Existing", "Max", true, "4294967295", REG_DWORD, std::string("\xff\xff\xff\xff", 4)},
        {"HKCU\\DwordKey\\Created", "D", true, "7", REG_DWORD, std::string("\x07\0\0\0", 4)},
    };
    PutValue(scratch_.Get(), "Existing", "Other", REG_SZ, "x");
    for (const Case& c : cases) {
        const RegistryLocation key = At(c.key);
        EXPECT_TRUE(c.dword ? WriteRegistryDword(key, c.value, c.data)
                            : WriteRegistryString(key, c.value, c.data))
            << c.key << " " << c.value;
        DWORD type = 0;
        std::string stored;
        ASSERT_TRUE(GetValue(scratch_.Get(), std::string(c.key).substr(5), c.value, type, stored)) << c.key;
        EXPECT_EQ(type, c.type) << c.value;
        EXPECT_EQ(stored, c.stored) << c.value;
    }
    // The root itself: its handle stays usable afterwards.
    EXPECT_TRUE(WriteRegistryString(At("HKCU"), "AtRoot", "r"));
    EXPECT_TRUE(WriteRegistryDword(At("HKCU"), "AtRootNumber", "1"));
    EXPECT_EQ(ReadRegistryValueText(At("HKCU"), "AtRoot"), "r");
    // A string written and read back is the same text.
    EXPECT_EQ(ReadRegistryValueText(At("HKCU\\Existing"), "S"), "text");
}

// A key whose security refuses everyone: it exists, but nothing may open it.
TEST_F(SystemRegistryTest, RefusedKeyCountsAsAbsentAndIsNotWritten) {
    PutValue(scratch_.Get(), "Locked", "Text", REG_SZ, "secret");
    ASSERT_TRUE(scratch_.CreateLockedKey("Locked"));
    const RegistryLocation key = At("HKCU\\Locked");
    EXPECT_FALSE(RegistryKeyExists(key));
    EXPECT_FALSE(RegistryValueExists(key, "Text"));
    EXPECT_EQ(ReadRegistryValueText(key, "Text"), "");
    EXPECT_FALSE(WriteRegistryString(key, "New", "x"));
    EXPECT_FALSE(WriteRegistryDword(key, "New", "1"));
}

TEST_F(SystemRegistryTest, RunOnceEntryIsReadBack) {
    ASSERT_TRUE(
        AddRunOnceEntry(scratch_.Get(), "Quellivarno", "\"C:\\Program Files\\Q\\Q.exe\" restart scan"));
    DWORD type = 0;
    std::string stored;
    ASSERT_TRUE(GetValue(scratch_.Get(), std::string(kRunOnceExKey) + "Quellivarno", "0000", type, stored));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored, std::string("\"C:\\Program Files\\Q\\Q.exe\" restart scan") + '\0');

    // An entry key that cannot be opened is reported, not answered with success.
    const std::string locked = std::string(kRunOnceExKey) + "Locked";
    ASSERT_TRUE(scratch_.CreateLockedKey(locked));
    EXPECT_FALSE(AddRunOnceEntry(scratch_.Get(), "Locked", "x"));
}

}  // namespace
}  // namespace qv::engine
