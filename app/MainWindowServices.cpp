#include "app/MainWindowServices.h"

#include <memory>

#include "app/QuellivarnoApp.h"
#include "common/LogFile.h"
#include "common/ProductInfo.h"
#include "tools/upload/UploadWorker.h"

namespace qv::app {

void MainWindowServices::LoadSavedResults(CQuellivarnoApp&) {}

void MainWindowServices::LoadIgnoreList(CQuellivarnoApp&) {}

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

}  // namespace qv::app
