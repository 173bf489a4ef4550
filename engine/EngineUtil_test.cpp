// The engine utilities against the real system: sharing of digested files, the
// system drive and token privileges.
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
