// The system, autostart and hive commands driven through the engine's command table,
// the way scripts call them.
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>

#include "common/Handle.h"
#include "common/SystemInfo.h"
#include "common/testing/Seam.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/EngineTestRig.h"
#include "engine/repair/hives/HiveCommands.h"
#include "engine/system/SecurityCenterFake.h"
#include "engine/system/SystemCommands.h"
#include "engine/system/SystemTestSupport.h"
#include "tcl/TclApi.h"

namespace qv::engine {
namespace {

using testing::GetValue;
using testing::KeyExists;
using testing::PutValue;
using testing::ScratchKey;

// Redirects a predefined root to a key for as long as it lives.
class RootOverride {
  public:
    RootOverride(HKEY root, HKEY target) : root_(root) { RegOverridePredefKey(root, target); }
    ~RootOverride() { RegOverridePredefKey(root_, nullptr); }

  private:
    HKEY root_;
};

using EngineCommands = qv::engine::testing::EngineRig;

TEST_F(EngineCommands, WrongWordCountsAnswerTheUsageText) {
    const std::pair<const char*, const char*> cases[] = {
        {"ToggleObject BHO OFF", "Should be: ToggleObject Type Cmd keyName"},
        {"AddRunOnce Name", "Should be: AddRunOnce {Name FilePath}"},
        {"UpdateProduct a b c", "Should be: UpdateProduct {AppName AppPath UpToDate Running}"},
        {"GetAutoUpdateLevel 1", "Should be: GetAutoUpdateLevel"},
        {"SetAutoUpdateLevel", "Should be: SetAutoUpdateLevel {Level}"},
        {"RegKeyExist", "Should be: RegKeyExist {Key}"},
        {"RegValueExist k", "Should be: RegValueExist {Key Value}"},
        {"GetRegistryValue k v x", "Should be: GetRegistryValue \"key\" \"value\""},
        {"SetRegistryValue k v", "Should be: SetRegistryValue \"key\" \"value\" \"data\""},
        {"SetRegistryDWORD k v d x", "Should be: SetRegistryDWORD \"key\" \"value\" \"data\""},
        {"CallSTDAPIFunc dll", "Should be: CallDLLFunc {dll_path} {function}"},
        {"GetCLSID", "Should be: GetCLSID {dll_path}"},
    };
    for (const auto& [script, usage] : cases) {
        EXPECT_EQ(Run(script), std::make_pair(static_cast<int>(TCL_ERROR), std::string(usage))) << script;
    }
    // The backup commands answer "0" without an error code.
    for (const char* script : {"MakeRegistryBackup", "MakeRegistryBackup a b", "RestoreRegistryBackup"})
        EXPECT_EQ(Run(script), std::make_pair(static_cast<int>(TCL_OK), std::string("0"))) << script;
}

TEST_F(EngineCommands, RegistryCommandsAsATable) {
    ScratchKey scratch("Commands");
    Ok("SetOption MiscUserSID " + GetCurrentUserSid());
    const std::string key = "HKCU\\" + scratch.Path();
    PutValue(scratch.Get(), "Long", "Text", REG_SZ, std::string(300, 'y'));
    const std::pair<std::string, std::string> cases[] = {
        {"RegKeyExist {" + key + "}", "1"},
        {"RegKeyExist {" + key + "\\Missing}", "0"},
        {"RegKeyExist {HKXX\\Software}", "0"},
        {"SetRegistryValue {" + key + "\\New\\Path} Name {a [b] $c}", "1"},
        {"GetRegistryValue {" + key + "\\New\\Path} Name", "a [b] $c"},
        {"RegValueExist {" + key + "\\New\\Path} Name", "1"},
        {"RegValueExist {" + key + "\\New\\Path} Other", "0"},
        {"GetRegistryValue {" + key + "\\New\\Path} Other", ""},
        {"SetRegistryDWORD {" + key + "\\Dword} Number abc", "1"},
        {"GetRegistryValue {" + key + "\\Long} Text", std::string(300, 'y')},
        {"GetRegistryValue {" + key + "\\Missing} Text", ""},
    };
    for (const auto& [script, result] : cases) EXPECT_EQ(Ok(script), result) << script;
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(GetValue(scratch.Get(), "Dword", "Number", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data, std::string(4, '\0'));
    ASSERT_TRUE(GetValue(scratch.Get(), "New\\Path", "Name", type, data));
    EXPECT_EQ(data, std::string("a [b] $c") + '\0');
}

// Without MiscUserSID "HKCU" names no root.
TEST_F(EngineCommands, CurrentUserNeedsTheUserSid) {
    EXPECT_EQ(Ok("RegKeyExist {HKCU\\Software}"), "0");
    EXPECT_EQ(Ok("SetRegistryValue {HKCU\\Software\\Quellivarno Tests\\NoSid} a b"), "0");
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Quellivarno Tests\\NoSid"));
    EXPECT_EQ(Ok("RegKeyExist {HKLM\\Software}"), "1");
}

TEST_F(EngineCommands, RunOnceAndToggleObjectWorkBelowTheMachineRoot) {
    ScratchKey scratch("Commands");
    {
        RootOverride machine(HKEY_LOCAL_MACHINE, scratch.Get());
        EXPECT_EQ(Ok("AddRunOnce Quellivarno {C:\\Q\\Q.exe restart scan}"), "1");
        PutValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "App",
                 REG_EXPAND_SZ, std::string("%windir%\\app.exe") + '\0');
        EXPECT_EQ(Ok("ToggleObject startupprog Off App"), "");
        EXPECT_EQ(Run("ToggleObject startupprog Off App"),
                  std::make_pair(static_cast<int>(TCL_ERROR), std::string("Could not read App.")));
        EXPECT_EQ(Run("ToggleObject Service OFF App"),
                  std::make_pair(static_cast<int>(TCL_ERROR), std::string("Invalid Object Type")));
    }
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(GetValue(scratch.Get(),
                         "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx\\Quellivarno", "0000", type,
                         data));
    EXPECT_EQ(data, std::string("C:\\Q\\Q.exe restart scan") + '\0');
    ASSERT_TRUE(GetValue(scratch.Get(), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\DisabledRun", "App",
                         type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(data, std::string("%windir%\\app.exe") + '\0');
}

TEST_F(EngineCommands, ComponentCalls) {
    const std::string fixture = testing::TestProgramFolder() + "system_component_fixture.dll";
    const std::string marker = testing::ComponentMarkerKey();
    SHDeleteKeyA(HKEY_CURRENT_USER, marker.c_str());
    EXPECT_EQ(Ok("CallSTDAPIFunc {" + fixture + "} DllRegisterServer"), "1");
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, marker.c_str()));
    SHDeleteKeyA(HKEY_CURRENT_USER, marker.c_str());
    EXPECT_EQ(Ok("CallSTDAPIFunc {" + fixture + "} DllUnregisterServer"), "0");  // not exported
    EXPECT_EQ(Ok("GetCLSID {" + fixture + "}"), "{6B3F1C2A-9D4E-4F70-8A15-2C3D4E5F6071}");
    EXPECT_EQ(Ok("GetCLSID {C:\\no\\such.dll}"), "0");
}

// The command calls a library's registration entry points only: any other export, of a
// component or of the system (one that would end the process), is refused before the
// library is loaded.
TEST_F(EngineCommands, ComponentCallsOnlyRegistrationEntryPoints) {
    const std::string fixture = testing::TestProgramFolder() + "system_component_fixture.dll";
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    const std::string kernel = std::string(system) + "\\kernel32.dll";
    const std::pair<std::string, std::string> refused[] = {
        {kernel, "ExitProcess"},         {kernel, "ExitThread"}, {kernel, "DebugBreak"},
        {fixture, "GetCLSID"},           {fixture, "DllMain"},   {fixture, "dllregisterserver"},
        {fixture, "DllRegisterServer "}, {fixture, ""},
    };
    for (const auto& [library, function] : refused) {
        SetEnvironmentVariableA("QV_COMPONENT_FIXTURE_LOADED", nullptr);
        const auto answer = Run("CallSTDAPIFunc {" + library + "} {" + function + "}");
        EXPECT_EQ(answer, std::make_pair(static_cast<int>(TCL_ERROR),
                                         "CallSTDAPIFunc: refused \"" + function +
                                             "\": only DllRegisterServer and DllUnregisterServer are called"))
            << library << " " << function;
        EXPECT_EQ(GetEnvironmentVariableA("QV_COMPONENT_FIXTURE_LOADED", nullptr, 0), 0u) << function;
    }
    // A registration entry point still loads and calls the library.
    SetEnvironmentVariableA("QV_COMPONENT_FIXTURE_LOADED", nullptr);
    EXPECT_EQ(Ok("CallSTDAPIFunc {" + fixture + "} DllRegisterServer"), "1");
    EXPECT_NE(GetEnvironmentVariableA("QV_COMPONENT_FIXTURE_LOADED", nullptr, 0), 0u);
    SHDeleteKeyA(HKEY_CURRENT_USER, testing::ComponentMarkerKey().c_str());
}

// The stand-ins the commands reach through their factories.
testing::FakeSecurityCenter* fakeCenter = nullptr;

class ForwardingCenter : public ISecurityCenter {
  public:
    void InitializeSecurity() override { fakeCenter->InitializeSecurity(); }
    HRESULT Connect() override { return fakeCenter->Connect(); }
    HRESULT QueryProducts() override { return fakeCenter->QueryProducts(); }
    HRESULT NextProduct(std::unique_ptr<ISecurityCenterObject>& o) override {
        return fakeCenter->NextProduct(o);
    }
    HRESULT GetProductClass(std::unique_ptr<ISecurityCenterObject>& o) override {
        return fakeCenter->GetProductClass(o);
    }
    HRESULT PutInstance(ISecurityCenterObject& o) override { return fakeCenter->PutInstance(o); }
};

TEST_F(EngineCommands, UpdateProductRegistersThroughTheSecurityCenter) {
    testing::FakeSecurityCenter center;
    fakeCenter = &center;
    {
        const qv::testing::SeamScope seam(
            &SetSecurityCenterFactory,
            []() -> std::unique_ptr<ISecurityCenter> { return std::make_unique<ForwardingCenter>(); });
        EXPECT_EQ(Ok("UpdateProduct Quellivarno {C:\\Q\\Q.exe} true 1"), "1");
        center.failing = {"Connect"};
        EXPECT_EQ(Ok("UpdateProduct Other {C:\\O.exe} 1 1"), "0");
    }

    ASSERT_EQ(center.instances.size(), 1u);
    using Instance = testing::FakeSecurityCenter::Instance;
    EXPECT_EQ(center.instances[0], (Instance{{"displayName", std::string("Quellivarno")},
                                             {"pathToSignedProductExe", std::string("C:\\Q\\Q.exe")},
                                             {"productEnabled", true},
                                             {"productUptoDate", false}}));
}

// Automatic Updates settings kept in memory.
struct MemorySettings : IAutoUpdateSettings {
    static inline long level = 0, day = -1, hour = -1;
    static inline bool failSave = false;
    long newLevel = level, newDay = day, newHour = hour;
    HRESULT GetNotificationLevel(long& value) override {
        value = level;
        return S_OK;
    }
    HRESULT PutNotificationLevel(long value) override { return newLevel = value, S_OK; }
    HRESULT PutScheduledInstallationDay(long value) override { return newDay = value, S_OK; }
    HRESULT PutScheduledInstallationTime(long value) override { return newHour = value, S_OK; }
    HRESULT Save() override {
        if (failSave) return E_ACCESSDENIED;
        level = newLevel, day = newDay, hour = newHour;
        return S_OK;
    }
};
struct MemoryUpdates : IAutoUpdateService {
    HRESULT OpenSettings(std::unique_ptr<IAutoUpdateSettings>& settings) override {
        settings = std::make_unique<MemorySettings>();
        return S_OK;
    }
};

TEST_F(EngineCommands, AutomaticUpdatesLevel) {
    const qv::testing::SeamScope seam(&SetAutoUpdateFactory, []() -> std::unique_ptr<IAutoUpdateService> {
        return std::make_unique<MemoryUpdates>();
    });
    EXPECT_EQ(Ok("SetAutoUpdateLevel 1"), "1");
    EXPECT_EQ((std::vector<long>{MemorySettings::level, MemorySettings::day, MemorySettings::hour}),
              (std::vector<long>{4, 0, 3}));
    EXPECT_EQ(Ok("GetAutoUpdateLevel"), "1");
    EXPECT_EQ(Ok("SetAutoUpdateLevel nonsense"), "1");
    EXPECT_EQ(MemorySettings::level, 1);
    EXPECT_EQ(Ok("GetAutoUpdateLevel"), "0");
    MemorySettings::failSave = true;
    auto [code, message] = Run("SetAutoUpdateLevel 3");
    MemorySettings::failSave = false;
    EXPECT_EQ(code, TCL_ERROR);
    EXPECT_EQ(message.find("Could not save the Automatic Updates level"), 0u) << message;
    EXPECT_EQ(MemorySettings::level, 1);
}

// Records the replacements it is asked for.
struct RecordingReplacer : IHiveReplacer {
    std::vector<std::string> calls;
    LONG ReplaceKey(HKEY, const std::string& subkey, const std::string& newFile,
                    const std::string&) override {
        calls.push_back(subkey + " <- " + newFile);
        return ERROR_SUCCESS;
    }
    std::string WindowsFolder() override { return std::string(); }
    LONG ScheduleRename(const std::string&, const std::string&) override { return ERROR_ACCESS_DENIED; }
};

TEST_F(EngineCommands, RegistryBackupAndRestore) {
    ScratchKey scratch("Commands");
    for (const char* hive : {"HKLM\\SAM", "HKLM\\SECURITY", "HKLM\\SOFTWARE", "HKLM\\SYSTEM", "HKU\\.DEFAULT",
                             "HKU\\S-1-5-21-9-9-9-1001"})
        PutValue(scratch.Get(), hive, "Hive", REG_SZ, hive);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "qv_commands_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    Ok("SetOption MiscUserSID S-1-5-21-9-9-9-1001");
    {
        RegKey machine, users;
        RegOpenKeyExA(scratch.Get(), "HKLM", 0, KEY_ALL_ACCESS, machine.Receive());
        RegOpenKeyExA(scratch.Get(), "HKU", 0, KEY_ALL_ACCESS, users.Receive());
        RootOverride machineRoot(HKEY_LOCAL_MACHINE, machine.get()), usersRoot(HKEY_USERS, users.get());
        EXPECT_EQ(Ok("MakeRegistryBackup {" + folder + "}"), "1");
    }
    {
        RecordingReplacer replacer;
        const qv::testing::SeamScope seam(&SetHiveReplacer, &replacer);
        EXPECT_EQ(Ok("RestoreRegistryBackup {" + folder + "}"), "1");
        EXPECT_EQ(replacer.calls.size(), 6u);
        EXPECT_EQ(replacer.calls[5], "S-1-5-21-9-9-9-1001 <- " + folder + "\\CURRENT_USER.res");
        // Without the SOFTWARE file nothing more is scheduled.
        DeleteFileA((folder + "\\SOFTWARE").c_str());
        EXPECT_EQ(Ok("RestoreRegistryBackup {" + folder + "}"), "0");
        EXPECT_EQ(replacer.calls.size(), 6u);
    }

    for (const char* file : {"SAM", "SECURITY", "SYSTEM", "DEFAULT", "CURRENT_USER"}) {
        DeleteFileA((folder + "\\" + file).c_str());
        DeleteFileA((folder + "\\" + file + ".res").c_str());
    }
    DeleteFileA((folder + "\\SOFTWARE.res").c_str());
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str())) << "only the files of the backup were left";
}

}  // namespace
}  // namespace qv::engine
