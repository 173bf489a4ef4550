// Which libraries the service loads: only files that a client names by their full
// path and that lie directly in one of the service's trusted folders (its own, and
// for the component calls also the system folder). The check and the load use the
// same canonical path, so the loader never searches for a name of its own accord.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

namespace qv::service {

// 0 and the canonical (full, long) path of the library that `path` names, when it
// is a file directly in one of the canonical `folders`. Otherwise:
// ERROR_BAD_PATHNAME (161) for anything but a full path on a drive (a bare name, a
// relative path, a share, a device or a stream name); ERROR_ACCESS_DENIED (5) for
// a file of another folder, or a folder; ERROR_MOD_NOT_FOUND (126) when a trusted
// folder has no such file.
DWORD ResolveTrustedLibrary(const std::string& path, std::initializer_list<const std::string*> folders,
                            std::string& canonical);

// The full, long form of a folder ("C:\Dir", no trailing backslash); empty when it
// cannot be learned.
std::string CanonicalFolder(const std::string& folder);

// The canonical folder that holds this executable, and the system folder.
const std::string& ServiceFolder();
const std::string& SystemFolder();
// The service folder's "FilterDrv" folder, where the driver package lies (empty when
// there is none).
const std::string& DriverPackageFolder();

// ResolveTrustedLibrary for code the engine loads, registers or installs on a
// client's word: a file of the service's folder, its driver package folder or the
// system folder.
DWORD ResolveTrustedCode(const std::string& path, std::string& canonical);

}  // namespace qv::service
