// The drives and folders that the folder tree shows come from a drive source,
// so that tests serve an in-memory tree (ui/testing/FakeDriveSource.h) and
// never list the machine's drives (under Wine drive Z: is the whole Linux
// file system).
//
//   qv::ui::SetDriveSource(std::make_shared<FakeDriveSource>(...));  // tests only
//   ... every folder tree lists through the installed source ...
//   qv::ui::SetDriveSource(nullptr);                                 // the machine's again
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace qv::ui {

struct FolderEntry {
    std::string name;
    bool isFolder = false;
};

class IDriveSource {
  public:
    virtual ~IDriveSource() = default;
    // The root of every logical drive ("C:\"), in drive order.
    virtual std::vector<std::string> DriveStrings() = 0;
    // GetDriveType of a root (DRIVE_FIXED, DRIVE_REMOTE, ...).
    virtual UINT DriveType(const std::string& root) = 0;
    // The entries of a folder (its path ends in "\"), in the order found,
    // without "." and "..". False when the folder cannot be listed.
    virtual bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) = 0;
    // The small closed and open icons of a drive or folder; the caller
    // destroys them. False when there are none.
    virtual bool ShellIcons(const std::string& path, HICON& closed, HICON& open) = 0;
};

// Installs the source every folder tree lists through (null: the machine's);
// returns the previous one.
std::shared_ptr<IDriveSource> SetDriveSource(std::shared_ptr<IDriveSource> source);
std::shared_ptr<IDriveSource> CurrentDriveSource();

}  // namespace qv::ui
