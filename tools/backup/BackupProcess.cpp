#include "tools/backup/BackupProcess.h"

#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "resources/ResourceIds.h"
#include "tools/backup/BackupFiles.h"
#include "ui/SkinMessageDlg.h"

namespace {

qv::tools::BackupMode ToolMode(BackupProcess::Mode mode) {
    return mode == BackupProcess::Mode::kRestore ? qv::tools::BackupMode::kRestore
                                                 : qv::tools::BackupMode::kMake;
}

}  // namespace

BackupProcess::BackupProcess(CWnd* parent, qv::tools::ToolHost& host)
    : CProgressThreadDlg(nullptr, nullptr, parent ? parent->GetSafeHwnd() : nullptr), m_host(host) {}

const char* BackupProcess::Title() const {
    return m_mode == Mode::kRestore ? "Full Registry Restore" : "Full Registry Backup";
}

std::string BackupProcess::ProgressText(Mode mode, int partsDone, bool partsKnown, unsigned seconds) {
    std::string line;
    if (!partsKnown || partsDone >= qv::tools::kBackupPartCount) {
        line =
            mode == Mode::kRestore ? "Preparing the registry for the restore..." : "Saving the registry...";
    } else {
        line = std::string(mode == Mode::kRestore ? "Preparing part " : "Saving part ") +
               std::to_string(partsDone + 1) + " of " + std::to_string(qv::tools::kBackupPartCount) +
               " of the registry: " + qv::tools::kBackupParts[partsDone] + "...";
    }
    char elapsed[64];
    wsprintfA(elapsed, "\nTime so far: %u:%02u", seconds / 60, seconds % 60);
    return line + elapsed;
}

INT_PTR BackupProcess::DoModal() {
    const INT_PTR result = CProgressThreadDlg::DoModal();
    if (result != -1) return result;
    const std::string text =
        std::string(m_mode == Mode::kRestore ? "The registry backup could not be restored"
                                             : "The registry backup could not be created") +
        ": its work could not be started. Nothing was changed.";
    qv::ui::SkinMessageBox(GetParentWindow(), text.c_str(), m_host.GetProductName().c_str(),
                           MB_OK | MB_ICONHAND);
    return IDABORT;
}

BOOL BackupProcess::OnInitDialog() {
    m_engine = m_host.GetEngine();
    auto job = std::make_shared<Job>();
    job->engine = m_engine;
    job->mode = m_mode;
    job->folder = m_folder;
    m_job = job;
    SetWorker([job](ProgressReport* progress) { return Work(*job, *progress); });
    // A restore's copies tell its progress only when none are left from an earlier one.
    m_partsKnown =
        m_mode == Mode::kMake || qv::tools::PartsDone(m_folder, qv::tools::BackupMode::kRestore) == 0;
    m_started = GetTickCount64();
    m_shownParts = -1;
    m_shownSeconds = ~0u;
    const BOOL answer = CProgressThreadDlg::OnInitDialog();
    SetWindowText(Title());
    SetStatusText(Title());
    // Nothing stops the engine half-way, so the window offers no Cancel.
    if (HWND cancel = GetDlgItem(IDCANCEL)) ::ShowWindow(cancel, SW_HIDE);
    ShowProgress();
    SetTimer(kWatchTimer, kWatchPeriodMs);
    return answer;
}

DWORD BackupProcess::Work(Job& job, ProgressReport& progress) {
    if (job.engine) {
        const std::string script = qv::bridge::BuildQuotedCommand(
            {job.mode == Mode::kRestore ? "RestoreRegistryBackup" : "MakeRegistryBackup", job.folder});
        job.code = job.engine->Eval(script.c_str());
        job.result = job.engine->GetResult();
    }
    progress.Finish(0);  // the dialog's thread reads the answer
    return 0;
}

void BackupProcess::ShowProgress() {
    const int parts = m_partsKnown ? qv::tools::PartsDone(m_folder, ToolMode(m_mode)) : 0;
    const unsigned seconds = static_cast<unsigned>((GetTickCount64() - m_started) / 1000);
    if (parts == m_shownParts && seconds == m_shownSeconds) return;
    // The part being written counts as not done: the bar shows the parts finished.
    const int done = parts > 0 && parts < qv::tools::kBackupPartCount ? parts - 1 : parts;
    if (parts != m_shownParts) SetPos(done * 100 / qv::tools::kBackupPartCount);
    m_shownParts = parts;
    m_shownSeconds = seconds;
    SetDetailText(
        ProgressText(m_mode, parts > 0 ? parts - 1 : 0, m_partsKnown && parts > 0, seconds).c_str());
}

void BackupProcess::OnTimer(UINT_PTR id) {
    if (id != kWatchTimer) {
        CProgressThreadDlg::OnTimer(id);
        return;
    }
    ShowProgress();
}

LRESULT BackupProcess::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PROGRESS_FINISH) {
        const bool ok = Finish();
        return CProgressThreadDlg::WindowProc(message, wParam, ok ? IDOK : IDABORT);
    }
    return CProgressThreadDlg::WindowProc(message, wParam, lParam);
}

bool BackupProcess::Finish() {
    KillTimer(kWatchTimer);
    const qv::tools::BackupMode mode = ToolMode(m_mode);
    const qv::tools::BackupFacts facts = qv::tools::GatherBackupFacts(
        mode, m_folder, m_engine != nullptr, m_job->code, m_job->result, m_partsKnown);
    bool ok = qv::tools::BackupSucceeded(facts);
    if (ok) {
        SetPos(100);
        SetDetailText(m_mode == Mode::kRestore ? "The restore is prepared." : "The registry is saved.");
    }
    const std::string caption = m_host.GetProductName();
    // Through the service, the service wrote the entry before it answered.
    if (m_mode == Mode::kMake && ok && !m_host.DataFolderIsTheService() &&
        !qv::tools::WriteBackupMarker(m_dataFolder, m_name)) {
        qv::ui::SkinMessageBox(m_hWnd,
                               "The registry backup was saved, but its entry in the backup list could not be "
                               "written, so it cannot be restored from here.",
                               caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (!ok) {
        qv::ui::SkinMessageBox(m_hWnd, qv::tools::BackupFailureMessage(facts).c_str(), caption.c_str(),
                               MB_OK | MB_ICONWARNING);
    } else if (m_mode == Mode::kMake) {
        qv::ui::SkinMessageBox(m_hWnd, "Full registry backup is created.", caption.c_str(), MB_OK);
    }
    return ok;
}
