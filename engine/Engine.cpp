#include <winsock2.h>

#include "engine/Engine.h"

#include <new>

#include "bridge/TclEscape.h"
#include "common/CriticalSection.h"
#include "common/SystemInfo.h"
#include "engine/core/EngineUtil.h"
#include "engine/repair/driver/DriverCommands.h"

namespace qv::engine {

_DunmarelEngine::_DunmarelEngine(bridge::IKYR* host) : client(host), log(host) {
    InitializeCriticalSection(&currentItemLock);
    driverThreads.Attach(host);
    lspThreads.Attach(host);
}

_DunmarelEngine::~_DunmarelEngine() {
    DeleteCriticalSection(&currentItemLock);
}

void _DunmarelEngine::RegisterVariables() {
    EngineVariables& v = vars;
    BindInt("StatsScanNow", &v.StatsScanNow);
    BindInt("StatsTotalDefs", &v.StatsTotalDefs);
    BindInt("StatsProgress", &v.StatsProgress);
    BindInt("StatsTotalScanned", &v.StatsTotalScanned);
    BindInt("StatsInfectedKeys", &v.StatsInfectedKeys);
    BindInt("StatsInfectedFiles", &v.StatsInfectedFiles);
    BindInt("StatsInfectedFolders", &v.StatsInfectedFolders);
    BindString("StatsCurrentItem", &v.StatsCurrentItem, &currentItemLock);
    BindInt("OptStartupScan", &v.OptStartupScan);
    BindInt("OptScheduleScan", &v.OptScheduleScan);
    BindInt("OptScanAfterRestart", &v.OptScanAfterRestart);
    BindInt("OptScanActiveProcesses", &v.OptScanActiveProcesses);
    BindInt("OptScanRegistry", &v.OptScanRegistry);
    BindInt("OptScanCookies", &v.OptScanCookies);
    BindInt("OptScanFiles", &v.OptScanFiles);
    BindInt("OptScanP2P", &v.OptScanP2P);
    BindInt("OptDeepScan", &v.OptDeepScan);
    BindInt("OptAllDrives", &v.OptAllDrives);
    BindInt("OptDeepScanScheduleScan", &v.OptDeepScanScheduleScan);
    BindInt("WinsockLoaded", &v.WinsockLoaded);
    BindString("DirWindows", &v.DirWindows);
    BindString("DirSystem", &v.DirSystem);
    BindString("DirCommonProfile", &v.DirCommonProfile);
    BindString("DirProgramFiles", &v.DirProgramFiles);
    BindString("DirCurrentQuarantine", &v.DirCurrentQuarantine);
    BindString("DirCleanerAppData", &v.DirCleanerAppData);
    BindString("DirUserTemp", &v.DirUserTemp);
    BindString("DirUserAppData", &v.DirUserAppData);
    BindString("DirUserStartMenu", &v.DirUserStartMenu);
    BindString("DirCommonDesktop", &v.DirCommonDesktop);
    BindString("DirUserDesktop", &v.DirUserDesktop);
    BindString("DirUserCookies", &v.DirUserCookies);
    BindString("DirUserProfile", &v.DirUserProfile);
    BindInt("IsBadEnough", &v.IsBadEnough);
    BindString("MiscUserSID", &v.MiscUserSID);
    BindInt("MiscCurrentQuarantineNumber", &v.MiscCurrentQuarantineNumber);
}

void _DunmarelEngine::SetDefaults() {
    EngineVariables& v = vars;
    for (std::atomic<int>* counter :
         {&v.StatsScanNow, &v.StatsTotalDefs, &v.StatsProgress, &v.StatsTotalScanned, &v.StatsInfectedKeys,
          &v.StatsInfectedFiles, &v.StatsInfectedFolders, &v.OptStartupScan, &v.OptScheduleScan,
          &v.OptScanAfterRestart, &v.OptDeepScan, &v.OptAllDrives, &v.OptDeepScanScheduleScan, &v.IsBadEnough,
          &v.MiscCurrentQuarantineNumber}) {
        counter->store(0);
    }
    for (std::atomic<int>* scanSwitch :
         {&v.OptScanActiveProcesses, &v.OptScanRegistry, &v.OptScanCookies, &v.OptScanFiles, &v.OptScanP2P}) {
        scanSwitch->store(1);
    }
    for (std::string* text :
         {&v.DirWindows, &v.DirSystem, &v.DirCommonProfile, &v.DirProgramFiles, &v.DirCurrentQuarantine,
          &v.DirCleanerAppData, &v.DirUserTemp, &v.DirUserAppData, &v.DirUserStartMenu, &v.DirCommonDesktop,
          &v.DirUserDesktop, &v.DirUserCookies, &v.DirUserProfile, &v.MiscUserSID}) {
        text->clear();
    }
    CriticalSectionScope hold(&currentItemLock);
    v.StatsCurrentItem.clear();
}

namespace {

void StartWinsock(_DunmarelEngine& engine) {
    if (IsWin9x()) {
        engine.vars.WinsockLoaded.store(0);
        return;
    }
    engine.vars.WinsockLoaded.store(1);
    WSADATA data;
    if (const int error = WSAStartup(MAKEWORD(2, 2), &data)) {
        LogMessage(&engine.log, "\tUnable to load Winsock: %d\n", error);
        engine.vars.WinsockLoaded.store(0);
        return;
    }
    engine.winsockStarted = true;
    engine.winsockHeap.reset(HeapCreate(0, 128000, 0));
}

void EnableBackupPrivileges(_DunmarelEngine& engine, HANDLE token) {
    if (!EnablePrivilege(token, "SeBackupPrivilege")) engine.log.Write("Unable to gain backup privileges.");
    if (!EnablePrivilege(token, "SeRestorePrivilege")) engine.log.Write("Unable to gain restore privileges.");
}

void CreateDisabledStores() {
    static const char* const kStores[] = {
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledUninstall",
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DisabledBHO",
        "CLSID",
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledRun",
    };
    for (const char* store : kStores) {
        RegKey key;
        RegCreateKeyA(HKEY_LOCAL_MACHINE, store, key.Receive());
    }
}

}  // namespace

_DunmarelEngine* CreateEngine(bridge::IKYR* host) {
    // Made inside the try: the object's own members allocate too, and an exception of
    // theirs must end here, not cross the library's export.
    _DunmarelEngine* engine = nullptr;
    try {
        engine = new _DunmarelEngine(host);
    } catch (...) {
        return nullptr;
    }
    try {
        engine->RegisterVariables();
        StartWinsock(*engine);
        GetSystemDrive(engine->systemDrive);
        engine->SetDefaults();
        KernelHandle token;
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive());
        EnableBackupPrivileges(*engine, token.get());
        CreateDisabledStores();
    } catch (...) {
        DestroyEngine(engine);
        return nullptr;
    }
    return engine;
}

void DestroyEngine(_DunmarelEngine* engine) {
    if (!engine) return;
    engine->userHive.reset();
    StopDriverLink(engine->driverFamily);
    if (engine->lspThreads.Count() > 0) engine->lspThreads.StopAndWait();
    if (engine->winsockStarted) {
        engine->winsockHeap.reset();
        WSACleanup();
    }
    delete engine;
}

}  // namespace qv::engine
