// BackupProcess: the small progress window of a full registry backup or restore. It
// runs the engine's MakeRegistryBackup or RestoreRegistryBackup for one backup folder
// on a worker thread started through the engine client (so the worker evaluates in an
// interpreter, or on a pipe, of its own), animates its bar meanwhile, and ends when
// the worker's answer arrives on the dialog's thread: the backup succeeded only when
// the engine answered "1".
//
// At the end, in make mode, the backup's marker is written (a successful backup only)
// and the user is told the outcome; in restore mode a failure is reported and the
// caller restarts Windows only after a success. The user cannot end the window: it
// ends when the engine has answered.
#pragma once

#include <string>

#include "common/Handle.h"
#include "tools/common/ToolHost.h"
#include "ui/BitmapDialog.h"

class BackupProcess : public CBitmapDialog {
  public:
    enum class Mode { kMake = 0, kRestore = 1 };
    // Posted by the worker to the dialog: wParam 1 when the engine answered "1".
    static constexpr UINT kDoneMessage = WM_APP + 0x104;
    static constexpr UINT_PTR kBarTimer = 1;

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

    // The worker procedures: each evaluates its command for the job it is given (a
    // heap record that it frees) and posts kDoneMessage.
    static unsigned MakeBackupThread(void* job);
    static unsigned RestoreBackupThread(void* job);

    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Enter and Escape do nothing: only the engine's answer ends the window.
    void OnOK() override {}
    void OnCancel() override {}

  protected:
    void OnTimer(UINT_PTR id) override;
    void OnClose() override {}

  private:
    // On the dialog's thread, once the worker answered.
    void Finish(bool ok);

    qv::tools::ToolHost& m_host;
    Mode m_mode = Mode::kMake;
    std::string m_folder;
    std::string m_dataFolder;
    std::string m_name;
    qv::KernelHandle m_worker;
    int m_position = 0;
    bool m_finished = false;
};
