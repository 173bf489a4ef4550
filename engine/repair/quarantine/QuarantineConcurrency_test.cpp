// Engines in separate processes (the program's, the service's, the installer's)
// quarantining into one package at the same time: every record names its own item.
#include <cstdlib>

#include "common/Handle.h"
#include "engine/repair/quarantine/QuarantineTestSupport.h"

using namespace qv;
using namespace qv::engine;
using namespace qv::engine::test;

namespace {

constexpr int kFilesPerProcess = 300;

std::string Environment(const char* name) {
    char value[MAX_PATH * 2] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

}  // namespace

// One engine of the two: quarantines every file of its folder into the package, once
// the parent lets both start. Run only by the test below.
TEST(QuarantineConcurrency, DISABLED_OneEngine) {
    const std::string folder = Environment("QV_TEST_ENGINE_FILES");
    const std::string package = Environment("QV_TEST_ENGINE_PACKAGE");
    ASSERT_FALSE(folder.empty() || package.empty());
    const qv::KernelHandle start(OpenEventA(SYNCHRONIZE, FALSE, Environment("QV_TEST_ENGINE_START").c_str()));
    ASSERT_TRUE(start);
    ASSERT_EQ(WaitForSingleObject(start.get(), 60000), WAIT_OBJECT_0);
    std::atomic<int> number{0};
    QuarantineStore store(package, number, nullptr);
    FakeSystem system;
    for (int i = 0; i < kFilesPerProcess; ++i) {
        const std::string path = folder + "\\f" + std::to_string(i) + ".bin";
        ASSERT_TRUE(QuarantineFileItem(store, system, FileItemKind::File, path)) << path;
    }
}

TEST_F(QuarantineTest, TwoProcessesQuarantiningIntoOnePackagePairEveryRecordWithItsItem) {
    for (const char* engine : {"A", "B"})
        for (int i = 0; i < kFilesPerProcess; ++i) {
            const std::string path = user_ + "\\" + engine + "\\f" + std::to_string(i) + ".bin";
            WriteAll(path, path);  // each file holds its own path
        }
    const std::string startName = "QvQuarantineStart-" + std::to_string(GetCurrentProcessId());
    const qv::KernelHandle start(CreateEventA(nullptr, TRUE, FALSE, startName.c_str()));
    ASSERT_TRUE(start);
    char program[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::vector<qv::ProcessHandles> engines;
    for (const char* engine : {"A", "B"}) {
        SetEnvironmentVariableA("QV_TEST_ENGINE_FILES", (user_ + "\\" + engine).c_str());
        SetEnvironmentVariableA("QV_TEST_ENGINE_PACKAGE", package_.c_str());
        SetEnvironmentVariableA("QV_TEST_ENGINE_START", startName.c_str());
        std::string commandLine = std::string("\"") + program +
                                  "\" --gtest_filter=QuarantineConcurrency.DISABLED_OneEngine"
                                  " --gtest_also_run_disabled_tests --gtest_brief=1";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessA(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process));
        engines.emplace_back(process);
    }
    SetEvent(start.get());
    for (const qv::ProcessHandles& engine : engines) {
        EXPECT_EQ(WaitForSingleObject(engine.process.get(), 240000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(engine.process.get(), &code);
        EXPECT_EQ(code, 0u);
    }

    // Every file went, and every record names the file its item holds.
    int records = 0, paired = 0;
    for (const auto& [name, content] : Tree(package_)) {
        QuarantineRecord record;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".qnf") continue;
        ++records;
        ASSERT_TRUE(ParseQuarantineRecord(content, record)) << name;
        if (ReadAll(Item(record.number)) == record.location) ++paired;
    }
    EXPECT_EQ(records, 2 * kFilesPerProcess);
    EXPECT_EQ(paired, 2 * kFilesPerProcess);
    EXPECT_TRUE(Tree(user_ + "\\A").empty());
    EXPECT_TRUE(Tree(user_ + "\\B").empty());
}
