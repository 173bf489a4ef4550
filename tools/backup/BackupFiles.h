// The full registry backups' names and folders. Below the program's data folder:
//
//   \Registry Backups\<name>   an empty marker file per complete backup; its
//                              creation time is the backup's date in the list
//   \Full Backups\<name>\      the saved hive files (the engine's MakeRegistryBackup)
//
// A name is the local time the backup began, "FULL-%Y-%m-%d-%H-%M-%S.rbu". The marker
// is written only once the engine reported the whole backup saved, so only complete
// backups are offered for restore.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qv::tools {

constexpr char kRegistryBackupsFolder[] = "\\Registry Backups";
constexpr char kFullBackupsFolder[] = "\\Full Backups";

// "FULL-%Y-%m-%d-%H-%M-%S.rbu" of `local`.
std::string BackupName(const SYSTEMTIME& local);
// "%A, %B %d, %Y, %H:%M:%S" of `local`, in English (Monday, March 05, 2007, 14:07:09).
std::string BackupDateLabel(const SYSTEMTIME& local);

// A backup offered for restore: its name and the label of its date.
struct StoredBackup {
    std::string name;
    std::string label;
};

// The markers "*.rbu" of dataFolder\Registry Backups whose names begin with "FULL", in
// the order the folder lists them, each with the local creation time of its marker.
std::vector<StoredBackup> ListBackups(const std::string& dataFolder);

// A name for a backup beginning now whose hive folder and marker do not exist yet: a
// backup never writes into an earlier one. When the name of this second is taken the
// clock's next second is waited for; "" when no free name came up within a few seconds.
std::string NewBackupName(const std::string& dataFolder);

// Creates dataFolder\Registry Backups, dataFolder\Full Backups and the backup's hive
// folder; true when the hive folder exists afterwards. Side effects: creates folders.
bool CreateBackupFolders(const std::string& dataFolder, const std::string& name);

// Writes the empty marker of the backup `name`. Side effects: creates the file.
bool WriteBackupMarker(const std::string& dataFolder, const std::string& name);

}  // namespace qv::tools
