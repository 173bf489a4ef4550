// Which libraries the service loads: only files that a client names by their full
// path and that lie directly in one of the service's trusted folders (its own, and
// for the component calls also the system folder). The folder is compared ordinally
// on its wide canonical path (PathIdentity.h), and what resolves is the trusted
// folder's own path with the file's name, never the folder the client wrote; that
// is the path loaded, with the file held open against change while it loads
// (LoadTrustedLibrary), so the loader never searches for a name of its own accord.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

#include "common/Handle.h"

namespace qv::service {

// 0 and the canonical (full, long) path of the library that `path` names, when it
// is a file directly in one of the canonical `folders`: that folder's own path and
// the file's name. Otherwise: ERROR_BAD_PATHNAME (161) for anything but a plain full
// path on a drive (a bare name, a relative path, a share, a "\\?\" or "\\.\" path, a
// stream name, a part ending in a dot or a blank, text that is no exact wide path);
// ERROR_ACCESS_DENIED (5) for a file of another folder, or a folder; ERROR_MOD_NOT_FOUND
// (126) when a trusted folder has no such file.
DWORD ResolveTrustedLibrary(const std::string& path, std::initializer_list<const std::string*> folders,
                            std::string& canonical);

// Loads a library that ResolveTrustedLibrary answered (LoadLibraryExW by its wide
// path, its own folder searched first for what it imports) while the file is held
// open without write or delete sharing, so it cannot change or be replaced between
// the check and the load. Empty, with the last error set, when it cannot.
Module LoadTrustedLibrary(const std::string& canonical);

// The full, long form of a folder ("C:\Dir", no trailing backslash) in the 8-bit text
// that names exactly it; empty when it cannot be learned or no 8-bit text names it.
std::string CanonicalFolder(const std::string& folder);

// The canonical folder that holds this executable, and the system folder (empty when
// no 8-bit text names them exactly).
const std::string& ServiceFolder();
const std::string& SystemFolder();
// The service's folder as a wide path (what identity checks use).
const std::wstring& ServiceFolderPath();
// The service folder's "FilterDrv" folder, where the driver package lies (empty when
// there is none).
const std::string& DriverPackageFolder();

// ResolveTrustedLibrary for code the engine loads, registers or installs on a
// client's word: a file of the service's folder, its driver package folder or the
// system folder.
DWORD ResolveTrustedCode(const std::string& path, std::string& canonical);

}  // namespace qv::service
