// An in-memory drive source for tests of the folder tree and of the pages
// that hold one: drives of chosen types and a tree of folders and files.
//
//   auto drives = std::make_shared<qv::ui::testing::FakeDriveSource>();
//   drives->AddDrive("C:\\", DRIVE_FIXED);
//   drives->AddFolder("C:\\Windows\\System32\\");   // and C:\Windows\ on the way
//   drives->AddFile("C:\\boot.ini");
//   qv::ui::SetDriveSource(drives);
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ui/DriveSource.h"

namespace qv::ui::testing {

class FakeDriveSource : public IDriveSource {
  public:
    void AddDrive(const std::string& root, UINT type) {
        drives_.push_back(root);
        types_[root] = type;
        folders_[root];
    }
    // A folder path ending in "\"; the folders above it are made too.
    void AddFolder(const std::string& path) {
        size_t slash = path.find('\\');
        while ((slash = path.find('\\', slash + 1)) != std::string::npos) {
            const std::string folder = path.substr(0, slash + 1);
            if (folders_.count(folder)) continue;
            const size_t parentEnd = folder.rfind('\\', folder.size() - 2);
            folders_[folder.substr(0, parentEnd + 1)].push_back(
                FolderEntry{folder.substr(parentEnd + 1, folder.size() - parentEnd - 2), true});
            folders_[folder];
        }
    }
    void AddFile(const std::string& path) {
        const size_t slash = path.rfind('\\');
        AddFolder(path.substr(0, slash + 1));
        folders_[path.substr(0, slash + 1)].push_back(FolderEntry{path.substr(slash + 1), false});
    }
    // A folder whose listing fails.
    void Deny(const std::string& folder) { denied_.push_back(folder); }

    std::vector<std::string> listed;  // every folder asked for, in order

    std::vector<std::string> DriveStrings() override { return drives_; }
    UINT DriveType(const std::string& root) override {
        auto found = types_.find(root);
        return found == types_.end() ? DRIVE_NO_ROOT_DIR : found->second;
    }
    bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) override {
        listed.push_back(folder);
        if (std::find(denied_.begin(), denied_.end(), folder) != denied_.end()) return false;
        auto found = folders_.find(folder);
        if (found == folders_.end()) return false;
        entries = found->second;
        return true;
    }
    // The shell's generic folder and drive icons, asked for by attributes only
    // (nothing on disk is touched).
    bool ShellIcons(const std::string& path, HICON& closed, HICON& open) override {
        const DWORD attributes = FILE_ATTRIBUTE_DIRECTORY;
        SHFILEINFOA info{};
        SHGetFileInfoA(path.c_str(), attributes, &info, sizeof info,
                       SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | SHGFI_SMALLICON);
        SHFILEINFOA opened{};
        SHGetFileInfoA(path.c_str(), attributes, &opened, sizeof opened,
                       SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | SHGFI_SMALLICON | SHGFI_OPENICON);
        closed = info.hIcon ? info.hIcon : CopyIcon(LoadIconA(nullptr, IDI_APPLICATION));
        open = opened.hIcon ? opened.hIcon : CopyIcon(closed);
        return closed != nullptr;
    }

  private:
    std::vector<std::string> drives_;
    std::map<std::string, UINT> types_;
    std::map<std::string, std::vector<FolderEntry>> folders_;
    std::vector<std::string> denied_;
};

}  // namespace qv::ui::testing
