#include "engine/repair/quarantine/QuarantineSystem.h"

#include "common/Handle.h"
#include "common/SystemInfo.h"
#include "engine/repair/quarantine/QuarantineTestSupport.h"

using namespace qv::engine;
using namespace qv::engine::test;

namespace {

std::string Fixture(const char* name) {
    return GetModuleFolder() + "\\" + name;
}

qv::KernelHandle StartProgram(const std::string& path) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + path + "\"";
    if (!CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return {};
    qv::ProcessHandles started(process);  // the thread's handle is not kept
    return std::move(started.process);
}

bool IsRunning(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

}  // namespace

TEST(UnregisterParameters, QuoteTheFullPath) {
    EXPECT_EQ(UnregisterParameters("C:\\Program Files\\Bad Toolbar\\tb.dll"),
              "/s /u \"C:\\Program Files\\Bad Toolbar\\tb.dll\"");
}

// Two programs of one file name in different folders: quarantining one ends only the
// process whose image it is.
TEST_F(QuarantineTest, EndsOnlyTheProcessOfTheQuarantinedImage) {
    const std::string victim = user_ + "\\Bad\\svchost.exe";
    const std::string bystander = user_ + "\\Good\\svchost.exe";
    CreateDirectoryPath(user_ + "\\Bad");
    CreateDirectoryPath(user_ + "\\Good");
    ASSERT_TRUE(CopyFileA(Fixture("quarantine_fixture_waiter.exe").c_str(), victim.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(Fixture("quarantine_fixture_waiter.exe").c_str(), bystander.c_str(), FALSE));
    const qv::KernelHandle bad = StartProgram(victim);
    const qv::KernelHandle good = StartProgram(bystander);
    ASSERT_TRUE(bad && good);

    SystemQuarantineActions actions;
    EXPECT_TRUE(QuarantineFileItem(*store_, actions, FileItemKind::File, victim));
    EXPECT_FALSE(IsRunning(bad.get()));
    EXPECT_TRUE(IsRunning(good.get()));
    EXPECT_FALSE(PathExists(victim));
    EXPECT_TRUE(PathExists(Item(0)));

    TerminateProcess(good.get(), 0);
    WaitForSingleObject(good.get(), kProcessEndWaitMs);
}

// The library is unregistered by its full path (in a folder with a blank) before it
// is moved: its unregistration leaves a marker beside it.
TEST_F(QuarantineTest, UnregistersTheLibraryByItsFullPathBeforeTheMove) {
    const std::string library = user_ + "\\Bad Toolbar\\hook.dll";
    CreateDirectoryPath(user_ + "\\Bad Toolbar");
    ASSERT_TRUE(CopyFileA(Fixture("quarantine_fixture_library.dll").c_str(), library.c_str(), FALSE));

    SystemQuarantineActions actions;
    EXPECT_TRUE(QuarantineFileItem(*store_, actions, FileItemKind::File, library));
    EXPECT_TRUE(PathExists(library + ".unregistered"));
    EXPECT_FALSE(PathExists(library));
    EXPECT_EQ(ReadAll(Record(0)), "file|0|" + library);
}
