#include "app/MainWindowServices.h"

#include "app/QuellivarnoApp.h"
#include "common/LogFile.h"

namespace qv::app {

namespace {

unsigned NoUpload(void*) {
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

qv::bridge::WorkerProcedure MainWindowServices::PostScanUploadWorker() {
    return &NoUpload;
}

}  // namespace qv::app
