#include "app/pages/QuarantineRun.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstdlib>

#include "app/Settings.h"
#include "app/pages/CQuarantineProgressDlg.h"
#include "app/pages/PageHost.h"
#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "common/LogFile.h"
#include "ui/SkinMessageDlg.h"

namespace {

constexpr char kRestartQuestion[] =
    "Items have been detected that require restarting \nWindows to be removed. Would you like to restart "
    "now?";
constexpr char kStillRunning[] =
    "The quarantine has not ended: an item is still being removed. The findings stay listed; scan again "
    "later to see what is left.";
constexpr char kNotStarted[] =
    "The selected items could not be quarantined: the quarantine could not be started.\nNothing was "
    "removed.";

std::string Decimal(const char* format, int value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void CreateFolder(const std::string& path) {
    if (!PathFileExistsA(path.c_str())) CreateDirectoryA(path.c_str(), nullptr);
}

}  // namespace

QuarantineRun::QuarantineRun(qv::app::PageHost& host) : m_host(host) {}

std::string QuarantineRun::PackageFolderName(const SYSTEMTIME& time) {
    char name[64];
    std::snprintf(name, sizeof name, "%02u-%02u-20%02u-%02u-%02u-%02u", time.wDay, time.wMonth,
                  time.wYear % 100, time.wHour, time.wMinute, time.wSecond);
    return name;
}

void QuarantineRun::Log(const char* text) const {
    LogMessage(m_log, "%s", text);
}

int QuarantineRun::EngineOption(const char* name) const {
    return m_engine ? m_engine->GetOptionInt(name) : 0;
}

QuarantineRun::Outcome QuarantineRun::Run(std::vector<qv::app::CheckedFinding> checked) {
    Outcome outcome;
    qv::bridge::IKYR* engine = m_host.GetEngine();
    if (!engine) return outcome;
    m_engine = engine;
    m_log = m_host.GetLog();
    auto job = std::make_shared<Job>();
    job->engine = engine;
    job->log = m_log;
    job->checked = std::move(checked);
    outcome.checked = static_cast<int>(job->checked.size());
    const HWND parent = m_host.GetOwnerWindow();
    const std::string product = m_host.GetProductName();
    CLogFile* log = m_log;
    qv::app::SettingsStore& store = m_host.Settings();

    Log("Quarantining items: debug version 1.0");
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::string quarantine = m_host.GetEngineDataFolder() + "\\Quarantine";
    const std::string package = quarantine + "\\" + PackageFolderName(now);
    LogMessage(log, "\tSelecting quarantine folder: %s", package.c_str());
    engine->SetOption("DirCurrentQuarantine", package.c_str());
    engine->SetOption("MiscCurrentQuarantineNumber", 0);
    m_host.CheckComponents();

    // A start-up scan that is no scheduled one posts nothing.
    const bool quietStartup = EngineOption("OptStartupScan") != 0 && EngineOption("OptScheduleScan") == 0;
    if (qv::app::ReadSetting(store, qv::app::settings::kScanUpload) == 1 && !quietStartup)
        m_host.PostScanReport();

    // Through the engine service the quarantine lies in the service's data folder, which
    // the program does not write (an ordinary user may not): the engine makes its
    // package itself. In the program's own process the package is made here.
    const bool serviceData = m_host.GetEngineDataFolder() != m_host.GetDataFolder();
    const std::string folder = engine->GetOptionString("DirCurrentQuarantine");
    if (!serviceData && !folder.empty() && !PathFileExistsA(folder.c_str())) {
        CreateFolder(quarantine);
        CreateFolder(folder);
    }

    CQuarantineProgressDlg dialog(
        [job](ProgressReport* progress) { return QuarantineWorker(*job, *progress); }, nullptr, parent);
    outcome.dialogResult = dialog.DoModal();
    if (dialog.WorkerOutlivedItsStop()) {
        // The worker is still in a removal: the findings stay listed and saved,
        // the counters as they were; the worker ends on its own job.
        outcome.workerStillRunning = true;
        LogMessage(log, "\tThe quarantine did not end after its stop; the findings stay listed.");
        qv::ui::SkinMessageBox(parent, kStillRunning, product.c_str(), MB_OK | MB_ICONWARNING);
        return outcome;
    }
    if (outcome.dialogResult < 0) {
        LogMessage(log, "\tThe quarantine could not be started.");
        if (!serviceData) RemoveDirectoryA(package.c_str());  // only while it is empty
        qv::ui::SkinMessageBox(parent, kNotStarted, product.c_str(), MB_OK | MB_ICONWARNING);
        return outcome;
    }
    outcome.removed = job->removed.load();
    outcome.handled = job->handled.load();
    outcome.refused = job->refused.load();
    outcome.cancelled = job->cancelled.load();
    outcome.needsRestart = job->needsRestart.load();

    // The findings are gone from the program whatever was checked.
    m_host.ClearResults();
    if (m_clearFindings) m_clearFindings();
    m_host.ClearSavedResults();
    m_host.ResetThreatLevel();

    for (const qv::app::IntSetting* counter :
         {&qv::app::settings::kNumberQuarantine, &qv::app::settings::kTotalRemove})
        qv::app::AddToSetting(store, *counter, outcome.removed);
    m_host.RefreshHomePage();
    engine->Eval("LSPFix");

    bool runOnceFailed = false;
    if (outcome.needsRestart && EngineOption("OptScanAfterRestart") == 0)
        outcome.restartPending = OfferRestart(runOnceFailed);
    if (outcome.restartPending) {
        m_host.RestartWindows();
        m_host.EndProgram();
        return outcome;
    }

    if (EngineOption("OptStartupScan") != 0) m_host.ShowPage(qv::app::kHomePage);
    // Items the engine refused are named apart: nothing of them was changed, and no
    // success is claimed for a run that removed nothing of what it was given.
    const int notRemoved = outcome.checked - outcome.removed - outcome.refused;
    std::string text;
    if (outcome.removed > 0 || outcome.refused == 0)
        text = Decimal(outcome.removed == 1 ? "%d object quarantined successfully."
                                            : "%d objects quarantined successfully.",
                       outcome.removed);
    if (notRemoved > 0)
        text += Decimal(notRemoved == 1 ? "\n%d object was not removed." : "\n%d objects were not removed.",
                        notRemoved);
    if (outcome.refused > 0)
        text += Decimal(outcome.refused == 1
                            ? "\n%d object could not be removed: no scan of this program found it as it is "
                              "now. Nothing of it was changed."
                            : "\n%d objects could not be removed: no scan of this program found them as they "
                              "are now. Nothing of them was changed.",
                        outcome.refused);
    if (!text.empty() && text[0] == '\n') text.erase(0, 1);
    if (runOnceFailed) text += "\nThe program could not be set to finish the removal after a restart.";
    const UINT icon = notRemoved > 0 || outcome.refused > 0 ? MB_ICONWARNING : 0;
    qv::ui::SkinMessageBox(parent, text.c_str(), product.c_str(), MB_OK | icon);
    m_host.ShowPage(qv::app::kHomePage);
    if (EngineOption("OptScanAfterRestart") != 0 && EngineOption("OptScheduleScan") == 0) m_host.EndProgram();
    return outcome;
}

bool QuarantineRun::OfferRestart(bool& runOnceFailed) {
    const std::string product = m_host.GetProductName();
    const std::string caption = product + ": Restart";
    if (qv::ui::SkinMessageBox(m_host.GetOwnerWindow(), kRestartQuestion, caption.c_str(), MB_YESNO) != IDYES)
        return false;
    // The program starts again after the restart and scans once more.
    const std::string program = "\"" + m_host.GetModuleFolder() + "\\" + product + ".exe\" restart scan";
    const std::string command = qv::bridge::BuildQuotedCommand({"AddRunOnce", product, program});
    if (m_engine->EvalString(command.c_str()) == "1") return true;
    LogMessage(m_log, "\tThe program could not be set to start after the restart: %s", command.c_str());
    runOnceFailed = true;
    return false;
}

DWORD QuarantineRun::QuarantineWorker(Job& job, ProgressReport& progress) {
    LogMessage(job.log, "%s", "Thread created.");
    const int removed = RemoveCheckedResults(job, progress);
    progress.Finish(removed);
    return 0;
}

int QuarantineRun::RemoveCheckedResults(Job& job, ProgressReport& progress) {
    qv::bridge::IKYR* engine = job.engine;
    int removed = 0;
    int handled = 0;
    int refused = 0;
    bool needsRestart = false;
    progress.SetRange(0, static_cast<int>(job.checked.size()));
    engine->Eval("PreQuarantine;");
    for (const qv::app::CheckedFinding& finding : job.checked) {
        if (progress.IsCancelled()) break;
        ++handled;
        const int code = engine->Eval(finding.removal.c_str());
        const std::string answer = engine->GetResult();
        if (code == TCL_OK && std::atoi(answer.c_str()) != 0) {
            ++removed;
        } else if (code == TCL_ERROR && answer.find(" refused ") != std::string::npos) {
            ++refused;  // the engine changed nothing: no restart finishes it
            LogMessage(job.log, "\tNot removed: %s", answer.c_str());
        } else {
            needsRestart = true;  // failed, or waits for the restart
        }
        if (removed % 10 == 0) progress.SetPos(removed);
    }
    engine->Eval("PostQuarantine;");
    progress.SetPos(removed);
    job.removed = removed;
    job.handled = handled;
    job.refused = refused;
    job.needsRestart = needsRestart;
    job.cancelled = progress.IsCancelled() && handled < static_cast<int>(job.checked.size());
    return removed;
}
