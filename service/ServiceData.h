// Where the service keeps the state of its engines: quarantine packages, registry
// backups and the engine's other saved files. It is "<service folder>\Data", with
// "Quarantine" and "Full Backups" inside, made (and set again at every start) with an
// access list that lets SYSTEM and Administrators change it and everybody else only
// read it. A client never chooses these folders: the service sets the engine's data
// folder to it, and a client may name only a package or a backup inside it.
//
//   ServiceDataFolder()                 C:\Program Files\Quellivarno\Data
//   ResolveStateFolder("...\Data\Quarantine\13-05-2026-10-00-00", quarantine)
//                                       -> the package, canonical
//   ResolveStateFolder("C:\Users\me\Quarantine\x", quarantine) -> ERROR_ACCESS_DENIED
#pragma once

#include <windows.h>

#include <string>

namespace qv::service {

// The canonical data folder and the two folders inside it; empty when the service's
// own folder cannot be learned.
const std::string& ServiceDataFolder();
std::string ServiceQuarantineFolder();
std::string ServiceBackupFolder();

// Makes the three folders where missing and sets the data folder's owner
// (Administrators) and its protected access list. True when they exist afterwards.
// Side effects: creates folders, changes the data folder's security.
bool PrepareServiceData();

// The security descriptor the data folder gets, in the system's text form.
const char* ServiceDataSecurity();

// 0 and the canonical path when `path` names a folder (existing or not) directly in the
// canonical folder `parent`, by a plain name (no wildcard, stream, "." or ".."):
// ERROR_BAD_PATHNAME for anything but a full path on a drive or for a name that is not
// plain, ERROR_ACCESS_DENIED for a place elsewhere.
DWORD ResolveStateFolder(const std::string& path, const std::string& parent, std::string& canonical);

}  // namespace qv::service
