// BackupProcess: the progress window of a full registry backup or restore, the
// program's progress dialog (ui/ProgressThreadDlg). Its worker evaluates the
// engine's MakeRegistryBackup or RestoreRegistryBackup for one backup folder
// (started through the engine client, so it has an interpreter or pipe of its
// own); meanwhile the window shows which part of the registry is being saved
// (or prepared) and for how long it has run, read from the files the engine
// writes. The work succeeded only when the engine answered "1".
//
// At the end, in make mode, the backup's marker is written (a successful backup
// only) and the user is told the outcome; in restore mode a failure is reported
// with its reason, and the caller restarts Windows only after a success. The
// user cannot end the window: it ends when the engine has answered.
#pragma once

#include <memory>
#include <string>

#include "tools/backup/BackupOutcome.h"
#include "tools/common/ToolHost.h"
#include "ui/ProgressThreadDlg.h"

class BackupProcess : public CProgressThreadDlg {
  public:
    enum class Mode { kMake = 0, kRestore = 1 };
    // Watches the folder for the engine's progress.
    static constexpr UINT_PTR kWatchTimer = 0x6B;
    static constexpr UINT kWatchPeriodMs = 200;

    BackupProcess(CWnd* parent, qv::tools::ToolHost& host);

    void SetMode(Mode mode) { m_mode = mode; }
    // The backup's hive folder.
    void SetFolder(std::string folder) { m_folder = std::move(folder); }
    // The marker a successful backup writes (make mode).
    void SetMarker(std::string dataFolder, std::string name) {
        m_dataFolder = std::move(dataFolder);
        m_name = std::move(name);
    }
    // DoModal answers IDOK when the engine answered "1", else IDABORT.

    // The title of the window and of its band: "Full Registry Backup" or
    // "Full Registry Restore".
    const char* Title() const;
    // The progress line for `partsDone` parts (make: saved; restore: prepared)
    // after `seconds`; `partsKnown` false when the files tell nothing.
    static std::string ProgressText(Mode mode, int partsDone, bool partsKnown, unsigned seconds);

    // Also tells the user when the work could not even start.
    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Nothing stops the engine's hive work half-way.
    void OnCancel() override {}

  protected:
    void OnTimer(UINT_PTR id) override;

  private:
    // What the worker reads and answers; the worker holds it, so a worker
    // that outlives the window writes into it and never into the window.
    struct Job {
        qv::bridge::IKYR* engine = nullptr;
        Mode mode = Mode::kMake;
        std::string folder;
        int code = 0;
        std::string result;
    };
    static DWORD Work(Job& job, ProgressReport& progress);
    // The folder's state now: the bar and the progress line.
    void ShowProgress();
    // On the dialog's thread, once the worker answered: the marker, the message.
    bool Finish();

    qv::tools::ToolHost& m_host;
    qv::bridge::IKYR* m_engine = nullptr;
    Mode m_mode = Mode::kMake;
    std::string m_folder;
    std::string m_dataFolder;
    std::string m_name;
    bool m_partsKnown = true;
    ULONGLONG m_started = 0;
    int m_shownParts = -1;
    unsigned m_shownSeconds = ~0u;
    // Written by the worker before it finishes the dialog.
    std::shared_ptr<Job> m_job;
};
