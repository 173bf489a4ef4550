// Starting programs, opening web addresses and folders, and restarting Windows. Everything
// the windowed program starts, opens or restarts goes through one Launcher, so
// tests install a recording one and nothing is started, opened or shut down
// for real.
#pragma once

#include <string>

namespace qv::app {

class Launcher {
  public:
    virtual ~Launcher() = default;
    // Starts `path` with `parameters` (ShellExecuteA, no verb, SW_SHOWNORMAL).
    virtual bool StartProgram(const std::string& path, const std::string& parameters);
    // Starts the program file `application` (a full path) with `commandLine` as its
    // whole command line (CreateProcessA, no shell); true when the process started.
    virtual bool StartProgramFile(const std::string& application, const std::string& commandLine);
    // Opens an address in the user's browser or mail program through the
    // system's one opener (qv::ui::OpenAddress, SW_SHOW), which refuses anything
    // but http, https and mailto addresses (qv::ui::IsOpenableAddress).
    virtual bool OpenAddress(const std::string& address);
    // Opens a folder in the shell's file window (ShellExecuteA "open", the
    // folder as file and directory, SW_SHOWNORMAL).
    virtual bool OpenFolder(const std::string& folder);
    // Starts `file` hidden (ShellExecuteA "open", SW_HIDE) with `parameters`
    // in the working folder `folder`; not waited for.
    virtual bool StartHidden(const std::string& file, const std::string& parameters,
                             const std::string& folder);
    // Shuts Windows down, restarting it when `reboot` is set, forcing the
    // programs that do not end when `force` is set (EWX_FORCE), else only the
    // ones that hang (EWX_FORCEIFHUNG): enables the process's shutdown
    // privilege, then ExitWindowsEx with the reason 0xFFFF.
    virtual bool RestartWindows(bool reboot, bool force);
};

// The launcher in use: the real one unless a test installed another.
Launcher& TheLauncher();
// Installs `launcher` (not owned; null restores the real one).
void SetLauncher(Launcher* launcher);

}  // namespace qv::app
