#include "ui/DriveSource.h"

#include <shellapi.h>

#include <mutex>

#include "common/FileWalk.h"

namespace qv::ui {
namespace {

class MachineDriveSource : public IDriveSource {
  public:
    std::vector<std::string> DriveStrings() override {
        char buffer[500] = {};
        const DWORD length = GetLogicalDriveStringsA(sizeof buffer - 1, buffer);
        std::vector<std::string> drives;
        if (length == 0 || length >= sizeof buffer) return drives;
        for (const char* p = buffer; *p; p += strlen(p) + 1) drives.emplace_back(p);
        return drives;
    }
    UINT DriveType(const std::string& root) override { return GetDriveTypeA(root.c_str()); }
    bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) override {
        qv::walk::FolderSearch search(folder, "*.*");
        if (!search.Opened()) return false;
        qv::walk::WalkEntry found;
        while (search.Next(found)) entries.push_back(FolderEntry{found.Name(), found.IsFolder()});
        return true;
    }
    bool ShellIcons(const std::string& path, HICON& closed, HICON& open) override {
        SHFILEINFOA info{};
        if (!SHGetFileInfoA(path.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON) || !info.hIcon)
            return false;
        closed = info.hIcon;
        SHFILEINFOA opened{};
        SHGetFileInfoA(path.c_str(), 0, &opened, sizeof opened,
                       SHGFI_ICON | SHGFI_SMALLICON | SHGFI_OPENICON);
        open = opened.hIcon ? opened.hIcon : CopyIcon(closed);
        return true;
    }
};

std::mutex g_sourceLock;
std::shared_ptr<IDriveSource> g_source;

}  // namespace

std::shared_ptr<IDriveSource> SetDriveSource(std::shared_ptr<IDriveSource> source) {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    std::shared_ptr<IDriveSource> previous = std::move(g_source);
    g_source = std::move(source);
    return previous;
}

std::shared_ptr<IDriveSource> CurrentDriveSource() {
    std::lock_guard<std::mutex> lock(g_sourceLock);
    if (!g_source) g_source = std::make_shared<MachineDriveSource>();
    return g_source;
}

}  // namespace qv::ui
