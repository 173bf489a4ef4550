#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "common/Handle.h"
#include "common/Paths.h"
#include "common/SystemInfo.h"

namespace {

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Env(const char* name) {
    std::string value;
    GetEnvVar(name, value);
    return value;
}

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name), had_(GetEnvVar(name, old_)) {
        SetEnvironmentVariableA(name, value);
    }
    ~ScopedEnv() { SetEnvironmentVariableA(name_.c_str(), had_ ? old_.c_str() : nullptr); }

  private:
    std::string name_, old_;
    bool had_;
};

// Runs the test body's 9x branch and returns to detection afterwards.
struct Win9xScope {
    Win9xScope() { SetOsFamilyOverride(OsFamily::Win9x); }
    ~Win9xScope() { SetOsFamilyOverride(OsFamily::Detect); }
};

std::string AppData() {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return path;
}

}  // namespace

TEST(SystemInfo, TellsTheWindowsFamilyAndBitness) {
    EXPECT_FALSE(IsWin9x());
    {
        Win9xScope win9x;
        EXPECT_TRUE(IsWin9x());
    }
    SetOsFamilyOverride(OsFamily::NT);
    EXPECT_FALSE(IsWin9x());
    SetOsFamilyOverride(OsFamily::Detect);

    EXPECT_FALSE(IsWow64());  // this is a 64-bit process
    EXPECT_TRUE(IsWindows64Bit());
    EXPECT_EQ(GetWindowsDisplayName().rfind("Microsoft Windows", 0), 0u);
    EXPECT_TRUE(std::regex_match(GetWindowsVersionString(), std::regex(R"(\d+\.\d\d build \d{4,5} .*)")))
        << GetWindowsVersionString();
}

TEST(SystemInfo, FoldersOfTheProgramAndTheUser) {
    const std::string path = GetModuleFilePath();
    const std::string folder = GetModuleFolder();
    EXPECT_EQ(GetExeFolder(), folder);
    EXPECT_EQ(path, folder + "\\common_system_test.exe");
    EXPECT_TRUE(Exists(path));
    std::string out = "untouched";
    EXPECT_TRUE(GetModuleFolder(nullptr, out));
    EXPECT_EQ(out, folder);
    out = "untouched";
    EXPECT_FALSE(GetModuleFolder(reinterpret_cast<HMODULE>(0x10), out));
    EXPECT_EQ(out, "untouched");

    EXPECT_EQ(GetAppDataPath("Quellivarno"), AppData() + "\\Quellivarno");
    EXPECT_EQ(GetAppDataFolder("Quellivarno"), AppData() + "\\Quellivarno");
    EXPECT_TRUE(Exists(GetShellFolder(CSIDL_WINDOWS)));
    EXPECT_EQ(GetShellFolder(0x7F), "");

    const std::string allUsers = GetProfileFolder("fallback", 0);
    EXPECT_TRUE(Exists(allUsers)) << allUsers;
    EXPECT_FALSE(GetProfileFolder("fallback", 1).empty());

    Win9xScope win9x;
    EXPECT_EQ(GetAppDataPath("Quellivarno"), GetExeFolder());
    EXPECT_EQ(GetProfileFolder("fallback", 0), "fallback");
    EXPECT_EQ(ExpandPath("%APPDATA%\\Quellivarno"), GetExeFolder());
}

TEST(SystemInfo, EnvironmentVariables) {
    ScopedEnv set("QV_TEST_SET", "value");
    ScopedEnv empty("QV_TEST_EMPTY", "");
    ScopedEnv unset("QV_TEST_UNSET", nullptr);
    std::string value = "stale";
    EXPECT_TRUE(GetEnvVar("QV_TEST_SET", value));
    EXPECT_EQ(value, "value");
    EXPECT_FALSE(GetEnvVar("QV_TEST_UNSET", value));
    EXPECT_EQ(value, "");
    const std::string longValue(30000, 'v');
    ScopedEnv large("QV_TEST_LONG", longValue.c_str());
    EXPECT_TRUE(GetEnvVar("QV_TEST_LONG", value));
    EXPECT_EQ(value, longValue);
}

TEST(SystemInfo, TokenUserAndGroups) {
    EXPECT_FALSE(GetCurrentUserName().empty());
    EXPECT_TRUE(std::regex_match(GetCurrentUserSid(), std::regex(R"(S-1-\d+(-\d+)+)")))
        << GetCurrentUserSid();
    std::vector<std::string> groups = {"stale"};
    ASSERT_TRUE(GetTokenGroupNames(groups));
    EXPECT_FALSE(groups.empty());
    for (const std::string& group : groups) EXPECT_FALSE(group.empty());
}

TEST(Paths, ExpandPathUsesTheUsersFoldersAndTheEnvironment) {
    ScopedEnv loop("QV_TEST_LOOP", "%QV_TEST_LOOP%");
    ScopedEnv temp("QV_TEST_DIR", "C:\\Qv Temp");
    ScopedEnv unset("QV_TEST_UNSET", nullptr);
    struct Case {
        std::string text;
        std::string expanded;
    };
    const Case cases[] = {
        {"%APPDATA%\\Quellivarno\\Log", AppData() + "\\Quellivarno\\Log"},
        {"%QV_TEST_DIR%\\a;%QV_TEST_DIR%\\b", "C:\\Qv Temp\\a;C:\\Qv Temp\\b"},
        {"x%QV_TEST_UNSET%y", "xy"},
        {"%QV_TEST_LOOP%!", "%QV_TEST_LOOP%!"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandPath(c.text), c.expanded) << c.text;
}

TEST(Paths, ProgramFoldersFollowTheBitnessOfWindows) {
    const std::string folder64 = Env("ProgramW6432");
    const std::string folder32 = Env("ProgramFiles(x86)");
    ASSERT_FALSE(folder64.empty());
    ASSERT_FALSE(folder32.empty());
    EXPECT_EQ(ExpandProgramFolders("%ProgramFiles%\\App"), folder64 + "\\App");
    EXPECT_EQ(ExpandProgramFolders("%programfiles(x64)%\\App"), folder64 + "\\App");
    EXPECT_EQ(ExpandProgramFolders("%ProgramFiles(x86)%\\App"), folder32 + "\\App");
    EXPECT_EQ(ExpandProgramFolders("%CommonProgramFiles%"), Env("CommonProgramW6432"));

    const std::string longValue(3000, 'L');
    ScopedEnv large("QV_TEST_LONG", longValue.c_str());
    EXPECT_EQ(ExpandProgramFolders("<%QV_TEST_LONG%>"), "<" + longValue + ">");
}

TEST(Paths, ResolveCommandFileFindsStartupPrograms) {
    char tempPath[MAX_PATH];
    GetTempPathA(MAX_PATH, tempPath);
    const std::string folder =
        LowerAnsi(std::string(tempPath) + "QvResolve " + std::to_string(GetCurrentProcessId()));
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string app = folder + "\\app.exe", helper = folder + "\\qvhelper.exe";
    for (const std::string& file : {app, helper}) {
        const qv::FileHandle created(
            CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    ScopedEnv path("PATH", (Env("PATH") + ";" + folder + "\\").c_str());

    struct Case {
        std::string commandLine;
        bool found;
        std::string path;
    };
    const Case cases[] = {
        {"\"" + app + "\"", true, app},
        {"\"" + app + "\" -autorun /silent", true, app},
        {"\"" + app + "\" /silent", true, app},
        {"QVHELPER.EXE,Start 1", true, helper},
        {"qvhelper.exe -x", true, helper},
        {"file://" + app, true, app},
        {"http://example.invalid/start.html", true, "http://example.invalid/start.html"},
        {"", false, ""},
        {"c:\\no such folder\\gone.exe /x", false, ""},
        {"no-such-program.exe", false, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(ResolveCommandFile(c.commandLine, out), c.found) << c.commandLine;
        if (c.found) {
            EXPECT_EQ(out, c.path) << c.commandLine;
        }
    }
    DeleteFileA(app.c_str());
    DeleteFileA(helper.c_str());
    RemoveDirectoryA(folder.c_str());
}

TEST(Paths, CommandFolderIsTheFolderOfTheFirstWord) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -url \"%1\"",
         "C:\\Program Files\\Mozilla Firefox"},
        {"\"C:\\Firefox\\firefox.exe\"", "C:\\Firefox"},
        {"C:\\Firefox\\firefox.exe -osint", "C:\\Firefox"},
        {"\"C:\\unterminated", ""},
        {"firefox.exe", ""},
        {"", ""},
    };
    for (const auto& [command, folder] : cases) EXPECT_EQ(folder, CommandFolder(command)) << command;
}

// An extension id names a folder below the browser's: nothing that can climb out of it.
TEST(Paths, AnExtensionIdCannotLeaveItsFolder) {
    const std::pair<const char*, bool> cases[] = {
        {"brennolt@example.com", true},
        {"a-b_c.d", true},
        {"", false},
        {"..", false},
        {"a..b", false},
        {"a\\b", false},
        {"a/b", false},
        {"C:x", false},
        {"a b", false},
        {"a\"b", false},
    };
    for (const auto& [id, ok] : cases) EXPECT_EQ(ok, IsExtensionId(id)) << id;
}
