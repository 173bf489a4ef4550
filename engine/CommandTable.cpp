#include "engine/CommandTable.h"

#include "engine/EngineCommand.h"
#include "engine/repair/autostart/AutostartCommands.h"
#include "engine/repair/hives/HiveCommands.h"
#include "engine/repair/quarantine/QuarantineCommands.h"
#include "engine/system/SystemCommands.h"

namespace qv::engine {

namespace {

const bridge::KYRCommandEntry kEngineCommands[] = {
    {"SetOption", &EngineCommand<SetOptionCommand>},
    {"GetOption", &EngineCommand<GetOptionCommand>},
    {"ToggleObject", &EngineCommand<ToggleObjectCommand>},
    {"AddRunOnce", &EngineCommand<AddRunOnceCommand>},
    {"UpdateProduct", &EngineCommand<UpdateProductCommand>},
    {"GetAutoUpdateLevel", &EngineCommand<GetAutoUpdateLevelCommand>},
    {"SetAutoUpdateLevel", &EngineCommand<SetAutoUpdateLevelCommand>},
    {"RegKeyExist", &EngineCommand<RegKeyExistCommand>},
    {"RegValueExist", &EngineCommand<RegValueExistCommand>},
    {"GetRegistryValue", &EngineCommand<GetRegistryValueCommand>},
    {"SetRegistryValue", &EngineCommand<SetRegistryValueCommand>},
    {"SetRegistryDWORD", &EngineCommand<SetRegistryDWORDCommand>},
    {"CallSTDAPIFunc", &EngineCommand<CallSTDAPIFuncCommand>},
    {"GetCLSID", &EngineCommand<GetCLSIDCommand>},
    {"PreQuarantine", &EngineCommand<PreQuarantineCommand>},
    {"PostQuarantine", &EngineCommand<PostQuarantineCommand>},
    {"QuarantineFile", &EngineCommand<QuarantineFileCommand>},
    {"QuarantineCookie", &EngineCommand<QuarantineCookieCommand>},
    {"QuarantineFireFoxCookie", &EngineCommand<QuarantineFireFoxCookieCommand>},
    {"QuarantineLineInFile", &EngineCommand<QuarantineLineInFileCommand>},
    {"PreUnQuarantine", &EngineCommand<PreUnQuarantineCommand>},
    {"PostUnQuarantine", &EngineCommand<PostUnQuarantineCommand>},
    {"UnQuarantine", &EngineCommand<UnQuarantineCommand>},
    {"MakeRegistryBackup", &EngineCommand<MakeRegistryBackupCommand>},
    {"RestoreRegistryBackup", &EngineCommand<RestoreRegistryBackupCommand>},
    {nullptr, nullptr},
};

}  // namespace

const bridge::KYRCommandEntry* EngineCommandTable() {
    return kEngineCommands;
}

}  // namespace qv::engine
