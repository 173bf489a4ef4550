#include "app/MainWindowServices.h"

#include <memory>

#include "app/QuellivarnoApp.h"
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

void MainWindowServices::LoadSavedResults(CQuellivarnoApp&) {}

void MainWindowServices::LoadIgnoreList(CQuellivarnoApp&) {}

void MainWindowServices::SaveScanResults(CQuellivarnoApp& app) {
    LogMessage(app.GetLog(), "Scan results are not saved by this program.");
}

void MainWindowServices::SaveIgnoreList(CQuellivarnoApp& app) {
    LogMessage(app.GetLog(), "The ignore list is not saved by this program.");
}

void MainWindowServices::PurgeOldLogs(CQuellivarnoApp&) {}

bool MainWindowServices::CheckForUpdates(CQuellivarnoApp& app, int mode, bool prompts) {
    LogMessage(app.GetLog(), "Update check (mode %d%s): no update server is reachable from this program.",
               mode, prompts ? ", with prompts" : "");
    return false;
}

bool MainWindowServices::LoadLogAnalysisResults(CQuellivarnoApp&) {
    return false;
}

void MainWindowServices::StartLogAnalysisDownload(CQuellivarnoApp& app, HWND, const std::string& id) {
    LogMessage(app.GetLog(), "Log analysis %s: results cannot be fetched by this program.", id.c_str());
}

void MainWindowServices::OnLogAnalysisDone(CQuellivarnoApp&, WPARAM, LPARAM) {}

HANDLE MainWindowServices::StartPostScanUpload(CQuellivarnoApp& app) {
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
    DeleteFileA((app.GetDataFolder() + "\\Settings\\ScanResults.kyr").c_str());
    if (app.GetCleanScript() != 0) {
        DeleteFileA((app.GetDataFolder() + "\\cs.ref").c_str());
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
