#include "app/pages/SettingsDialog.h"

#include "app/Components.h"
#include "app/Launcher.h"
#include "app/Settings.h"
#include "app/pages/PageHost.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "resources/ResourceIds.h"
#include "ui/SkinMessageDlg.h"

namespace settings = qv::app::settings;
using qv::app::ReadSetting;
using qv::app::WriteSetting;

namespace {

constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The check boxes and their settings, in the order they are saved.
const struct {
    int id;
    const qv::app::IntSetting* setting;
} kCheckBoxes[] = {
    {IDC_SETTINGS_STARTUP, &settings::kStartup},
    {IDC_SETTINGS_LOG, &settings::kLogActivities},
    {IDC_SETTINGS_PROCESSES, &settings::kScanActiveProcs},
    {IDC_SETTINGS_REGISTRY, &settings::kScanWinReg},
    {IDC_SETTINGS_COOKIES, &settings::kScanCookie},
    {IDC_SETTINGS_FILES, &settings::kScanFiles},
    {IDC_SETTINGS_P2P, &settings::kScanP2P},
    {IDC_SETTINGS_DEEP, &settings::kScanDeep},
    {IDC_SETTINGS_ALL_DRIVES, &settings::kAllDrives},
    {IDC_SETTINGS_DEEP_SCHEDULED, &settings::kDeepScanScheduledScans},
};

// "DownloadUpdates" 1, 2 and 3.
constexpr int kUpdateRadios[] = {IDC_SETTINGS_UPDATE_AUTO, IDC_SETTINGS_UPDATE_ASK,
                                 IDC_SETTINGS_UPDATE_NEVER};

// The explanation says what is sent, as the opt-in question does.
constexpr char kUploadExplanationStart[] =
    "Quellivarno Threat Watch\n\n"
    "The Quellivarno Threat Watch community is an opt-in feature that allows you to "
    "anonymously upload suspicious or unrecognized files to be analyzed by our team of "
    "researchers for malware behavior. If a file is found to show malicious behavior "
    "it is automatically added to our threat database. This helps us stay up to date "
    "with malware outbreaks as they occur and allows us to provide you "
    "with the best possible protection.\n\n";
constexpr char kUploadExplanationEnd[] =
    "\n\nTick \"Take part in Quellivarno Threat Watch\" on this page to join, untick it to leave.";

// Made on first use and kept while the program runs.
HBRUSH WhiteBrush() {
    static HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    return white;
}

}  // namespace

SettingsDialog::SettingsDialog(CWnd* container, qv::app::PageHost& host)
    : CSubDialog(IDD_SETTINGS_PAGE, container), m_host(host) {}

std::string SettingsDialog::AutostartCommand(const std::string& moduleFolder,
                                             const std::string& productName) {
    return "\"" + moduleFolder + "\\" + productName + ".exe\" -boot";
}

BOOL SettingsDialog::OnInitDialog() {
    CSubDialog::OnInitDialog();
    if (HWND p2p = GetDlgItem(IDC_SETTINGS_P2P)) ::ShowWindow(p2p, SW_HIDE);
    LoadControls();
    SaveControls();
    return TRUE;
}

void SettingsDialog::OnShowWindow(BOOL show, UINT status) {
    CSubDialog::OnShowWindow(show, status);
    if (show) {
        LoadControls();
    } else {
        SaveControls();
    }
}

void SettingsDialog::OnDestroy() {
    SaveControls();
    CSubDialog::OnDestroy();
}

HBRUSH SettingsDialog::OnCtlColor(HDC dc, HWND control, UINT type) {
    CDialog::OnCtlColor(dc, control, type);
    SetBkColor(dc, RGB(255, 255, 255));
    return WhiteBrush();
}

bool SettingsDialog::IsChecked(int id) const {
    return SendDlgItemMessageA(m_hWnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SettingsDialog::SetChecked(int id, bool checked) {
    SendDlgItemMessageA(m_hWnd, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void SettingsDialog::EnableLogging() {
    if (CLogFile* log = m_host.GetLog())
        log->EnableLogging(ReadSetting(m_host.Settings(), settings::kLogActivities) != 0);
}

void SettingsDialog::LoadControls() {
    if (!m_hWnd) return;
    const qv::app::SettingsStore& store = m_host.Settings();
    EnableLogging();
    for (const auto& box : kCheckBoxes) SetChecked(box.id, ReadSetting(store, *box.setting) != 0);
    m_host.CheckComponents();
    if (HWND upload = GetDlgItem(IDC_SETTINGS_UPLOAD)) ::EnableWindow(upload, TRUE);
    SetChecked(IDC_SETTINGS_UPLOAD, ReadSetting(store, settings::kScanUploadShown) == 1);
    const int mode = ReadSetting(store, settings::kDownloadUpdates);
    if (mode >= 1 && mode <= 3) {
        for (int i = 0; i < 3; ++i) SetChecked(kUpdateRadios[i], i == mode - 1);
    }
}

void SettingsDialog::SaveControls() {
    if (!m_hWnd) return;
    qv::app::SettingsStore& store = m_host.Settings();
    WriteAutostartValue(IsChecked(IDC_SETTINGS_STARTUP));
    for (const auto& box : kCheckBoxes) WriteSetting(store, *box.setting, IsChecked(box.id) ? 1 : 0);
    // A question never asked stays unasked: the component set-up asks it.
    if (ReadSetting(store, settings::kScanUpload) != settings::kScanUploadNeverAsked)
        WriteSetting(store, settings::kScanUpload, IsChecked(IDC_SETTINGS_UPLOAD) ? 1 : 0);
    EnableLogging();
    const int mode = IsChecked(IDC_SETTINGS_UPDATE_NEVER) ? 3 : IsChecked(IDC_SETTINGS_UPDATE_ASK) ? 2 : 1;
    WriteSetting(store, settings::kDownloadUpdates, mode);
}

// Side effects: creates, replaces or deletes the autostart value; a failure is ignored.
void SettingsDialog::WriteAutostartValue(bool on) {
    const std::string name = m_host.GetProductName();
    if (on) {
        const std::string command = AutostartCommand(m_host.GetModuleFolder(), name);
        HKEY raw = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw,
                            nullptr) != ERROR_SUCCESS)
            return;
        qv::RegKey key(raw);
        RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>(command.size() + 1));
        return;
    }
    HKEY raw = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_ALL_ACCESS, &raw) != ERROR_SUCCESS) return;
    qv::RegKey key(raw);
    RegDeleteValueA(key.get(), name.c_str());
}

void SettingsDialog::CheckForUpdates() {
    SaveControls();
    m_host.CheckForUpdates();
}

void SettingsDialog::ShowLogFiles() {
    qv::app::TheLauncher().OpenFolder(m_host.GetDataFolder() + "\\Log");
}

void SettingsDialog::ExplainUploads() {
    const std::string text =
        std::string(kUploadExplanationStart) + qv::app::kThreatWatchWhatIsSent + kUploadExplanationEnd;
    const HWND owner = m_host.GetOwnerWindow();
    qv::ui::SkinMessageBox(owner ? owner : m_hWnd, text.c_str(), m_host.GetProductName().c_str(), MB_OK);
}

BOOL SettingsDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_SETTINGS_CHECK_UPDATES:
                CheckForUpdates();
                return TRUE;
            case IDC_SETTINGS_SHOW_LOGS:
                ShowLogFiles();
                return TRUE;
            case IDC_SETTINGS_BACK:
                m_host.ShowPage(qv::app::kHomePage);
                return TRUE;
            case IDC_SETTINGS_LEARN_MORE:
                ExplainUploads();
                return TRUE;
            default:
                break;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}
