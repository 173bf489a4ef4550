#include "framework/App.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Handle.h"

namespace {

struct Recorder : CCommandLine {
    struct Word {
        std::string text;
        bool flag;
        bool last;
    };
    std::vector<Word> words;
    void ParseParam(const char* word, BOOL flag, BOOL last) override {
        words.push_back(Word{word, flag != FALSE, last != FALSE});
    }
};

TEST(CommandLine, SplitsByTheRunTimeRules) {
    struct Row {
        const char* line;
        std::vector<std::string> words;
    };
    const Row rows[] = {
        {"", {}},
        {"   ", {}},
        {"restart scan", {"restart", "scan"}},
        {"  -boot\t/hide ", {"-boot", "/hide"}},
        {"\"C:\\Program Files\\x.txt\" b", {"C:\\Program Files\\x.txt", "b"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\b", {"a\\b"}},
        {"\"\"", {""}},
        {"\"unterminated quote", {"unterminated quote"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CApp::SplitCommandLine(row.line), row.words) << row.line;
    }
}

TEST(CommandLine, FlagsLoseTheirLeadingCharacterAndTheLastWordIsMarked) {
    Recorder recorder;
    CApp::ParseCommandLine(recorder, "-boot scheduled /Scan");
    ASSERT_EQ(recorder.words.size(), 3u);
    EXPECT_EQ(recorder.words[0].text, "boot");
    EXPECT_TRUE(recorder.words[0].flag);
    EXPECT_EQ(recorder.words[1].text, "scheduled");
    EXPECT_FALSE(recorder.words[1].flag);
    EXPECT_FALSE(recorder.words[1].last);
    EXPECT_EQ(recorder.words[2].text, "Scan");
    EXPECT_TRUE(recorder.words[2].last);
}

class Profile : public ::testing::Test {
  protected:
    void SetUp() override {
        app.SetRegistryKey("QvFrameworkTest");
        app.SetProfileName("ProfileTest");
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QvFrameworkTest");
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QvFrameworkTest"); }
    qv::RegKey OpenSettings() {
        qv::RegKey key;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QvFrameworkTest\\ProfileTest\\Settings", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
        return key;
    }
    CApp app;
};

TEST_F(Profile, ValuesLiveUnderTheKeyTheProgramAndTheSection) {
    EXPECT_EQ(app.GetSectionKeyPath("Settings"), "Software\\QvFrameworkTest\\ProfileTest\\Settings");
    EXPECT_EQ(app.GetProfileInt("Settings", "LogActivities", 1), 1u);
    EXPECT_TRUE(app.WriteProfileInt("Settings", "LogActivities", 0));
    EXPECT_EQ(app.GetProfileInt("Settings", "LogActivities", 1), 0u);
    EXPECT_TRUE(app.WriteProfileString("Settings", "logID", "abc"));
    EXPECT_EQ(app.GetProfileString("Settings", "logID", "none"), "abc");
    EXPECT_TRUE(app.WriteProfileString("Settings", "logID", nullptr));
    EXPECT_EQ(app.GetProfileString("Settings", "logID", "none"), "none");

    qv::RegKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QvFrameworkTest\\ProfileTest\\Settings", 0,
                            KEY_READ, key.Receive()),
              ERROR_SUCCESS);
    DWORD type = 0, value = 7, size = sizeof value;
    EXPECT_EQ(
        RegQueryValueExA(key.get(), "LogActivities", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 0u);
}

TEST_F(Profile, HostileValuesGiveTheDefault) {
    qv::RegKey key = OpenSettings();
    ASSERT_TRUE(key);
    const BYTE two[2] = {1, 2};
    RegSetValueExA(key.get(), "Short", 0, REG_DWORD, two, sizeof two);  // a DWORD of two bytes
    RegSetValueExA(key.get(), "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("12"), 3);
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    RegSetValueExA(key.get(), "NoNul", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated),
                   sizeof unterminated);
    DWORD number = 5;
    RegSetValueExA(key.get(), "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    key.reset();

    EXPECT_EQ(app.GetProfileInt("Settings", "Short", 9), 9u);
    EXPECT_EQ(app.GetProfileInt("Settings", "Text", 9), 9u);
    EXPECT_EQ(app.GetProfileString("Settings", "Number", "dflt"), "dflt");
    EXPECT_EQ(app.GetProfileString("Settings", "NoNul", ""), "abcd");
}

TEST(ProfileWithoutKey, ReadsDefaultsAndRefusesWrites) {
    CApp app;
    EXPECT_EQ(app.GetProfileInt("Settings", "X", 3), 3u);
    EXPECT_FALSE(app.WriteProfileInt("Settings", "X", 4));
    EXPECT_EQ(app.GetProfileString("Settings", "X", "d"), "d");
}

struct EndsAtOnce : CApp {
    int inits = 0;
    BOOL InitInstance() override {
        ++inits;
        return FALSE;
    }
    int ExitInstance() override { return 42; }
};

TEST(Application, InitInstanceReturningFalseEndsWithoutALoop) {
    EndsAtOnce app;
    // A quit message would end a loop at once; it must still be queued afterwards.
    PostQuitMessage(3);
    EXPECT_EQ(app.Run(GetModuleHandleA(nullptr), SW_SHOW), 42);
    EXPECT_EQ(app.inits, 1);
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

struct RunsALoop : CApp {
    int exits = 0;
    BOOL InitInstance() override {
        PostQuitMessage(0);  // ends the loop once it runs
        return TRUE;
    }
    int ExitInstance() override { return ++exits + 6; }
};

TEST(Application, InitInstanceReturningTrueRunsTheLoopUntilQuit) {
    RunsALoop app;
    EXPECT_EQ(app.Run(GetModuleHandleA(nullptr), SW_SHOW), 7);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // the loop took it
}

}  // namespace
