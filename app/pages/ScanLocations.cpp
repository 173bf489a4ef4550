#include "app/pages/ScanLocations.h"

#include "app/Settings.h"
#include "app/pages/PageHost.h"
#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "common/LogFile.h"
#include "resources/ResourceIds.h"

namespace {

// Where the skin wants the page's controls (pixels): the tree filling the
// page below its title, the two selection buttons under it at the left, the
// scan button at the right.
const ControlPlacement kLayout[] = {
    {IDC_LOCATIONS_TREE, 26, 70, 680, 326},
    {IDC_LOCATIONS_SELECT_ALL, 26, 418, 120, 30},
    {IDC_LOCATIONS_DESELECT_ALL, 156, 418, 120, 30},
    {IDC_LOCATIONS_START_SCAN, 496, 412, 210, 44},
    {0, 0, 0, 0, 0},
};

// The kept folders: "|" (never part of a Windows path) between them.
std::string JoinFolders(const std::vector<std::string>& paths) {
    std::string joined;
    for (const std::string& path : paths) {
        if (!joined.empty()) joined += '|';
        joined += path;
    }
    return joined;
}

std::vector<std::string> SplitFolders(const std::string& joined) {
    std::vector<std::string> paths;
    size_t start = 0;
    while (start < joined.size()) {
        size_t end = joined.find('|', start);
        if (end == std::string::npos) end = joined.size();
        if (end > start) paths.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

}  // namespace

ScanLocations::ScanLocations(CWnd* container, qv::app::PageHost& host)
    : CSubDialog(IDD_LOCATIONS_PAGE, container), m_host(host) {}

void ScanLocations::DoDataExchange(CDataExchange* dx) {
    CSubDialog::DoDataExchange(dx);
    BindControl(dx, IDC_LOCATIONS_TREE, m_tree);
}

BOOL ScanLocations::OnInitDialog() {
    CSubDialog::OnInitDialog();
    MoveControls(kLayout);
    m_tree.DisplayTree(TRUE, FALSE);
    return TRUE;
}

void ScanLocations::OnShowWindow(BOOL show, UINT status) {
    CSubDialog::OnShowWindow(show, status);
    if (show) {
        SetTimer(kRootPollTimer, kRootPollPeriodMs);
    } else {
        KillTimer(kRootPollTimer);
    }
}

void ScanLocations::OnTimer(UINT_PTR id) {
    if (id == kRootPollTimer) PollRoot();
    CSubDialog::OnTimer(id);
}

void ScanLocations::PollRoot() {
    if (!m_tree.GetSafeHwnd()) return;
    if (!m_foldersRestored) {
        m_foldersRestored = true;
        m_tree.UpdateWindow();  // its first paint clears the boxes: done before they are set
        m_tree.SetCheckedPaths(SplitFolders(ReadSetting(m_host.Settings(), qv::app::settings::kScanFolders)));
    }
    const BOOL checked = m_tree.IsRootChecked();
    if (checked == m_rootChecked) return;
    m_rootChecked = checked;
    m_tree.SetCheckAll(checked);
}

BOOL ScanLocations::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDC_LOCATIONS_SELECT_ALL:
                m_tree.SetCheckAll(TRUE);
                return TRUE;
            case IDC_LOCATIONS_DESELECT_ALL:
                m_tree.SetCheckAll(FALSE);
                return TRUE;
            case IDC_LOCATIONS_START_SCAN:
                StartFolderScan();
                return TRUE;
            default:
                break;
        }
    }
    return CSubDialog::OnCommand(wParam, lParam);
}

// Clicks on the tree are the tree's own business.
BOOL ScanLocations::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->idFrom == IDC_LOCATIONS_TREE && header->code == NM_CLICK) {
        *result = 0;
        return TRUE;
    }
    return CSubDialog::OnNotify(wParam, lParam, result);
}

void ScanLocations::StartFolderScan() {
    qv::bridge::IKYR* engine = m_host.GetEngine();
    // The folders of a running scan are the engine's until it has ended.
    if (engine && !m_host.IsScanWorkerRunning()) {
        std::vector<std::string> paths;
        m_tree.GetCheckedPaths(paths);
        WriteSetting(m_host.Settings(), qv::app::settings::kScanFolders, JoinFolders(paths));
        engine->Eval("ClearSelectedFolders;");
        LogMessage(m_host.GetLog(), "Clearing Selected Folders and Reselecting:");
        for (const std::string& path : paths) {
            const std::string script = qv::bridge::BuildQuotedCommand({"SelectFolder", path});
            engine->Eval(script.c_str());
            LogMessage(m_host.GetLog(), "\t%s", script.c_str());
        }
        m_host.ClearAutomaticScanFlags();
    }
    m_host.ShowPage(qv::app::kScanPage);
}
