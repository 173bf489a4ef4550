#include "engine/system/SecurityCenter.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include "engine/system/SecurityCenterFake.h"
#include "engine/system/SystemTestSupport.h"

namespace qv::engine {
namespace {

using testing::FakeSecurityCenter;
using testing::RecordingLog;
using Instance = FakeSecurityCenter::Instance;

Instance Product(const std::string& name, const std::string& path, bool enabled, bool upToDate) {
    return {{"displayName", name},
            {"pathToSignedProductExe", path},
            {"productEnabled", enabled},
            {"productUptoDate", upToDate}};
}

TEST(SecurityCenterTest, NewProductIsSpawnedWithItsPropertiesInOrder) {
    FakeSecurityCenter center;
    center.instances.push_back(Product("Other", "C:\\o.exe", true, true));
    RecordingLog log;
    ASSERT_TRUE(RegisterWithSecurityCenter(center, {"Quellivarno", "C:\\Q\\Q.exe", true, false}, &log));
    ASSERT_EQ(center.instances.size(), 2u);
    EXPECT_EQ(center.instances[1], Product("Quellivarno", "C:\\Q\\Q.exe", false, true));
    EXPECT_EQ(center.putOrder, (std::vector<std::string>{"displayName", "pathToSignedProductExe",
                                                         "productEnabled", "productUptoDate"}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Updating Security Center Info: Quellivarno, C:\\Q\\Q.exe, 1, 0",
                             "\tConnectServer: service", "\tExecQuery: pResults", "\tNext: 1", "\tNext: 0",
                             "\tGetObject: pNewInst", "\tPut: displayName", "\tPut: productEnabled",
                             "\tPut: productUptoDate", "\tPutInstance", "\tDone"}));
}

TEST(SecurityCenterTest, ExistingProductIsUpdatedByExactName) {
    FakeSecurityCenter center;
    center.instances.push_back(Product("quellivarno", "C:\\old.exe", false, false));
    center.instances.push_back(Product("Quellivarno", "C:\\old.exe", false, false));
    RecordingLog log;
    ASSERT_TRUE(RegisterWithSecurityCenter(center, {"Quellivarno", "C:\\new.exe", false, true}, &log));
    ASSERT_EQ(center.instances.size(), 2u);
    EXPECT_EQ(center.instances[0], Product("quellivarno", "C:\\old.exe", false, false));
    EXPECT_EQ(center.instances[1], Product("Quellivarno", "C:\\new.exe", true, false));
    EXPECT_EQ(log.lines[3], "\tNext: 1");
    EXPECT_EQ(log.lines[4], "\tNext: 1");
    EXPECT_EQ(log.lines[5], "\tFound app's entry");

    // Only another letter case: a second instance is spawned.
    FakeSecurityCenter other;
    other.instances.push_back(Product("QUELLIVARNO", "C:\\old.exe", false, false));
    ASSERT_TRUE(RegisterWithSecurityCenter(other, {"Quellivarno", "C:\\new.exe", false, true}, nullptr));
    EXPECT_EQ(other.instances.size(), 2u);
}

// A failing step saves nothing and answers false; the log shows how far it came.
TEST(SecurityCenterTest, FailingStepsSaveNothing) {
    struct Case {
        const char* failing;
        const char* lastLine;  // before "\tDone"
    } cases[] = {
        {"Connect", "Updating Security Center Info: Q, p, 0, 0"},
        {"Query", "\tConnectServer: service"},
        {"Next", "\tNext failed: 0x80004005"},
        {"GetObject", "\tNext: 0"},
        {"Spawn", "\tGetObject: pNewInst"},
        {"Put:displayName", "\tGetObject: pNewInst"},
        {"Put:productEnabled", "\tPut failed: pathToSignedProductExe"},
        {"Put:productUptoDate", "\tPut: productEnabled"},
        {"PutInstance", "\tPut: productUptoDate"},
    };
    for (const Case& c : cases) {
        FakeSecurityCenter center;
        center.failing = {c.failing, "Put:pathToSignedProductExe"};
        RecordingLog log;
        EXPECT_FALSE(RegisterWithSecurityCenter(center, {"Q", "p", false, false}, &log)) << c.failing;
        EXPECT_TRUE(center.instances.empty()) << c.failing;
        ASSERT_GE(log.lines.size(), 2u);
        EXPECT_EQ(log.lines.back(), "\tDone") << c.failing;
        EXPECT_EQ(log.lines[log.lines.size() - 2], c.lastLine) << c.failing;
    }
    // The path alone may fail: the instance is still saved, without it.
    FakeSecurityCenter center;
    center.failing = {"Put:pathToSignedProductExe"};
    EXPECT_TRUE(RegisterWithSecurityCenter(center, {"Q", "p", true, true}, nullptr));
    ASSERT_EQ(center.instances.size(), 1u);
    EXPECT_EQ(center.instances[0].count("pathToSignedProductExe"), 0u);
}

// Where the namespace does not exist (as under Wine) the system registration reports a
// failure and does not crash.
TEST(SecurityCenterTest, SystemNamespaceAnswersWithoutCrashing) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        auto center = CreateWmiSecurityCenter();
        RecordingLog log;
        const bool registered =
            RegisterWithSecurityCenter(*center, {"Quellivarno Test", "C:\\q.exe", true, true}, &log);
        EXPECT_EQ(log.lines.back(), "\tDone");
        if (registered) {
            EXPECT_EQ(log.lines[log.lines.size() - 2], "\tPutInstance");
        }
    }
    CoUninitialize();
}

}  // namespace
}  // namespace qv::engine
