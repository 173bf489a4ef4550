// The component set-up: makes sure the companions that live outside the engine
// are installed, registered and running, and asks the sample-upload question
// once. It runs each time the settings page loads its values and before each
// quarantine run.
//
//   NT family only:
//     filter driver (Windows XP SP2, Server 2003 SP1 and later; once per run):
//       services: the product's and "Symantec Core LC" (another vendor's
//       filter that conflicts with ours)
//         both       -> UninstallDriver, no restart
//         ours only  -> StartDriver unless connected
//         theirs     -> nothing
//         none, or the service manager does not open -> InstallDriver (its
//                       answer is the restart flag)
//       then, unless connected, StartDriver of the debug driver "TolmiraFilter"
//     firewall ("firewall.dll"): StartFirewall (the engine keeps a listener that
//       already runs), FindLsp, RegisterLsp when missing
//     browser helper ("Brennolt.dll"): GetCLSID, RegKeyExist, DllRegisterServer
//       when its class is not registered
//     Firefox extension (<product>_brennolt-FF.xpi and BrennoltFFId): installed
//       through firefox.exe when Firefox has no folder for it
//   every system:
//     "ScanUpload" 999 -> the opt-in question (skinned, No the default, saying
//                          what is sent), 1 or 0
//     restart flag      -> the restart question; Windows restarts, not forced,
//                          and the main window ends when the restart was accepted
//
// Every word the program puts into an engine command is escaped between double
// quotes. What the set-up reads of Windows itself (its version, the service
// manager) goes through ComponentMachine so tests vary it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLogFile;

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

// What joining the Threat Watch sends, as the opt-in question and the settings
// page's explanation both say it.
extern const char kThreatWatchWhatIsSent[];

class SettingsStore;

// What the set-up works with.
struct ComponentContext {
    qv::bridge::IKYR* engine = nullptr;  // nothing is set up without one
    CLogFile* log = nullptr;
    std::string productName;
    std::string companyName;
    std::string moduleFolder;           // where the companions ship
    SettingsStore* settings = nullptr;  // the upload opt-in ("ScanUpload")
    HWND owner = nullptr;               // the questions' owner (the main window)
    std::function<void()> endProgram;   // after a restart was accepted
};

struct WindowsRelease {
    bool nt = true;
    DWORD major = 0;
    DWORD minor = 0;
    WORD servicePackMajor = 0;
};

class ComponentMachine {
  public:
    virtual ~ComponentMachine() = default;
    // The running Windows (GetVersionExA, the extended record).
    virtual WindowsRelease Release() const;
    // Opens the service manager's active database (connect, enumerate, read
    // control); false when it does not open. Otherwise `present[i]` tells
    // whether the service `names[i]` exists (opened with READ_CONTROL).
    virtual bool FindServices(const std::vector<std::string>& names, std::vector<bool>& present) const;
};

// The name of the other vendor's service whose presence makes the program
// remove its own driver.
inline constexpr char kConflictingService[] = "Symantec Core LC";

// True for the Windows versions the filter driver runs on.
bool SupportsFilterDriver(const WindowsRelease& release);

class ComponentSetup {
  public:
    // Null: the machine itself.
    explicit ComponentSetup(std::unique_ptr<ComponentMachine> machine = nullptr);

    // The whole check (see the top of this file).
    void CheckComponents(const ComponentContext& context);
    // The filter driver's part; true when a restart is needed to finish its
    // installation. Runs once per set-up object (a run of the program).
    bool EnsureFilterDriver(const ComponentContext& context);

  private:
    void CheckFirewall(const ComponentContext& context);
    void CheckBrowserHelper(const ComponentContext& context);
    void CheckFirefoxExtension(const ComponentContext& context);
    void AskUploadQuestion(const ComponentContext& context);
    void OfferRestart(const ComponentContext& context);

    std::unique_ptr<ComponentMachine> m_machine;
    bool m_driverDone = false;
};

}  // namespace qv::app
