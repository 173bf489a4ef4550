// AppToolHost: the windowed program as the host of the tool pages (tools/): their
// engine client, caption and data folder are the application's, programs start and
// Windows restarts through the launcher, plain message boxes through the program's own.
#pragma once

#include "tools/common/ToolHost.h"

class CVelkraneApp;

namespace qv::app {

class AppToolHost : public qv::tools::ToolHost {
  public:
    explicit AppToolHost(CVelkraneApp& app) : m_app(app) {}

    qv::bridge::IKYR* GetEngine() override;
    std::string GetProductName() override;
    std::string GetDataFolder() override;
    bool DataFolderIsTheService() override;
    bool StartProgram(const std::string& application, const std::string& commandLine) override;
    bool RestartWindows() override;
    int ShowPlainMessage(HWND owner, const char* text, const char* caption, UINT type) override;

  private:
    CVelkraneApp& m_app;
};

}  // namespace qv::app
