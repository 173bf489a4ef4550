#include "engine/system/Components.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include "engine/system/SystemTestSupport.h"

namespace qv::engine {
namespace {

const std::string kFixture = testing::TestProgramFolder() + "system_component_fixture.dll";
const std::string kMarkerKey = testing::ComponentMarkerKey();

TEST(ComponentsTest, CallsTheExportAndFreesTheLibrary) {
    SHDeleteKeyA(HKEY_CURRENT_USER, kMarkerKey.c_str());
    EXPECT_TRUE(CallLibraryFunction(kFixture, "DllRegisterServer"));
    DWORD type = 0;
    std::string data;
    EXPECT_TRUE(testing::GetValue(HKEY_CURRENT_USER, kMarkerKey, "Registered", type, data));
    SHDeleteKeyA(HKEY_CURRENT_USER, kMarkerKey.c_str());
    // The library is not left loaded.
    EXPECT_EQ(GetModuleHandleA("system_component_fixture.dll"), nullptr);
}

TEST(ComponentsTest, MissingLibraryOrExportAnswersFalse) {
    EXPECT_FALSE(CallLibraryFunction(kFixture, "DllUnregisterServer"));
    EXPECT_FALSE(
        CallLibraryFunction(testing::TestProgramFolder() + "no_such_library.dll", "DllRegisterServer"));
    EXPECT_EQ(GetModuleHandleA("system_component_fixture.dll"), nullptr);
}

TEST(ComponentsTest, OnlyRegistrationEntryPointsAreCalled) {
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer"})
        EXPECT_TRUE(IsRegistrationEntryPoint(name));
    SetEnvironmentVariableA("QV_COMPONENT_FIXTURE_LOADED", nullptr);
    for (const char* name : {"GetCLSID", "ExitProcess", "DllRegisterServerX", "DLLREGISTERSERVER", ""}) {
        EXPECT_FALSE(IsRegistrationEntryPoint(name)) << name;
        EXPECT_FALSE(CallLibraryFunction(kFixture, name)) << name;
    }
    // Refused before the library was loaded.
    EXPECT_EQ(GetEnvironmentVariableA("QV_COMPONENT_FIXTURE_LOADED", nullptr, 0), 0u);
}

TEST(ComponentsTest, ClassIdOfTheLibrary) {
    EXPECT_EQ(GetLibraryClassId(kFixture), "{6B3F1C2A-9D4E-4F70-8A15-2C3D4E5F6071}");
    EXPECT_EQ(GetModuleHandleA("system_component_fixture.dll"), nullptr);
    EXPECT_EQ(GetLibraryClassId(testing::TestProgramFolder() + "no_such_library.dll"), "0");
    // A library without the export answers "0" and is freed.
    EXPECT_EQ(GetLibraryClassId(testing::TestProgramFolder() + "system_component_noclassid.dll"), "0");
    EXPECT_EQ(GetModuleHandleA("system_component_noclassid.dll"), nullptr);
}

}  // namespace
}  // namespace qv::engine
