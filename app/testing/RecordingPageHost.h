// RecordingPageHost: the host of a page under test, without the program. It
// gives the pages the engine client the test chose, a log that keeps its
// lines, settings in memory, a result list of the test's and its own folders;
// every operation that would reach the program or its main window is recorded
// ("ShowPage 1", "CheckComponents", "SaveIgnoreList", "EndProgram", ...) and
// answers what the test set.
//
//   qv::app::testing::RecordingPageHost host;
//   host.engine = &engine;
//   host.scanWorkerRunning = true;            // what the host says of the scan page
//   ScanLocations page(&container, host);
//   ... page.StartFolderScan();
//   EXPECT_EQ(host.Calls(), (std::vector<std::string>{"ShowPage 1"}));
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/pages/PageHost.h"
#include "app/testing/TestLog.h"
#include "common/ProductInfo.h"

namespace qv::app::testing {

// Settings in memory: a value never written reads as the table's default.
class MemorySettings : public SettingsStore {
  public:
    int Read(const IntSetting& setting) const override;
    DWORD Read(const UnsignedSetting& setting) const override;
    std::string Read(const TextSetting& setting) const override;
    bool Write(const IntSetting& setting, int value) override;
    bool Write(const UnsignedSetting& setting, DWORD value) override;
    bool Write(const TextSetting& setting, const std::string& value) override;
    // True when `name` was written.
    bool Has(const std::string& name) const;

  private:
    mutable std::mutex lock_;
    std::map<std::string, std::string> values_;
};

class RecordingPageHost : public PageHost {
  public:
    RecordingPageHost();

    qv::bridge::IKYR* GetEngine() override { return engine; }
    CLogFile* GetLog() override { return &log; }
    const CProductInfo& GetProduct() override { return product; }
    std::string GetProductName() override { return product.GetProductName(); }
    std::string GetVersionText() override { return versionText; }
    std::string GetDataFolder() override { return dataFolder; }
    std::string GetModuleFolder() override { return moduleFolder; }
    // engineDataFolder, or the data folder when it is empty.
    std::string GetEngineDataFolder() override {
        return engineDataFolder.empty() ? dataFolder : engineDataFolder;
    }

    SettingsStore& Settings() override { return settings; }
    // Records "CheckComponents", then runs onCheckComponents.
    void CheckComponents() override;
    void CheckForUpdates() override { Record("CheckForUpdates"); }

    std::vector<ScanResult> CopyResults() override;
    std::size_t GetResultCount() override;
    void ClearResults() override;
    void ResetThreatLevel() override { Record("ResetThreatLevel"); }
    void SaveScanResults() override { Record("SaveScanResults"); }
    void ClearSavedResults() override { Record("ClearSavedResults"); }
    void PostScanReport() override { Record("PostScanReport"); }
    void SaveIgnoreList() override { Record("SaveIgnoreList"); }

    // Records "ShowPage <index>" and answers showPageAnswer.
    bool ShowPage(int index) override;
    void RefreshHomePage() override { Record("RefreshHomePage"); }
    // Records "ShowThreat <threat name>".
    void ShowThreat(const ScanResult& result) override { Record("ShowThreat " + result.threatName); }
    HWND GetOwnerWindow() override { return owner; }
    void EndProgram() override { Record("EndProgram"); }
    // Records "RestartWindows" and answers restartAnswer.
    bool RestartWindows() override;

    bool IsScanWorkerRunning() override { return scanWorkerRunning; }
    void EndScanActivity() override { Record("EndScanActivity"); }
    void ClearAutomaticScanFlags() override { Record("ClearAutomaticScanFlags"); }

    // Every call recorded, in order; whether `call` is among them.
    std::vector<std::string> Calls() const;
    bool Called(const std::string& call) const;
    void ClearCalls();
    // Puts `results` in the result list.
    void SetResults(std::vector<ScanResult> results);

    qv::bridge::IKYR* engine = nullptr;
    TestLog log;
    CProductInfo product{"Quellivarno", "quellivarno.com"};
    std::string versionText;
    std::string dataFolder;
    std::string moduleFolder;
    std::string engineDataFolder;
    MemorySettings settings;
    HWND owner = nullptr;
    bool scanWorkerRunning = false;
    bool showPageAnswer = true;
    bool restartAnswer = true;
    // The test's stand-in for the component set-up (asking the upload question, say).
    std::function<void(SettingsStore&)> onCheckComponents;

  private:
    void Record(std::string call);

    mutable std::mutex lock_;
    std::vector<std::string> calls_;
    std::vector<ScanResult> results_;
};

}  // namespace qv::app::testing
