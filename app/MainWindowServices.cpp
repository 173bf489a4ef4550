#include "app/MainWindowServices.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "app/AppMessages.h"
#include "app/DatabaseUpdate.h"
#include "app/LogAnalysis.h"
#include "app/SavedFiles.h"
#include "app/Settings.h"
#include "bridge/IKYR.h"
#include "bridge/ThreadStart.h"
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

// The settings an upload worker uses while the program's store lasts. The
// worker may outlive the program's wait for it (a hung post): the program's
// end closes every one (CloseUploadSettings) before its store goes, and a
// closed one reads nothing agreed or due and writes nothing. One lock for all:
// a close waits for a read or write in hand.
class TableUploadSettings;
std::mutex g_uploadSettingsLock;
std::vector<TableUploadSettings*> g_openUploadSettings;  // under the lock

class TableUploadSettings : public UploadSettings {
  public:
    explicit TableUploadSettings(SettingsStore& settings) : m_settings(&settings) {
        std::lock_guard<std::mutex> guard(g_uploadSettingsLock);
        g_openUploadSettings.push_back(this);
    }
    ~TableUploadSettings() override {
        std::lock_guard<std::mutex> guard(g_uploadSettingsLock);
        std::erase(g_openUploadSettings, this);
    }
    TableUploadSettings(const TableUploadSettings&) = delete;
    TableUploadSettings& operator=(const TableUploadSettings&) = delete;

    bool UploadsAgreed() const override {
        std::lock_guard<std::mutex> guard(g_uploadSettingsLock);
        return m_settings && ReadSetting(*m_settings, settings::kScanUpload) == 1;
    }
    bool HardwareReportDue() const override {
        std::lock_guard<std::mutex> guard(g_uploadSettingsLock);
        return m_settings && ReadSetting(*m_settings, settings::kPostHardware) != 0;
    }
    void SetHardwareReportTaken() override {
        std::lock_guard<std::mutex> guard(g_uploadSettingsLock);
        if (m_settings) WriteSetting(*m_settings, settings::kPostHardware, 0);
    }
    // With the lock held.
    void Close() { m_settings = nullptr; }

  private:
    SettingsStore* m_settings;
};

}  // namespace

void CloseUploadSettings() {
    std::lock_guard<std::mutex> guard(g_uploadSettingsLock);
    for (TableUploadSettings* open : g_openUploadSettings) open->Close();
}

std::shared_ptr<UploadSettings> MakeUploadSettings(SettingsStore& settings) {
    return std::make_shared<TableUploadSettings>(settings);
}

struct MainWindowServices::SavedResultsMailbox {
    std::mutex lock;
    bool read = false;
    std::vector<ScanResult> results;
};

namespace {

struct SavedResultsJob {
    std::string dataFolder;
    CLogFile* log = nullptr;
    HWND window = nullptr;
    std::shared_ptr<MainWindowServices::SavedResultsMailbox> mailbox;
};

}  // namespace

bool MainWindowServices::LoadSavedResults(const std::string& dataFolder, CLogFile* log, HWND window,
                                          qv::KernelHandle& reader) {
    if (GetFileAttributesA(SavedResultsPath(dataFolder).c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    if (!m_savedResults) m_savedResults = std::make_shared<SavedResultsMailbox>();
    auto* job = new (std::nothrow) SavedResultsJob{dataFolder, log, window, m_savedResults};
    if (!job) return false;
    reader = qv::bridge::CreateWorkerThread(
        [](void* parameter) -> unsigned {
            std::unique_ptr<SavedResultsJob> job(static_cast<SavedResultsJob*>(parameter));
            std::vector<ScanResult> results = LoadScanResults(job->dataFolder, job->log);
            {
                std::lock_guard<std::mutex> hold(job->mailbox->lock);
                job->mailbox->results = std::move(results);
                job->mailbox->read = true;
            }
            PostMessageA(job->window, kSavedResultsReadMessage, 0, 0);
            return 0;
        },
        job);
    if (!reader) {
        LogMessage(log, "The saved results cannot be read: no thread (error %lu).", GetLastError());
        delete job;
        return false;
    }
    return true;
}

bool MainWindowServices::TakeSavedResults(std::vector<ScanResult>& results) {
    if (!m_savedResults) return false;
    std::lock_guard<std::mutex> hold(m_savedResults->lock);
    if (!m_savedResults->read) return false;
    results = std::move(m_savedResults->results);
    m_savedResults->results = std::vector<ScanResult>();
    m_savedResults->read = false;
    return true;
}

void MainWindowServices::LoadIgnoreList(qv::bridge::IKYR* engine, const std::string& dataFolder,
                                        CLogFile* log) {
    if (engine) qv::app::LoadIgnoreList(*engine, dataFolder, log);
}

void MainWindowServices::SaveScanResults(const std::vector<ScanResult>& results,
                                         const std::string& dataFolder, CLogFile* log) {
    if (results.empty()) {
        DeleteFileA(SavedResultsPath(dataFolder).c_str());
        return;
    }
    if (const DWORD error = qv::app::SaveScanResults(results, dataFolder, log))
        LogMessage(log, "The scan results could not be saved (error %lu).", error);
}

void MainWindowServices::SaveIgnoreList(qv::bridge::IKYR* engine, const std::string& dataFolder,
                                        CLogFile* log) {
    if (!engine) return;
    if (const DWORD error = qv::app::SaveIgnoreList(*engine, dataFolder, log))
        LogMessage(log, "The ignore list could not be saved (error %lu).", error);
}

void MainWindowServices::PurgeOldLogs(const std::string& dataFolder, CLogFile* log) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    qv::app::PurgeOldLogs(dataFolder, log, now);
}

void MainWindowServices::CheckComponents(const ComponentContext& context) {
    m_components->CheckComponents(context);
}

bool MainWindowServices::CheckForUpdates(const UpdateContext& context, int mode, bool prompts) {
    bool databaseLoaded = false;
    CheckDatabaseUpdate(context, mode, prompts, &databaseLoaded);
    return databaseLoaded;
}

bool MainWindowServices::StartLoadingLogAnalysisResults(LogAnalysisHost& host, HWND window) {
    return StartCleanScriptRead(host, window, CleanScriptOrigin::Startup, m_logAnalysis);
}

void MainWindowServices::StartLogAnalysisDownload(LogAnalysisHost& host, HWND window, const std::string& id) {
    // Without a thread no answer comes to re-arm the poll: it is re-armed here.
    if (!StartCleanScriptDownload(host, window, id))
        OnCleanScriptDownloaded(host, kCleanScriptRequestFailed, m_logAnalysis);
}

void MainWindowServices::OnLogAnalysisDone(LogAnalysisHost& host, WPARAM wParam, LPARAM) {
    OnCleanScriptDownloaded(host, static_cast<int>(wParam), m_logAnalysis);
}

qv::KernelHandle MainWindowServices::StartPostScanUpload(qv::bridge::IKYR* engine, CLogFile* log,
                                                         const CProductInfo& product,
                                                         const std::string& dataFolder,
                                                         SettingsStore& settings) {
    auto job = std::make_unique<UploadJob>();
    job->settings = MakeUploadSettings(settings);
    job->engine = engine;
    job->log = log;
    job->productName = product.GetProductName();
    job->productVersion = product.GetProductVersion();
    job->dataFolder = dataFolder;
    return StartUploadWorker(std::move(job));
}

void MainWindowServices::ClearSavedResults(const std::string& dataFolder, bool cleanScriptLoaded) {
    DeleteFileA(SavedResultsPath(dataFolder).c_str());
    if (cleanScriptLoaded) DeleteFileA((dataFolder + "\\" + kCleanScriptName).c_str());
}

qv::KernelHandle MainWindowServices::PostScanReport(CLogFile* log, const std::string& resultIdPath) {
    auto* post = new ReportPost{log, resultIdPath};
    qv::KernelHandle thread(qv::bridge::CreateWorkerThread(&PostReport, post));
    if (!thread) delete post;
    return thread;
}

}  // namespace qv::app
