// The settings page and the settings store under Xvfb: the values a fresh
// start writes (as REG_DWORD), values a user set kept across a start, the
// autostart value following its box (quoted path), the upload question asked
// once, the page's buttons, the new-version reminder past 2038, and a
// screenshot of the page.
#include "app/pages/SettingsDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "app/Components.h"
#include "app/MainWindowServices.h"
#include "app/Settings.h"
#include "app/testing/AppHarness.h"
#include "resources/ResourceIds.h"
#include "tools/upload/UploadWorker.h"

namespace qv::app {
namespace {

using qv::testing::PumpUntil;
using testing::AppHarness;

constexpr char kStoreKey[] = "Software\\Quellivarno\\Quellivarno\\Settings";
constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct StoredValue {
    bool present = false;
    DWORD type = REG_NONE;
    DWORD number = 0;
    std::string text;
};

// A value as the registry holds it (HKEY_CURRENT_USER is the harness's scratch key).
StoredValue Stored(const char* key, const char* name) {
    StoredValue value;
    char data[1024] = {};
    DWORD size = sizeof data - 1;
    if (RegGetValueA(HKEY_CURRENT_USER, key, name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, data, &size) !=
        ERROR_SUCCESS)
        return value;
    value.present = true;
    if (value.type == REG_DWORD && size == 4) memcpy(&value.number, data, 4);
    if (value.type == REG_SZ) value.text = data;
    return value;
}

bool Checked(CWnd& page, int id) {
    return IsDlgButtonChecked(page.GetSafeHwnd(), id) == BST_CHECKED;
}

void ShowSettings(CMainDlg& main) {
    AppHarness::Click(main, IDC_MAIN_SETTINGS);
    ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kSettingsPage; }, 5000));
}

void ShowHome(CMainDlg& main) {
    AppHarness::Click(main, IDC_MAIN_HOME);
    ASSERT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kHomePage; }, 5000));
}

// A fresh store: the page's first load and save write every value it keeps,
// as numbers; the never-asked upload question writes nothing.
TEST(SettingsPage, AFreshStartWritesTheDefaultsAsDwords) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) { main.EndDialog(0); });
    const struct {
        const char* name;
        DWORD value;
    } expected[] = {
        {"Startup", 1},         {"LogActivities", 1},
        {"ScanActiveProcs", 1}, {"ScanWinReg", 1},
        {"ScanCookie", 1},      {"ScanFiles", 1},
        {"ScanP2P", 1},         {"ScanDeep", 0},
        {"AllDrives", 0},       {"DeepScanScheduledScans", 1},
        {"DownloadUpdates", 1},
    };
    for (const auto& row : expected) {
        const StoredValue value = Stored(kStoreKey, row.name);
        EXPECT_TRUE(value.present) << row.name;
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD)) << row.name;
        EXPECT_EQ(value.number, row.value) << row.name;
    }
    EXPECT_FALSE(Stored(kStoreKey, "ScanUpload").present);
    const StoredValue autostart = Stored(kRunKey, "Quellivarno");
    EXPECT_EQ(autostart.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(autostart.text, "\"" + harness.App().GetModuleFolder() + "\\Quellivarno.exe\" -boot");
    EXPECT_TRUE(harness.Services().Called("CheckComponents"));
}

// Values a user chose survive a start, the hidden "ScanP2P" included; an
// update mode only an edited registry holds checks no radio button and is
// saved as 1.
TEST(SettingsPage, StoredValuesAreKept) {
    const struct {
        const char* name;
        int stored;
        int id;    // its control, 0 for none
        int kept;  // the value after the start
    } rows[] = {
        {"ScanP2P", 0, IDC_SETTINGS_P2P, 0},          {"ScanDeep", 1, IDC_SETTINGS_DEEP, 1},
        {"AllDrives", 1, IDC_SETTINGS_ALL_DRIVES, 1}, {"ScanCookie", 0, IDC_SETTINGS_COOKIES, 0},
        {"LogActivities", 0, IDC_SETTINGS_LOG, 0},    {"ScanUpload", 0, IDC_SETTINGS_UPLOAD, 0},
    };
    for (int updates : {2, 3, 7}) {
        SCOPED_TRACE(updates);
        AppHarness harness;
        harness.UseRecordingEngine();
        for (const auto& row : rows) harness.App().WriteProfileInt("Settings", row.name, row.stored);
        harness.App().WriteProfileInt("Settings", "DownloadUpdates", updates);
        harness.RunMainWindow([&](CMainDlg& main) {
            SettingsDialog& page = *harness.App().GetSettingsPage();
            // The page's first save (while the program starts) has written 1 over 7.
            EXPECT_EQ(Stored(kStoreKey, "DownloadUpdates").number,
                      updates == 7 ? 1u : static_cast<DWORD>(updates));
            ShowSettings(main);
            EXPECT_FALSE(::IsWindowVisible(page.GetDlgItem(IDC_SETTINGS_P2P)));
            for (const auto& row : rows) EXPECT_EQ(Checked(page, row.id), row.stored != 0) << row.name;
            EXPECT_EQ(Checked(page, IDC_SETTINGS_UPDATE_AUTO), updates == 7);
            EXPECT_EQ(Checked(page, IDC_SETTINGS_UPDATE_ASK), updates == 2);
            EXPECT_EQ(Checked(page, IDC_SETTINGS_UPDATE_NEVER), updates == 3);
            EXPECT_FALSE(harness.App().GetLog()->IsEnabled());
            ShowHome(main);
            main.EndDialog(0);
        });
        for (const auto& row : rows)
            EXPECT_EQ(Stored(kStoreKey, row.name).number, static_cast<DWORD>(row.kept)) << row.name;
        EXPECT_EQ(Stored(kStoreKey, "DownloadUpdates").number,
                  updates == 7 ? 1u : static_cast<DWORD>(updates));
    }
}

// Leaving the page with "Start ... when Windows starts" unticked removes the
// autostart value; ticking it again writes it back, the path in quotes.
TEST(SettingsPage, TheAutostartValueFollowsItsBox) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.App().SetModuleFolder("C:\\Program Files\\Quellivarno");
    const std::string command = "\"C:\\Program Files\\Quellivarno\\Quellivarno.exe\" -boot";
    harness.RunMainWindow([&](CMainDlg& main) {
        SettingsDialog& page = *harness.App().GetSettingsPage();
        EXPECT_EQ(Stored(kRunKey, "Quellivarno").text, command);
        ShowSettings(main);
        CheckDlgButton(page.GetSafeHwnd(), IDC_SETTINGS_STARTUP, BST_UNCHECKED);
        ShowHome(main);
        EXPECT_FALSE(Stored(kRunKey, "Quellivarno").present);
        EXPECT_EQ(Stored(kStoreKey, "Startup").number, 0u);
        ShowSettings(main);
        CheckDlgButton(page.GetSafeHwnd(), IDC_SETTINGS_STARTUP, BST_CHECKED);
        ShowHome(main);
        EXPECT_EQ(Stored(kRunKey, "Quellivarno").text, command);
        EXPECT_EQ(Stored(kStoreKey, "Startup").number, 1u);
        main.EndDialog(0);
    });
    EXPECT_EQ(SettingsDialog::AutostartCommand("C:\\a b", "P"), "\"C:\\a b\\P.exe\" -boot");
}

// The component set-up asks the upload question while the value is 999; the
// page never writes over an unanswered 999, shows the answer, and so the
// question comes once however often the page loads.
TEST(SettingsPage, TheUploadQuestionIsAskedOnce) {
    AppHarness harness;
    harness.UseRecordingEngine();
    int asked = 0;
    harness.Services().onCheckComponents = [&](const ComponentContext& context) {
        if (ReadSetting(*context.settings, settings::kScanUpload) != settings::kScanUploadNeverAsked) return;
        ++asked;
        WriteSetting(*context.settings, settings::kScanUpload, 1);
    };
    harness.RunMainWindow([&](CMainDlg& main) {
        EXPECT_EQ(asked, 1);  // during the start, before the window shows
        for (int round = 0; round < 2; ++round) {
            ShowSettings(main);
            EXPECT_TRUE(Checked(*harness.App().GetSettingsPage(), IDC_SETTINGS_UPLOAD));
            ShowHome(main);
        }
        main.EndDialog(0);
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Stored(kStoreKey, "ScanUpload").number, 1u);
    const auto calls = harness.Services().Calls();
    EXPECT_GE(std::count(calls.begin(), calls.end(), "CheckComponents"), 3);
}

// Unanswered, the question stays open: loads and saves leave 999 alone.
TEST(SettingsPage, AnUnansweredUploadQuestionStaysOpen) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.App().WriteProfileInt("Settings", "ScanUpload", settings::kScanUploadNeverAsked);
    harness.RunMainWindow([&](CMainDlg& main) {
        ShowSettings(main);
        EXPECT_FALSE(Checked(*harness.App().GetSettingsPage(), IDC_SETTINGS_UPLOAD));
        ShowHome(main);
        main.EndDialog(0);
    });
    EXPECT_EQ(Stored(kStoreKey, "ScanUpload").number, 999u);
}

TEST(SettingsPage, Buttons) {
    const struct {
        int downloadUpdates;
        const char* call;
    } checks[] = {
        {1, "CheckForUpdates 3 prompts"}, {2, "CheckForUpdates 1 prompts"}, {3, "CheckForUpdates 1 prompts"}};
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        SettingsDialog& page = *harness.App().GetSettingsPage();
        ShowSettings(main);
        const int radios[] = {IDC_SETTINGS_UPDATE_AUTO, IDC_SETTINGS_UPDATE_ASK, IDC_SETTINGS_UPDATE_NEVER};
        // Two rows record the same call: each waits for a call of its own.
        auto updateChecks = [&] {
            const auto calls = harness.Services().Calls();
            return std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
                return call.rfind("CheckForUpdates", 0) == 0;
            });
        };
        for (const auto& check : checks) {
            CheckRadioButton(page.GetSafeHwnd(), IDC_SETTINGS_UPDATE_AUTO, IDC_SETTINGS_UPDATE_NEVER,
                             radios[check.downloadUpdates - 1]);
            const auto before = updateChecks();
            AppHarness::Click(page, IDC_SETTINGS_CHECK_UPDATES);
            EXPECT_TRUE(PumpUntil([&] { return updateChecks() == before + 1; }, 5000)) << check.call;
            EXPECT_EQ(harness.Services().Calls().back(), check.call);
            EXPECT_EQ(Stored(kStoreKey, "DownloadUpdates").number, static_cast<DWORD>(check.downloadUpdates));
        }
        AppHarness::Click(page, IDC_SETTINGS_SHOW_LOGS);
        EXPECT_TRUE(PumpUntil([&] { return harness.Launched().folders.size() == 1; }, 5000));
        harness.ShowNextSkinMessage([&](HWND dialog) {
            AppHarness::Screenshot(dialog, "app_threat_watch_explanation");
            AppHarness::Click(dialog, IDOK);
        });
        AppHarness::Click(page, IDC_SETTINGS_LEARN_MORE);
        EXPECT_TRUE(PumpUntil([&] { return harness.SkinMessages().size() == 1; }, 5000));
        AppHarness::Click(page, IDC_SETTINGS_BACK);
        EXPECT_TRUE(PumpUntil([&] { return main.GetCurrentPageIndex() == kHomePage; }, 5000));
        main.EndDialog(0);
    });
    ASSERT_EQ(harness.Launched().folders.size(), 1u);
    EXPECT_EQ(harness.Launched().folders[0], harness.App().GetDataFolder() + "\\Log");
    // The explanation is skinned and says what is sent, as the opt-in question does.
    EXPECT_TRUE(harness.PlainMessages().empty());
    const auto boxes = harness.SkinMessages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Quellivarno");
    EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_OK));
    EXPECT_EQ(boxes[0].text.rfind(
                  "Quellivarno Threat Watch\n\nThe Quellivarno Threat Watch community is an opt-in", 0),
              0u);
    EXPECT_NE(
        boxes[0].text.find(std::string("with the best possible protection.\n\n") + kThreatWatchWhatIsSent),
        std::string::npos);
    EXPECT_NE(boxes[0].text.find("a hardware inventory of this computer"), std::string::npos);
}

// The reminder time is unsigned: a time past 2038 is in the future.
TEST(SettingsStore, TheNewVersionReminderCountsPast2038) {
    const unsigned long long now = static_cast<unsigned long long>(std::time(nullptr));
    const struct {
        DWORD updateTime;
        bool reminds;
    } rows[] = {
        {1, true},
        {static_cast<DWORD>(now - 60), true},
        {static_cast<DWORD>(now + 3600), false},
        {0x80000000u, false},  // January 2038: negative as a signed number
        {0xFFFFFFFFu, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.updateTime);
        AppHarness harness;
        harness.UseRecordingEngine();
        WriteSetting(harness.App().Settings(), settings::kUpdated, 0);
        WriteSetting(harness.App().Settings(), settings::kUpdateTime, row.updateTime);
        harness.RunMainWindow([&](CMainDlg& main) {
            // A due reminder has its timer armed at the start (its 2.5 s run
            // out here at once); one that is not due has none.
            if (KillTimer(main, CMainDlg::kNewVersionTimer))
                main.SendMessage(WM_TIMER, CMainDlg::kNewVersionTimer, 0);
            main.EndDialog(0);
        });
        EXPECT_EQ(harness.SkinMessages().size(), row.reminds ? 1u : 0u);
        EXPECT_EQ(ReadSetting(harness.App().Settings(), settings::kUpdateTime), row.updateTime);
    }
}

// A first start after 2038 would set a reminder time above 2^31; it is stored
// and read back as the unsigned number it is.
TEST(SettingsStore, UnsignedValuesKeepTheirHighBit) {
    AppHarness harness;
    for (DWORD value : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu}) {
        ASSERT_TRUE(WriteSetting(harness.App().Settings(), settings::kUpdateTime, value));
        EXPECT_EQ(ReadSetting(harness.App().Settings(), settings::kUpdateTime), value);
        EXPECT_EQ(Stored(kStoreKey, "UpdateTime").type, static_cast<DWORD>(REG_DWORD));
    }
}

// The upload worker reads the table: only a 1 is an agreement (999, the
// question never asked, is none), and the hardware report is due until it is
// taken, which stores 0.
TEST(SettingsStore, TheUploadWorkersSettings) {
    const struct {
        int stored;  // -1: absent
        bool agreed;
    } rows[] = {{-1, false}, {999, false}, {0, false}, {1, true}, {2, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        AppHarness harness;
        if (row.stored >= 0) harness.App().WriteProfileInt("Settings", "ScanUpload", row.stored);
        const std::shared_ptr<UploadSettings> upload = MakeUploadSettings(harness.App().Settings());
        EXPECT_EQ(upload->UploadsAgreed(), row.agreed);
        EXPECT_TRUE(upload->HardwareReportDue());
        upload->SetHardwareReportTaken();
        EXPECT_FALSE(upload->HardwareReportDue());
        const StoredValue taken = Stored(kStoreKey, "postHardware");
        EXPECT_EQ(taken.type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(taken.number, 0u);
        // Closed at the program's end: a worker that outlives it reaches the store no more.
        harness.App().WriteProfileInt("Settings", "postHardware", 1);
        CloseUploadSettings();
        EXPECT_FALSE(upload->UploadsAgreed());
        EXPECT_FALSE(upload->HardwareReportDue());
        upload->SetHardwareReportTaken();
        EXPECT_EQ(Stored(kStoreKey, "postHardware").number, 1u);
    }
}

TEST(SettingsPage, Screenshot) {
    AppHarness harness;
    harness.UseRecordingEngine();
    harness.RunMainWindow([&](CMainDlg& main) {
        ShowSettings(main);
        main.UpdateWindow();
        qv::testing::PumpPending();
        const qv::testing::Capture shot = AppHarness::Screenshot(main, "app_settings_page");
        EXPECT_GT(AppHarness::ColourCount(shot), 16u);
        main.EndDialog(0);
    });
}

}  // namespace
}  // namespace qv::app
