#include "engine/CommandTable.h"

#include "engine/EngineCommand.h"
#include "engine/repair/autostart/AutostartCommands.h"
#include "engine/repair/driver/DriverCommands.h"
#include "engine/repair/hives/HiveCommands.h"
#include "engine/repair/lsp/LspCommands.h"
#include "engine/repair/lsp/LspPipe.h"
#include "engine/repair/quarantine/QuarantineCommands.h"
#include "engine/repair/registry/RegistryQuarantine.h"
#include "engine/scan/deep/DeepScanCommands.h"
#include "engine/scan/registry/RegistryMatchers.h"
#include "engine/scan/session/ScanCommands.h"
#include "engine/system/SystemCommands.h"

namespace qv::engine {

namespace {

const bridge::KYRCommandEntry kEngineCommands[] = {
    {"SetOption", &EngineCommand<SetOptionCommand>},
    {"GetOption", &EngineCommand<GetOptionCommand>},
    {"ToggleObject", &EngineCommand<ToggleObjectCommand>},
    {"PreLoadDatabase", &EngineCommand<PreLoadDatabaseCommand>},
    {"LoadDatabase", &EngineCommand<LoadDatabaseCommand>},
    {"PostLoadDatabase", &EngineCommand<PostLoadDatabaseCommand>},
    {"PreScan", &EngineCommand<PreScanCommand>},
    {"PostScan", &EngineCommand<PostScanCommand>},
    {"StopScan", &EngineCommand<StopScanCommand>},
    {"PreDbScan", &EngineCommand<PreDbScanCommand>},
    {"PostDbScan", &EngineCommand<PostDbScanCommand>},
    {"AddRunOnce", &EngineCommand<AddRunOnceCommand>},
    {"GetStatus", &EngineCommand<GetStatusCommand>},
    {"DefCount", &EngineCommand<DefCountCommand>},
    {"ClearSelectedFolders", &EngineCommand<ClearSelectedFoldersCommand>},
    {"SelectFolder", &EngineCommand<SelectFolderCommand>},
    {"ClearIgnoreItems", &EngineCommand<ClearIgnoreItemsCommand>},
    {"IgnoreItem", &EngineCommand<IgnoreItemCommand>},
    {"GetNumberIgnoreItems", &EngineCommand<GetNumberIgnoreItemsCommand>},
    {"GetIgnoreItem", &EngineCommand<GetIgnoreItemCommand>},
    {"DeleteIgnoreItem", &EngineCommand<DeleteIgnoreItemCommand>},
    {"UpdateProduct", &EngineCommand<UpdateProductCommand>},
    {"GetAutoUpdateLevel", &EngineCommand<GetAutoUpdateLevelCommand>},
    {"SetAutoUpdateLevel", &EngineCommand<SetAutoUpdateLevelCommand>},
    {"RegKeyExist", &EngineCommand<RegKeyExistCommand>},
    {"RegValueExist", &EngineCommand<RegValueExistCommand>},
    {"GetRegistryValue", &EngineCommand<GetRegistryValueCommand>},
    {"SetRegistryValue", &EngineCommand<SetRegistryValueCommand>},
    {"SetRegistryDWORD", &EngineCommand<SetRegistryDWORDCommand>},
    {"findmd5", &EngineCommand<findmd5Command>},
    {"bytescan", &EngineCommand<bytescanCommand>},
    {"EnumProcesses", &EngineCommand<EnumProcessesCommand>},
    {"EnumModules", &EngineCommand<EnumModulesCommand>},
    {"SetScanText", &EngineCommand<SetScanTextCommand>},
    {"Escape", &EngineCommand<EscapeCommand>},
    {"AddTotalProgressTicks", &EngineCommand<AddTotalProgressTicksCommand>},
    {"AddTicks", &EngineCommand<AddTicksCommand>},
    {"AddScanned", &EngineCommand<AddScannedCommand>},
    {"FindLsp", &EngineCommand<FindLspCommand>},
    {"RegisterLsp", &EngineCommand<RegisterLspCommand>},
    {"StartFirewall", &EngineCommand<StartFirewallCommand>},
    {"CallSTDAPIFunc", &EngineCommand<CallSTDAPIFuncCommand>},
    {"GetCLSID", &EngineCommand<GetCLSIDCommand>},
    {"isDriverInstalled", &EngineCommand<isDriverInstalledCommand>},
    {"isDriverConnected", &EngineCommand<isDriverConnectedCommand>},
    {"InstallDriver", &EngineCommand<InstallDriverCommand>},
    {"UninstallDriver", &EngineCommand<UninstallDriverCommand>},
    {"StartDriver", &EngineCommand<StartDriverCommand>},
    {"SendDriver", &EngineCommand<SendDriverCommand>},
    {"AddDriverResponse", &EngineCommand<AddDriverResponseCommand>},
    {"RemoveDriverResponse", &EngineCommand<RemoveDriverResponseCommand>},
    {"scancat", &EngineCommand<scancatCommand>},
    {"changecat", &EngineCommand<changecatCommand>},
    {"changespy", &EngineCommand<changespyCommand>},
    {"changethreat", &EngineCommand<changethreatCommand>},
    {"_ign", &EngineCommand<_ignCommand>},
    {"patt", &EngineCommand<pattCommand>},
    {"rpatt", &EngineCommand<rpattCommand>},
    {"md5h", &EngineCommand<md5hCommand>},
    {"byte", &EngineCommand<byteCommand>},
    {"path", &EngineCommand<pathCommand>},
    {"lspp", &EngineCommand<lsppCommand>},
    {"fold", &EngineCommand<foldCommand>},
    {"lspf", &EngineCommand<lspfCommand>},
    {"regv", &EngineCommand<regvCommand>},
    {"regk", &EngineCommand<regkCommand>},
    {"cook", &EngineCommand<cookCommand>},
    {"PreQuarantine", &EngineCommand<PreQuarantineCommand>},
    {"PostQuarantine", &EngineCommand<PostQuarantineCommand>},
    {"QuarantineFile", &EngineCommand<QuarantineFileCommand>},
    {"DeRegisterLsp", &EngineCommand<DeRegisterLspCommand>},
    {"QuarantineCookie", &EngineCommand<QuarantineCookieCommand>},
    {"QuarantineFireFoxCookie", &EngineCommand<QuarantineFireFoxCookieCommand>},
    {"QuarantineLineInFile", &EngineCommand<QuarantineLineInFileCommand>},
    {"RegValueQuarantine", &EngineCommand<RegValueQuarantineCommand>},
    {"RegKeyQuarantine", &EngineCommand<RegKeyQuarantineCommand>},
    {"LSPFix", &EngineCommand<LSPFixCommand>},
    {"PreUnQuarantine", &EngineCommand<PreUnQuarantineCommand>},
    {"PostUnQuarantine", &EngineCommand<PostUnQuarantineCommand>},
    {"UnQuarantine", &EngineCommand<UnQuarantineWithRegistryCommand>},
    {"MakeRegistryBackup", &EngineCommand<MakeRegistryBackupCommand>},
    {"RestoreRegistryBackup", &EngineCommand<RestoreRegistryBackupCommand>},
    {nullptr, nullptr},
};

}  // namespace

const bridge::KYRCommandEntry* EngineCommandTable() {
    return kEngineCommands;
}

}  // namespace qv::engine
