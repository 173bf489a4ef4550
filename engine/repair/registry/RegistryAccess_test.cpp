// Registry access with the access fix, the deletes and the value edits, against a
// scratch key below HKEY_CURRENT_USER (which the tests also pass as the user hive).
#include "engine/repair/registry/RegistryAccess.h"

#include <gtest/gtest.h>

#include "common/AnsiText.h"
#include "common/Handle.h"
#include "engine/repair/registry/RegistryTestSupport.h"

namespace qv::engine {
namespace {

using namespace std::string_literals;
using registrytest::DaclBytes;
using registrytest::KeyExists;
using registrytest::PutKey;
using registrytest::PutValue;
using registrytest::ScratchKey;

std::string ValueBytes(HKEY root, const std::string& path, const std::string& name, DWORD& type) {
    RegKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return "<no key>";
    std::string data;
    const ValueRead read = ReadRegistryValue(key.get(), name, type, data);
    return read == ValueRead::Read ? data : read == ValueRead::Missing ? "<missing>" : "<failed>";
}

TEST(RegistryAccess, RootNames) {
    const HKEY hive = reinterpret_cast<HKEY>(0x1234);
    const std::pair<const char*, HKEY> cases[] = {
        {"HKLM", HKEY_LOCAL_MACHINE},
        {"hkey_local_machine", HKEY_LOCAL_MACHINE},
        {"HKCR", HKEY_CLASSES_ROOT},
        {"HKU", HKEY_USERS},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        {"HKCU", hive},
        {"hkey_current_user", hive},
        {"HKDD", nullptr},
        {"HKLMX", nullptr},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(RegistryRootFromName(name, hive), key) << name;
    EXPECT_EQ(RegistryRootFromName("HKCU", nullptr), nullptr);
}

TEST(RegistryAccess, ReplaceKeepsTheRestOfTheText) {
    const struct {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"Start Page BAD.example page", "bad.EXAMPLE", "good.test", "Start Page good.test page"},
        {"abcABCabc", "abc", "x", "xxx"},
        {"nothing here", "zz", "y", "nothing here"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"Caf\xC9 x", "caf\xE9", "tea", "tea x"},
        {"keep", "", "y", "keep"},
    };
    for (const auto& row : cases)
        EXPECT_EQ(ReplaceNoCaseKeepingText(WideFromAnsi(row.text), WideFromAnsi(row.search),
                                           WideFromAnsi(row.replacement)),
                  WideFromAnsi(row.expected))
            << row.text;
    // Text outside the code page keeps every character.
    EXPECT_EQ(ReplaceNoCaseKeepingText(L"\u4E2D BAD.example \u03A9", L"bad.EXAMPLE", L"x"),
              L"\u4E2D x \u03A9");
}

TEST(RegistryAccess, ReplaceRegistryValue) {
    ScratchKey scratch("Replace");
    const std::string longText = std::string(400, 'a') + "Evil.Example" + std::string(100, 'b');
    PutValue(scratch.Get(), "k", "Expand", REG_EXPAND_SZ, "%WinDir%\\EVIL.exe;x\0"s);
    PutValue(scratch.Get(), "k", "Long", REG_SZ, longText + '\0');
    PutValue(scratch.Get(), "k", "Number", REG_DWORD, "\x31\x32\x00\x00"s);
    PutValue(scratch.Get(), "k", "Gone", REG_SZ, "x\0"s);
    const std::string key = scratch.Full("k");

    EXPECT_TRUE(ReplaceRegistryValue(HKEY_CURRENT_USER, key, "Expand", "evil.exe", "ok.exe"));
    EXPECT_TRUE(ReplaceRegistryValue(HKEY_CURRENT_USER, key, "Long", "evil.example", "X"));
    EXPECT_FALSE(ReplaceRegistryValue(HKEY_CURRENT_USER, key, "Number", "12", "3"));
    EXPECT_TRUE(ReplaceRegistryValue(HKEY_CURRENT_USER, key, "Gone", "", ""));
    EXPECT_FALSE(ReplaceRegistryValue(HKEY_CURRENT_USER, key, "Missing", "a", "b"));
    EXPECT_FALSE(ReplaceRegistryValue(HKEY_CURRENT_USER, scratch.Full("nokey"), "Expand", "", ""));

    DWORD type = 0;
    EXPECT_EQ(ValueBytes(scratch.Get(), "k", "Expand", type), "%WinDir%\\ok.exe;x\0"s);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(ValueBytes(scratch.Get(), "k", "Long", type),
              std::string(400, 'a') + "X" + std::string(100, 'b') + '\0');
    EXPECT_EQ(ValueBytes(scratch.Get(), "k", "Number", type), "\x31\x32\x00\x00"s);
    EXPECT_EQ(ValueBytes(scratch.Get(), "k", "Gone", type), "<missing>");

    // A value whose text is outside the code page is edited in its own text.
    auto utf16 = [](const std::wstring& text) {
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    };
    registrytest::PutValueW(scratch.Get(), L"k", L"Wide", REG_SZ, utf16(L"\u4E2D BAD \u03A9"s + L'\0'));
    EXPECT_TRUE(ReplaceRegistryValue(HKEY_CURRENT_USER, key, "Wide", "bad", "ok"));
    std::string data;
    RegKey opened;
    ASSERT_EQ(RegOpenKeyExA(scratch.Get(), "k", 0, KEY_READ, opened.Receive()), ERROR_SUCCESS);
    EXPECT_EQ(ReadRegistryValueW(opened.get(), L"Wide", type, data), ValueRead::Read);
    opened.reset();
    EXPECT_EQ(data, utf16(L"\u4E2D ok \u03A9"s + L'\0'));
}

TEST(RegistryAccess, ValueMatches) {
    ScratchKey scratch("Matches");
    PutValue(scratch.Get(), "k", "Text", REG_SZ, "Hello World\0"s);
    PutValue(scratch.Get(), "k", "Long", REG_SZ, std::string(300, 'y') + "Needle\0"s);
    PutValue(scratch.Get(), "k", "Number", REG_DWORD, "AB\0\0"s);
    const std::string key = scratch.Full("k");
    const struct {
        const char* value;
        const char* search;
        bool matches;
    } cases[] = {
        {"Text", "", true},       {"Text", "WORLD", true}, {"Text", "moon", false},
        {"Long", "needle", true}, {"Number", "ab", true},  {"Missing", "", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(RegistryValueMatches(HKEY_CURRENT_USER, key, row.value, row.search), row.matches)
            << row.value << " / " << row.search;
}

// A key whose DACL denies everyone is opened through the fix, and afterwards its DACL is
// what it was.
TEST(RegistryAccess, AccessFixPutsTheListBack) {
    ScratchKey scratch("Fix");
    PutValue(scratch.Get(), "outer\\locked\\inner", "v", REG_SZ, "data\0"s);
    ASSERT_TRUE(scratch.Deny("outer\\locked"));
    RegKey outer;
    ASSERT_EQ(RegOpenKeyExA(scratch.Get(), "outer", 0, KEY_READ, outer.Receive()), ERROR_SUCCESS);
    const std::string before = DaclBytes(outer.get(), "locked");
    ASSERT_FALSE(before.empty());

    KeyAccessChain chain = OpenKeyWithAccessFix(HKEY_CURRENT_USER, scratch.Full("outer\\locked\\inner\\"));
    ASSERT_TRUE(chain.Opened());
    DWORD type = 0;
    std::string data;
    EXPECT_EQ(ReadRegistryValue(chain.Key(), "v", type, data), ValueRead::Read);
    EXPECT_EQ(data, "data\0"s);
    ASSERT_FALSE(chain.Entries().empty());
    RestoreKeySecurity(chain);
    EXPECT_FALSE(chain.Opened());
    EXPECT_EQ(DaclBytes(outer.get(), "locked"), before);
    EXPECT_TRUE(RegistryValueMatches(HKEY_CURRENT_USER, scratch.Full("outer\\locked\\inner"), "v", "DATA"));
    EXPECT_EQ(DaclBytes(outer.get(), "locked"), before);

    EXPECT_FALSE(OpenKeyWithAccessFix(HKEY_CURRENT_USER, scratch.Full("outer\\missing")).Opened());
    EXPECT_FALSE(OpenKeyWithAccessFix(nullptr, scratch.Full("outer")).Opened());
}

TEST(RegistryAccess, DeleteTreeTakesOverDeniedKeys) {
    ScratchKey scratch("Delete");
    PutValue(scratch.Get(), "tree\\a\\b", "v", REG_SZ, "x\0"s);
    PutKey(scratch.Get(), "tree\\c");
    PutKey(scratch.Get(), "keep");
    ASSERT_TRUE(scratch.Deny("tree\\a"));
    ASSERT_TRUE(scratch.Deny("tree\\a\\b"));

    bool removed = true;
    EXPECT_EQ(DeleteRegistryKeyTree(scratch.Get(), "", removed), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DeleteRegistryKeyTree(scratch.Get(), "\\\\", removed), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(removed);
    EXPECT_EQ(DeleteRegistryKeyTree(scratch.Get(), "missing\\x", removed), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DeleteRegistryKeyTree(scratch.Get(), "missing", removed), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DeleteRegistryKeyTree(nullptr, "tree", removed), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(KeyExists(scratch.Get(), "tree"));

    EXPECT_EQ(DeleteRegistryKeyTree(scratch.Get(), "tree\\", removed), ERROR_SUCCESS);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(KeyExists(scratch.Get(), "tree"));
    EXPECT_TRUE(KeyExists(scratch.Get(), "keep"));

    // A parent that refuses to be read is opened through the fix and keeps its list.
    PutKey(scratch.Get(), "shut\\doomed\\inner");
    ASSERT_TRUE(scratch.Deny("shut"));
    const std::string before = DaclBytes(scratch.Get(), "shut");
    EXPECT_EQ(DeleteRegistryKeyTree(scratch.Get(), "shut\\doomed", removed), ERROR_SUCCESS);
    EXPECT_EQ(DaclBytes(scratch.Get(), "shut"), before);
    ASSERT_TRUE(registrytest::SetDacl(scratch.Get(), "shut", nullptr));
    EXPECT_TRUE(KeyExists(scratch.Get(), "shut"));
    EXPECT_FALSE(KeyExists(scratch.Get(), "shut\\doomed"));
}

// Ownership replaces the DACL: the deny entry does not survive.
TEST(RegistryAccess, OwnershipDeletes) {
    ScratchKey scratch("Ownership");
    PutValue(scratch.Get(), "own\\a\\b", "v", REG_SZ, "x\0"s);
    PutValue(scratch.Get(), "own\\valuekey", "gone", REG_SZ, "x\0"s);
    PutValue(scratch.Get(), "own\\valuekey", "stays", REG_SZ, "x\0"s);
    PutKey(scratch.Get(), "own\\survivor");
    ASSERT_TRUE(scratch.Deny("own\\a\\b"));
    ASSERT_TRUE(scratch.Deny("own\\valuekey"));
    ASSERT_TRUE(scratch.Deny("own\\survivor"));

    EXPECT_EQ(TakeKeyOwnership(scratch.Get(), "own\\survivor"), ERROR_SUCCESS);
    RegKey key;
    ASSERT_EQ(RegOpenKeyExA(scratch.Get(), "own\\survivor", 0, KEY_READ, key.Receive()), ERROR_SUCCESS);
    key.reset();

    const std::string own = scratch.Path() + "\\own";
    EXPECT_EQ(DeleteValueWithOwnership(HKEY_CURRENT_USER, own + "\\valuekey", "gone"), ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(ValueBytes(scratch.Get(), "own\\valuekey", "gone", type), "<missing>");
    EXPECT_EQ(ValueBytes(scratch.Get(), "own\\valuekey", "stays", type), "x\0"s);
    EXPECT_EQ(DeleteKeyTreeWithOwnership(HKEY_CURRENT_USER, own + "\\a"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(scratch.Get(), "own\\a"));
    EXPECT_TRUE(KeyExists(scratch.Get(), "own\\survivor"));
    EXPECT_EQ(DeleteKeyTreeWithOwnership(HKEY_CURRENT_USER, ""), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qv::engine
