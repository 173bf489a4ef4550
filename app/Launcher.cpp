#include "app/Launcher.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>

#include "common/Handle.h"
#include "ui/UrlOpener.h"

namespace qv::app {

namespace {

Launcher g_realLauncher;
std::atomic<Launcher*> g_launcher{nullptr};

}  // namespace

bool Launcher::StartProgram(const std::string& path, const std::string& parameters) {
    const HINSTANCE result =
        ShellExecuteA(nullptr, nullptr, path.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool Launcher::StartProgramFile(const std::string& application, const std::string& commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    std::string line = commandLine;  // CreateProcessA may write into it
    if (!CreateProcessA(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    const qv::ProcessHandles started(process);  // the program runs on by itself
    return true;
}

bool Launcher::OpenAddress(const std::string& address) {
    return qv::ui::OpenAddress(address, SW_SHOW) > 32;
}

bool Launcher::OpenFolder(const std::string& folder) {
    const HINSTANCE result =
        ShellExecuteA(nullptr, "open", folder.c_str(), "", folder.c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool Launcher::StartHidden(const std::string& file, const std::string& parameters,
                           const std::string& folder) {
    const HINSTANCE result =
        ShellExecuteA(nullptr, "open", file.c_str(), parameters.c_str(), folder.c_str(), SW_HIDE);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

bool Launcher::RestartWindows(bool reboot, bool force) {
    qv::KernelHandle token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive())) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid))
            AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    }
    UINT flags = reboot ? (EWX_SHUTDOWN | EWX_REBOOT) : EWX_SHUTDOWN;
    // Unforced, only programs that hang are ended: the others may still ask to
    // save their work.
    flags |= force ? EWX_FORCE : EWX_FORCEIFHUNG;
    return ExitWindowsEx(flags, 0xFFFF) != FALSE;
}

Launcher& TheLauncher() {
    Launcher* installed = g_launcher.load();
    return installed ? *installed : g_realLauncher;
}

void SetLauncher(Launcher* launcher) {
    g_launcher.store(launcher);
}

}  // namespace qv::app
