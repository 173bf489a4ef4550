// The browser-helper-object manager: which objects are listed (the classes are read
// from HKEY_CLASSES_ROOT, redirected on its own), their libraries' details, and
// switching whole keys off and on through the engine library in process.
#include "tools/bho/BhoDialog.h"

#include <commctrl.h>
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

std::string Object(const std::string& name) {
    return std::string(kBhoKey) + "\\" + name;
}

// Registers the class `id` with `library` as its in-process server.
void RegisterClass(const std::string& id, const std::string& library) {
    PutValue(HKEY_CLASSES_ROOT, "CLSID\\" + id + "\\InprocServer32", "", REG_SZ, library + "\0"s);
}

TEST(ReadBhoEntries, ListsObjectsWhoseClassHasALibrary) {
    RegistryRedirect registry("BhoFill");
    const std::string longPath = "C:\\" + std::string(400, 'd') + "\\h.dll";
    PutKey(HKEY_LOCAL_MACHINE, Object("{1}"));
    RegisterClass("{1}", "C:\\one.dll");
    PutKey(HKEY_LOCAL_MACHINE, Object("{NoServer}"));
    PutKey(HKEY_CLASSES_ROOT, "CLSID\\{NoServer}");
    PutKey(HKEY_LOCAL_MACHINE, Object("{NoDefault}"));
    PutValue(HKEY_CLASSES_ROOT, "CLSID\\{NoDefault}\\InprocServer32", "ThreadingModel", REG_SZ, "Both\0"s);
    PutKey(HKEY_LOCAL_MACHINE, Object("{Long}"));
    RegisterClass("{Long}", longPath);
    PutKey(HKEY_LOCAL_MACHINE, Object("{ReadOnly}"));
    RegisterClass("{ReadOnly}", "C:\\ro.dll");
    ASSERT_TRUE(registry.Scratch().MakeReadOnly("HKCR\\CLSID\\{ReadOnly}\\InprocServer32"));
    // Classes of the machine's own Software\Classes are not HKEY_CLASSES_ROOT here.
    PutKey(HKEY_LOCAL_MACHINE, Object("{MachineOnly}"));
    PutValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{MachineOnly}\\InprocServer32", "", REG_SZ,
             "m.dll\0"s);
    RegisterClass("{NotAnObject}", "C:\\n.dll");

    std::vector<std::string> listed;
    for (const BhoEntry& entry : ReadBhoEntries(kBhoKey))
        listed.push_back(entry.classId + "=" + entry.library);
    EXPECT_EQ(listed,
              (std::vector<std::string>{"{1}=C:\\one.dll", "{Long}=" + longPath, "{ReadOnly}=C:\\ro.dll"}));
}

void Select(CMyList& list, int row) {
    list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.SendMessage(LVM_SETSELECTIONMARK, 0, row);
}

// Off and on again through the page, each key whole; the details follow the selected
// row's library.
TEST(BhoPage, RoundTripThroughTheEngine) {
    RegistryRedirect registry("BhoRoundTrip");
    PageHarness harness;
    std::unique_ptr<qv::bridge::IKYR> engine = testing::MakeEngineInProcess(harness.MakeFolder("engine"));
    ASSERT_TRUE(engine);
    harness.Host().engine = engine.get();
    const std::string fixture = testing::TestProgramFolder() + "\\common_verfixture.dll";
    const std::string odd = "{Odd $x [y] \"q\" {b}}";
    for (const std::string& id : {std::string("{A}"), odd}) {
        PutValue(HKEY_LOCAL_MACHINE, Object(id), "", REG_SZ, "helper\0"s);
        PutValue(HKEY_LOCAL_MACHINE, Object(id), "NoExplorer", REG_DWORD, "\x01\0\0\0"s);
        PutValue(HKEY_LOCAL_MACHINE, Object(id) + "\\Sub", "Bin", REG_BINARY, "\x00\xFF\x10"s);
        PutValue(HKEY_LOCAL_MACHINE, Object(id) + "\\Sub", "Multi", REG_MULTI_SZ, "x\0y\0\0"s);
    }
    RegisterClass("{A}", fixture);
    RegisterClass(odd, "C:\\missing\\odd.dll");
    const auto before = ReadTree(HKEY_LOCAL_MACHINE, kBhoKey);

    BhoDialog page(&harness.Container(), harness.Host());
    harness.Run(
        page, {kPageChild, IDB_BHO_SKIN, BhoDialog::kPageButtons, &BhoDialog::kListRect},
        [&](CMultipartDlg& main) {
            CMyList& list = *page.GetList();
            ASSERT_EQ(list.GetItemCount(), 2);
            EXPECT_EQ(list.GetItemText(0, 1), fixture);
            auto value = [&](int i) { return page.GetDlgItemText(IDC_TOOL_DETAIL_VALUE_FIRST + i); };
            Select(list, 1);
            ASSERT_TRUE(qv::testing::PumpUntil([&] { return page.GetDetails().GetShownRow() == 1; }));
            EXPECT_EQ(value(0), "<Not available>");
            Select(list, 0);
            ASSERT_TRUE(qv::testing::PumpUntil([&] { return page.GetDetails().GetShownRow() == 0; }));
            EXPECT_EQ(value(0), "common_verfixture.dll (Version: 5.1.2600.2180)");
            EXPECT_EQ(value(3), "Fixture Makers Ltd.");
            PageHarness::Screenshot(main, "tools_bho_page");

            for (int i = 0; i < 2; ++i) list.SetCheck(i, TRUE);
            PageHarness::Click(page, IDC_BHO_REMOVE);
            ASSERT_TRUE(qv::testing::PumpUntil([&] { return list.GetItemCount() == 0; }));
            EXPECT_EQ(ReadTree(HKEY_LOCAL_MACHINE, kBhoKey).size(), 1u);

            PageHarness::Click(page, IDC_BHO_RESTORE);
            ASSERT_TRUE(
                qv::testing::PumpUntil([&] { return page.GetMode() == ToggleListPage::Mode::kDisabled; }));
            ASSERT_EQ(list.GetItemCount(), 2);
            EXPECT_EQ(page.GetDetails().GetShownRow(), -1);
            EXPECT_EQ(value(0), "");
            // Back leads from the disabled list to the live one, which is empty.
            PageHarness::Click(page, IDC_TOOL_CANCEL);
            ASSERT_TRUE(
                qv::testing::PumpUntil([&] { return page.GetMode() == ToggleListPage::Mode::kLive; }));
            EXPECT_EQ(list.GetItemCount(), 0);

            PageHarness::Click(page, IDC_BHO_RESTORE);
            ASSERT_TRUE(
                qv::testing::PumpUntil([&] { return page.GetMode() == ToggleListPage::Mode::kDisabled; }));
            list.SetCheck(1, TRUE);
            PageHarness::Click(page, IDC_BHO_RESTORE);
            ASSERT_TRUE(
                qv::testing::PumpUntil([&] { return page.GetMode() == ToggleListPage::Mode::kLive; }));
            ASSERT_EQ(list.GetItemCount(), 1);
            EXPECT_EQ(list.GetItemText(0, 1), "C:\\missing\\odd.dll");
            PageHarness::Click(page, IDC_BHO_RESTORE);
            ASSERT_TRUE(
                qv::testing::PumpUntil([&] { return page.GetMode() == ToggleListPage::Mode::kDisabled; }));
            list.SetCheck(0, TRUE);
            PageHarness::Click(page, IDC_BHO_RESTORE);
            ASSERT_TRUE(qv::testing::PumpUntil([&] { return list.GetItemCount() == 2; }));
            EXPECT_TRUE(harness.SkinMessages().empty());
        });
    EXPECT_EQ(ReadTree(HKEY_LOCAL_MACHINE, kBhoKey), before);
    harness.Host().engine = nullptr;
}

// Without browser helper objects the list says so; the introduction reads as English.
TEST(BhoPage, AnEmptyListSaysSo) {
    RegistryRedirect registry("BhoEmpty");
    PageHarness harness;
    BhoDialog page(&harness.Container(), harness.Host());
    harness.Run(page, {kPageChild, IDB_BHO_SKIN, BhoDialog::kPageButtons, &BhoDialog::kListRect},
                [&](CMultipartDlg& main) {
                    EXPECT_EQ(page.GetList()->GetItemCount(), 0);
                    EXPECT_EQ(page.GetList()->GetEmptyText(), "No browser helper objects were found.");
                    EXPECT_NE(
                        page.GetDlgItemText(IDC_TOOL_INTRO)
                            .find("These items can include Internet Explorer add-ons such as toolbars."),
                        std::string::npos)
                        << page.GetDlgItemText(IDC_TOOL_INTRO);
                    PageHarness::Screenshot(main, "tools_bho_page_empty");
                });
}

}  // namespace
}  // namespace qv::tools
