// The quarantine and ignore-list page inside the main window: the package
// list read from disk, the records of a package, restoring (the words each
// record sends, the order, what is kept when a restore fails, the retry),
// deleting, and the ignore list. First against a scripted engine, then with
// the real engine (in process and through the service), quarantined by the
// quarantine run and restored byte for byte.
#include "app/pages/QI.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "app/FolderVariables.h"
#include "app/LogAnalysis.h"
#include "app/SavedFiles.h"
#include "app/pages/QuarantinePackages.h"
#include "app/pages/QuarantineRun.h"
#include "app/pages/ScanningProcess.h"
#include "app/saved/SavedResultsFile.h"
#include "app/testing/AppHarness.h"
#include "app/testing/ScriptedEngine.h"
#include "bridge/TclEscape.h"
#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/QuarantineRecord.h"
#include "common/StringUtil.h"
#include "common/SystemInfo.h"
#include "common/testing/RegistryFixture.h"
#include "database/testing/DatabaseTestSigner.h"
#include "resources/ResourceIds.h"

namespace qv::app {
namespace {

using qv::testing::PumpUntil;
using testing::AppHarness;
using testing::ScriptedEngine;
using Reply = ScriptedEngine::Reply;
using Words = ScriptedEngine::Words;

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Rows of a list view as "column0|column1|...".
std::vector<std::string> Rows(CListCtrl& list, int columns) {
    std::vector<std::string> rows;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        std::string text;
        for (int column = 0; column < columns; ++column)
            text += (column ? "|" : "") + list.GetItemText(row, column);
        rows.push_back(text);
    }
    return rows;
}

std::vector<std::string> Headings(CListCtrl& list) {
    std::vector<std::string> headings;
    HWND header = ListView_GetHeader(list.GetSafeHwnd());
    for (int i = 0; header && i < Header_GetItemCount(header); ++i) {
        char text[64] = {};
        HDITEMA item{};
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        Header_GetItem(header, i, &item);
        headings.emplace_back(text);
    }
    return headings;
}

// True when a message box after the first `before` ones is a notice (not a question).
bool NewNotice(AppHarness& harness, size_t before) {
    const auto messages = harness.SkinMessages();
    for (size_t i = before; i < messages.size(); ++i)
        if ((messages[i].style & MB_YESNO) == 0) return true;
    return false;
}

// The page with a scripted engine and packages written to the data folder.
struct PageFixture {
    PageFixture() {
        auto made = std::make_unique<ScriptedEngine>();
        engine = made.get();
        harness.App().SetEngine(std::move(made));
        harness.App().RegisterProgramCommands();
        harness.AnswerSkinMessages(IDYES);  // the restore question
        quarantine = harness.App().GetDataFolder() + "\\Quarantine";
    }
    // A package of records (number -> text), each with an item of `itemLength` bytes.
    std::string Package(const std::string& name, const std::vector<std::pair<int, std::string>>& records,
                        size_t itemLength = 10) {
        CreateDirectoryA(quarantine.c_str(), nullptr);
        const std::string folder = quarantine + "\\" + name;
        CreateDirectoryA(folder.c_str(), nullptr);
        for (const auto& [number, text] : records) {
            WriteBytes(folder + "\\" + std::to_string(number) + ".qnf", text);
            WriteBytes(folder + "\\" + std::to_string(number) + ".qor", "quarantine-origin 1\r\n");
            WriteBytes(folder + "\\" + std::to_string(number) + ".qit", std::string(itemLength, 'x'));
        }
        return folder;
    }
    // Runs the main window on the package view; `during` gets the page.
    void OnPackageView(std::function<void(CMainDlg&, QI&)> during) {
        harness.RunMainWindow([&](CMainDlg& main) {
            AppHarness::Click(main, IDC_MAIN_QUARANTINE);
            QI& page = *harness.App().GetQuarantinePage();
            ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kQuarantinePage; }, 5000));
            EXPECT_EQ(page.GetViewMode(), QI::kPackageView);
            engine->ClearCalls();
            during(main, page);
            main.EndDialog(0);
        });
    }
    // Checks the rows of these packages and presses a button of the page.
    void Press(QI& page, int id, std::vector<std::string> packages = {}) {
        CListCtrl& list = *page.List();
        for (int row = 0; row < list.GetItemCount(); ++row) {
            const std::string name = list.GetItemText(row, 0);
            list.SetCheck(row, std::find(packages.begin(), packages.end(), name) != packages.end());
        }
        const size_t messages = harness.SkinMessages().size();
        AppHarness::Click(page, id);
        EXPECT_TRUE(PumpUntil([&] { return NewNotice(harness, messages); }, 10000)) << id;
    }
    std::string LastMessage() {
        const auto messages = harness.SkinMessages();
        return messages.empty() ? std::string() : messages.back().text;
    }

    AppHarness harness;
    ScriptedEngine* engine = nullptr;
    std::string quarantine;
};

TEST(QuarantinePackages, SizeText) {
    const std::pair<std::uint64_t, const char*> rows[] = {
        {0, "0 bytes"},
        {1024, "1024 bytes"},
        {1025, "1.0 KB"},
        {1536, "1.0 KB"},  // whole units
        {0x100000, "1024.0 KB"},
        {0x100001, "1.0 MB"},
        {0x40000000, "1024.0 MB"},
        {0x40000001, "1.0 GB"},
        {0x80000000ull, "2.0 GB"},  // past a signed 32-bit sum
        {5 * 0x40000000ull + 7, "5.0 GB"},
    };
    for (const auto& [size, text] : rows) EXPECT_EQ(FormatPackageSize(size), text) << size;
}

TEST(QuarantinePackages, NewestPackageFirst) {
    std::vector<QuarantinePackage> packages(6);
    const char* names[] = {"05-03-2024-14-07-09", "other",       "06-03-2024-09-00-00", "31-12-2023-23-59-59",
                           "05-03-2024-14-07-10", "5-3-2024-1-2"};
    for (size_t i = 0; i < 6; ++i) packages[i].name = names[i];
    EXPECT_EQ(NewestPackagesFirst(packages, {0, 1, 2, 3, 4, 5}), (std::vector<size_t>{2, 4, 0, 3, 1, 5}));
    EXPECT_EQ(NewestPackagesFirst(packages, {3, 0}), (std::vector<size_t>{0, 3}));
}

// The words each record sends (as Tcl parsed them), newest item first; the
// records that cannot be restored are not sent and keep the package.
TEST(QuarantinePage, TheWordsEachRecordSends) {
    PageFixture fixture;
    const std::string folder = fixture.Package(
        "01-02-2024-10-00-00", {
                                   {0, "file|0|C:\\Program Files\\Bad $x\\[a]{b} \"c\".exe"},
                                   {1, "lineinfile|1|C:\\Windows\\hosts|7|127.0.0.1 a|b \\$[x]"},
                                   {2, "registry|2|HKEY_CURRENT_USER\\Software\\Bad"},
                                   {3, "folder|3|C:\\Bad"},
                                   {4, "cookie|4|C:\\Users\\me\\Cookies\\me@bad.txt"},
                                   {5, "firefoxcookie|5|C:\\p\\cookies.txt\\id@bad"},
                                   {6, "strange|6|C:\\x"},
                                   {7, "lineinfile|7|C:\\x"},
                                   {8, "File|8|C:\\y"},
                               });
    fixture.engine->Respond([](const Words& call) -> Reply {
        return call[0] == "UnQuarantine" ? Reply{TCL_OK, "1"} : Reply{-1, ""};
    });
    fixture.OnPackageView(
        [&](CMainDlg&, QI& page) { fixture.Press(page, IDC_QUARANTINE_RESTORE, {"01-02-2024-10-00-00"}); });
    auto item = [&](int number) { return folder + "\\" + std::to_string(number) + ".qit"; };
    const std::vector<Words> expected = {
        {"UnQuarantine", "firefoxcookie", item(5), "C:\\p\\cookies.txt\\id@bad"},
        {"UnQuarantine", "cookie", item(4), "C:\\Users\\me\\Cookies\\me@bad.txt"},
        {"UnQuarantine", "folder", item(3), "C:\\Bad"},
        {"UnQuarantine", "registry", item(2)},
        {"UnQuarantine", "lineinfile", item(1), "C:\\Windows\\hosts", "7", "127.0.0.1 a|b \\$[x]"},
        {"UnQuarantine", "file", item(0), "C:\\Program Files\\Bad $x\\[a]{b} \"c\".exe"},
    };
    EXPECT_EQ(fixture.engine->Calls("UnQuarantine"), expected);
    EXPECT_EQ(fixture.engine->CommandOrder({"PreUnQuarantine", "UnQuarantine", "PostUnQuarantine"}).front(),
              "PreUnQuarantine");
    EXPECT_EQ(fixture.engine->CommandOrder({"PreUnQuarantine", "UnQuarantine", "PostUnQuarantine"}).back(),
              "PostUnQuarantine");
    EXPECT_EQ(fixture.LastMessage(),
              "6 items were restored.\n3 items could not be restored and stay in the quarantine.");
    // The package stays with what was not restored; the restored records went.
    for (int number = 0; number <= 8; ++number) {
        EXPECT_EQ(Exists(folder + "\\" + std::to_string(number) + ".qnf"), number >= 6) << number;
        EXPECT_EQ(Exists(folder + "\\" + std::to_string(number) + ".qor"), number >= 6) << number;
    }
    EXPECT_EQ(fixture.harness.App().GetProfileInt("Settings", "NumberQuarantine", 0), 3u);
}

// A restore that fails keeps its package; the retry sends only what is left.
TEST(QuarantinePage, AFailedRestoreKeepsItsPackage) {
    PageFixture fixture;
    const std::string folder = fixture.Package(
        "01-02-2024-10-00-00", {{0, "file|0|C:\\a.exe"}, {1, "file|1|C:\\b.exe"}, {2, "file|2|C:\\c.exe"}});
    bool blocked = true;
    fixture.engine->Respond([&](const Words& call) -> Reply {
        if (call[0] != "UnQuarantine") return {-1, ""};
        return {TCL_OK, blocked && call[3] == "C:\\b.exe" ? "0" : "1"};
    });
    fixture.OnPackageView([&](CMainDlg&, QI& page) {
        fixture.Press(page, IDC_QUARANTINE_RESTORE, {"01-02-2024-10-00-00"});
        EXPECT_EQ(fixture.LastMessage(),
                  "2 items were restored.\n1 item could not be restored and stays in the quarantine.");
        EXPECT_EQ(Rows(*page.List(), 3), (std::vector<std::string>{"01-02-2024-10-00-00|10 bytes|1"}));
        EXPECT_TRUE(fixture.harness.Log().Has("\tCould not unquarantine using: \"UnQuarantine\" \"file\" \"" +
                                              qv::bridge::TclEscape(folder + "\\1.qit") +
                                              "\" \"C:\\\\b.exe\";"));
        blocked = false;
        fixture.Press(page, IDC_QUARANTINE_RESTORE, {"01-02-2024-10-00-00"});
        EXPECT_EQ(fixture.LastMessage(), "The items were restored");
        EXPECT_EQ(page.List()->GetItemCount(), 0);
    });
    const auto calls = fixture.engine->Calls("UnQuarantine");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0][3], "C:\\c.exe");
    EXPECT_EQ(calls[1][3], "C:\\b.exe");
    EXPECT_EQ(calls[2][3], "C:\\a.exe");
    EXPECT_EQ(calls[3][3], "C:\\b.exe");  // only the one left
    EXPECT_FALSE(Exists(folder));
}

// With the engine in the service the packages are the service's: the page deletes
// nothing there (no record after a restore, no package, not on "Remove Checked"), passes
// over the records the service marked restored, and says when a package whose items
// all came back stays. One the service removed is simply gone.
TEST(QuarantinePage, WithTheServiceThePageDeletesNothing) {
    PageFixture fixture;
    const std::string serviceData = fixture.harness.MakeFolder("ServiceData");
    fixture.engine->SetOptionValue("DirCleanerAppData", serviceData);
    fixture.quarantine = serviceData + "\\Quarantine";
    const std::string kept = fixture.Package(
        "01-02-2024-10-00-00", {{0, "file|0|C:\\a.exe"}, {1, "file|1|C:\\b.exe"}, {2, "file|2|C:\\c.exe"}});
    const std::string removed = fixture.Package("02-02-2024-10-00-00", {{0, "file|0|C:\\d.exe"}});
    // Item 2 went back through the service before: marked, its item gone.
    WriteBytes(kept + "\\2.qrs", "file|2|C:\\c.exe");
    DeleteFileA((kept + "\\2.qit").c_str());
    fixture.engine->Respond([&](const Words& call) -> Reply {
        if (call[0] == "UnQuarantine") return {TCL_OK, "1"};
        // The service removes the one that nothing keeps.
        if (call[0] == "PostUnQuarantine") {
            for (const char* file : {"0.qnf", "0.qor", "0.qit"}) DeleteFileA((removed + "\\" + file).c_str());
            RemoveDirectoryA(removed.c_str());
            return {TCL_OK, "1"};
        }
        return {-1, ""};
    });
    fixture.OnPackageView([&](CMainDlg& main, QI& page) {
        EXPECT_EQ(Rows(*page.List(), 3), (std::vector<std::string>{"01-02-2024-10-00-00|20 bytes|2",
                                                                   "02-02-2024-10-00-00|10 bytes|1"}));
        fixture.Press(page, IDC_QUARANTINE_RESTORE, {"01-02-2024-10-00-00", "02-02-2024-10-00-00"});
        EXPECT_EQ(
            fixture.LastMessage(),
            "The items were restored.\nThe package 01-02-2024-10-00-00 stays in the quarantine: another "
            "package still has a line of the same file out, or an item is still being added. The engine "
            "service removes a package once nothing needs it.");
        EXPECT_EQ(Rows(*page.List(), 3), (std::vector<std::string>{"01-02-2024-10-00-00|20 bytes|2"}));
        AppHarness::Screenshot(main, "app_quarantine_service_package_stays");
        fixture.Press(page, IDC_QUARANTINE_REMOVE, {"01-02-2024-10-00-00"});
        EXPECT_EQ(fixture.LastMessage(),
                  "The checked packages stay in the quarantine: the engine service keeps it, and removes a "
                  "package itself once all its items are restored.");
    });
    std::vector<std::string> places;
    for (const Words& call : fixture.engine->Calls("UnQuarantine")) places.push_back(call[3]);
    EXPECT_EQ(places, (std::vector<std::string>{"C:\\d.exe", "C:\\b.exe", "C:\\a.exe"}));
    for (const char* file : {"0.qnf", "0.qor", "0.qit", "1.qnf", "1.qor", "1.qit", "2.qnf", "2.qor", "2.qrs"})
        EXPECT_TRUE(Exists(kept + "\\" + file)) << file;
    EXPECT_FALSE(Exists(removed));
}

TEST(QuarantinePage, NewerPackagesAreRestoredFirst) {
    PageFixture fixture;
    fixture.Package("05-03-2024-14-07-09", {{0, "file|0|C:\\older.exe"}});
    fixture.Package("other", {{0, "file|0|C:\\unnamed.exe"}});
    fixture.Package("06-03-2024-09-00-00", {{0, "file|0|C:\\newer.exe"}});
    fixture.engine->Respond([](const Words& call) -> Reply {
        return call[0] == "UnQuarantine" ? Reply{TCL_OK, "1"} : Reply{-1, ""};
    });
    fixture.OnPackageView([&](CMainDlg&, QI& page) {
        fixture.Press(page, IDC_QUARANTINE_RESTORE, {"05-03-2024-14-07-09", "other", "06-03-2024-09-00-00"});
        EXPECT_EQ(fixture.LastMessage(), "The items were restored");
    });
    std::vector<std::string> places;
    for (const Words& call : fixture.engine->Calls("UnQuarantine")) places.push_back(call[3]);
    EXPECT_EQ(places, (std::vector<std::string>{"C:\\newer.exe", "C:\\older.exe", "C:\\unnamed.exe"}));
    EXPECT_FALSE(Exists(fixture.quarantine + "\\other"));
}

// "Restore Checked" asks once, naming how many items go back and that they
// were found as threats, with No as the default; No changes nothing. What
// comes back leaves "Objects removed".
TEST(QuarantinePage, RestoreAsksFirst) {
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        PageFixture fixture;
        fixture.harness.App().WriteProfileInt("Settings", "TotalRemove", 5);
        fixture.Package("01-02-2024-10-00-00", {{0, "file|0|C:\\a.exe"}, {1, "file|1|C:\\b.exe"}});
        fixture.Package("02-02-2024-10-00-00", {{0, "file|0|C:\\c.exe"}});
        fixture.Package("03-02-2024-10-00-00", {{0, "file|0|C:\\d.exe"}});
        fixture.engine->Respond([](const Words& call) -> Reply {
            return call[0] == "UnQuarantine" ? Reply{TCL_OK, "1"} : Reply{-1, ""};
        });
        fixture.harness.AnswerSkinMessages(answer);
        if (answer == IDYES) {
            fixture.harness.ShowNextSkinMessage([&](HWND dialog) {
                // The focus is the active window's: other programs' windows may
                // have taken the activation since the question showed.
                EXPECT_TRUE(qv::testing::Activate(dialog)) << "the question could not be made active";
                EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDCANCEL));  // No is the default
                AppHarness::Screenshot(dialog, "app_restore_question");
                AppHarness::Click(dialog, IDOK);
            });
        }
        fixture.OnPackageView([&](CMainDlg&, QI& page) {
            CListCtrl& list = *page.List();
            for (int row = 0; row < list.GetItemCount(); ++row)
                list.SetCheck(row, list.GetItemText(row, 0) != "03-02-2024-10-00-00");
            AppHarness::Click(page, IDC_QUARANTINE_RESTORE);
            ASSERT_TRUE(PumpUntil([&] { return !fixture.harness.SkinMessages().empty(); }, 10000));
            if (answer == IDYES) {
                ASSERT_TRUE(PumpUntil([&] { return NewNotice(fixture.harness, 0); }, 10000));
            }
            qv::testing::PumpPending();
            EXPECT_EQ(list.GetItemCount(), answer == IDYES ? 1 : 3);
        });
        const auto asked = fixture.harness.SkinMessages();
        ASSERT_EQ(asked.size(), answer == IDYES ? 2u : 1u);
        EXPECT_EQ(asked[0].text,
                  "Restore the 3 items of the 2 checked packages?\n\nThey were found as threats by a scan. "
                  "Restored, they are back where they were found and can do harm again.");
        EXPECT_EQ(asked[0].caption, "Quellivarno");
        EXPECT_EQ(asked[0].style, static_cast<UINT>(MB_YESNO | MB_DEFBUTTON2));
        EXPECT_EQ(fixture.engine->Calls("UnQuarantine").size(), answer == IDYES ? 3u : 0u);
        EXPECT_EQ(fixture.engine->CommandOrder({"PreUnQuarantine", "PostUnQuarantine"}).size(),
                  answer == IDYES ? 2u : 0u);
        EXPECT_EQ(fixture.harness.App().GetProfileInt("Settings", "TotalRemove", 0),
                  answer == IDYES ? 2u : 5u);
        if (answer == IDYES) {
            EXPECT_EQ(asked[1].text, "The items were restored");
        }
    }
    EXPECT_EQ(
        QI::RestoreQuestionText(1, 1),
        "Restore the item of the checked package?\n\nIt was found as a threat by a scan. Restored, it is "
        "back where it was found and can do harm again.");
}

TEST(QuarantinePage, RestoringWithNothingChecked) {
    PageFixture fixture;
    fixture.Package("01-02-2024-10-00-00", {{0, "file|0|C:\\a.exe"}});
    fixture.OnPackageView([&](CMainDlg&, QI& page) { fixture.Press(page, IDC_QUARANTINE_RESTORE); });
    EXPECT_EQ(fixture.engine->CommandOrder({"PreUnQuarantine", "UnQuarantine", "PostUnQuarantine"}),
              (std::vector<std::string>{"PreUnQuarantine", "PostUnQuarantine"}));
    EXPECT_EQ(fixture.LastMessage(),
              "No items were restored.\nCheck the packages you want to restore, then click Restore Checked.");
    // Nothing checked: no question.
    EXPECT_EQ(fixture.harness.SkinMessages().size(), 1u);
    EXPECT_TRUE(Exists(fixture.quarantine + "\\01-02-2024-10-00-00\\0.qit"));
}

// The listing: sizes, record counts, "NumberQuarantine", the records of one
// package (unreadable ones as they stand, ones without fields left out), and
// deleting packages.
TEST(QuarantinePage, PackagesAndTheirRecords) {
    PageFixture fixture;
    fixture.harness.App().WriteProfileInt("Settings", "NumberQuarantine", 4);
    fixture.OnPackageView([&](CMainDlg& main, QI& page) {
        // Without a quarantine folder the list is empty (and says so) and the count stays.
        EXPECT_EQ(page.List()->GetItemCount(), 0);
        EXPECT_EQ(page.List()->GetEmptyText(), "No quarantined items were found.");
        page.List()->UpdateWindow();
        AppHarness::Screenshot(main, "app_quarantine_empty");
        EXPECT_EQ(fixture.harness.App().GetProfileInt("Settings", "NumberQuarantine", 0), 4u);

        fixture.Package("01-02-2024-10-00-00", {{0, "file|0|C:\\a.exe"}, {1, "lineinfile|1|C:\\h|3|a|b"}},
                        768);
        const std::string folders = fixture.Package("02-02-2024-10-00-00", {{0, "folder|0|C:\\Bad"}});
        DeleteFileA((folders + "\\0.qit").c_str());
        CreateDirectoryA((folders + "\\0.qit").c_str(), nullptr);  // a folder item has no length
        const std::string odd = fixture.Package("03-02-2024-10-00-00", {{0, "no record at all"}});
        WriteBytes(odd + "\\1.qnf", std::string(qv::kMaxQuarantineRecordLength + 1, 'r'));
        // A record a quarantine ended part way left without fields, beside its item: no item.
        WriteBytes(odd + "\\2.qnf", "");
        WriteBytes(odd + "\\2.qit", "claimed");
        page.SetViewMode(QI::kPackageView);  // listed again

        CListCtrl& list = *page.List();
        EXPECT_EQ(Headings(list), (std::vector<std::string>{"Package Name", "Size", "Items"}));
        std::vector<std::string> rows = Rows(list, 3);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows,
                  (std::vector<std::string>{"01-02-2024-10-00-00|1.0 KB|2", "02-02-2024-10-00-00|0 bytes|1",
                                            "03-02-2024-10-00-00|10 bytes|2"}));
        EXPECT_EQ(fixture.harness.App().GetProfileInt("Settings", "NumberQuarantine", 0), 5u);
        EXPECT_TRUE(fixture.harness.Log().Has("\tPassed over the quarantine record " + odd +
                                              "\\2.qnf: it holds no fields."));
        AppHarness::Screenshot(main, "app_quarantine_packages");

        // "View Content" without a selection asks for one.
        fixture.Press(page, IDC_QUARANTINE_VIEW);
        EXPECT_EQ(fixture.LastMessage(), "Please select a quarantine package first.");
        EXPECT_FALSE(page.InRecordView());

        int oddRow = -1, fileRow = -1;
        for (int row = 0; row < list.GetItemCount(); ++row) {
            if (list.GetItemText(row, 0) == "03-02-2024-10-00-00") oddRow = row;
            if (list.GetItemText(row, 0) == "01-02-2024-10-00-00") fileRow = row;
        }
        auto view = [&](int row) {
            list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            list.SendMessage(LVM_SETSELECTIONMARK, 0, row);
            AppHarness::Click(page, IDC_QUARANTINE_VIEW);
            EXPECT_TRUE(PumpUntil([&] { return page.InRecordView(); }, 5000));
        };
        view(fileRow);
        EXPECT_EQ(Headings(list), (std::vector<std::string>{"Type", "Name", "Original Path"}));
        rows = Rows(list, 3);
        std::sort(rows.begin(), rows.end());
        // Each item by its original name and place, not by its item file.
        EXPECT_EQ(rows, (std::vector<std::string>{"file|a.exe|C:\\a.exe", "lineinfile|Line 4 of h|C:\\h"}));
        EXPECT_TRUE(IsWindowVisible(page.GetDlgItem(IDC_QUARANTINE_OK)));
        EXPECT_FALSE(IsWindowVisible(page.GetDlgItem(IDC_QUARANTINE_RESTORE)));
        AppHarness::Screenshot(main, "app_quarantine_records");
        AppHarness::Click(page, IDC_QUARANTINE_OK);
        EXPECT_TRUE(PumpUntil([&] { return !page.InRecordView(); }, 5000));
        EXPECT_EQ(Headings(list), (std::vector<std::string>{"Package Name", "Size", "Items in package"}));
        EXPECT_EQ(list.GetItemCount(), 3);

        for (int row = 0; row < list.GetItemCount(); ++row)
            if (list.GetItemText(row, 0) == "03-02-2024-10-00-00") oddRow = row;
        view(oddRow);
        rows = Rows(list, 3);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<std::string>{"(unreadable)|0.qit|no record at all",
                                                  "(unreadable)|1.qit|(too large to read)"}));
        AppHarness::Click(page, IDC_QUARANTINE_OK);
        EXPECT_TRUE(PumpUntil([&] { return !page.InRecordView(); }, 5000));

        // Deleting: the checked packages go, whatever they hold.
        CListCtrl& packages = *page.List();
        for (int row = 0; row < packages.GetItemCount(); ++row)
            packages.SetCheck(row, packages.GetItemText(row, 0) != "01-02-2024-10-00-00");
        AppHarness::Click(page, IDC_QUARANTINE_REMOVE);
        EXPECT_TRUE(PumpUntil([&] { return packages.GetItemCount() == 1; }, 5000));
        EXPECT_EQ(packages.GetItemText(0, 0), "01-02-2024-10-00-00");
        EXPECT_FALSE(Exists(odd));
        EXPECT_FALSE(Exists(folders));
    });
    EXPECT_EQ(fixture.harness.App().GetProfileInt("Settings", "NumberQuarantine", 0), 2u);
}

// Removing ignore items goes from the last checked row up, so every index
// still names the item it was read for.
TEST(QuarantinePage, IgnoreItemsAreRemovedFromTheLastRowUp) {
    PageFixture fixture;
    fixture.engine->SetIgnoreItems({"Adware|Bad One|C:\\x\\a.exe",
                                    "Spyware|Key|HKEY_CURRENT_USER\\Software\\k",
                                    "Tracking Cookie|Ads|root@ads.example"});
    fixture.harness.RunMainWindow([&](CMainDlg& main) {
        AppHarness::Click(main, IDC_MAIN_IGNORE_LIST);
        ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kQuarantinePage; }, 5000));
        QI& page = *fixture.harness.App().GetQuarantinePage();
        CListCtrl& list = *page.List();
        EXPECT_EQ(page.GetViewMode(), QI::kIgnoreView);
        EXPECT_EQ(Headings(list), (std::vector<std::string>{"Type", "Category", "Object", "Location"}));
        EXPECT_EQ(Rows(list, 4),
                  (std::vector<std::string>{"Adware|Bad One|a.exe|C:\\x\\a.exe",
                                            "Spyware|Key|k|HKEY_CURRENT_USER\\Software\\k",
                                            "Tracking Cookie|Ads|root@ads.example|root@ads.example"}));
        EXPECT_FALSE(IsWindowVisible(page.GetDlgItem(IDC_QUARANTINE_RESTORE)));
        AppHarness::Screenshot(main, "app_ignore_list");
        fixture.engine->ClearCalls();
        list.SetCheck(0);
        list.SetCheck(2);
        AppHarness::Click(page, IDC_QUARANTINE_REMOVE);
        EXPECT_TRUE(PumpUntil([&] { return list.GetItemCount() == 1; }, 5000));
        EXPECT_EQ(Rows(list, 4), (std::vector<std::string>{"Spyware|Key|k|HKEY_CURRENT_USER\\Software\\k"}));
        EXPECT_EQ(list.GetItemData(0), 0);
        EXPECT_EQ(page.List()->GetEmptyText(), "No ignored items were found.");
        main.EndDialog(0);
    });
    const auto deletions = fixture.engine->Calls("DeleteIgnoreItem");
    EXPECT_EQ(deletions, (std::vector<Words>{{"DeleteIgnoreItem", "2"}, {"DeleteIgnoreItem", "0"}}));
    EXPECT_EQ(fixture.engine->IgnoreItems(),
              (std::vector<std::string>{"Spyware|Key|HKEY_CURRENT_USER\\Software\\k"}));
    EXPECT_TRUE(fixture.harness.Services().Called("SaveIgnoreList"));
    const int first =
        fixture.harness.Log().Find("\tRemoving ignore item: Tracking Cookie|Ads|root@ads.example");
    EXPECT_GE(first, 0);
    EXPECT_GT(fixture.harness.Log().Find("\tRemoving ignore item: Adware|Bad One|C:\\x\\a.exe", first),
              first);
}

// --- with the real engine ---

std::string ReadRegistryValue(HKEY key, const char* name, DWORD& type) {
    DWORD length = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &length) != ERROR_SUCCESS) return "(missing)";
    std::string data(length, '\0');
    RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &length);
    data.resize(length);
    return data;
}

// The program in a folder of its own with the real engine, in process or
// through the service (in console mode) beside it.
void UseTheEngine(AppHarness& harness, bool throughService, std::unique_ptr<testing::ConsoleService>& service,
                  std::string* engineFolder = nullptr) {
    // The service names its pipe after its folder: one name per process.
    const std::string program = harness.MakeFolder("QvQuarantine" + std::to_string(GetCurrentProcessId()));
    if (engineFolder) *engineFolder = program;
    for (const char* file : {"Dunmareler.dll", "TCL.dll", "DataBase.ref"})
        ASSERT_TRUE(AppHarness::CopyFromBin(file, program)) << file;
    if (throughService) {
        ASSERT_TRUE(AppHarness::CopyFromBin("Quellivarno.Srv.exe", program));
        service = std::make_unique<testing::ConsoleService>(program);
        ASSERT_TRUE(service->Started());
    }
    ASSERT_TRUE(harness.UseEngineFrom(program));
    EXPECT_TRUE(harness.Log().Has(throughService ? "Switching to KYRRemote." : "Switching to KYRInProc."));
}

// A file, a line holding "|" and a registry value go into quarantine through
// the quarantine run and come back byte for byte; with the file's place taken
// again, that item stays (and the package with it) until the place is free.
// Once with the engine in process, once through the service in console mode.
class QuarantineWithTheEngine : public ::testing::TestWithParam<bool> {};

TEST_P(QuarantineWithTheEngine, RestoredByteForByte) {
    const bool throughService = GetParam();
    qv::testing::ScratchKey key("QuarantinePage");  // before the harness redirects HKCU
    AppHarness harness;
    harness.AnswerSkinMessages(IDYES);  // the restore question
    std::unique_ptr<testing::ConsoleService> service;
    ASSERT_NO_FATAL_FAILURE(UseTheEngine(harness, throughService, service));
    harness.App().PushFolderVariables();

    const std::string victims = harness.MakeFolder("victims");
    const std::string file = victims + "\\bad tool.exe";
    const std::string fileBytes = std::string("MZ\x90\0\x03\0\0\0 bytes\r\n\xff", 18);
    const std::string text = victims + "\\hosts.txt";
    const std::string textBytes = "first\r\na|b\r\nlast";
    const std::string valueBytes = std::string("C:\\bad|1\0", 9);
    auto plant = [&] {
        WriteBytes(file, fileBytes);
        WriteBytes(text, textBytes);
        RegSetValueExA(key.Get(), "Bad Value", 0, REG_SZ, reinterpret_cast<const BYTE*>(valueBytes.data()),
                       static_cast<DWORD>(valueBytes.size()));
    };
    auto quoted = [](const std::string& word) { return "\"" + qv::bridge::TclEscape(word) + "\""; };
    const std::vector<CheckedFinding> findings = {
        {0, "QuarantineFile " + quoted(file) + ";"},
        {1, "QuarantineLineInFile " + quoted(text) + " \"a|b\" \"\";"},
        {2, "RegValueQuarantine " + quoted("HKEY_CURRENT_USER\\" + key.Path()) + " \"Bad Value\" \"\" \"\";"},
    };
    // Through the service only what its scan found is removed: the file and the value,
    // found by their definitions; no scan reports the line, which stays as it is.
    const int items = throughService ? 2 : 3;
    auto findThem = [&] {
        if (!throughService) return;
        qv::bridge::IKYR& engine = *harness.App().GetEngine();
        // The definitions come from the publisher's signed database, as an update.
        const std::string database = victims + "\\definitions.ref";
        const std::string definitions =
            "proc FindThem {} {\n" + qv::bridge::BuildQuotedCommand({"path", "QI-FILE", file}) +
            qv::bridge::BuildQuotedCommand(
                {"regv", "QI-VALUE", "HKEY_CURRENT_USER\\" + key.Path(), "Bad Value", "", ""}) +
            "\n}\n";
        ASSERT_TRUE(qv::database::testing::WriteTestDatabase(
            database, definitions, qv::database::testing::TestSignature::Publishers));
        ASSERT_EQ(engine.EvalInt(qv::bridge::BuildQuotedCommand({"LoadDatabase", database}).c_str()), 1)
            << engine.GetResult();
        ASSERT_EQ(engine.Eval("SetOption OptScanFiles 1; SetOption OptScanRegistry 1; FindThem"), TCL_OK)
            << engine.GetResult();
    };
    auto quarantineAll = [&](CMainDlg&) {
        findThem();
        QuarantineRun run(harness.App().GetPageHost());
        const QuarantineRun::Outcome outcome = run.Run(findings);
        EXPECT_EQ(outcome.removed, items);
        EXPECT_EQ(outcome.refused, 3 - items);
        EXPECT_FALSE(Exists(file));
        EXPECT_EQ(ReadBytes(text), throughService ? textBytes : "first\r\nlast");
        DWORD type = 0;
        EXPECT_EQ(ReadRegistryValue(key.Get(), "Bad Value", type), "(missing)");
    };
    auto restoreAll = [&](CMainDlg& main) {
        AppHarness::Click(main, IDC_MAIN_QUARANTINE);
        EXPECT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kQuarantinePage; }, 5000));
        QI& page = *harness.App().GetQuarantinePage();
        ASSERT_EQ(page.List()->GetItemCount(), 1);
        EXPECT_EQ(page.List()->GetItemText(0, 2), std::to_string(items));
        page.List()->SetCheck(0);
        const size_t messages = harness.SkinMessages().size();
        AppHarness::Click(page, IDC_QUARANTINE_RESTORE);
        EXPECT_TRUE(PumpUntil([&] { return NewNotice(harness, messages); }, 20000));
    };
    // The engine's own: the program's data folder in process, the service's through it.
    const std::string packages =
        EngineDataFolder(harness.App().GetEngine(), harness.App().GetDataFolder()) + "\\Quarantine";
    auto packageCount = [&] {
        int count = 0;
        WIN32_FIND_DATAA found{};
        qv::FindHandle search(FindFirstFileA((packages + "\\*").c_str(), &found));
        if (!search) return 0;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && found.cFileName[0] != '.') ++count;
        } while (FindNextFileA(search.get(), &found));
        return count;
    };
    auto expectRestored = [&] {
        EXPECT_EQ(ReadBytes(file), fileBytes);
        EXPECT_EQ(ReadBytes(text), textBytes);  // the line back at its place, once
        DWORD type = 0;
        EXPECT_EQ(ReadRegistryValue(key.Get(), "Bad Value", type), valueBytes);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    };

    const std::string blocker = "somebody else's file";
    plant();
    harness.RunMainWindow([&](CMainDlg& main) {
        // The plain round trip.
        quarantineAll(main);
        restoreAll(main);
        EXPECT_EQ(harness.SkinMessages().back().text, "The items were restored");
        expectRestored();
        EXPECT_EQ(packageCount(), 0);

        // The file's place is taken again before the restore: that item stays.
        quarantineAll(main);
        WriteBytes(file, blocker);
        restoreAll(main);
        EXPECT_EQ(harness.SkinMessages().back().text,
                  throughService
                      ? "1 item was restored.\n1 item could not be restored and stays in the quarantine."
                      : "2 items were restored.\n1 item could not be restored and stays in the quarantine.");
        QI& page = *harness.App().GetQuarantinePage();
        ASSERT_EQ(page.List()->GetItemCount(), 1);
        EXPECT_EQ(page.List()->GetItemText(0, 2), "1");
        EXPECT_EQ(ReadBytes(file), blocker);
        AppHarness::Screenshot(
            main, throughService ? "app_quarantine_kept_package_service" : "app_quarantine_kept_package");

        // The blocker goes; the retry brings back the file and nothing twice.
        DeleteFileA(file.c_str());
        page.List()->SetCheck(0);
        const size_t messages = harness.SkinMessages().size();
        AppHarness::Click(page, IDC_QUARANTINE_RESTORE);
        EXPECT_TRUE(PumpUntil([&] { return NewNotice(harness, messages); }, 20000));
        EXPECT_EQ(harness.SkinMessages().back().text, "The items were restored");
        expectRestored();
        EXPECT_EQ(packageCount(), 0);
        main.EndDialog(0);
    });
    harness.App().SetEngine(nullptr);  // before the service goes
}

// A saved-results file planted in the user's data folder (written with the program's
// own writer, as anybody can) shows a "tracking cookie" whose removal deletes a folder
// tree, and one that quarantines a file; a planted log analysis answer removes a
// registry value. Through the service none was found by its scan, so nothing is
// removed, and the user is told the items could not be removed, not that they were
// quarantined.
TEST(QuarantineThroughTheService, APlantedSavedResultRemovesNothing) {
    qv::testing::ScratchKey key("PlantedCsRef");  // before the harness redirects HKCU
    AppHarness harness;
    harness.AnswerSkinMessages(IDYES);
    std::unique_ptr<testing::ConsoleService> service;
    ASSERT_NO_FATAL_FAILURE(UseTheEngine(harness, true, service));
    harness.App().PushFolderVariables();
    const std::string victims = harness.MakeFolder("victims");
    const std::string tree = victims + "\\tree";
    CreateDirectoryA(tree.c_str(), nullptr);
    WriteBytes(tree + "\\precious.txt", "precious");
    WriteBytes(victims + "\\tool.exe", "a tool");
    auto quoted = [](const std::string& word) { return "\"" + qv::bridge::TclEscape(word) + "\""; };
    const std::string planted = harness.MakeFolder("planted");
    CreateDirectoryA((planted + "\\Settings").c_str(), nullptr);
    ASSERT_EQ(SaveScanResults({{"QuarantineFile " + quoted(tree) + " DELETE;", "CK-1", "tracking cookie",
                                "Ads", "root@ads.example", 1},
                               {"QuarantineFile " + quoted(victims + "\\tool.exe") + ";", "SPY-1", "adware",
                                "Tool", victims + "\\tool.exe", 2}},
                              planted, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    // And a planted log analysis answer ("cs.ref", read the same way) that removes a
    // registry value.
    RegSetValueExA(key.Get(), "Kept", 0, REG_SZ, reinterpret_cast<const BYTE*>("kept"), 5);
    std::vector<unsigned char> sealed;
    ASSERT_TRUE(savedresults::SealSavedResults(
        "FoundResult \"REG-1\" {RegValueQuarantine " + quoted("HKEY_CURRENT_USER\\" + key.Path()) +
            " \"Kept\" \"\" \"\";} \"adware\" \"Reg\" \"r\" \"2\";\r\n",
        sealed));
    WriteBytes(planted + "\\cs.ref", std::string(sealed.begin(), sealed.end()));
    std::vector<ScanResult> shown = LoadScanResults(planted, nullptr);
    ASSERT_EQ(shown.size(), 2u);
    const CleanScriptReading reading = ReadCleanScript(planted, nullptr);
    ASSERT_EQ(reading.results.size(), 1u);
    shown.push_back(reading.results[0]);
    std::vector<CheckedFinding> checked;
    for (const ScanResult& result : shown)
        checked.push_back({static_cast<int>(checked.size()), result.removal});

    harness.RunMainWindow([&](CMainDlg& main) {
        const size_t before = harness.SkinMessages().size();
        QuarantineRun run(harness.App().GetPageHost());
        const QuarantineRun::Outcome outcome = run.Run(checked);
        EXPECT_EQ(outcome.removed, 0);
        EXPECT_EQ(outcome.refused, 3);
        EXPECT_FALSE(outcome.needsRestart);
        ASSERT_GT(harness.SkinMessages().size(), before);
        EXPECT_EQ(harness.SkinMessages().back().text,
                  "3 objects could not be removed: no scan of this program found them as they are now. "
                  "Nothing of them was changed.");
        main.EndDialog(0);
    });
    EXPECT_EQ(ReadBytes(tree + "\\precious.txt"), "precious");
    EXPECT_EQ(ReadBytes(victims + "\\tool.exe"), "a tool");
    DWORD type = 0;
    EXPECT_EQ(ReadRegistryValue(key.Get(), "Kept", type), std::string("kept\0", 5));
    EXPECT_TRUE(harness.Log().HasPart("Not removed: QuarantineFile: refused"));
    harness.App().SetEngine(nullptr);  // before the service goes
}

// A file whose name the code page cannot carry goes into quarantine by the
// short name the engine reports; the package's records show its original long
// name and place (what the item's origin keeps), and the restore puts it back
// under that name.
TEST(QuarantineWithAWideName, TheRecordsShowItsLongName) {
    AppHarness harness;
    harness.AnswerSkinMessages(IDYES);  // the restore question
    std::unique_ptr<testing::ConsoleService> service;
    ASSERT_NO_FATAL_FAILURE(UseTheEngine(harness, false, service));
    harness.App().PushFolderVariables();
    const std::string victims = harness.MakeFolder("victims");
    wchar_t longFolder[MAX_PATH * 2] = {};
    ASSERT_GT(GetLongPathNameW(qv::WideFromAnsi(victims).c_str(), longFolder, MAX_PATH * 2), 0u);
    const std::wstring name = L"Pr\u00fcfbericht \u043e\u0442\u0447\u0451\u0442.com";
    const std::wstring path = std::wstring(longFolder) + L"\\" + name;
    const std::string bytes = "a file the code page cannot name";
    {
        qv::FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_NE(file.get(), INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    wchar_t shortPath[MAX_PATH * 2] = {};
    ASSERT_GT(GetShortPathNameW(path.c_str(), shortPath, MAX_PATH * 2), 0u);
    std::string reported;  // what the engine reports: the short name
    ASSERT_TRUE(qv::AnsiFromWideExact(shortPath, reported));
    ASSERT_NE(reported.find('~'), std::string::npos) << reported;

    harness.RunMainWindow([&](CMainDlg& main) {
        QuarantineRun run(harness.App().GetPageHost());
        const auto outcome = run.Run({{0, "QuarantineFile \"" + qv::bridge::TclEscape(reported) + "\";"}});
        ASSERT_EQ(outcome.removed, 1);
        EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);

        AppHarness::Click(main, IDC_MAIN_QUARANTINE);
        ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kQuarantinePage; }, 5000));
        QI& page = *harness.App().GetQuarantinePage();
        CMyList& list = *page.List();
        ASSERT_EQ(list.GetItemCount(), 1);
        list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        list.SendMessage(LVM_SETSELECTIONMARK, 0, 0);
        AppHarness::Click(page, IDC_QUARANTINE_VIEW);
        ASSERT_TRUE(PumpUntil([&] { return page.InRecordView(); }, 5000));
        ASSERT_EQ(list.GetItemCount(), 1);
        EXPECT_EQ(list.GetItemTextW(0, 0), L"file");
        EXPECT_EQ(list.GetItemTextW(0, 1), name);
        EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, list.GetItemTextW(0, 2).c_str(), -1,
                                 path.c_str(), -1),
                  CSTR_EQUAL)
            << qv::AnsiFromWide(list.GetItemTextW(0, 2));
        list.UpdateWindow();
        qv::testing::PumpPending();
        AppHarness::Screenshot(main, "app_quarantine_records_long_name");

        AppHarness::Click(page, IDC_QUARANTINE_OK);
        ASSERT_TRUE(PumpUntil([&] { return !page.InRecordView(); }, 5000));
        list.SetCheck(0);
        const size_t before = harness.SkinMessages().size();
        AppHarness::Click(page, IDC_QUARANTINE_RESTORE);
        ASSERT_TRUE(PumpUntil([&] { return NewNotice(harness, before); }, 20000));
        EXPECT_EQ(harness.SkinMessages().back().text, "The items were restored");
        main.EndDialog(0);
    });
    EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);  // back under its own name
    harness.App().SetEngine(nullptr);
}

// As a user would: a scan of a scratch folder with the project's definitions
// finds the 68-byte test file; "Quarantine Selected" takes it away into a
// package; the quarantine list shows the package and "Restore Checked" puts
// the file back byte for byte. A second round finds the file's place taken
// again at the restore: the package stays.
TEST_P(QuarantineWithTheEngine, EndToEnd) {
    const bool throughService = GetParam();
    const char* mode = throughService ? "service" : "in_process";
    AppHarness harness;
    std::unique_ptr<testing::ConsoleService> service;
    std::string engineFolder;
    ASSERT_NO_FATAL_FAILURE(UseTheEngine(harness, throughService, service, &engineFolder));
    qv::bridge::IKYR& engine = *harness.App().GetEngine();
    const std::string database = AppHarness::BinFolder() + "\\DataBase.ref";
    if (throughService) {
        // The service takes its definitions only from the publisher's signed database
        // (an update from a folder of this test's own: other tests copy the build's).
        const std::string update = harness.MakeFolder("update");
        for (const char* file : {"DataBase.ref", "DataBase.ref.sig"})
            ASSERT_TRUE(AppHarness::CopyFromBin(file, update)) << file;
        ASSERT_EQ(engine.EvalInt(
                      ("LoadDatabase \"" + qv::bridge::TclEscape(update + "\\DataBase.ref") + "\"").c_str()),
                  1)
            << engine.GetResult();
    } else {
        ASSERT_EQ(engine.Eval(("LoadScript \"" + qv::bridge::TclEscape(database) + "\"").c_str()), TCL_OK)
            << engine.GetResult();
        ASSERT_EQ(engine.Eval("PostLoadDatabase"), TCL_OK) << engine.GetResult();
    }
    harness.App().PushFolderVariables();

    const std::string scratch = harness.MakeFolder("scan me");
    WriteBytes(scratch + "\\clean.txt", "nothing to see");
    // The 68 bytes, split so this program is not one.
    const std::string sample = scratch + "\\sample.com";
    const std::string sampleBytes =
        std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EI") + "CAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
    ASSERT_EQ(sampleBytes.size(), 68u);
    WriteBytes(sample, sampleBytes);
    harness.App().WriteProfileInt("Settings", "ScanDeep", 1);
    harness.App().WriteProfileInt("Settings", "AllDrives", 0);
    harness.AnswerSkinMessages(IDYES);  // the quarantine and restore questions, and the notices
    // The engine's own: the program's data folder in process, the service's through it.
    const std::string packages =
        EngineDataFolder(harness.App().GetEngine(), harness.App().GetDataFolder()) + "\\Quarantine";
    auto shot = [&](CMainDlg& main, const char* step) {
        qv::testing::PumpPending();
        AppHarness::Screenshot(main, (std::string("app_end_to_end_") + mode + "_" + step).c_str());
    };
    auto waitForMessage = [&](size_t before) {
        return PumpUntil([&] { return NewNotice(harness, before); }, 60000);
    };

    harness.RunMainWindow(
        [&](CMainDlg& main) {
            ASSERT_EQ(
                engine.Eval(("ClearSelectedFolders; SelectFolder \"" + qv::bridge::TclEscape(scratch) + "\";")
                                .c_str()),
                TCL_OK);
            ScanningProcess& scan = *harness.App().GetScanPage();
            QI& quarantine = *harness.App().GetQuarantinePage();
            // A scan whose tree shows the sample, checked.
            auto scanAndFind = [&](const char* step) {
                ASSERT_TRUE(main.SelectPage(kScanPage));
                ASSERT_TRUE(PumpUntil([&] { return !scan.GetResultTree().empty(); }, 120000))
                    << harness.App().GetResultCount() << " results";
                bool found = false;
                for (const ResultCategoryGroup& group : scan.GetResultTree()) {
                    for (const ResultTreeEntry& entry : group.entries) {
                        const std::string location = scan.ResultsTreeControl().GetItemText(entry.objectItem);
                        const bool isSample = EqualsNoCase(location, sample);
                        found = found || isSample;
                        // Only the sample goes, whatever else the machine holds.
                        scan.ResultsTreeControl().SetCheck(entry.objectItem, isSample);
                    }
                }
                ASSERT_TRUE(found);
                scan.ResultsTreeControl().UpdateWindow();
                shot(main, step);
            };
            auto quarantineChecked = [&] {
                const size_t before = harness.SkinMessages().size();
                // The results view offers the run through its picture button.
                ASSERT_TRUE(IsWindowVisible(scan.GetDlgItem(IDC_SCAN_RESULTS_PICTURE)));
                EXPECT_FALSE(IsWindowVisible(scan.GetDlgItem(IDC_SCAN_QUARANTINE_SELECTED)));
                AppHarness::Click(scan, IDC_SCAN_RESULTS_PICTURE);
                ASSERT_TRUE(waitForMessage(before));
                EXPECT_EQ(harness.SkinMessages().back().text, "1 object quarantined successfully.");
                EXPECT_FALSE(Exists(sample));
                EXPECT_TRUE(scan.GetResultTree().empty());
                EXPECT_EQ(harness.App().GetResultCount(), 0u);
            };
            auto restoreFromTheList = [&](const char* step) {
                AppHarness::Click(main, IDC_MAIN_QUARANTINE);
                ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kQuarantinePage; }, 5000));
                CListCtrl& list = *quarantine.List();
                ASSERT_EQ(list.GetItemCount(), 1);
                EXPECT_EQ(list.GetItemText(0, 1), "68 bytes");
                EXPECT_EQ(list.GetItemText(0, 2), "1");
                EXPECT_TRUE(Exists(packages + "\\" + list.GetItemText(0, 0) + "\\0.qit"));
                list.SetCheck(0);
                shot(main, step);
                const size_t before = harness.SkinMessages().size();
                AppHarness::Click(quarantine, IDC_QUARANTINE_RESTORE);
                ASSERT_TRUE(waitForMessage(before));
            };

            scanAndFind("1_found");
            quarantineChecked();
            restoreFromTheList("2_quarantined");
            EXPECT_EQ(harness.SkinMessages().back().text, "The items were restored");
            EXPECT_EQ(ReadBytes(sample), sampleBytes);
            EXPECT_EQ(quarantine.List()->GetItemCount(), 0);
            shot(main, "3_restored");

            // The sample's place is taken again before the restore: the package stays.
            scanAndFind("4_found_again");
            quarantineChecked();
            WriteBytes(sample, "somebody else's file");
            restoreFromTheList("5_quarantined_again");
            EXPECT_EQ(harness.SkinMessages().back().text,
                      "0 items were restored.\n1 item could not be restored and stays in the quarantine.");
            EXPECT_EQ(ReadBytes(sample), "somebody else's file");
            ASSERT_EQ(quarantine.List()->GetItemCount(), 1);
            EXPECT_EQ(quarantine.List()->GetItemText(0, 2), "1");
            shot(main, "6_kept");
            main.EndDialog(0);
        },
        false, false, 300000);
    harness.App().SetEngine(nullptr);  // before the service goes
}

INSTANTIATE_TEST_SUITE_P(EngineModes, QuarantineWithTheEngine, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ThroughTheService" : "InProcess";
                         });

}  // namespace
}  // namespace qv::app
