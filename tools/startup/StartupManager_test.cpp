// The startup-program manager: the program a Run command names, the page's lists under
// redirected registry roots, the switches through the engine library in process, and
// a switch that fails.
#include "tools/startup/StartupManagerDialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <ostream>

#include "bridge/IKYR.h"
#include "common/StringUtil.h"
#include "common/ToggleObject.h"
#include "common/testing/RegistryFixture.h"
#include "resources/ResourceIds.h"
#include "tcl/TclAnswer.h"
#include "tools/common/testing/ToolHarness.h"

namespace qv::tools {
namespace {

using namespace std::string_literals;
using qv::testing::PutValue;
using qv::testing::ReadTree;
using qv::testing::RegistryRedirect;
using testing::PageHarness;

const testing::PageLook kLook{kPageChild, IDB_STARTUP_SKIN, StartupManagerDialog::kPageButtons,
                              &StartupManagerDialog::kListRect};

TEST(ProgramOfCommand, CleansRunCommands) {
    const struct {
        const char* command;
        const char* program;
    } cases[] = {
        {"\"C:\\P F\\a.exe\" -x", "C:\\P F\\a.exe"},
        {"C:\\P F\\a.exe -x", "C:\\P F\\a.exe"},
        {"C:\\A\\APP.EXE /b", "C:\\A\\APP.EXE"},
        {"rundll32.exe s.dll,E", "rundll32.exe"},
        {"x.bat", ""},
        {"  \t\"C:\\q.exe\"  ", "C:\\q.exe"},
        {"\"C:\\open quote.exe", "C:\\open quote.exe"},
        {"C:\\x.exe\t/tab", "C:\\x.exe"},
        {"C:\\my.exe.d\\b.Exe", "C:\\my.exe.d\\b.Exe"},
        {"C:\\foo.exeter\\b.bat", ""},
        {"\"C:\\quoted.bat\" C:\\arg.exe", ""},
        {".exe", ".exe"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramOfCommand(c.command), c.program) << c.command;
}

// A bare program name is looked for where Windows looks; anything else stays as it is.
TEST(ResolveProgramPath, FindsBareNames) {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    EXPECT_EQ(ToLowerAscii(ResolveProgramPath("rundll32.exe")),
              ToLowerAscii(std::string(system) + "\\rundll32.exe"));
    EXPECT_EQ(ResolveProgramPath("no such program 1.exe"), "no such program 1.exe");
    EXPECT_EQ(ResolveProgramPath("C:\\P F\\a.exe"), "C:\\P F\\a.exe");
    EXPECT_EQ(ResolveProgramPath(""), "");
}

struct Row {
    std::string name, command;
    bool operator==(const Row&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Row& row) {
        return out << "{" << row.name << " | " << row.command << "}";
    }
};

std::vector<Row> Rows(const StartupManagerDialog& page) {
    std::vector<Row> rows;
    CMyList* list = page.GetList();
    for (int i = 0; i < list->GetItemCount(); ++i)
        rows.push_back({list->GetItemText(i, 1), list->GetItemText(i, 2)});
    return rows;
}

void CheckRow(StartupManagerDialog& page, const std::string& name, HKEY root) {
    CMyList* list = page.GetList();
    for (int i = 0; i < list->GetItemCount(); ++i) {
        const LPARAM data = list->GetItemData(i);
        const StartupEntry& entry = page.GetEntries().at(static_cast<size_t>(data));
        if (entry.name == name && entry.root == root) list->SetCheck(i, TRUE);
    }
}

void Select(CMyList& list, int row) {
    list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.SendMessage(LVM_SETSELECTIONMARK, 0, row);
}

// The live list: the machine's values, then the user's; each case starts from empty
// Run keys.
TEST(StartupPage, FillsTheLiveListFromBothRunKeys) {
    RegistryRedirect registry("StartupFill");
    PageHarness harness;
    StartupManagerDialog page(&harness.Container(), harness.Host());
    const std::string long600(600, 'p');
    const std::string binary300 = std::string(299, '\x7F') + "\x01"s;
    const struct Case {
        const char* what;
        std::vector<std::pair<HKEY, std::pair<std::string, std::string>>> values;  // root, name, REG_SZ data
        std::vector<Row> rows;
    } cases[] = {
        {"default value only", {{HKEY_LOCAL_MACHINE, {"", "c:\\d.exe"}}}, {}},
        {"a 600-byte first value",
         {{HKEY_LOCAL_MACHINE, {"Long", long600}}, {HKEY_LOCAL_MACHINE, {"Short", "s.exe"}}},
         {{"Long", long600}, {"Short", "s.exe"}}},
        {"one name in both hives",
         {{HKEY_CURRENT_USER, {"Same", "user.exe"}}, {HKEY_LOCAL_MACHINE, {"Same", "machine.exe"}}},
         {{"Same", "machine.exe"}, {"Same", "user.exe"}}},
    };
    harness.Run(page, kLook, [&](CMultipartDlg&) {
        for (const Case& c : cases) {
            for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) SHDeleteKeyA(root, kRunKey);
            for (const auto& [root, value] : c.values)
                PutValue(root, kRunKey, value.first, REG_SZ, value.second + "\0"s);
            page.ShowLiveList();
            EXPECT_EQ(Rows(page), c.rows) << c.what;
        }
        // 300 bytes of binary data, shown as far as they go.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) SHDeleteKeyA(root, kRunKey);
        PutValue(HKEY_LOCAL_MACHINE, kRunKey, "Bin", REG_BINARY, binary300);
        PutValue(HKEY_LOCAL_MACHINE, kRunKey, "Then", REG_SZ, "t.exe\0"s);
        page.ShowLiveList();
        EXPECT_EQ(Rows(page),
                  (std::vector<Row>{{"Bin", binary300.substr(0, 299) + "\x01"}, {"Then", "t.exe"}}));
        // Each row of a name in both hives knows its own hive.
        SHDeleteKeyA(HKEY_LOCAL_MACHINE, kRunKey);
        PutValue(HKEY_LOCAL_MACHINE, kRunKey, "Same", REG_SZ, "m\0"s);
        PutValue(HKEY_CURRENT_USER, kRunKey, "Same", REG_SZ, "u\0"s);
        page.ShowLiveList();
        ASSERT_EQ(page.GetEntries().size(), 2u);
        EXPECT_EQ(page.GetEntries()[page.GetList()->GetItemData(0)].root, HKEY_LOCAL_MACHINE);
        EXPECT_EQ(page.GetEntries()[page.GetList()->GetItemData(1)].root, HKEY_CURRENT_USER);
    });
}

// The program of the selected row is started alone, by its full path, through the
// host; a command that names no program shows "<Not available>" and starts nothing.
TEST(StartupPage, RunsAndDescribesTheSelectedProgram) {
    RegistryRedirect registry("StartupRun");
    PageHarness harness;
    // A program file with a version resource (the version readers' fixture library).
    const std::string program = harness.MakeFolder("P F") + "\\ver fixture.EXE";
    ASSERT_TRUE(CopyFileA((testing::TestProgramFolder() + "\\common_verfixture.dll").c_str(), program.c_str(),
                          FALSE));
    // (Names in the order of their making and of the alphabet: the registry lists them so.)
    PutValue(HKEY_LOCAL_MACHINE, kRunKey, "A Quoted", REG_SZ, "\"C:\\P F\\a.exe\" -x\0"s);
    PutValue(HKEY_LOCAL_MACHINE, kRunKey, "B Batch", REG_SZ, "x.bat\0"s);
    PutValue(HKEY_LOCAL_MACHINE, kRunKey, "C Fixture", REG_SZ, program + " /x\0"s);
    PutValue(HKEY_LOCAL_MACHINE, kRunKey, "D Helper", REG_SZ, "rundll32.exe s.dll,E\0"s);
    StartupManagerDialog page(&harness.Container(), harness.Host());
    harness.Run(page, kLook, [&](CMultipartDlg& main) {
        CMyList& list = *page.GetList();
        ASSERT_EQ(list.GetItemCount(), 4);
        auto value = [&](int i) { return page.GetDlgItemText(IDC_TOOL_DETAIL_VALUE_FIRST + i); };

        Select(list, 1);  // x.bat
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return page.GetDetails().GetShownRow() == 1; }));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(value(i), "<Not available>");
        PageHarness::Click(page, IDC_STARTUP_RUN);
        qv::testing::PumpPending();
        EXPECT_TRUE(harness.Host().programs.empty());

        Select(list, 0);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return page.GetDetails().GetShownRow() == 0; }));
        PageHarness::Click(page, IDC_STARTUP_RUN);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness.Host().programs.size() == 1; }));
        EXPECT_EQ(harness.Host().programs[0],
                  std::make_pair(std::string("C:\\P F\\a.exe"), std::string("\"C:\\P F\\a.exe\"")));

        Select(list, 3);
        PageHarness::Click(page, IDC_STARTUP_RUN);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness.Host().programs.size() == 2; }));
        const std::string rundll32 = ResolveProgramPath("rundll32.exe");
        EXPECT_EQ(harness.Host().programs[1], std::make_pair(rundll32, "\"" + rundll32 + "\""));

        Select(list, 2);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return page.GetDetails().GetShownRow() == 2; }));
        EXPECT_EQ(value(0), "ver fixture.EXE (Version: 5.1.2600.2180)");
        EXPECT_EQ(value(1), "Fixture Product (Version: 5.1.2600.2180)");
        EXPECT_EQ(value(2), "Version fixture library");
        EXPECT_EQ(value(3), "Fixture Makers Ltd.");
        PageHarness::Screenshot(main, "tools_startup_page_details");
    });
}

// Runs ToggleObject for the user's hive, as the windowed program's own command does.
int ToggleCurrentUser(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 4) return TCL_ERROR;
    const qv::ToggleResult result = qv::ToggleObject(HKEY_CURRENT_USER, argv[1], argv[2], argv[3]);
    SetTclResult(interp, result.message);
    return result.ok ? TCL_OK : TCL_ERROR;
}

// Through the engine library: switched off, listed for restore, switched on again,
// every value back byte for byte in its own hive.
TEST(StartupPage, RoundTripThroughTheEngine) {
    RegistryRedirect registry("StartupRoundTrip");
    PageHarness harness;
    std::unique_ptr<qv::bridge::IKYR> engine = testing::MakeEngineInProcess(harness.MakeFolder("engine"));
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->RegisterCommand("ToggleObjectCurrentUser", &ToggleCurrentUser, nullptr), 1);
    harness.Host().engine = engine.get();
    PutValue(HKEY_LOCAL_MACHINE, kRunKey, "A Tool $[x] \"q\" {b}", REG_EXPAND_SZ,
             "%ProgramFiles%\\t.exe -a\0"s);
    PutValue(HKEY_LOCAL_MACHINE, kRunKey, "B Raw", REG_BINARY, "\x01\x00\xFF"s);
    PutValue(HKEY_LOCAL_MACHINE, kRunKey, "C Stays", REG_SZ, "s.exe\0"s);
    PutValue(HKEY_CURRENT_USER, kRunKey, "Mine", REG_SZ, std::string(700, 'm') + "\0"s);
    const auto machineBefore = ReadTree(HKEY_LOCAL_MACHINE, kRunKey);
    const auto userBefore = ReadTree(HKEY_CURRENT_USER, kRunKey);

    StartupManagerDialog page(&harness.Container(), harness.Host());
    harness.Run(page, kLook, [&](CMultipartDlg& main) {
        ASSERT_EQ(page.GetList()->GetItemCount(), 4);
        for (const char* name : {"A Tool $[x] \"q\" {b}", "B Raw"}) CheckRow(page, name, HKEY_LOCAL_MACHINE);
        CheckRow(page, "Mine", HKEY_CURRENT_USER);
        PageHarness::Click(page, IDC_STARTUP_REMOVE);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return page.GetList()->GetItemCount() == 1; }));
        EXPECT_EQ(Rows(page), (std::vector<Row>{{"C Stays", "s.exe"}}));
        EXPECT_TRUE(harness.SkinMessages().empty());
        EXPECT_EQ(ReadTree(HKEY_LOCAL_MACHINE, kRunKey).size(), 2u);  // the key and "C Stays"
        EXPECT_EQ(ReadTree(HKEY_CURRENT_USER, kRunKey).size(), 1u);

        PageHarness::Click(page, IDC_STARTUP_RESTORE);
        ASSERT_TRUE(
            qv::testing::PumpUntil([&] { return page.GetMode() == ToggleListPage::Mode::kDisabled; }));
        EXPECT_EQ(Rows(page), (std::vector<Row>{{"Mine", std::string(700, 'm')},
                                                {"A Tool $[x] \"q\" {b}", "%ProgramFiles%\\t.exe -a"},
                                                {"B Raw", "\x01"}}));
        EXPECT_FALSE(IsWindowVisible(page.GetDlgItem(IDC_STARTUP_REMOVE)));
        PageHarness::Screenshot(main, "tools_startup_page_disabled_list");
        for (int i = 0; i < page.GetList()->GetItemCount(); ++i) page.GetList()->SetCheck(i, TRUE);
        PageHarness::Click(page, IDC_STARTUP_RESTORE);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return page.GetMode() == ToggleListPage::Mode::kLive; }));
        EXPECT_EQ(page.GetList()->GetItemCount(), 4);
        EXPECT_TRUE(harness.SkinMessages().empty());
    });
    EXPECT_EQ(ReadTree(HKEY_LOCAL_MACHINE, kRunKey), machineBefore);
    EXPECT_EQ(ReadTree(HKEY_CURRENT_USER, kRunKey), userBefore);
    EXPECT_EQ(ReadTree(HKEY_LOCAL_MACHINE, kDisabledRunKey).size(), 1u);
    harness.Host().engine = nullptr;
}

// A store that cannot be written: the row stays, the value stays, and the user reads
// the engine's reason; an empty store is said to be empty.
TEST(StartupPage, AFailedSwitchKeepsItsRowAndSaysWhy) {
    RegistryRedirect registry("StartupDenied");
    PageHarness harness;
    std::unique_ptr<qv::bridge::IKYR> engine = testing::MakeEngineInProcess(harness.MakeFolder("engine"));
    ASSERT_TRUE(engine);
    harness.Host().engine = engine.get();
    PutValue(HKEY_LOCAL_MACHINE, kRunKey, "App", REG_SZ, "a.exe\0"s);
    PutValue(HKEY_LOCAL_MACHINE, kRunKey, "Other", REG_SZ, "o.exe\0"s);
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, kDisabledRunKey);
    SHDeleteKeyA(HKEY_CURRENT_USER, kDisabledRunKey);

    StartupManagerDialog page(&harness.Container(), harness.Host());
    harness.Run(page, kLook, [&](CMultipartDlg&) {
        PageHarness::Click(page, IDC_STARTUP_RESTORE);  // nothing switched off yet
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness.SkinMessages().size() == 1; }));
        EXPECT_EQ(harness.SkinMessages()[0].text, "No backups present for restore.");
        EXPECT_EQ(harness.SkinMessages()[0].caption, "Quellivarno");
        EXPECT_EQ(page.GetMode(), ToggleListPage::Mode::kLive);
        EXPECT_EQ(page.GetList()->GetItemCount(), 2);

        ASSERT_TRUE(registry.Scratch().CreateLockedKey(std::string("HKLM\\") + kDisabledRunKey));
        CheckRow(page, "App", HKEY_LOCAL_MACHINE);
        PageHarness::Click(page, IDC_STARTUP_REMOVE);
        ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness.SkinMessages().size() == 2; }));
        EXPECT_EQ(
            harness.SkinMessages()[1].text,
            std::string("These entries could not be changed:\r\nApp: Could not open ") + kDisabledRunKey);
        EXPECT_EQ(Rows(page), (std::vector<Row>{{"App", "a.exe"}, {"Other", "o.exe"}}));
        EXPECT_TRUE(page.GetList()->GetCheck(0));
    });
    DWORD type = 0;
    std::string data;
    EXPECT_TRUE(qv::testing::GetValue(HKEY_LOCAL_MACHINE, kRunKey, "App", type, data));
    harness.Host().engine = nullptr;
}

// Without startup programs the list says so; its "Select" heading is whole.
TEST(StartupPage, AnEmptyListSaysSo) {
    RegistryRedirect registry("StartupEmpty");
    PageHarness harness;
    StartupManagerDialog page(&harness.Container(), harness.Host());
    harness.Run(page, kLook, [&](CMultipartDlg& main) {
        CMyList& list = *page.GetList();
        EXPECT_EQ(list.GetItemCount(), 0);
        EXPECT_EQ(list.GetEmptyText(), "No startup programs were found.");
        const int select = static_cast<int>(list.SendMessage(LVM_GETCOLUMNWIDTH, 0));
        EXPECT_GT(select, static_cast<int>(
                              list.SendMessage(LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>("Select"))));
        PageHarness::Screenshot(main, "tools_startup_page_empty");
    });
}

}  // namespace
}  // namespace qv::tools
