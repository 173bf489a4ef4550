#include "app/pages/HomeDlg.h"

#include "app/Settings.h"
#include "app/pages/PageHost.h"
#include "app/pages/PageLook.h"
#include "bridge/IKYR.h"
#include "common/LogFile.h"
#include "resources/ResourceIds.h"
#include "ui/SkinMessageDlg.h"

using qv::app::ReadSetting;
using qv::app::WriteSetting;
namespace settings = qv::app::settings;

namespace {

// Where the home skin wants its controls (pixels): the scan button in the scan
// panel, the tools in two columns of five, the statistics values right-aligned
// in their rows (the last scan's day, "September 30, 2026" at the longest,
// reaches left up to its row's label).
const ControlPlacement kLayout[] = {
    {IDC_HOME_START_SCAN, 36, 126, 210, 44},        {IDC_HOME_SCHEDULE, 36, 222, 170, 32},
    {IDC_HOME_UPDATE, 250, 222, 170, 32},           {IDC_HOME_QUARANTINE_LIST, 36, 266, 170, 32},
    {IDC_HOME_IGNORE_LIST, 250, 266, 170, 32},      {IDC_MAIN_TOOL_STARTUP, 36, 310, 170, 32},
    {IDC_MAIN_TOOL_BHO, 250, 310, 170, 32},         {IDC_MAIN_TOOL_ADD_REMOVE, 36, 354, 170, 32},
    {IDC_MAIN_TOOL_HOME_PAGE, 250, 354, 170, 32},   {IDC_HOME_REGISTRY_BACKUP, 36, 398, 170, 32},
    {IDC_HOME_RESET_STATISTICS, 250, 398, 170, 32}, {IDC_HOME_REMOVED, 598, 106, 104, 18},
    {IDC_HOME_IGNORED, 598, 132, 104, 18},          {IDC_HOME_SCANS, 598, 158, 104, 18},
    {IDC_HOME_LAST_SCAN, 556, 184, 146, 18},        {IDC_HOME_PROGRAM_VERSION, 598, 210, 104, 18},
    {IDC_HOME_DATABASE_VERSION, 598, 236, 104, 18}, {0, 0, 0, 0, 0},
};

constexpr LONG kLabelHeight = 158;  // twips
constexpr char kResetQuestion[] =
    "Reset the statistics?\nThe number of scans, the number of objects removed and the day of the last scan "
    "start again from nothing; the quarantine keeps its items.";
constexpr COLORREF kLabelColor = RGB(0, 0, 0);

}  // namespace

CHomeDlg::CHomeDlg(CWnd* container, qv::app::PageHost& host)
    : CDefaultDialog(IDD_HOME_PAGE, container), m_host(host) {}

BOOL CHomeDlg::OnInitDialog() {
    CDefaultDialog::OnInitDialog();
    MoveControls(kLayout);
    RefreshPage();
    return FALSE;
}

void CHomeDlg::OnShowWindow(BOOL show, UINT status) {
    CDefaultDialog::OnShowWindow(show, status);
    if (show) RefreshPage();
}

void CHomeDlg::RefreshPage() {
    qv::bridge::IKYR* engine = m_host.GetEngine();
    std::string database = "<Unknown>";
    if (engine && engine->Eval("version") == TCL_OK) {
        const std::string answer = engine->GetResult();
        LogMessage(m_host.GetLog(), "Database Version: %s", answer.c_str());
        int count = 0;
        const char** words = nullptr;
        if (engine->SplitList(answer.c_str(), &count, &words) == TCL_OK) {
            if (count > 0 && words[0][0]) database = words[0];
            engine->FreeList(words);
        }
    }
    const std::string ignored = engine ? engine->EvalString("GetNumberIgnoreItems;") : "0";
    const std::string version = m_host.GetVersionText().empty() ? "<Unknown>" : m_host.GetVersionText();
    const qv::app::SettingsStore& store = m_host.Settings();
    const struct {
        int id;
        std::string text;
    } labels[] = {
        {IDC_HOME_PROGRAM_VERSION, version},
        {IDC_HOME_DATABASE_VERSION, database},
        {IDC_HOME_SCANS, std::to_string(ReadSetting(store, settings::kNumberOfScans))},
        {IDC_HOME_LAST_SCAN, ReadSetting(store, settings::kLastScanTime)},
        {IDC_HOME_IGNORED, ignored},
        {IDC_HOME_QUARANTINED, std::to_string(ReadSetting(store, settings::kNumberQuarantine))},
        {IDC_HOME_REMOVED, std::to_string(ReadSetting(store, settings::kTotalRemove))},
    };
    for (const auto& label : labels) {
        qv::app::SetLabelText(GetDlgItem(label.id), label.text.c_str(), kLabelColor, kLabelHeight);
    }
}

void CHomeDlg::SelectScanPage() {
    m_host.ClearAutomaticScanFlags();
    m_host.ShowPage(qv::app::kScanPage);
}

void CHomeDlg::RunMainPageButton(UINT id) {
    if (GetContainer()) GetContainer()->OnPageButton(id);
}

void CHomeDlg::ResetStatistics() {
    // The numbers cannot be had back: the user says so first (No is the default).
    if (qv::ui::SkinMessageBox(m_hWnd, kResetQuestion, m_host.GetProductName().c_str(),
                               MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES)
        return;
    qv::app::SettingsStore& store = m_host.Settings();
    WriteSetting(store, settings::kNumberOfScans, 0);
    WriteSetting(store, settings::kTotalRemove, 0);
    WriteSetting(store, settings::kLastScanTime, settings::kLastScanTime.defaultValue);
    RefreshPage();
    RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

BOOL CHomeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_HOME_START_SCAN:
            case IDC_HOME_SCAN:
                SelectScanPage();
                return TRUE;
            case IDC_HOME_SCHEDULE:
                m_host.ShowPage(qv::app::kSchedulerPage);
                return TRUE;
            case IDC_HOME_UPDATE:
                m_host.ShowPage(qv::app::kUpdatePage);
                return TRUE;
            case IDC_HOME_QUARANTINE_LIST:
                RunMainPageButton(IDC_MAIN_QUARANTINE);
                return TRUE;
            case IDC_HOME_IGNORE_LIST:
                RunMainPageButton(IDC_MAIN_IGNORE_LIST);
                return TRUE;
            case IDC_MAIN_TOOL_HOME_PAGE:
            case IDC_MAIN_TOOL_BHO:
            case IDC_MAIN_TOOL_STARTUP:
            case IDC_MAIN_TOOL_ADD_REMOVE:
                RunMainPageButton(LOWORD(wParam));
                return TRUE;
            case IDC_HOME_REGISTRY_BACKUP:
                RunMainPageButton(IDC_MAIN_TOOL_REGISTRY_BACKUP);
                return TRUE;
            case IDC_HOME_RESET_STATISTICS:
                ResetStatistics();
                return TRUE;
            default:
                break;
        }
    }
    return CDefaultDialog::OnCommand(wParam, lParam);
}
