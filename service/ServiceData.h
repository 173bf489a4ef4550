// Where the service keeps the state of its engines: quarantine packages, registry
// backups and the engine's other saved files. It is "<service folder>\Data", with
// "Quarantine" and "Full Backups" inside, made (and set again at every start) with an
// access list that lets SYSTEM and Administrators change it and everybody else only
// read it (the backups: nobody else at all). A client never chooses these folders: the service sets the
// engine's data folder to it, and a client may name only a package or a backup inside it.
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

// Makes the three folders where missing and sets the owner (Administrators) and the
// protected access lists of the data folder and of the backup folder. True when they
// exist afterwards. Side effects: creates folders, changes their security.
bool PrepareServiceData();

// The security descriptors the data folder and the backup folder get (the backups hold
// the machine's hives, so nobody else may read them), in the system's text form.
const char* ServiceDataSecurity();
const char* ServiceBackupSecurity();

// 0 and the canonical path when `path` names a folder (existing or not) directly in the
// canonical folder `parent`, by a plain name (no wildcard, stream, "." or ".."):
// ERROR_BAD_PATHNAME for anything but a full path on a drive or for a name that is not
// plain, ERROR_ACCESS_DENIED for a place elsewhere.
DWORD ResolveStateFolder(const std::string& path, const std::string& parent, std::string& canonical);

}  // namespace qv::service
