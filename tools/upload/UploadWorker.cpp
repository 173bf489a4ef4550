#include "tools/upload/UploadWorker.h"

#include <chrono>
#include <mutex>
#include <sstream>

#include "bridge/IKYR.h"
#include "common/LogFile.h"
#include "common/ServerAddresses.h"
#include "common/SystemInfo.h"
#include "tools/upload/FilePoster.h"
#include "tools/upload/HardwareReport.h"
#include "tools/upload/MemoryStream.h"

namespace {

// Held by the running worker over the settings it reads and writes and over fp.dat.
std::timed_mutex g_uploadLock;

void Log(const UploadJob& job, const char* text) {
    if (job.log) job.log->Write(text);
}

// Sends the report; it is taken (due no more) unless the reply begins with a number
// other than 0.
void PostHardwareReport(const UploadJob& job, const std::function<bool()>& stop) {
    const Hardware::DeviceList devices;
    mem::memorystream report;
    WriteHardwareXml(devices, report);
    std::stringstream reply;
    PostMultipartStream(qv::net::CurrentServers().HardwareReportUrl(), NewReportFileName(), "logfile", report,
                        reply, stop);
    if (stop()) return;  // ended by closing: the report stays due
    int answer = 0;
    if (!(reply >> answer) || answer == 0) job.settings->SetHardwareReportTaken();
}

void CollectSamples(const UploadJob& job, const std::function<bool()>& stop) {
    CFilePoster poster;
    poster.SetApplication(job.productName, job.productVersion);
    poster.SetDataFolder(job.dataFolder);
    poster.SetStopCheck(stop);
    poster.LoadSentList();
    struct Step {
        const char* line;
        void (CFilePoster::*walk)();
    };
    static const Step kSteps[] = {
        {"\tChecking Startup in HKEY_LOCAL_MACHINE", &CFilePoster::CheckStartupLocalMachine},
        {"\tChecking Startup in HKEY_CURRENT_USER", &CFilePoster::CheckStartupCurrentUser},
        {"\tChecking Services", &CFilePoster::CheckServices},
        {"\tChecking Shared Task Scheduler", &CFilePoster::CheckSharedTaskScheduler},
        {"\tChecking Shell Service Object Delay Load", &CFilePoster::CheckShellServiceObjectDelayLoad},
        {"\tChecking Browser Helper Objects", &CFilePoster::CheckBrowserHelperObjects},
        {"\tChecking IE Toolbars", &CFilePoster::CheckIeToolbars},
        {"\tChecking Auto Loading Programs", &CFilePoster::CheckAutoLoadingPrograms},
        {"\tChecking WinLogon", &CFilePoster::CheckWinlogon},
    };
    for (const Step& step : kSteps) {
        if (stop()) break;
        Log(job, step.line);
        (poster.*step.walk)();
    }
    // What was offered before a stop is saved too, so it is not offered again.
    Log(job, "\tSaving Md5 list");
    poster.SaveSentList();
}

// The thread procedure: runs the job it owns.
unsigned UploadWorker(void* parameter) {
    std::unique_ptr<UploadJob> job(static_cast<UploadJob*>(parameter));
    return RunUploadWorker(*job);
}

}  // namespace

unsigned RunUploadWorker(const UploadJob& job) {
    if (!job.settings || !job.engine) return 0;
    const std::function<bool()> stop = [&job] { return job.engine->IsClosing() || (job.stop && job.stop()); };

    std::unique_lock<std::timed_mutex> lock(g_uploadLock, std::defer_lock);
    while (!lock.try_lock_for(std::chrono::milliseconds(100)))
        if (stop()) return 0;

    if (!job.settings->UploadsAgreed()) return 0;
    if (job.engine->GetOptionInt("OptScheduleScan") == 0) return 0;
    const bool postHardware = job.settings->HardwareReportDue();
    Log(job, "Contacting QuellivarnoNet...");
    if (postHardware && !IsWin9x()) PostHardwareReport(job, stop);
    if (!stop()) CollectSamples(job, stop);
    return 0;
}

qv::KernelHandle StartUploadWorker(std::unique_ptr<UploadJob> job) {
    if (!job || !job->engine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    qv::bridge::IKYR* engine = job->engine;
    qv::KernelHandle thread = engine->StartThread(&UploadWorker, job.get());
    if (thread) job.release();  // the thread owns it now
    return thread;
}
