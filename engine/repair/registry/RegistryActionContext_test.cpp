// The registry cursor against a scratch key; HKEY_LOCAL_MACHINE is redirected to it
// where a test walks from a root.
#include "engine/repair/registry/RegistryActionContext.h"

#include <gtest/gtest.h>

#include "common/SystemInfo.h"
#include "engine/repair/registry/RegistryTestSupport.h"

namespace qv::engine {
namespace {

using namespace std::string_literals;
using registrytest::KeyExists;
using registrytest::PutKey;
using registrytest::PutValue;
using registrytest::RootOverride;
using registrytest::ScratchKey;

TEST(RegistryActionContext, RootsAndTheStack) {
    ScratchKey scratch("Cursor");
    PutKey(scratch.Get(), "a\\b\\c");
    RootOverride machine(HKEY_LOCAL_MACHINE, scratch.Get());
    RegistryActionContext cursor;
    EXPECT_EQ(cursor.OpenKey("a", KEY_READ), ERROR_INVALID_HANDLE);
    EXPECT_EQ(cursor.OpenRoot(reinterpret_cast<HKEY>(0x1234)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(cursor.Depth(), 0u);
    EXPECT_EQ(cursor.CloseKey(), ERROR_NO_MORE_ITEMS);

    ASSERT_EQ(cursor.OpenRoot(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(cursor.GetPath(), "HKEY_LOCAL_MACHINE");
    ASSERT_EQ(cursor.OpenKey("\\a\\b\\", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(cursor.GetPath(), "HKEY_LOCAL_MACHINE\\a\\b");
    EXPECT_EQ(cursor.GetKeyName(), "b");
    EXPECT_EQ(cursor.OpenRoot(HKEY_USERS), ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(cursor.GetPath(), "HKEY_LOCAL_MACHINE\\a\\b");
    EXPECT_EQ(cursor.OpenKey("missing", KEY_READ), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(cursor.KeyExists("c"));
    EXPECT_FALSE(cursor.KeyExists("d"));
    EXPECT_EQ(cursor.GetKeyAt(0), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(cursor.GetKeyAt(-1), cursor.GetKeyAt(1));
    EXPECT_EQ(cursor.GetKeyAt(2), nullptr);
    EXPECT_EQ(cursor.GetKeyAt(-3), nullptr);

    DWORD disposition = 0;
    ASSERT_EQ(cursor.CreateKey("new\\\\deep\\", KEY_ALL_ACCESS, 0, nullptr, &disposition, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(cursor.GetPath(), "HKEY_LOCAL_MACHINE\\a\\b\\new\\\\deep");
    EXPECT_EQ(cursor.GetKeyName(), "deep");
    EXPECT_TRUE(KeyExists(scratch.Get(), "a\\b\\new\\deep"));
    const BYTE data[] = {1, 2, 3};
    EXPECT_EQ(cursor.SetValue("v", REG_BINARY, data, sizeof(data)), ERROR_SUCCESS);
    EXPECT_TRUE(cursor.ValueExists("v"));
    EXPECT_FALSE(cursor.ValueExists("w"));
    RegistryKeyInfo info;
    ASSERT_EQ(cursor.QueryInfo(info), ERROR_SUCCESS);
    EXPECT_EQ(info.valueCount, 1u);
    EXPECT_EQ(info.longestValueData, 3u);

    // An empty name is the key on top again, through a handle of its own: closing it
    // leaves the key below usable.
    ASSERT_EQ(cursor.CreateKey("", KEY_ALL_ACCESS, 0, nullptr, &disposition, nullptr), ERROR_SUCCESS);
    EXPECT_NE(cursor.GetKeyAt(-1), cursor.GetKeyAt(-2));
    EXPECT_EQ(cursor.CloseKey(), ERROR_SUCCESS);
    EXPECT_TRUE(cursor.ValueExists("v"));

    EXPECT_EQ(cursor.CloseAll(), ERROR_SUCCESS);
    EXPECT_EQ(cursor.GetPath(), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(cursor.CloseKey(), ERROR_SUCCESS);  // the root is popped, not closed
    EXPECT_EQ(cursor.Depth(), 0u);
    EXPECT_EQ(cursor.OpenRoot(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST(RegistryActionContext, CancelHoldsUntilReset) {
    ScratchKey scratch("Cancel");
    RootOverride machine(HKEY_LOCAL_MACHINE, scratch.Get());
    RegistryActionContext cursor;
    ASSERT_EQ(cursor.OpenRoot(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    cursor.Cancel(7);
    cursor.Cancel(8);
    EXPECT_EQ(cursor.CancelCode(), 7);
    EXPECT_EQ(cursor.OpenKey("x", KEY_READ), ERROR_CANCELLED);
    EXPECT_EQ(cursor.CreateKey("x", KEY_ALL_ACCESS, 0, nullptr, nullptr, nullptr), ERROR_CANCELLED);
    EXPECT_EQ(cursor.SetValue("v", REG_SZ, nullptr, 0), ERROR_CANCELLED);
    RegistryKeyInfo info;
    EXPECT_EQ(cursor.QueryInfo(info), ERROR_CANCELLED);
    EXPECT_FALSE(KeyExists(scratch.Get(), "x"));
    cursor.Reset();
    EXPECT_EQ(cursor.Depth(), 0u);
    EXPECT_EQ(cursor.OpenRoot(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(cursor.CreateKey("x", KEY_ALL_ACCESS, 0, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

// With a user SID, HKEY_CURRENT_USER means HKEY_USERS\<sid>, still named HKEY_CURRENT_USER.
TEST(RegistryActionContext, UserHive) {
    ScratchKey scratch("Hive");
    PutValue(scratch.Get(), "k", "v", REG_SZ, "x\0"s);
    RegistryActionContext cursor;
    EXPECT_EQ(cursor.SetUserSid("S-1-5-21-no-such-user"), "");
    const std::string sid = GetCurrentUserSid();
    ASSERT_FALSE(sid.empty());
    EXPECT_EQ(cursor.SetUserSid(sid), sid);
    EXPECT_EQ(cursor.GetUserSid(), sid);
    EXPECT_EQ(cursor.SetUserSid("S-1-5-21-no-such-user"), sid);
    ASSERT_EQ(cursor.OpenRoot(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_NE(cursor.GetKeyAt(0), HKEY_CURRENT_USER);
    ASSERT_EQ(cursor.OpenKey(scratch.Path() + "\\k", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(cursor.GetPath(), "HKEY_CURRENT_USER\\" + scratch.Path() + "\\k");
    EXPECT_TRUE(cursor.ValueExists("v"));
}

TEST(RegistryActionContext, DeletesTakeOwnershipWhereRefused) {
    ScratchKey scratch("CursorDelete");
    PutValue(scratch.Get(), "k\\doomed\\inner", "v", REG_SZ, "x\0"s);
    PutValue(scratch.Get(), "k", "gone", REG_SZ, "x\0"s);
    ASSERT_TRUE(scratch.Deny("k\\doomed\\inner"));
    RootOverride machine(HKEY_LOCAL_MACHINE, scratch.Get());
    RegistryActionContext cursor;
    ASSERT_EQ(cursor.OpenRoot(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    ASSERT_EQ(cursor.OpenKey("k", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(cursor.DeleteKey("doomed"), ERROR_SUCCESS);
    EXPECT_EQ(cursor.DeleteValue("gone"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(scratch.Get(), "k\\doomed"));
    EXPECT_FALSE(cursor.ValueExists("gone"));
}

// With the access fix a denied key opens, and its list is back once it is closed.
TEST(RegistryActionContext, AccessFixUntilClosed) {
    ScratchKey scratch("CursorFix");
    PutValue(scratch.Get(), "locked", "v", REG_SZ, "x\0"s);
    ASSERT_TRUE(scratch.Deny("locked"));
    const std::string before = registrytest::DaclBytes(scratch.Get(), "locked");
    RootOverride machine(HKEY_LOCAL_MACHINE, scratch.Get());
    RegistryActionContext cursor;
    ASSERT_EQ(cursor.OpenRoot(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(cursor.OpenKey("locked", KEY_READ), ERROR_ACCESS_DENIED);
    cursor.SetAccessFix(true);
    ASSERT_EQ(cursor.OpenKey("locked", KEY_READ), ERROR_SUCCESS);
    EXPECT_TRUE(cursor.ValueExists("v"));
    EXPECT_EQ(cursor.CloseKey(), ERROR_SUCCESS);
    EXPECT_EQ(registrytest::DaclBytes(scratch.Get(), "locked"), before);
    EXPECT_EQ(cursor.OpenKey("locked", KEY_READ), ERROR_SUCCESS);
    cursor.CloseAll();
    EXPECT_EQ(registrytest::DaclBytes(scratch.Get(), "locked"), before);
}

}  // namespace
}  // namespace qv::engine
