#include "app/Components.h"

#include <shlwapi.h>

#include <initializer_list>

#include "app/Launcher.h"
#include "app/Settings.h"
#include "bridge/IKYR.h"
#include "bridge/TclEscape.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/Paths.h"
#include "common/ProductInfo.h"
#include "ui/SkinMessageDlg.h"

namespace qv::app {

const char kThreatWatchWhatIsSent[] =
    "What is sent if you join:\n"
    "- Once, after a scheduled scan: a hardware inventory of this computer, the names and "
    "identification numbers of its PCI and USB devices.\n"
    "- After each scheduled scan: the MD5 fingerprint of each program that starts with "
    "Windows (Run keys, services, browser add-ons and toolbars, Winlogon), and a copy of "
    "such a file of up to 4 MB, with its path, when the researchers ask for it; startup "
    "entries whose program file is missing, with this program's name and version.\n"
    "- After you quarantine items: the list of threat definitions the scan found.";

namespace {

constexpr char kDebugDriver[] = "TolmiraFilter";
constexpr char kFirefoxKey[] = "HKLM\\SOFTWARE\\Clients\\StartMenuInternet\\FIREFOX.EXE";

// The opt-in question says what is sent (kThreatWatchWhatIsSent between these
// two), and its safe answer (No) is the default.
constexpr char kUploadQuestionStart[] =
    "Quellivarno Threat Watch\n\n"
    "Join the Quellivarno Threat Watch and help fight future malware infections!\n\n"
    "The Quellivarno Threat Watch community is an opt-in feature that allows you "
    "to anonymously upload suspicious or unrecognized files to be analyzed by our "
    "team of researchers for malware behavior. If a file is found to show malicious "
    "behavior it is automatically added to our threat database. This helps us stay up "
    "to date with malware outbreaks as they occur and allows us to provide you with "
    "the best possible protection.\n\n";
constexpr char kUploadQuestionEnd[] =
    "\n\nChoose Yes to join or No to stay out. You can change this later on the Settings page.";

constexpr char kRestartQuestion[] =
    "Components were installed that need Windows restarted to finish.\nWould you like to restart now?";

bool IsFile(const std::string& path) {
    return PathFileExistsA(path.c_str()) && !PathIsDirectoryA(path.c_str());
}

// Commands that fail count as false.
bool EvalBool(bridge::IKYR& engine, const std::string& command) {
    return engine.EvalBool(command.c_str()) != 0;
}

}  // namespace

WindowsRelease ComponentMachine::Release() const {
    WindowsRelease release;
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
        info = OSVERSIONINFOEXA{};
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return release;
    }
    release.nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    release.major = info.dwMajorVersion;
    release.minor = info.dwMinorVersion;
    release.servicePackMajor = info.wServicePackMajor;
    return release;
}

bool ComponentMachine::FindServices(const std::vector<std::string>& names, std::vector<bool>& present) const {
    ServiceHandle manager(OpenSCManagerA(nullptr, "ServicesActive",
                                         SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | READ_CONTROL));
    if (!manager) return false;
    present.assign(names.size(), false);
    for (size_t i = 0; i < names.size(); ++i)
        present[i] =
            static_cast<bool>(ServiceHandle(OpenServiceA(manager.get(), names[i].c_str(), READ_CONTROL)));
    return true;
}

bool SupportsFilterDriver(const WindowsRelease& release) {
    if (!release.nt) return false;
    if (release.major > 5) return true;
    if (release.major == 5 && release.minor == 1) return release.servicePackMajor >= 2;
    if (release.major == 5 && release.minor == 2) return release.servicePackMajor >= 1;
    return false;
}

ComponentSetup::ComponentSetup(std::unique_ptr<ComponentMachine> machine)
    : m_machine(machine ? std::move(machine) : std::make_unique<ComponentMachine>()) {}

void ComponentSetup::CheckComponents(const ComponentContext& context) {
    bool reboot = false;
    const WindowsRelease release = m_machine->Release();
    if (release.nt && context.engine) {
        if (SupportsFilterDriver(release)) reboot = EnsureFilterDriver(context);
        CheckFirewall(context);
        CheckBrowserHelper(context);
        CheckFirefoxExtension(context);
        LogMessage(context.log, "Component check complete.");
    }
    AskUploadQuestion(context);
    if (reboot) OfferRestart(context);
}

bool ComponentSetup::EnsureFilterDriver(const ComponentContext& context) {
    if (m_driverDone) return false;
    m_driverDone = true;
    bridge::IKYR* engine = context.engine;
    if (!engine) return false;
    CLogFile* log = context.log;
    const std::string& product = context.productName;
    const std::string& company = context.companyName;

    std::vector<bool> present;
    const bool managerOpen = m_machine->FindServices({product, kConflictingService}, present);
    LogMessage(log, "Driver check:");
    bool install = true;
    if (managerOpen) {
        LogMessage(log, "\tSC manager open.");
        const bool ours = present.size() > 0 && present[0];
        const bool theirs = present.size() > 1 && present[1];
        if (ours && theirs) {
            EvalBool(*engine, bridge::BuildQuotedCommand({"UninstallDriver", product, company}));
            return false;
        }
        if (theirs) return false;
        if (ours) {
            install = false;
            if (!EvalBool(*engine, bridge::BuildQuotedCommand({"isDriverConnected"}))) {
                LogMessage(log, "\tDriver not running, attempting to start.");
                EvalBool(*engine, bridge::BuildQuotedCommand({"StartDriver", product, "\\" + product}));
            }
        }
    }
    bool reboot = false;
    if (install) {
        LogMessage(log, "\t%s not found. Attemping install.", product.c_str());
        reboot = EvalBool(*engine, bridge::BuildQuotedCommand({"InstallDriver", product, company}));
        if (reboot) LogMessage(log, "\tA reboot will be required.");
    }
    if (!EvalBool(*engine, bridge::BuildQuotedCommand({"isDriverConnected"})) &&
        EvalBool(*engine,
                 bridge::BuildQuotedCommand({"StartDriver", kDebugDriver, std::string("\\") + kDebugDriver})))
        LogMessage(log, "\tDebug driver found and connected.");
    return reboot;
}

void ComponentSetup::CheckFirewall(const ComponentContext& context) {
    const std::string& folder = context.moduleFolder;
    if (!IsFile(folder + "\\firewall.dll")) return;
    bridge::IKYR& engine = *context.engine;
    const std::string& product = context.productName;
    engine.Eval(bridge::BuildQuotedCommand({"StartFirewall", product, folder}).c_str());
    const std::string name = product + " Firewall";
    if (!EvalBool(engine, bridge::BuildQuotedCommand({"FindLsp", name})))
        EvalBool(engine, bridge::BuildQuotedCommand({"RegisterLsp", name, folder + "\\firewall.dll"}));
}

void ComponentSetup::CheckBrowserHelper(const ComponentContext& context) {
    const std::string library = context.moduleFolder + "\\Brennolt.dll";
    if (!IsFile(library)) return;
    bridge::IKYR& engine = *context.engine;
    const std::string classId = engine.EvalString(bridge::BuildQuotedCommand({"GetCLSID", library}).c_str());
    // Without a class id there is no key to look for: the library registers itself.
    const bool registered =
        !classId.empty() &&
        EvalBool(engine, bridge::BuildQuotedCommand({"RegKeyExist", "HKCR\\CLSID\\" + classId}));
    LogMessage(context.log, "\tChecking Brennolt Registration.");
    if (registered) return;
    LogMessage(context.log, "\tRegistering Brennolt: %s...", library.c_str());
    EvalBool(engine, bridge::BuildQuotedCommand({"CallSTDAPIFunc", library, "DllRegisterServer"}));
}

void ComponentSetup::CheckFirefoxExtension(const ComponentContext& context) {
    bridge::IKYR& engine = *context.engine;
    CLogFile* log = context.log;
    const std::string packageName = context.productName + "_brennolt-FF.xpi";
    const std::string& folder = context.moduleFolder;
    if (!IsFile(folder + "\\" + packageName)) return;
    // The id names a folder under Firefox's: one that could climb out of it is refused.
    const std::string id = engine.GetOptionString("BrennoltFFId");
    if (!IsExtensionId(id)) return;
    if (!EvalBool(engine, bridge::BuildQuotedCommand({"RegKeyExist", kFirefoxKey}))) return;
    LogMessage(log, "\tSearching for Firefox...");
    const std::string command =
        engine.EvalString(bridge::BuildQuotedCommand(
                              {"GetRegistryValue", std::string(kFirefoxKey) + "\\shell\\open\\command", ""})
                              .c_str());
    const std::string firefox = CommandFolder(command);
    if (firefox.empty()) {
        LogMessage(log, "\t\tFirefox not found.");
        return;
    }
    LogMessage(log, "\t\tFirefox found in %s", firefox.c_str());
    if (PathIsDirectoryA((firefox + "\\extensions\\{" + id + "}").c_str())) return;
    // A name with blanks stays one argument.
    const std::string argument =
        packageName.find(' ') == std::string::npos ? packageName : "\"" + packageName + "\"";
    TheLauncher().StartHidden(firefox + "\\firefox.exe", "-install-global-extension " + argument, folder);
}

void ComponentSetup::AskUploadQuestion(const ComponentContext& context) {
    if (!context.settings) return;
    SettingsStore& store = *context.settings;
    if (ReadSetting(store, settings::kScanUpload) != settings::kScanUploadNeverAsked) return;
    const std::string question =
        std::string(kUploadQuestionStart) + kThreatWatchWhatIsSent + kUploadQuestionEnd;
    const int answer = qv::ui::SkinMessageBox(context.owner, question.c_str(), context.productName.c_str(),
                                              MB_YESNO | MB_DEFBUTTON2);
    WriteSetting(store, settings::kScanUpload, answer == IDYES ? 1 : 0);
}

void ComponentSetup::OfferRestart(const ComponentContext& context) {
    const std::string caption = context.productName + ": Restart";
    if (qv::ui::SkinMessageBox(context.owner, kRestartQuestion, caption.c_str(), MB_YESNO) != IDYES) return;
    // Programs that do not end keep Windows running: the user's unsaved work is never thrown away.
    if (!TheLauncher().RestartWindows(true, false)) {
        LogMessage(context.log, "Windows could not be restarted (error %lu).", GetLastError());
        return;
    }
    if (context.endProgram) context.endProgram();
}

}  // namespace qv::app
