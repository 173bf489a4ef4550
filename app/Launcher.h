// Starting programs and opening web addresses. Everything the windowed program
// starts or opens goes through one Launcher, so tests install a recording one
// and nothing is started or opened for real.
#pragma once

#include <string>

namespace qv::app {

class Launcher {
  public:
    virtual ~Launcher() = default;
    // Starts `path` with `parameters` (ShellExecuteA, no verb, SW_SHOWNORMAL).
    virtual bool StartProgram(const std::string& path, const std::string& parameters);
    // Opens an http, https or mailto address in the user's browser or mail
    // program (ShellExecuteA "Open", SW_SHOW); any other address is refused.
    virtual bool OpenAddress(const std::string& address);
};

// The launcher in use: the real one unless a test installed another.
Launcher& TheLauncher();
// Installs `launcher` (not owned; null restores the real one).
void SetLauncher(Launcher* launcher);

// True for the address kinds OpenAddress accepts ("http://", "https://",
// "mailto:", compared without regard to case).
bool IsOpenableAddress(const std::string& address);

}  // namespace qv::app
