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
#include "engine/repair/registryremoval/RegistryQuarantine.h"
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
    {"SetOption", FamilyBody<&SetOptionCommand>, Words::Exactly(3), nullptr, WrongCount::kErrorOnly},
    {"GetOption", FamilyBody<&GetOptionCommand>, Words::Exactly(2), nullptr, WrongCount::kErrorOnly},
    {"ToggleObject", FamilyBody<&ToggleObjectCommand>, Words::Exactly(4),
     "Should be: ToggleObject Type Cmd keyName"},
    {"PreLoadDatabase", FamilyBody<&PreLoadDatabaseCommand>, Words::Exactly(1), "Should be: PreLoadDatabase"},
    {"LoadDatabase", FamilyBody<&LoadDatabaseCommand>, Words::Between(1, 2),
     "LoadDatabase: invalid number of arguments."},
    {"PostLoadDatabase", FamilyBody<&PostLoadDatabaseCommand>, Words::Exactly(1),
     "Should be: PostLoadDatabase"},
    {"PreScan", FamilyBody<&PreScanCommand>, Words::Exactly(1), "Should be: PreScan"},
    {"PostScan", FamilyBody<&PostScanCommand>, Words::Exactly(1), "Should be: PostScan"},
    {"StopScan", FamilyBody<&StopScanCommand>, Words::Exactly(1), "Should be: StopScan"},
    // PreDbScan takes any words.
    {"PreDbScan", FamilyBody<&PreDbScanCommand>, Words::Any(), nullptr},
    {"PostDbScan", FamilyBody<&PostDbScanCommand>, Words::Exactly(1), "Should be: DeepScan"},
    {"AddRunOnce", FamilyBody<&AddRunOnceCommand>, Words::Exactly(3),
     "Should be: AddRunOnce {Name FilePath}"},
    {"GetStatus", FamilyBody<&GetStatusCommand>, Words::Exactly(1), "Should be: GetStatus"},
    {"DefCount", FamilyBody<&DefCountCommand>, Words::Exactly(2), "Should be: DefCount <number>"},
    {"ClearSelectedFolders", FamilyBody<&ClearSelectedFoldersCommand>, Words::Exactly(1),
     "Should be: ClearSelectedFolders"},
    {"SelectFolder", FamilyBody<&SelectFolderCommand>, Words::Exactly(2), "Should be: SelectFolder {Folder}"},
    {"ClearIgnoreItems", FamilyBody<&ClearIgnoreItemsCommand>, Words::Exactly(1),
     "Should be: ClearIgnoreItems"},
    {"IgnoreItem", FamilyBody<&IgnoreItemCommand>, Words::Exactly(2), "Should be: IgnoreItem {Item}"},
    {"GetNumberIgnoreItems", FamilyBody<&GetNumberIgnoreItemsCommand>, Words::Exactly(1),
     "Should be: GetNumberIgnoreItems"},
    {"GetIgnoreItem", FamilyBody<&GetIgnoreItemCommand>, Words::Exactly(2),
     "Should be: GetIgnoreItem {index}"},
    {"DeleteIgnoreItem", FamilyBody<&DeleteIgnoreItemCommand>, Words::Exactly(2),
     "Should be: DeleteIgnoreItem {index}"},
    {"UpdateProduct", FamilyBody<&UpdateProductCommand>, Words::Exactly(5),
     "Should be: UpdateProduct {AppName AppPath UpToDate Running}"},
    {"GetAutoUpdateLevel", FamilyBody<&GetAutoUpdateLevelCommand>, Words::Exactly(1),
     "Should be: GetAutoUpdateLevel"},
    {"SetAutoUpdateLevel", FamilyBody<&SetAutoUpdateLevelCommand>, Words::Exactly(2),
     "Should be: SetAutoUpdateLevel {Level}"},
    {"RegKeyExist", FamilyBody<&RegKeyExistCommand>, Words::Exactly(2), "Should be: RegKeyExist {Key}"},
    {"RegValueExist", FamilyBody<&RegValueExistCommand>, Words::Exactly(3),
     "Should be: RegValueExist {Key Value}"},
    {"GetRegistryValue", FamilyBody<&GetRegistryValueCommand>, Words::Exactly(3),
     "Should be: GetRegistryValue \"key\" \"value\""},
    {"SetRegistryValue", FamilyBody<&SetRegistryValueCommand>, Words::Exactly(4),
     "Should be: SetRegistryValue \"key\" \"value\" \"data\""},
    {"SetRegistryDWORD", FamilyBody<&SetRegistryDWORDCommand>, Words::Exactly(4),
     "Should be: SetRegistryDWORD \"key\" \"value\" \"data\""},
    {"findmd5", FamilyBody<&findmd5Command>, Words::Exactly(2), "Should be: findmd5 {filePath}"},
    {"bytescan", FamilyBody<&bytescanCommand>, Words::Exactly(2), "Should be: bytescan {filePath}"},
    {"EnumProcesses", FamilyBody<&EnumProcessesCommand>, Words::Exactly(2),
     "Should be: EnumProcesses {KYR_Function}"},
    {"EnumModules", FamilyBody<&EnumModulesCommand>, Words::Exactly(3),
     "Should be: EnumModules {KYR_Function processID}"},
    {"SetScanText", FamilyBody<&SetScanTextCommand>, Words::Exactly(2), "Should be: SetScanText {Text};"},
    {"Escape", FamilyBody<&EscapeCommand>, Words::Exactly(2), "Should be: Escape {Text};"},
    {"AddTotalProgressTicks", FamilyBody<&AddTotalProgressTicksCommand>, Words::Exactly(2),
     "Should be: AddTotalProgressTicks {Ticks};"},
    {"AddTicks", FamilyBody<&AddTicksCommand>, Words::Exactly(2), "Should be: AddTicks {Ticks};"},
    // AddScanned has always answered with the usage text of AddTicks.
    {"AddScanned", FamilyBody<&AddScannedCommand>, Words::Exactly(2), "Should be: AddTicks {Ticks};"},
    {"FindLsp", FamilyBody<&FindLspCommand>, Words::Exactly(2), "Should be: FindLsp {Name};"},
    {"RegisterLsp", FamilyBody<&RegisterLspCommand>, Words::Exactly(3),
     "Should be: RegisterLsp {Name} {Path};"},
    {"StartFirewall", FamilyBody<&StartFirewallCommand>, Words::Exactly(3),
     "Should be: StartFirewall {app_name} {app_path}"},
    {"CallSTDAPIFunc", FamilyBody<&CallSTDAPIFuncCommand>, Words::Exactly(3),
     "Should be: CallDLLFunc {dll_path} {function}"},
    {"GetCLSID", FamilyBody<&GetCLSIDCommand>, Words::Exactly(2), "Should be: GetCLSID {dll_path}"},
    {"isDriverInstalled", FamilyBody<&isDriverInstalledCommand>, Words::Exactly(2),
     "Should be: isDriverInstalled <drivername>;"},
    {"isDriverConnected", FamilyBody<&isDriverConnectedCommand>, Words::Exactly(1),
     "Should be: isDriverConnected;"},
    {"InstallDriver", FamilyBody<&InstallDriverCommand>, Words::Between(3, 4),
     "Should be: InstallDriver {app name} {company name} {driverpath};"},
    {"UninstallDriver", FamilyBody<&UninstallDriverCommand>, Words::Between(3, 4),
     "Should be: UninstallDriver {app name} {company name} {driverpath};"},
    {"StartDriver", FamilyBody<&StartDriverCommand>, Words::Exactly(3),
     "Should be: StartDriver (driver name} {port name};"},
    // SendDriver counts its words itself: with no driver port it answers "0" whatever
    // it was given, and each driver command has its own count.
    {"SendDriver", FamilyBody<&SendDriverCommand>, Words::Any(), nullptr},
    {"AddDriverResponse", FamilyBody<&AddDriverResponseCommand>, Words::Exactly(3),
     "Should be: AddDriverResponse {message} {responsefunc}"},
    {"RemoveDriverResponse", FamilyBody<&RemoveDriverResponseCommand>, Words::Exactly(3),
     "Should be: RemoveDriverReponse {message} {responsefunc}"},
    {"scancat", FamilyBody<&scancatCommand>, Words::Exactly(2), "Should be: scancat {Category}"},
    {"changecat", FamilyBody<&changecatCommand>, Words::Exactly(2), "Should be: changecat {Category}"},
    {"changespy", FamilyBody<&changespyCommand>, Words::Exactly(2), "Should be: changespy {SpyWareName}"},
    {"changethreat", FamilyBody<&changethreatCommand>, Words::Exactly(2), "Should be: changethreat {level}"},
    {"_ign", FamilyBody<&_ignCommand>, Words::Exactly(3), "Should be: _ign {defid} {PathPattern}"},
    {"patt", FamilyBody<&pattCommand>, Words::Exactly(3), "Should be: patt {defid} {FilePattern}"},
    {"rpatt", FamilyBody<&rpattCommand>, Words::Exactly(3), "Should be: rpatt {defid} {FilePattern}"},
    {"md5h", FamilyBody<&md5hCommand>, Words::Exactly(3), "Should be: md5h {defid} {MD5}"},
    {"byte", FamilyBody<&byteCommand>, Words::Exactly(5),
     "Should be: byte {defid} {target} {offset} {pattern}"},
    // The provider matchers name the word they were called by in their usage text.
    {"path", FamilyBody<&pathCommand>, Words::Exactly(3), " {defid} {Path}", WrongCount::kUsageAfterName},
    {"lspp", FamilyBody<&lsppCommand>, Words::Exactly(3), " {defid} {Path}", WrongCount::kUsageAfterName},
    {"fold", FamilyBody<&foldCommand>, Words::Exactly(3), " {defid} {Folder}", WrongCount::kUsageAfterName},
    {"lspf", FamilyBody<&lspfCommand>, Words::Exactly(3), " {defid} {Folder}", WrongCount::kUsageAfterName},
    {"regv", FamilyBody<&regvCommand>, Words::Exactly(6),
     "Should be: regv {defid Path ValueName SearchValue ReplaceValue}"},
    {"regk", FamilyBody<&regkCommand>, Words::Exactly(3), "Should be: regk {defid} {Path}"},
    {"cook", FamilyBody<&cookCommand>, Words::Exactly(3), "Should be: cook {defid} {CookieName}"},
    {"PreQuarantine", FamilyBody<&PreQuarantineCommand>, Words::Exactly(1), "Should be: PreQuarantine;"},
    {"PostQuarantine", FamilyBody<&PostQuarantineCommand>, Words::Exactly(1), "Should be: PostQuarantine;"},
    {"QuarantineFile", FamilyBody<&QuarantineFileCommand>, Words::Between(2, 3),
     "Should be: QuarantineFile {FilePath} [\"DELETE\"]"},
    {"DeRegisterLsp", FamilyBody<&DeRegisterLspCommand>, Words::Between(2, 3),
     "Should be: DeRegisterLsp {catalogid} {path}"},
    {"QuarantineCookie", FamilyBody<&QuarantineCookieCommand>, Words::Exactly(2),
     "Should be: QuarantineCookie {CookieName}"},
    {"QuarantineFireFoxCookie", FamilyBody<&QuarantineFireFoxCookieCommand>, Words::Exactly(3),
     "Should be: QuarantineFireFoxCookie {CookieFile} {CookieName}"},
    {"QuarantineLineInFile", FamilyBody<&QuarantineLineInFileCommand>, Words::Between(4, 5),
     "Should be: QuarantineLineInFile {FilePath} SearchValue ReplaceValue [deleteFlag]"},
    {"RegValueQuarantine", FamilyBody<&RegValueQuarantineCommand>, Words::Between(5, 6),
     "Should be: RegValueQuarantine {Path ValueName SearchValue ReplaceValue [deleteFlag]}"},
    {"RegKeyQuarantine", FamilyBody<&RegKeyQuarantineCommand>, Words::Between(2, 3),
     "Should be: RegKeyQuarantine {Path  [deleteFlag]}"},
    {"LSPFix", FamilyBody<&LSPFixCommand>, Words::Exactly(1), "Should be: LSPFix"},
    {"PreUnQuarantine", FamilyBody<&PreUnQuarantineCommand>, Words::Exactly(1),
     "Should be: PreUnQuarantine;"},
    {"PostUnQuarantine", FamilyBody<&PostUnQuarantineCommand>, Words::Exactly(1),
     "Should be: PostUnQuarantine;"},
    // Three words put back a file or a registry item, four a line, six a line by number.
    {"UnQuarantine", FamilyBody<&UnQuarantineWithRegistryCommand>, Words::OneOf({3, 4, 6}),
     "Should be: UnQuarantine {Type QFile OFile}\t\t\t\t\t\t\t  \n"
     "\tor UnQuarantine {Type QRegFile}\t\t\t\t\t\t\t  \n"
     "\tor UnQuarantine {Type QFile, OFile, LineNumber, Line}"},
    // The hive backups answer a wrong count as any other failure: "0" with TCL_OK.
    {"MakeRegistryBackup", FamilyBody<&MakeRegistryBackupCommand>, Words::Exactly(2), nullptr,
     WrongCount::kAnswerZero},
    {"RestoreRegistryBackup", FamilyBody<&RestoreRegistryBackupCommand>, Words::Exactly(2), nullptr,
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
