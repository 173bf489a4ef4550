// ToolHost: what the tool pages need of the program that shows them. The windowed
// program implements it (its launcher, its engine client, its folders); the tools
// never reach into the program, so tests give the pages a host of their own that
// records instead of starting programs or restarting Windows.
#pragma once

#include <windows.h>

#include <string>

namespace qv::bridge {
class IKYR;
}

namespace qv::tools {

class ToolHost {
  public:
    virtual ~ToolHost() = default;

    // The engine client (null while there is none).
    virtual qv::bridge::IKYR* GetEngine() = 0;
    // The caption of the pages' message boxes.
    virtual std::string GetProductName() = 0;
    // The folder that holds the engine's full registry backups, without a trailing
    // backslash: the program's data folder (the per-user application data folder), or
    // the engine service's own data folder when the engine runs there.
    virtual std::string GetDataFolder() = 0;
    // Whether that folder is the engine service's own: then the service makes what lies
    // there (a backup's folder and its entry in the backup list) and the program writes
    // nothing into it, which an ordinary user may not.
    virtual bool DataFolderIsTheService() { return false; }

    // Starts the program file `application` (a full path) with `commandLine` as its
    // whole command line, through CreateProcess: no shell, no search of the command
    // line for a program name. True when the process started.
    virtual bool StartProgram(const std::string& application, const std::string& commandLine) = 0;
    // Restarts Windows (after a registry restore). True when the restart was requested.
    virtual bool RestartWindows() = 0;
    // The system's plain message box (MessageBoxA) over `owner`.
    virtual int ShowPlainMessage(HWND owner, const char* text, const char* caption, UINT type) = 0;
};

}  // namespace qv::tools
