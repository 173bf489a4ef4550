#include "app/AppToolHost.h"

#include "app/FolderVariables.h"
#include "app/Launcher.h"
#include "app/PlainMessageBox.h"
#include "app/VelkraneApp.h"

namespace qv::app {

qv::bridge::IKYR* AppToolHost::GetEngine() {
    return m_app.GetEngine();
}

std::string AppToolHost::GetProductName() {
    return m_app.GetProductName();
}

std::string AppToolHost::GetDataFolder() {
    // The tools keep only the engine's full registry backups here.
    return EngineDataFolder(m_app.GetEngine(), m_app.GetDataFolder());
}

// The engine in process keeps the program's own data folder; the service pins the
// engine's to its own.
bool AppToolHost::DataFolderIsTheService() {
    return GetDataFolder() != m_app.GetDataFolder();
}

bool AppToolHost::StartProgram(const std::string& application, const std::string& commandLine) {
    return TheLauncher().StartProgramFile(application, commandLine);
}

bool AppToolHost::RestartWindows() {
    return m_app.RestartWindows(true, false);
}

int AppToolHost::ShowPlainMessage(HWND owner, const char* text, const char* caption, UINT type) {
    return PlainMessageBox(owner, text, caption, type);
}

}  // namespace qv::app
