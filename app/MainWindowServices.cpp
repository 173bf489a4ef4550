#include "app/MainWindowServices.h"

#include <memory>

#include "app/DatabaseUpdate.h"
#include "app/LogAnalysis.h"
#include "app/QuellivarnoApp.h"
#include "app/SavedFiles.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/ProductInfo.h"
#include "tools/upload/FilePoster.h"
#include "tools/upload/UploadWorker.h"

namespace qv::app {

namespace {

struct ReportPost {
    CLogFile* log;
    std::string path;
};

unsigned PostReport(void* parameter) {
    std::unique_ptr<ReportPost> post(static_cast<ReportPost*>(parameter));
    LogMessage(post->log, "Posting rs.dat...");
    CFilePoster poster;
    poster.PostScanResults(post->path);
    DeleteFileA(post->path.c_str());
    return 0;
}

}  // namespace

void MainWindowServices::LoadSavedResults(CQuellivarnoApp& app) {
    LoadScanResults(app);
}

void MainWindowServices::LoadIgnoreList(CQuellivarnoApp& app) {
    qv::app::LoadIgnoreList(app);
}

void MainWindowServices::SaveScanResults(CQuellivarnoApp& app) {
    if (const DWORD error = qv::app::SaveScanResults(app))
        LogMessage(app.GetLog(), "The scan results could not be saved (error %lu).", error);
}

void MainWindowServices::SaveIgnoreList(CQuellivarnoApp& app) {
    if (const DWORD error = qv::app::SaveIgnoreList(app))
        LogMessage(app.GetLog(), "The ignore list could not be saved (error %lu).", error);
}

void MainWindowServices::PurgeOldLogs(CQuellivarnoApp& app) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    qv::app::PurgeOldLogs(app.GetDataFolder(), app.GetLog(), now);
}

void MainWindowServices::CheckComponents(CQuellivarnoApp& app) {
    m_components->CheckComponents(app);
}

bool MainWindowServices::CheckForUpdates(CQuellivarnoApp& app, int mode, bool prompts) {
    bool databaseLoaded = false;
    CheckDatabaseUpdate(app, mode, prompts, &databaseLoaded);
    return databaseLoaded;
}

bool MainWindowServices::StartLoadingLogAnalysisResults(CQuellivarnoApp& app, HWND window) {
    return StartCleanScriptRead(app, window, CleanScriptOrigin::Startup, m_logAnalysis);
}

void MainWindowServices::StartLogAnalysisDownload(CQuellivarnoApp& app, HWND window, const std::string& id) {
    // Without a thread no answer comes to re-arm the poll: it is re-armed here.
    if (!StartCleanScriptDownload(app, window, id))
        OnCleanScriptDownloaded(app, kCleanScriptRequestFailed, m_logAnalysis);
}

void MainWindowServices::OnLogAnalysisDone(CQuellivarnoApp& app, WPARAM wParam, LPARAM) {
    OnCleanScriptDownloaded(app, static_cast<int>(wParam), m_logAnalysis);
}

qv::KernelHandle MainWindowServices::StartPostScanUpload(CQuellivarnoApp& app) {
    auto job = std::make_unique<UploadJob>();
    job->profile = &app;
    job->engine = app.GetEngine();
    job->log = app.GetLog();
    job->productName = app.GetProductName();
    job->productVersion = app.GetProduct().GetProductVersion();
    job->dataFolder = app.GetDataFolder();
    return StartUploadWorker(std::move(job));
}

void MainWindowServices::ClearSavedResults(CQuellivarnoApp& app) {
    DeleteFileA(SavedResultsPath(app).c_str());
    if (app.GetCleanScript() != 0) {
        DeleteFileA((app.GetDataFolder() + "\\" + kCleanScriptName).c_str());
        app.SetCleanScript(0);
    }
}

void MainWindowServices::PostScanReport(CQuellivarnoApp& app) {
    auto* post = new ReportPost{app.GetLog(), app.GetResultIdPath()};
    qv::KernelHandle thread(qv::bridge::CreateWorkerThread(&PostReport, post));
    if (thread) {
        app.KeepThread(std::move(thread));
    } else {
        delete post;
    }
}

}  // namespace qv::app
