// The engine utilities against the real system: sharing of digested files,
// ending processes by name, the system drive and token privileges.
#include "engine/core/EngineUtil.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/BridgeTestSupport.h"
#include "common/Handle.h"
#include "common/MD5Checksum.h"

namespace qv::engine {
namespace {

using bridge::test::ScratchFolder;

TEST(MD5ChecksumOnWindows, AFileOpenForWritingElsewhereGivesTheEmptyText) {
    ScratchFolder folder("qv-md5");
    const std::string path = folder.Add("held.bin");
    FileHandle writer(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_EQ("", CMD5Checksum::DigestFile(path.c_str()));
    writer.reset();
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", CMD5Checksum::DigestFile(path.c_str()));
    // A reader elsewhere does not stop the digest.
    const FileHandle reader(
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", CMD5Checksum::DigestFile(path.c_str()));
}

struct Child {
    ProcessHandles handles;
    bool Start(const std::string& exe) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        std::string commandLine = "\"" + exe + "\"";
        PROCESS_INFORMATION info{};
        if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info))
            return false;
        handles = ProcessHandles(info);
        return true;
    }
    HANDLE process() const { return handles.process.get(); }
    ~Child() {
        if (handles.process) TerminateProcess(process(), 1);
    }
};

TEST(KillProcessByName, EndsTheProcessesOfThatNameInAnyCase) {
    ScratchFolder folder("qv-kill");
    const std::string name = "QvSleeper" + std::to_string(GetCurrentProcessId()) + ".exe";
    const std::string exe = folder.Add(name, bridge::test::TestFolder() + "\\engine_test_sleeper.exe");
    Child first, second, other;
    ASSERT_TRUE(first.Start(exe));
    ASSERT_TRUE(second.Start(exe));
    ASSERT_TRUE(other.Start(bridge::test::TestFolder() + "\\engine_test_sleeper.exe"));

    KillProcessByName("no-such-process-name.exe");
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(first.process(), 0));

    std::string mixed = name;
    for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = static_cast<char>(toupper(mixed[i]));
    KillProcessByName(mixed.c_str());
    for (Child* child : {&first, &second}) {
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(child->process(), 30000));
        DWORD code = 99;
        GetExitCodeProcess(child->process(), &code);
        EXPECT_EQ(0u, code);
    }
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(other.process(), 0))
        << "a process of another name keeps running";
}

TEST(GetSystemDrive, GivesTheDriveOfTheWindowsFolder) {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    char drive[3] = {'x', 'x', 'x'};
    EXPECT_EQ(strlen(windows), GetSystemDrive(drive));
    EXPECT_EQ(std::string(windows, 2), drive);
}

TEST(EnablePrivilege, ReportsWhetherTheTokenHasThePrivilege) {
    KernelHandle token;
    ASSERT_TRUE(
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive()));
    EXPECT_FALSE(EnablePrivilege(token.get(), "SeNoSuchPrivilege"));
    EXPECT_FALSE(EnablePrivilege(nullptr, "SeBackupPrivilege"));
    // Whether the token holds the privilege enabled, by its own list.
    auto enabledInToken = [&](const char* name) {
        LUID luid = {};
        LookupPrivilegeValueA(nullptr, name, &luid);
        DWORD length = 0;
        GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &length);
        std::string buffer(length, '\0');
        if (!GetTokenInformation(token.get(), TokenPrivileges, buffer.data(), length, &length)) return false;
        const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
        for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& p = list->Privileges[i];
            if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart) {
                return (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
            }
        }
        return false;
    };
    const bool enabled = EnablePrivilege(token.get(), "SeBackupPrivilege");
    EXPECT_EQ(enabled, enabledInToken("SeBackupPrivilege"));
    if (enabledInToken("SeBackupPrivilege")) {
        EXPECT_TRUE(EnablePrivilege(token.get(), "SeBackupPrivilege", false));
        EXPECT_FALSE(enabledInToken("SeBackupPrivilege"));
    }
}

}  // namespace
}  // namespace qv::engine
