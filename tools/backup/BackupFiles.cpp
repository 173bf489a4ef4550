#include "tools/backup/BackupFiles.h"

#include <cstdio>

#include "common/FileWalk.h"
#include "common/Handle.h"

namespace qv::tools {

namespace {

constexpr int kNameWaitMs = 3000;
constexpr int kNameWaitStepMs = 50;

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string BackupName(const SYSTEMTIME& local) {
    char name[64];
    std::snprintf(name, sizeof name, "FULL-%04u-%02u-%02u-%02u-%02u-%02u.rbu", local.wYear, local.wMonth,
                  local.wDay, local.wHour, local.wMinute, local.wSecond);
    return name;
}

std::string BackupDateLabel(const SYSTEMTIME& local) {
    static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    const char* day = local.wDayOfWeek < 7 ? kDays[local.wDayOfWeek] : "";
    const char* month = local.wMonth >= 1 && local.wMonth <= 12 ? kMonths[local.wMonth - 1] : "";
    char label[96];
    std::snprintf(label, sizeof label, "%s, %s %02u, %04u, %02u:%02u:%02u", day, month, local.wDay,
                  local.wYear, local.wHour, local.wMinute, local.wSecond);
    return label;
}

std::vector<StoredBackup> ListBackups(const std::string& dataFolder) {
    std::vector<StoredBackup> backups;
    qv::walk::FolderSearch search(dataFolder + kRegistryBackupsFolder, "*.rbu");
    qv::walk::WalkEntry found;
    while (search.Next(found)) {
        if (found.IsFolder()) continue;
        const std::string name = found.Name();
        if (name.compare(0, 4, "FULL") != 0) continue;
        FILETIME local{};
        SYSTEMTIME time{};
        if (!FileTimeToLocalFileTime(&found.created, &local) || !FileTimeToSystemTime(&local, &time))
            continue;
        backups.push_back({name, BackupDateLabel(time)});
    }
    return backups;
}

std::string NewBackupName(const std::string& dataFolder) {
    for (int waited = 0; waited <= kNameWaitMs; waited += kNameWaitStepMs) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const std::string name = BackupName(now);
        if (!Exists(dataFolder + kFullBackupsFolder + "\\" + name) &&
            !Exists(dataFolder + kRegistryBackupsFolder + "\\" + name))
            return name;
        Sleep(kNameWaitStepMs);
    }
    return std::string();
}

bool CreateBackupFolders(const std::string& dataFolder, const std::string& name) {
    const std::string folder = dataFolder + kFullBackupsFolder + "\\" + name;
    for (const std::string& path :
         {dataFolder + kRegistryBackupsFolder, dataFolder + std::string(kFullBackupsFolder), folder})
        CreateDirectoryA(path.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WriteBackupMarker(const std::string& dataFolder, const std::string& name) {
    const std::string marker = dataFolder + kRegistryBackupsFolder + "\\" + name;
    qv::FileHandle file(CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

}  // namespace qv::tools
