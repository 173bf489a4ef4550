#include "engine/CommandTable.h"

#include <array>
#include <cstring>
#include <iterator>
#include <utility>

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

// Every command: its name, its body, the word counts it takes and its usage text
// (see EngineCommand.h). The order is the order of the table hosts get.
constexpr EngineCommandRow kRows[] = {
    // The engine variables answer a wrong count with TCL_ERROR alone.
    {"SetOption", &SetOptionCommand, Words::Exactly(3), nullptr, WrongCount::kErrorOnly},
    {"GetOption", &GetOptionCommand, Words::Exactly(2), nullptr, WrongCount::kErrorOnly},
    {"ToggleObject", &ToggleObjectCommand, Words::Exactly(4), "Should be: ToggleObject Type Cmd keyName"},
    {"PreLoadDatabase", &PreLoadDatabaseCommand, Words::Exactly(1), "Should be: PreLoadDatabase"},
    {"LoadDatabase", &LoadDatabaseCommand, Words::Between(1, 2),
     "LoadDatabase: invalid number of arguments."},
    {"PostLoadDatabase", &PostLoadDatabaseCommand, Words::Exactly(1), "Should be: PostLoadDatabase"},
    {"PreScan", &PreScanCommand, Words::Exactly(1), "Should be: PreScan"},
    {"PostScan", &PostScanCommand, Words::Exactly(1), "Should be: PostScan"},
    {"StopScan", &StopScanCommand, Words::Exactly(1), "Should be: StopScan"},
    // PreDbScan takes any words.
    {"PreDbScan", &PreDbScanCommand, Words::Any(), nullptr},
    {"PostDbScan", &PostDbScanCommand, Words::Exactly(1), "Should be: DeepScan"},
    {"AddRunOnce", &AddRunOnceCommand, Words::Exactly(3), "Should be: AddRunOnce {Name FilePath}"},
    {"GetStatus", &GetStatusCommand, Words::Exactly(1), "Should be: GetStatus"},
    {"DefCount", &DefCountCommand, Words::Exactly(2), "Should be: DefCount <number>"},
    {"ClearSelectedFolders", &ClearSelectedFoldersCommand, Words::Exactly(1),
     "Should be: ClearSelectedFolders"},
    {"SelectFolder", &SelectFolderCommand, Words::Exactly(2), "Should be: SelectFolder {Folder}"},
    {"ClearIgnoreItems", &ClearIgnoreItemsCommand, Words::Exactly(1), "Should be: ClearIgnoreItems"},
    {"IgnoreItem", &IgnoreItemCommand, Words::Exactly(2), "Should be: IgnoreItem {Item}"},
    {"GetNumberIgnoreItems", &GetNumberIgnoreItemsCommand, Words::Exactly(1),
     "Should be: GetNumberIgnoreItems"},
    {"GetIgnoreItem", &GetIgnoreItemCommand, Words::Exactly(2), "Should be: GetIgnoreItem {index}"},
    {"DeleteIgnoreItem", &DeleteIgnoreItemCommand, Words::Exactly(2), "Should be: DeleteIgnoreItem {index}"},
    {"UpdateProduct", &UpdateProductCommand, Words::Exactly(5),
     "Should be: UpdateProduct {AppName AppPath UpToDate Running}"},
    {"GetAutoUpdateLevel", &GetAutoUpdateLevelCommand, Words::Exactly(1), "Should be: GetAutoUpdateLevel"},
    {"SetAutoUpdateLevel", &SetAutoUpdateLevelCommand, Words::Exactly(2),
     "Should be: SetAutoUpdateLevel {Level}"},
    {"RegKeyExist", &RegKeyExistCommand, Words::Exactly(2), "Should be: RegKeyExist {Key}"},
    {"RegValueExist", &RegValueExistCommand, Words::Exactly(3), "Should be: RegValueExist {Key Value}"},
    {"GetRegistryValue", &GetRegistryValueCommand, Words::Exactly(3),
     "Should be: GetRegistryValue \"key\" \"value\""},
    {"SetRegistryValue", &SetRegistryValueCommand, Words::Exactly(4),
     "Should be: SetRegistryValue \"key\" \"value\" \"data\""},
    {"SetRegistryDWORD", &SetRegistryDWORDCommand, Words::Exactly(4),
     "Should be: SetRegistryDWORD \"key\" \"value\" \"data\""},
    {"findmd5", &findmd5Command, Words::Exactly(2), "Should be: findmd5 {filePath}"},
    {"bytescan", &bytescanCommand, Words::Exactly(2), "Should be: bytescan {filePath}"},
    {"EnumProcesses", &EnumProcessesCommand, Words::Exactly(2), "Should be: EnumProcesses {KYR_Function}"},
    {"EnumModules", &EnumModulesCommand, Words::Exactly(3),
     "Should be: EnumModules {KYR_Function processID}"},
    {"SetScanText", &SetScanTextCommand, Words::Exactly(2), "Should be: SetScanText {Text};"},
    {"Escape", &EscapeCommand, Words::Exactly(2), "Should be: Escape {Text};"},
    {"AddTotalProgressTicks", &AddTotalProgressTicksCommand, Words::Exactly(2),
     "Should be: AddTotalProgressTicks {Ticks};"},
    {"AddTicks", &AddTicksCommand, Words::Exactly(2), "Should be: AddTicks {Ticks};"},
    // AddScanned has always answered with the usage text of AddTicks.
    {"AddScanned", &AddScannedCommand, Words::Exactly(2), "Should be: AddTicks {Ticks};"},
    {"FindLsp", &FindLspCommand, Words::Exactly(2), "Should be: FindLsp {Name};"},
    {"RegisterLsp", &RegisterLspCommand, Words::Exactly(3), "Should be: RegisterLsp {Name} {Path};"},
    {"StartFirewall", &StartFirewallCommand, Words::Exactly(3),
     "Should be: StartFirewall {app_name} {app_path}"},
    {"CallSTDAPIFunc", &CallSTDAPIFuncCommand, Words::Exactly(3),
     "Should be: CallDLLFunc {dll_path} {function}"},
    {"GetCLSID", &GetCLSIDCommand, Words::Exactly(2), "Should be: GetCLSID {dll_path}"},
    {"isDriverInstalled", &isDriverInstalledCommand, Words::Exactly(2),
     "Should be: isDriverInstalled <drivername>;"},
    {"isDriverConnected", &isDriverConnectedCommand, Words::Exactly(1), "Should be: isDriverConnected;"},
    {"InstallDriver", &InstallDriverCommand, Words::Between(3, 4),
     "Should be: InstallDriver {app name} {company name} {driverpath};"},
    {"UninstallDriver", &UninstallDriverCommand, Words::Between(3, 4),
     "Should be: UninstallDriver {app name} {company name} {driverpath};"},
    {"StartDriver", &StartDriverCommand, Words::Exactly(3),
     "Should be: StartDriver (driver name} {port name};"},
    // SendDriver counts its words itself: with no driver port it answers "0" whatever
    // it was given, and each driver command has its own count.
    {"SendDriver", &SendDriverCommand, Words::Any(), nullptr},
    {"AddDriverResponse", &AddDriverResponseCommand, Words::Exactly(3),
     "Should be: AddDriverResponse {message} {responsefunc}"},
    {"RemoveDriverResponse", &RemoveDriverResponseCommand, Words::Exactly(3),
     "Should be: RemoveDriverReponse {message} {responsefunc}"},
    {"scancat", &scancatCommand, Words::Exactly(2), "Should be: scancat {Category}"},
    {"changecat", &changecatCommand, Words::Exactly(2), "Should be: changecat {Category}"},
    {"changespy", &changespyCommand, Words::Exactly(2), "Should be: changespy {SpyWareName}"},
    {"changethreat", &changethreatCommand, Words::Exactly(2), "Should be: changethreat {level}"},
    {"_ign", &_ignCommand, Words::Exactly(3), "Should be: _ign {defid} {PathPattern}"},
    {"patt", &pattCommand, Words::Exactly(3), "Should be: patt {defid} {FilePattern}"},
    {"rpatt", &rpattCommand, Words::Exactly(3), "Should be: rpatt {defid} {FilePattern}"},
    {"md5h", &md5hCommand, Words::Exactly(3), "Should be: md5h {defid} {MD5}"},
    {"byte", &byteCommand, Words::Exactly(5), "Should be: byte {defid} {target} {offset} {pattern}"},
    // The provider matchers name the word they were called by in their usage text.
    {"path", &pathCommand, Words::Exactly(3), " {defid} {Path}", WrongCount::kUsageAfterName},
    {"lspp", &lsppCommand, Words::Exactly(3), " {defid} {Path}", WrongCount::kUsageAfterName},
    {"fold", &foldCommand, Words::Exactly(3), " {defid} {Folder}", WrongCount::kUsageAfterName},
    {"lspf", &lspfCommand, Words::Exactly(3), " {defid} {Folder}", WrongCount::kUsageAfterName},
    {"regv", &regvCommand, Words::Exactly(6),
     "Should be: regv {defid Path ValueName SearchValue ReplaceValue}"},
    {"regk", &regkCommand, Words::Exactly(3), "Should be: regk {defid} {Path}"},
    {"cook", &cookCommand, Words::Exactly(3), "Should be: cook {defid} {CookieName}"},
    {"PreQuarantine", &PreQuarantineCommand, Words::Exactly(1), "Should be: PreQuarantine;"},
    {"PostQuarantine", &PostQuarantineCommand, Words::Exactly(1), "Should be: PostQuarantine;"},
    {"QuarantineFile", &QuarantineFileCommand, Words::Between(2, 3),
     "Should be: QuarantineFile {FilePath} [\"DELETE\"]"},
    {"DeRegisterLsp", &DeRegisterLspCommand, Words::Between(2, 3),
     "Should be: DeRegisterLsp {catalogid} {path}"},
    {"QuarantineCookie", &QuarantineCookieCommand, Words::Exactly(2),
     "Should be: QuarantineCookie {CookieName}"},
    {"QuarantineFireFoxCookie", &QuarantineFireFoxCookieCommand, Words::Exactly(3),
     "Should be: QuarantineFireFoxCookie {CookieFile} {CookieName}"},
    {"QuarantineLineInFile", &QuarantineLineInFileCommand, Words::Between(4, 5),
     "Should be: QuarantineLineInFile {FilePath} SearchValue ReplaceValue [deleteFlag]"},
    {"RegValueQuarantine", &RegValueQuarantineCommand, Words::Between(5, 6),
     "Should be: RegValueQuarantine {Path ValueName SearchValue ReplaceValue [deleteFlag]}"},
    {"RegKeyQuarantine", &RegKeyQuarantineCommand, Words::Between(2, 3),
     "Should be: RegKeyQuarantine {Path  [deleteFlag]}"},
    {"LSPFix", &LSPFixCommand, Words::Exactly(1), "Should be: LSPFix"},
    {"PreUnQuarantine", &PreUnQuarantineCommand, Words::Exactly(1), "Should be: PreUnQuarantine;"},
    {"PostUnQuarantine", &PostUnQuarantineCommand, Words::Exactly(1), "Should be: PostUnQuarantine;"},
    // Three words put back a file or a registry item, four a line, six a line by number.
    {"UnQuarantine", &UnQuarantineWithRegistryCommand, Words::OneOf({3, 4, 6}),
     "Should be: UnQuarantine {Type QFile OFile}\t\t\t\t\t\t\t  \n"
     "\tor UnQuarantine {Type QRegFile}\t\t\t\t\t\t\t  \n"
     "\tor UnQuarantine {Type QFile, OFile, LineNumber, Line}"},
    // The hive backups answer a wrong count as any other failure: "0" with TCL_OK.
    {"MakeRegistryBackup", &MakeRegistryBackupCommand, Words::Exactly(2), nullptr, WrongCount::kAnswerZero},
    {"RestoreRegistryBackup", &RestoreRegistryBackupCommand, Words::Exactly(2), nullptr,
     WrongCount::kAnswerZero},
};

template <std::size_t Index>
int RowProcedure(ClientData clientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    return RunEngineCommand(kRows[Index], clientData, interp, argc, argv);
}

template <std::size_t... Index>
constexpr std::array<bridge::KYRCommandEntry, sizeof...(Index) + 1> HostTable(std::index_sequence<Index...>) {
    return {{{kRows[Index].name, &RowProcedure<Index>}..., {nullptr, nullptr}}};
}

constexpr auto kEngineCommands = HostTable(std::make_index_sequence<std::size(kRows)>());

}  // namespace

const bridge::KYRCommandEntry* EngineCommandTable() {
    return kEngineCommands.data();
}

Tcl_CmdProc* EngineCommandProcedure(const char* name) {
    for (const bridge::KYRCommandEntry& row : kEngineCommands)
        if (row.name && std::strcmp(row.name, name) == 0) return row.procedure;
    return nullptr;
}

}  // namespace qv::engine
