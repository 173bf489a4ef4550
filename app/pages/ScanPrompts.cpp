#include "app/pages/ScanPrompts.h"

#include "app/Settings.h"
#include "app/pages/CConfirmIgnoreDlg.h"
#include "bridge/IKYR.h"
#include "ui/SkinMessageDlg.h"

namespace qv::app {

namespace {

constexpr char kAutomaticUpdatesQuestion[] =
    "Windows Automatic Update is currently disabled.\nThis makes your system vulnerable to malicious "
    "software.\nWould you like to enable it?";

std::string Trimmed(std::string text) {
    const char* blanks = " \t\r\n";
    text.erase(0, text.find_first_not_of(blanks));
    text.erase(text.find_last_not_of(blanks) + 1);
    return text;
}

// Windows 2000 SP3 or later (the systems with Automatic Updates).
bool HasAutomaticUpdates() {
    HMODULE kernel = GetModuleHandleA("kernel32");
    using Verify = BOOL(WINAPI*)(LPOSVERSIONINFOEXA, DWORD, DWORDLONG);
    using Condition = ULONGLONG(WINAPI*)(ULONGLONG, DWORD, BYTE);
    const auto verify =
        reinterpret_cast<Verify>(reinterpret_cast<void*>(GetProcAddress(kernel, "VerifyVersionInfoA")));
    const auto condition =
        reinterpret_cast<Condition>(reinterpret_cast<void*>(GetProcAddress(kernel, "VerSetConditionMask")));
    if (!verify || !condition) return false;
    OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof version;
    version.dwMajorVersion = 5;
    version.dwMinorVersion = 0;
    version.wServicePackMajor = 3;
    ULONGLONG mask = condition(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = condition(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = condition(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return verify(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

}  // namespace

bool AskToStopScan(HWND owner, const std::string& productName) {
    const std::string caption = productName + ": Warning";
    return qv::ui::SkinMessageBox(owner, "This operation will stop scanning.\nDo you want to continue?",
                                  caption.c_str(), MB_YESNO) == IDYES;
}

std::string NothingFoundText(bool deepScan) {
    if (deepScan) return "No spyware found.";
    return "No spyware found.\n\n"
           "Deep scan was off: besides the places where spyware is known to hide, this scan read only "
           "programs of 5 KB to 5 MB. Other files (documents, libraries, smaller or larger files) were "
           "not read.\n\n"
           "To read every file up to 20 MB, tick \"Deep scan (reads every file)\" on the Settings page "
           "and scan again.";
}

void TellNothingFound(HWND owner, const std::string& productName, bool deepScan) {
    qv::ui::SkinMessageBox(owner, NothingFoundText(deepScan).c_str(), productName.c_str(), MB_OK);
}

bool ScanWasDeep(qv::bridge::IKYR& engine) {
    if (engine.GetOptionInt("OptDeepScan") != 0) return true;
    return engine.GetOptionInt("OptScheduleScan") != 0 && engine.GetOptionInt("OptDeepScanScheduleScan") != 0;
}

void TellScanNotStarted(HWND owner, const std::string& productName) {
    qv::ui::SkinMessageBox(owner, "The scan could not be started.", productName.c_str(), MB_OK | MB_ICONHAND);
}

bool ConfirmIgnore(HWND owner, const std::string& productName, std::size_t checked) {
    CConfirmIgnoreDlg question(nullptr, productName, checked);
    question.SetParentWindow(owner);
    return question.DoModal() == 1;
}

std::string QuarantineQuestionText(std::size_t checked) {
    if (checked == 0)
        return "No items are checked.\nCheck the items you want to quarantine, then click the shield.";
    if (checked == 1)
        return "Quarantine the checked item?\n\nIt is removed from where it was found and kept in the "
               "quarantine, from where it can be restored (Quarantine list).";
    return "Quarantine the " + std::to_string(checked) +
           " checked items?\n\nThey are removed from where they were found and kept in the quarantine, "
           "from where they can be restored (Quarantine list).";
}

bool ConfirmQuarantine(HWND owner, const std::string& productName, std::size_t checked) {
    const std::string text = QuarantineQuestionText(checked);
    if (checked == 0) {
        qv::ui::SkinMessageBox(owner, text.c_str(), productName.c_str(), MB_OK);
        return false;
    }
    return qv::ui::SkinMessageBox(owner, text.c_str(), productName.c_str(), MB_YESNO) == IDYES;
}

void OfferAutomaticUpdates(qv::bridge::IKYR& engine, SettingsStore& settings, HWND owner) {
    if (engine.GetOptionInt("OptScheduleScan") == 0 || !HasAutomaticUpdates()) return;
    if (ReadSetting(settings, settings::kWindowsUpdate) != 0) return;
    if (engine.Eval("GetAutoUpdateLevel") != TCL_OK || Trimmed(engine.GetResult()) != "0") return;
    int doNotAsk = 0;
    const int answer =
        qv::ui::SkinMessageBoxWithCheck(owner, kAutomaticUpdatesQuestion, "Enable Automatic Update", MB_YESNO,
                                        "Do not show this again.", &doNotAsk);
    if (answer == IDYES) engine.Eval("SetAutoUpdateLevel 1");
    WriteSetting(settings, settings::kWindowsUpdate, doNotAsk ? 1 : 0);
}

}  // namespace qv::app
