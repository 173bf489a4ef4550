// The program's settings: the one table of every value the program keeps, its
// type and the default its readers assume while it is absent. Every part of the
// program reads and writes settings through this table, never by a name of its
// own.
//
// The program's store is the application object's registry profile, the
// section "Settings" of HKEY_CURRENT_USER\Software\Quellivarno\Quellivarno
// (an int is a REG_DWORD, a text a REG_SZ; a value of another type or size
// reads as absent). Only this table's own files (Settings.h, Settings.cpp)
// touch the profile; scripts/check-settings keeps it so.
//
//   int deep = qv::app::ReadSetting(store, qv::app::settings::kScanDeep);
//   qv::app::WriteSetting(store, qv::app::settings::kNumberOfScans, scans + 1);
//
// Where two readers assume different defaults, the table has a row for each:
// "ScanUpload" is 999 ("never asked") for the component set-up, the quarantine
// run and the upload worker, but the settings page shows an absent value as an
// unticked box (kScanUploadShown).
#pragma once

#include <windows.h>

#include <string>

class CApp;

namespace qv::app {

inline constexpr char kSettingsSection[] = "Settings";

struct IntSetting {
    const char* name;
    int defaultValue;
};
// A number that counts past 2^31 (a time in seconds since 1970).
struct UnsignedSetting {
    const char* name;
    DWORD defaultValue;
};
struct TextSetting {
    const char* name;
    const char* defaultValue;
};

namespace settings {

// clang-format off
//                                    value name                 default    meaning (written by -> read by)
// The settings page.
inline constexpr IntSetting kStartup               {"Startup",                1};  // start at logon: the page keeps the autostart value in step
inline constexpr IntSetting kLogActivities         {"LogActivities",          1};  // write the log file (page -> main window, page)
inline constexpr IntSetting kScanActiveProcs       {"ScanActiveProcs",        1};  // engine option OptScanActiveProcesses of a scan
inline constexpr IntSetting kScanWinReg            {"ScanWinReg",             1};  // OptScanRegistry
inline constexpr IntSetting kScanCookie            {"ScanCookie",             1};  // OptScanCookies
inline constexpr IntSetting kScanFiles             {"ScanFiles",              1};  // OptScanFiles
inline constexpr IntSetting kScanP2P               {"ScanP2P",                1};  // OptScanP2P (its box is hidden: the page carries it over)
inline constexpr IntSetting kScanDeep              {"ScanDeep",               0};  // OptDeepScan
inline constexpr IntSetting kAllDrives             {"AllDrives",              0};  // OptAllDrives
inline constexpr IntSetting kDeepScanScheduledScans{"DeepScanScheduledScans", 1};  // OptDeepScanScheduleScan
inline constexpr TextSetting kScanFolders          {"ScanFolders",           ""};  // the locations page's checked folders, "|" between them
inline constexpr IntSetting kDownloadUpdates       {"DownloadUpdates",        1};  // 1 download, 2 ask, 3 never (page -> main window, page)
// The sample-upload opt-in: 999 never asked, 1 yes, 0 no.
inline constexpr IntSetting kScanUpload            {"ScanUpload",           999};  // component set-up -> it, quarantine run, upload worker
inline constexpr IntSetting kScanUploadShown       {"ScanUpload",             0};  // the settings page's box
// The upload worker.
inline constexpr IntSetting kPostHardware          {"postHardware",           1};  // the hardware report is still to be posted
// The main window.
inline constexpr IntSetting kUpdated               {"Updated",                1};  // nonzero: restart the new-version reminder period
inline constexpr UnsignedSetting kUpdateTime       {"UpdateTime",             0};  // seconds since 1970 after which the reminder shows
inline constexpr IntSetting kDontShowClosingDialog {"DontShowClosingDialog",  0};  // the closing notice's check box
inline constexpr TextSetting kLogId                {"logID",                 ""};  // a log analysis whose clean script is awaited
inline constexpr TextSetting kEmail                {"email",                 ""};  // the e-mail address given with it
// The scan, home and quarantine pages.
inline constexpr IntSetting kWindowsUpdate         {"WindowsUpdate",          0};  // "do not show" of the Automatic Updates prompt
inline constexpr IntSetting kNumberOfScans         {"NumberOfScans",          0};  // completed scans (scan page, home page reset)
inline constexpr TextSetting kLastScanTime         {"LastScanTime", "<No scans>"};  // date of the last completed scan, "%B %d, %Y"
inline constexpr IntSetting kTotalRemove           {"TotalRemove",            0};  // objects removed by all quarantine runs
inline constexpr IntSetting kNumberQuarantine      {"NumberQuarantine",       0};  // objects in the quarantine store
// clang-format on

inline constexpr int kScanUploadNeverAsked = 999;

// The scan settings and the engine options a scan copies them into.
struct ScanOption {
    const IntSetting* setting;
    const char* engineOption;
};
inline constexpr ScanOption kScanOptions[] = {
    {&kScanActiveProcs, "OptScanActiveProcesses"},
    {&kScanWinReg, "OptScanRegistry"},
    {&kScanCookie, "OptScanCookies"},
    {&kScanFiles, "OptScanFiles"},
    {&kScanP2P, "OptScanP2P"},
    {&kScanDeep, "OptDeepScan"},
    {&kAllDrives, "OptAllDrives"},
    {&kDeepScanScheduledScans, "OptDeepScanScheduleScan"},
};

}  // namespace settings

// --- the store ---

// Where the settings are kept. Its operations take the table's rows, so every
// reader assumes the table's default.
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    virtual int Read(const IntSetting& setting) const = 0;
    virtual DWORD Read(const UnsignedSetting& setting) const = 0;
    virtual std::string Read(const TextSetting& setting) const = 0;
    // Each returns false when the value could not be written.
    virtual bool Write(const IntSetting& setting, int value) = 0;
    virtual bool Write(const UnsignedSetting& setting, DWORD value) = 0;
    virtual bool Write(const TextSetting& setting, const std::string& value) = 0;
};

// The program's store: the profile of the application object `app`.
class ProfileSettings : public SettingsStore {
  public:
    explicit ProfileSettings(CApp& app) : m_app(app) {}
    int Read(const IntSetting& setting) const override;
    DWORD Read(const UnsignedSetting& setting) const override;
    std::string Read(const TextSetting& setting) const override;
    bool Write(const IntSetting& setting, int value) override;
    bool Write(const UnsignedSetting& setting, DWORD value) override;
    bool Write(const TextSetting& setting, const std::string& value) override;

  private:
    CApp& m_app;
};

// Names the registry key of `app`'s profile: Software\<product>\<product>,
// whatever the executable is called.
void UseSettingsKey(CApp& app, const std::string& productName);

// --- reading and writing ---

inline int ReadSetting(const SettingsStore& store, const IntSetting& setting) {
    return store.Read(setting);
}
inline DWORD ReadSetting(const SettingsStore& store, const UnsignedSetting& setting) {
    return store.Read(setting);
}
inline std::string ReadSetting(const SettingsStore& store, const TextSetting& setting) {
    return store.Read(setting);
}
inline bool WriteSetting(SettingsStore& store, const IntSetting& setting, int value) {
    return store.Write(setting, value);
}
inline bool WriteSetting(SettingsStore& store, const UnsignedSetting& setting, DWORD value) {
    return store.Write(setting, value);
}
inline bool WriteSetting(SettingsStore& store, const TextSetting& setting, const std::string& value) {
    return store.Write(setting, value);
}
// Adds `amount` to a counter.
inline bool AddToSetting(SettingsStore& store, const IntSetting& setting, int amount) {
    return store.Write(setting, store.Read(setting) + amount);
}

}  // namespace qv::app
