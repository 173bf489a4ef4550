#include "tools/backup/BackupProcess.h"

#include <commctrl.h>

#include <memory>

#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "resources/ResourceIds.h"
#include "tools/backup/BackupFiles.h"
#include "ui/SkinMessageDlg.h"

namespace {

// Beside the skin's information sign (pixels).
const ControlPlacement kPlacements[] = {
    {IDC_BACKUP_PROGRESS_TEXT, 72, 52, 350, 18},
    {IDC_BACKUP_PROGRESS_BAR, 72, 80, 350, 14},
    {0, 0, 0, 0, 0},
};

constexpr UINT kBarPeriodMs = 777;
constexpr int kBarStep = 2;
// The worker ends right after it posts its answer; the dialog waits this long for it.
constexpr DWORD kWorkerEndMs = 10000;

// What a worker is given: its engine client, the command word, the folder and where
// to post the answer. The worker owns it.
struct BackupJob {
    qv::bridge::IKYR* engine;
    std::string folder;
    HWND window;
};

unsigned RunBackupJob(void* parameter, const char* command) {
    std::unique_ptr<BackupJob> job(static_cast<BackupJob*>(parameter));
    const std::string script = std::string(command) + " \"" + qv::bridge::TclEscape(job->folder) + "\";";
    const bool ok = job->engine->EvalString(script.c_str()) == "1";
    PostMessageA(job->window, BackupProcess::kDoneMessage, ok ? 1 : 0, 0);
    return 0;
}

}  // namespace

BackupProcess::BackupProcess(CWnd* parent, qv::tools::ToolHost& host)
    : CBitmapDialog(IDD_BACKUP_PROGRESS, parent), m_host(host) {}

unsigned BackupProcess::MakeBackupThread(void* job) {
    return RunBackupJob(job, "MakeRegistryBackup");
}

unsigned BackupProcess::RestoreBackupThread(void* job) {
    return RunBackupJob(job, "RestoreRegistryBackup");
}

BOOL BackupProcess::OnInitDialog() {
    SetBitmap(IDB_DIALOG_SKIN);
    SetShaped(TRUE);
    SetTransparentColor(RGB(255, 0, 255));
    ApplyRegion();
    MoveControls(kPlacements);
    CBitmapDialog::OnInitDialog();
    ::SendDlgItemMessageA(m_hWnd, IDC_BACKUP_PROGRESS_BAR, PBM_SETRANGE32, 0, 100);
    SetDlgItemText(IDC_BACKUP_PROGRESS_TEXT,
                   m_mode == Mode::kRestore ? "Restoring backup..." : "Creating backup...");
    CenterWindow();
    SetTimer(kBarTimer, kBarPeriodMs);

    qv::bridge::IKYR* engine = m_host.GetEngine();
    auto job = std::make_unique<BackupJob>(BackupJob{engine, m_folder, m_hWnd});
    qv::KernelHandle worker;
    if (engine) {
        worker = engine->StartThread(m_mode == Mode::kRestore ? &RestoreBackupThread : &MakeBackupThread,
                                     job.get());
    }
    if (worker) {
        job.release();  // the worker frees it
        m_worker = std::move(worker);
    } else {
        PostMessage(kDoneMessage, 0, 0);
    }
    return TRUE;
}

LRESULT BackupProcess::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kDoneMessage) {
        if (!m_finished) Finish(wParam == 1);
        return 0;
    }
    return CBitmapDialog::WindowProc(message, wParam, lParam);
}

void BackupProcess::OnTimer(UINT_PTR id) {
    if (id != kBarTimer) {
        CBitmapDialog::OnTimer(id);
        return;
    }
    m_position += kBarStep;
    if (m_position > 100) m_position = 0;
    ::SendDlgItemMessageA(m_hWnd, IDC_BACKUP_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(m_position), 0);
}

void BackupProcess::Finish(bool ok) {
    m_finished = true;
    KillTimer(kBarTimer);
    ::SendDlgItemMessageA(m_hWnd, IDC_BACKUP_PROGRESS_BAR, PBM_SETPOS, 100, 0);
    if (m_worker) {
        WaitForSingleObject(m_worker.get(), kWorkerEndMs);
        m_worker.reset();
    }
    const std::string caption = m_host.GetProductName();
    if (m_mode == Mode::kMake) {
        if (ok && !qv::tools::WriteBackupMarker(m_dataFolder, m_name)) {
            qv::ui::SkinMessageBox(
                m_hWnd,
                "The registry backup was saved, but its entry in the backup list could not be "
                "written, so it cannot be restored from here.",
                caption.c_str(), MB_OK);
            ok = false;
        } else {
            qv::ui::SkinMessageBox(
                m_hWnd, ok ? "Full registry backup is created." : "The registry backup could not be created.",
                caption.c_str(), MB_OK);
        }
    } else if (!ok) {
        qv::ui::SkinMessageBox(m_hWnd,
                               "The registry backup could not be restored. Windows will not be restarted.",
                               caption.c_str(), MB_OK);
    }
    EndDialog(ok ? IDOK : IDABORT);
}
