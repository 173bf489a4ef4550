#include "engine/repair/hives/HiveBackup.h"

#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/SystemInfo.h"
#include "engine/repair/hives/HiveFiles.h"

namespace qv::engine {

namespace {

using SaveKeyExFunction = LONG(WINAPI*)(HKEY, LPCSTR, LPSECURITY_ATTRIBUTES, DWORD);

// RegSaveKeyExA where advapi32 has it, looked up once.
SaveKeyExFunction SaveKeyEx() {
    static const SaveKeyExFunction function = [] {
        HMODULE advapi = GetModuleHandleA("advapi32");
        return advapi ? reinterpret_cast<SaveKeyExFunction>(GetProcAddress(advapi, "RegSaveKeyExA"))
                      : nullptr;
    }();
    return function;
}

REGSAM ViewFlag() {
    static const REGSAM flag = IsWow64() ? KEY_WOW64_64KEY : 0;
    return flag;
}

constexpr char kWin9xTemporaryFile[] = "C:\\REGIHIVE.BAK";

}  // namespace

LONG SaveRegistryHive(HKEY root, const char* subkey, const std::string& file, DWORD format) {
    RegKey opened;
    if (subkey) {
        const LONG status = RegOpenKeyExA(root, subkey, 0, READ_CONTROL | ViewFlag(), opened.Receive());
        if (status != ERROR_SUCCESS) return status;
        if (opened.get() == root) opened.release();  // the root handed back as it was given
    }
    const HKEY key = opened ? opened.get() : root;
    const bool win9x = IsWin9x();
    const std::string written = win9x ? kWin9xTemporaryFile : file;
    DWORD status = RemoveFileClearingAttributes(written);
    if (status == ERROR_SUCCESS) {
        const SaveKeyExFunction saveEx = SaveKeyEx();
        status = static_cast<DWORD>(saveEx ? saveEx(key, written.c_str(), nullptr, format)
                                           : RegSaveKeyA(key, written.c_str(), nullptr));
    }
    if (status == ERROR_SUCCESS && win9x && !MoveFileReplacing(file, written)) {
        status = GetLastError();
        if (status == ERROR_SUCCESS) status = ERROR_WRITE_FAULT;
    }
    return static_cast<LONG>(status);
}

bool MakeRegistryBackup(const std::string& folder, const std::string& userSid, CLogFile* log) {
    if (IsWin9x()) {
        const LONG status = SaveRegistryHive(HKEY_LOCAL_MACHINE, nullptr, folder + "\\SYSTEM", 1);
        if (status != ERROR_SUCCESS)
            LogMessage(log, "Could not save the registry into %s: %ld", folder.c_str(), status);
        return status == ERROR_SUCCESS;
    }
    struct Hive {
        const char* file;
        HKEY root;
        const char* subkey;
        DWORD format;
    };
    const Hive hives[] = {
        {"SAM", HKEY_LOCAL_MACHINE, "SAM", 1},
        {"SECURITY", HKEY_LOCAL_MACHINE, "SECURITY", 1},
        {"SOFTWARE", HKEY_LOCAL_MACHINE, "SOFTWARE", 2},
        {"SYSTEM", HKEY_LOCAL_MACHINE, "SYSTEM", 2},
        {"DEFAULT", HKEY_USERS, ".DEFAULT", 1},
        {"CURRENT_USER", userSid.empty() ? HKEY_CURRENT_USER : HKEY_USERS,
         userSid.empty() ? nullptr : userSid.c_str(), 1},
    };
    for (const Hive& hive : hives) {
        const LONG status = SaveRegistryHive(hive.root, hive.subkey, folder + "\\" + hive.file, hive.format);
        if (status != ERROR_SUCCESS) {
            LogMessage(log, "Could not save the registry hive %s into %s: %ld", hive.file, folder.c_str(),
                       status);
            return false;
        }
    }
    return true;
}

}  // namespace qv::engine
