// Whole-hive registry backup and restore.
//
// A backup folder holds, without extensions, the files "SAM", "SECURITY", "SOFTWARE",
// "SYSTEM" (the machine hives), "DEFAULT" (HKEY_USERS\.DEFAULT) and "CURRENT_USER"
// (HKEY_USERS\<user SID>, or the whole HKEY_CURRENT_USER without a SID); on Windows 9x
// one file, "SYSTEM", the whole HKEY_LOCAL_MACHINE. Saving and replacing hives need the
// backup and restore privileges enabled in the process token.
//
// A restore does not change the registry at once: it prepares a copy "<file>.res" of
// each backup file and asks Windows to replace each hive with its copy at the next start
// (the current hive is kept as "<file>.bak"). The replacement is reached through
// IHiveReplacer, so tests can stand in for it.
#pragma once

#include <windows.h>

#include <string>

class CLogFile;

namespace qv::engine {

// Saves root\subkey (the root itself when subkey is null) into file, replacing an
// existing file whatever its attributes; format 1 is the standard and 2 the latest hive
// format. Under WOW64 the 64-bit view is saved. ERROR_SUCCESS or the error.
// Side effects: replaces file; on Windows 9x also uses "C:\REGIHIVE.BAK" on the way.
LONG SaveRegistryHive(HKEY root, const char* subkey, const std::string& file, DWORD format);

// Saves the six hives (one on Windows 9x) into folder, in the table's order, stopping at
// the first failure (which is logged). True when every hive was saved.
// Side effects: writes the backup files into folder.
bool MakeRegistryBackup(const std::string& folder, const std::string& userSid, CLogFile* log);

class IHiveReplacer {
  public:
    virtual ~IHiveReplacer() = default;
    // Replaces root\subkey with the hive in newFile at the next start of Windows, keeping
    // the current hive in oldFile. ERROR_SUCCESS or the error.
    virtual LONG ReplaceKey(HKEY root, const std::string& subkey, const std::string& newFile,
                            const std::string& oldFile) = 0;
    // Windows 9x: the Windows folder, and the rename of the hive file hivePath to
    // newPath at the next start (section "rename" of the Windows folder's WININIT.INI).
    virtual std::string WindowsFolder() = 0;
    virtual LONG ScheduleRename(const std::string& hivePath, const std::string& newPath) = 0;
};

// The system's hive replacement (RegReplaceKeyA, WININIT.INI).
IHiveReplacer& SystemHiveReplacer();

// Checks that every backup file of folder exists, prepares every ".res" copy (removing
// old ".bak" and ".res.LOG" files first), and only when all of that succeeded asks the
// replacer to replace each hive, in the table's order. Every step is logged. True when
// every hive was scheduled; a missing or uncopied file schedules nothing.
// Side effects: writes ".res" files and removes ".bak" and ".res.LOG" files in folder;
// schedules hive replacements.
bool RestoreRegistryBackup(const std::string& folder, const std::string& userSid, IHiveReplacer& replacer,
                           CLogFile* log);

}  // namespace qv::engine
