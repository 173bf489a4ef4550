// The Add/Remove Programs editor: which uninstall entries are listed, and hiding and
// bringing back whole keys through the engine library in process.
#include "tools/addremove/AddRemoveDialog.h"

#include <gtest/gtest.h>

#include "bridge/IKYR.h"
#include "common/testing/RegistryFixture.h"
#include "resources/ResourceIds.h"
#include "tools/common/testing/ToolHarness.h"

namespace qv::tools {
namespace {

using namespace std::string_literals;
using qv::testing::PutKey;
using qv::testing::PutValue;
using qv::testing::ReadTree;
using qv::testing::RegistryRedirect;
using testing::PageHarness;

const testing::PageLook kLook{kPageChild, IDB_ADD_REMOVE_SKIN, AddRemoveDialog::kPageButtons,
                              &AddRemoveDialog::kListRect};

std::string Entry(const std::string& name) {
    return std::string(kUninstallKey) + "\\" + name;
}

// A key is listed when it has a display name and an uninstall command, both strings of
// any length, whether or not it may be written.
TEST(ReadUninstallEntries, ListsKeysWithANameAndACommand) {
    RegistryRedirect registry("AddRemoveFill");
    const std::string long300(300, 'n');
    PutValue(HKEY_LOCAL_MACHINE, Entry("Both"), "DisplayName", REG_SZ, "Both\0"s);
    PutValue(HKEY_LOCAL_MACHINE, Entry("Both"), "UninstallString", REG_SZ, "u.exe /x\0"s);
    PutValue(HKEY_LOCAL_MACHINE, Entry("NameOnly"), "DisplayName", REG_SZ, "Name\0"s);
    PutValue(HKEY_LOCAL_MACHINE, Entry("CommandOnly"), "UninstallString", REG_SZ, "c.exe\0"s);
    PutValue(HKEY_LOCAL_MACHINE, Entry("Long"), "DisplayName", REG_SZ, long300 + "\0"s);
    PutValue(HKEY_LOCAL_MACHINE, Entry("Long"), "UninstallString", REG_EXPAND_SZ, "%x%\\" + long300 + "\0"s);
    PutValue(HKEY_LOCAL_MACHINE, Entry("NumberName"), "DisplayName", REG_DWORD, "\x01\0\0\0"s);
    PutValue(HKEY_LOCAL_MACHINE, Entry("NumberName"), "UninstallString", REG_SZ, "n.exe\0"s);
    PutValue(HKEY_LOCAL_MACHINE, Entry("ReadOnly"), "DisplayName", REG_SZ, "Locked\0"s);
    PutValue(HKEY_LOCAL_MACHINE, Entry("ReadOnly"), "UninstallString", REG_SZ, "l.exe\0"s);
    ASSERT_TRUE(registry.Scratch().MakeReadOnly("HKLM\\" + Entry("ReadOnly")));
    PutKey(HKEY_LOCAL_MACHINE, Entry("Empty"));

    const std::vector<UninstallEntry> entries = ReadUninstallEntries(kUninstallKey);
    std::vector<std::string> listed;
    for (const UninstallEntry& entry : entries)
        listed.push_back(entry.key + "|" + entry.displayName + "|" + entry.uninstallCommand);
    EXPECT_EQ(listed, (std::vector<std::string>{"Both|Both|u.exe /x", "Long|" + long300 + "|%x%\\" + long300,
                                                "ReadOnly|Locked|l.exe"}));
    EXPECT_TRUE(ReadUninstallEntries(kDisabledUninstallKey).empty());
}

// Hidden and brought back through the page: every key whole, its subkeys and values of
// every kind byte for byte, a name that Tcl would read as script included.
TEST(AddRemovePage, RoundTripThroughTheEngine) {
    RegistryRedirect registry("AddRemoveRoundTrip");
    PageHarness harness;
    std::unique_ptr<qv::bridge::IKYR> engine = testing::MakeEngineInProcess(harness.MakeFolder("engine"));
    ASSERT_TRUE(engine);
    harness.Host().engine = engine.get();
    // (Names in the order of their making and of the alphabet: the registry lists them so.)
    const std::string odd = "B App $x [y] \"q\" {b}";
    for (const std::string& name : {std::string("A Plain"), odd}) {
        PutValue(HKEY_LOCAL_MACHINE, Entry(name), "DisplayName", REG_SZ, name + "\0"s);
        PutValue(HKEY_LOCAL_MACHINE, Entry(name), "UninstallString", REG_SZ, "\"C:\\u.exe\" /remove\0"s);
        PutValue(HKEY_LOCAL_MACHINE, Entry(name), "Blob", REG_BINARY, "\x00\x01\xFF"s);
        PutValue(HKEY_LOCAL_MACHINE, Entry(name), "List", REG_MULTI_SZ, "a\0b c\0\0"s);
        PutValue(HKEY_LOCAL_MACHINE, Entry(name) + "\\Sub\\Deeper", "Size", REG_DWORD, "\x10\0\0\0"s);
    }
    PutValue(HKEY_LOCAL_MACHINE, Entry("C Kept"), "DisplayName", REG_SZ, "Kept\0"s);
    PutValue(HKEY_LOCAL_MACHINE, Entry("C Kept"), "UninstallString", REG_SZ, "k.exe\0"s);
    const auto before = ReadTree(HKEY_LOCAL_MACHINE, kUninstallKey);

    AddRemoveDialog page(&harness.Container(), harness.Host());
    harness.Run(page, kLook, [&](CMultipartDlg& main) {
        CMyList& list = *page.GetList();
        ASSERT_EQ(list.GetItemCount(), 3);
        PageHarness::Screenshot(main, "tools_add_remove_page");
        for (int i = 0; i < 3; ++i)
            if (page.GetKeys()[list.GetItemData(i)] != "C Kept") list.SetCheck(i, TRUE);
        PageHarness::Click(page, IDC_ADD_REMOVE_REMOVE);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return list.GetItemCount() == 1; }));
        EXPECT_EQ(list.GetItemText(0, 1), "Kept");
        EXPECT_FALSE(qv::testing::KeyExists(HKEY_LOCAL_MACHINE, Entry(odd)));

        PageHarness::Click(page, IDC_ADD_REMOVE_RESTORE);
        ASSERT_TRUE(
            qv::testing::PumpUntil([&] { return page.GetMode() == ToggleListPage::Mode::kDisabled; }));
        ASSERT_EQ(list.GetItemCount(), 2);
        EXPECT_EQ(list.GetItemText(0, 1), "A Plain");
        EXPECT_EQ(list.GetItemText(1, 1), odd);
        EXPECT_EQ(list.GetItemText(1, 2), "\"C:\\u.exe\" /remove");
        PageHarness::Screenshot(main, "tools_add_remove_page_disabled_list");
        for (int i = 0; i < 2; ++i) list.SetCheck(i, TRUE);
        PageHarness::Click(page, IDC_ADD_REMOVE_RESTORE);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return page.GetMode() == ToggleListPage::Mode::kLive; }));
        EXPECT_EQ(list.GetItemCount(), 3);
        EXPECT_TRUE(harness.SkinMessages().empty());

        // With every entry back, the store is empty.
        PageHarness::Click(page, IDC_ADD_REMOVE_RESTORE);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness.SkinMessages().size() == 1; }));
        EXPECT_EQ(harness.SkinMessages()[0].text, "No backups present for restore.");
        EXPECT_EQ(page.GetMode(), ToggleListPage::Mode::kLive);
    });
    EXPECT_EQ(ReadTree(HKEY_LOCAL_MACHINE, kUninstallKey), before);
    EXPECT_EQ(ReadTree(HKEY_LOCAL_MACHINE, kDisabledUninstallKey).size(), 1u);
    harness.Host().engine = nullptr;
}

// A key the engine cannot move stays listed, and the user reads the engine's reason.
TEST(AddRemovePage, AFailedSwitchKeepsItsRow) {
    RegistryRedirect registry("AddRemoveDenied");
    PageHarness harness;
    std::unique_ptr<qv::bridge::IKYR> engine = testing::MakeEngineInProcess(harness.MakeFolder("engine"));
    ASSERT_TRUE(engine);
    harness.Host().engine = engine.get();
    PutValue(HKEY_LOCAL_MACHINE, Entry("Guarded"), "DisplayName", REG_SZ, "Guarded\0"s);
    PutValue(HKEY_LOCAL_MACHINE, Entry("Guarded"), "UninstallString", REG_SZ, "g.exe\0"s);
    ASSERT_TRUE(registry.Scratch().CreateLockedKey("HKLM\\" + Entry("Guarded") + "\\Locked"));
    const auto before = ReadTree(HKEY_LOCAL_MACHINE, Entry("Guarded"));

    AddRemoveDialog page(&harness.Container(), harness.Host());
    harness.Run(page, kLook, [&](CMultipartDlg&) {
        ASSERT_EQ(page.GetList()->GetItemCount(), 1);
        page.GetList()->SetCheck(0, TRUE);
        PageHarness::Click(page, IDC_ADD_REMOVE_REMOVE);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness.SkinMessages().size() == 1; }));
        EXPECT_EQ(harness.SkinMessages()[0].text,
                  "These entries could not be changed:\r\nGuarded: Could not copy key.");
        EXPECT_EQ(page.GetList()->GetItemCount(), 1);
    });
    EXPECT_EQ(ReadTree(HKEY_LOCAL_MACHINE, Entry("Guarded")), before);
    harness.Host().engine = nullptr;
}

// Without entries the list says so; the note reads as English.
TEST(AddRemovePage, AnEmptyListSaysSo) {
    RegistryRedirect registry("AddRemoveEmpty");
    PageHarness harness;
    AddRemoveDialog page(&harness.Container(), harness.Host());
    harness.Run(page, kLook, [&](CMultipartDlg& main) {
        EXPECT_EQ(page.GetList()->GetItemCount(), 0);
        EXPECT_EQ(page.GetList()->GetEmptyText(), "No Add/Remove Programs entries were found.");
        EXPECT_NE(page.GetDlgItemText(IDC_TOOL_NOTE)
                      .find("will prevent them from being displayed when you go to "
                            "Add/Remove programs"),
                  std::string::npos)
            << page.GetDlgItemText(IDC_TOOL_NOTE);
        PageHarness::Screenshot(main, "tools_add_remove_page_empty");
    });
}

}  // namespace
}  // namespace qv::tools
