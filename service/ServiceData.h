// Where the service keeps the state of its engines: quarantine packages, registry
// backups and the engine's other saved files. It is "<service folder>\Data", with
// "Quarantine" and "Full Backups" inside, made (and set again at every start) with an
// access list that lets in SYSTEM and Administrators only (a user's program asks the
// service; what is made inside inherits the list). A client never chooses these folders:
// the service sets the engine's data folder to it, and a client may name only a package
// or a backup inside it.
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
// "<data>\Registry Backups": an empty marker per complete backup, by the backup's name,
// which the program lists for restore (the machine's users may read it).
std::string ServiceBackupListFolder();

// Makes the four folders where missing and sets the owner (Administrators) and the
// protected access list of each (the quarantine folder gets the data folder's). True
// when they exist afterwards. Side effects: creates folders, changes their security.
bool PrepareServiceData();

// The security descriptors the data folder and the backup folder get (the records name
// every user's quarantined paths, the backups hold the machine's hives: nobody else may
// read them), in the system's text form.
const char* ServiceDataSecurity();
const char* ServiceBackupSecurity();
const char* ServiceBackupListSecurity();

// Writes the backup list's new entry `name` (a plain name); false when it exists
// already or cannot be written. Side effects: creates the file (and the list folder).
bool WriteServiceBackupEntry(const std::string& name);
// Whether the backup list has an entry `name` (a complete backup of that name).
bool ServiceBackupEntryExists(const std::string& name);

// Whose each quarantine package is: "<data>\Quarantine Owners\<package name>" holds the
// SID text of the user whose session chose the package first, before it existed (a
// package made in the program's own process, or before owners were kept, has none).
// Only that user's sessions fill it further or restore from it. Empty when the package
// has no owner's file; "?" (no user) when its file exists but cannot be read.
std::string PackageOwner(const std::string& name);
// Makes `user` the owner of the package `name` unless it has one; true when `user` owns
// it afterwards. Side effects: creates the owners' folder and the package's file.
bool ClaimPackage(const std::string& name, const std::string& user);
// Forgets the owner of a package that is gone. Side effects: deletes its file.
void ForgetPackageOwner(const std::string& name);

// 0 and the canonical path when `path` names a folder (existing or not) directly in the
// canonical folder `parent`, by a plain name (no wildcard, stream, "." or ".."):
// ERROR_BAD_PATHNAME for anything but a full path on a drive or for a name that is not
// plain, ERROR_ACCESS_DENIED for a place elsewhere. A folder that exists is named as
// the volume keeps it (its own letter case, its long name for a short one).
DWORD ResolveStateFolder(const std::string& path, const std::string& parent, std::string& canonical);

}  // namespace qv::service
