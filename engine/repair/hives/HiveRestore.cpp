#include <vector>

#include "common/LogFile.h"
#include "common/SystemInfo.h"
#include "engine/repair/hives/HiveBackup.h"
#include "engine/repair/hives/HiveFiles.h"

namespace qv::engine {

namespace {

class SystemReplacer : public IHiveReplacer {
  public:
    LONG ReplaceKey(HKEY root, const std::string& subkey, const std::string& newFile,
                    const std::string& oldFile) override {
        return RegReplaceKeyA(root, subkey.empty() ? nullptr : subkey.c_str(), newFile.c_str(),
                              oldFile.c_str());
    }
    std::string WindowsFolder() override {
        char folder[MAX_PATH] = {};
        const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
        return length > 0 && length < MAX_PATH ? std::string(folder, length) : std::string();
    }
    LONG ScheduleRename(const std::string& hivePath, const std::string& newPath) override {
        const std::string ini = WindowsFolder() + "\\WININIT.INI";
        if (!WritePrivateProfileStringA("rename", hivePath.c_str(), newPath.c_str(), ini.c_str()))
            return static_cast<LONG>(GetLastError());
        return ERROR_SUCCESS;
    }
};

// One hive of a backup set: its file, and the key it replaces.
struct HiveFile {
    std::string path;
    HKEY root;
    std::string subkey;
};

// Copies the backup file to its ".res" copy and checks that the copy is whole.
bool PrepareCopy(const std::string& source, const std::string& copy, CLogFile* log) {
    ULONGLONG sourceSize = 0, copySize = 0;
    if (!CopyFileReplacing(copy, source)) {
        LogMessage(log, "\tCould not copy %s to %s: %lu", source.c_str(), copy.c_str(), GetLastError());
        return false;
    }
    if (!GetRegularFileSize(source, sourceSize) || !GetRegularFileSize(copy, copySize) ||
        sourceSize != copySize) {
        LogMessage(log, "\tThe copy %s is incomplete", copy.c_str());
        return false;
    }
    LogMessage(log, "\tPrepared %s", copy.c_str());
    return true;
}

bool RemoveOld(const std::string& path, CLogFile* log) {
    const DWORD error = RemoveFileClearingAttributes(path);
    if (error != ERROR_SUCCESS) LogMessage(log, "\tCould not remove %s: %lu", path.c_str(), error);
    return error == ERROR_SUCCESS;
}

bool RestoreWin9x(const std::string& folder, IHiveReplacer& replacer, CLogFile* log) {
    const std::string backup = folder + "\\SYSTEM";
    ULONGLONG size = 0;
    if (!GetRegularFileSize(backup, size)) {
        LogMessage(log, "\tMissing backup file %s", backup.c_str());
        return false;
    }
    const std::string windows = replacer.WindowsFolder();
    if (windows.empty()) return false;
    const std::string name = backup.substr(backup.find_last_of('\\'));
    const std::string hive = windows + name + ".DAT", copy = windows + name + ".res";
    if (!PrepareCopy(backup, copy, log)) return false;
    const LONG status = replacer.ScheduleRename(hive, copy);
    if (status != ERROR_SUCCESS) {
        LogMessage(log, "\tCould not schedule the replacement of %s: %ld", hive.c_str(), status);
        return false;
    }
    LogMessage(log, "\tScheduled the replacement of %s", hive.c_str());
    return true;
}

}  // namespace

IHiveReplacer& SystemHiveReplacer() {
    static SystemReplacer replacer;
    return replacer;
}

bool RestoreRegistryBackup(const std::string& folder, const std::string& userSid, IHiveReplacer& replacer,
                           CLogFile* log) {
    LogMessage(log, "Restoring the registry backup in %s", folder.c_str());
    if (IsWin9x()) return RestoreWin9x(folder, replacer, log);

    const std::vector<HiveFile> hives = {
        {folder + "\\SAM", HKEY_LOCAL_MACHINE, "SAM"},
        {folder + "\\SECURITY", HKEY_LOCAL_MACHINE, "SECURITY"},
        {folder + "\\SOFTWARE", HKEY_LOCAL_MACHINE, "SOFTWARE"},
        {folder + "\\SYSTEM", HKEY_LOCAL_MACHINE, "SYSTEM"},
        {folder + "\\DEFAULT", HKEY_USERS, ".DEFAULT"},
        {folder + "\\CURRENT_USER", userSid.empty() ? HKEY_CURRENT_USER : HKEY_USERS, userSid},
    };
    // First every file must be there, then every copy must be prepared: a partial set is
    // never scheduled.
    for (const HiveFile& hive : hives) {
        ULONGLONG size = 0;
        if (!GetRegularFileSize(hive.path, size) || size == 0) {
            LogMessage(log, "\tMissing backup file %s", hive.path.c_str());
            return false;
        }
    }
    for (const HiveFile& hive : hives) {
        if (!RemoveOld(hive.path + ".res.LOG", log) || !RemoveOld(hive.path + ".bak", log) ||
            !PrepareCopy(hive.path, hive.path + ".res", log))
            return false;
    }
    for (const HiveFile& hive : hives) {
        const LONG status =
            replacer.ReplaceKey(hive.root, hive.subkey, hive.path + ".res", hive.path + ".bak");
        if (status != ERROR_SUCCESS) {
            LogMessage(log, "\tCould not schedule the replacement from %s: %ld", hive.path.c_str(), status);
            return false;
        }
        LogMessage(log, "\tScheduled the replacement from %s", hive.path.c_str());
    }
    return true;
}

}  // namespace qv::engine
