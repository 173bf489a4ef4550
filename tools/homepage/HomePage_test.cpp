// The home page manager: which browser is the default, Internet Explorer's start page,
// the home page line of Firefox's preferences (escaping, several lines, none), the
// profile files below a scratch profiles folder, and the popup page.
#include "tools/homepage/HomePageManagerDialog.h"

#include <gtest/gtest.h>

#include "common/FileIo.h"
#include "common/Handle.h"
#include "common/testing/RegistryFixture.h"
#include "resources/ResourceIds.h"
#include "tools/common/testing/ToolHarness.h"

namespace qv::tools {
namespace {

using namespace std::string_literals;
using qv::testing::GetValue;
using qv::testing::PutValue;
using qv::testing::RegistryRedirect;
using testing::PageHarness;

constexpr char kStartMenuInternet[] = "SOFTWARE\\Clients\\StartMenuInternet";
constexpr char kIeMain[] = "Software\\Microsoft\\Internet Explorer\\Main";
constexpr char kProfileList[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

TEST(DefaultBrowser, FirefoxByItsBareFileNameInAnyCase) {
    RegistryRedirect registry("HomeBrowser");
    const struct {
        const char* value;
        bool firefox;
    } cases[] = {
        {"firefox.exe", true},
        {"FIREFOX.EXE", true},
        {"FireFox.Exe", true},
        {"C:\\Program Files\\Mozilla Firefox\\firefox.exe", false},
        {"IEXPLORE.EXE", false},
        {"firefox.exe ", false},
        {"", false},
    };
    for (const auto& c : cases) {
        PutValue(HKEY_LOCAL_MACHINE, kStartMenuInternet, "", REG_SZ, c.value + "\0"s);
        EXPECT_EQ(IsFirefoxDefault(), c.firefox) << c.value;
    }
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, kStartMenuInternet);
    EXPECT_FALSE(IsFirefoxDefault());
    EXPECT_EQ(GetDefaultBrowser(), "");
}

// The start page key is made when it is missing; control characters are refused.
TEST(IeStartPage, WritesAndReadsTheStartPage) {
    RegistryRedirect registry("HomeIe");
    EXPECT_EQ(GetIeStartPage(), "");
    ASSERT_TRUE(SetIeStartPage("http://a.example/?q=\"x\"").ok);
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(GetValue(HKEY_CURRENT_USER, kIeMain, "Start Page", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(data, "http://a.example/?q=\"x\"\0"s);
    EXPECT_EQ(GetIeStartPage(), "http://a.example/?q=\"x\"");

    const HomePageResult refused = SetIeStartPage("http://a\nb");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("control characters"), std::string::npos);
    EXPECT_EQ(GetIeStartPage(), "http://a.example/?q=\"x\"");
}

const std::string kLine = kHomePagePrefix;

TEST(PrefsFile, ReadsTheFirstHomePageLine) {
    const struct {
        const char* what;
        std::string content;
        std::string address;
    } cases[] = {
        {"no line", "user_pref(\"a\", 1);\n", ""},
        {"the first of three lines", kLine + "\"one\");\n" + kLine + "\"two\");\r\n" + kLine + "\"three\");",
         "one"},
        {"escaped quote and backslash", kLine + "\"a\\\"b\\\\c\");\n", "a\"b\\c"},
        {"blanks around it", "  \t" + kLine + "  \"spaced\");  \r\n", "spaced"},
        {"no quotes", kLine + "bare);\n", ""},
        {"no closing quote", kLine + "\"open);\n", ""},
        {"empty file", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HomePageOfPrefs(c.content), c.address) << c.what;
}

TEST(PrefsFile, ReplacesEveryHomePageLineOrAppendsOne) {
    const struct {
        const char* what;
        std::string content;
        std::string address;
        std::string expected;
    } cases[] = {
        {"no line: one is appended", "user_pref(\"a\", 1);\nuser_pref(\"b\", 2);", "http://x/",
         "user_pref(\"a\", 1);\r\nuser_pref(\"b\", 2);\r\n" + kLine + "\"http://x/\");\r\n"},
        {"three lines: all replaced",
         kLine + "\"1\");\n" + "x\n" + kLine + "\"2\");\n  " + kLine + "\"3\");\n", "h",
         kLine + "\"h\");\r\nx\r\n" + kLine + "\"h\");\r\n" + kLine + "\"h\");\r\n"},
        {"quote and backslash escaped", kLine + "\"old\");\r\n", "a\"b\\c", kLine + "\"a\\\"b\\\\c\");\r\n"},
        {"empty file", "", "h", kLine + "\"h\");\r\n"},
    };
    for (const auto& c : cases) {
        const std::string rewritten = PrefsWithHomePage(c.content, c.address);
        EXPECT_EQ(rewritten, c.expected) << c.what;
        EXPECT_EQ(HomePageOfPrefs(rewritten), c.address) << c.what;
    }
}

// The calling user's Firefox folder below a scratch profiles folder.
class FirefoxProfile {
  public:
    explicit FirefoxProfile(const std::string& root) : root_(root) {
        char user[261] = {};
        DWORD size = sizeof user;
        GetUserNameA(user, &size);
        for (const char* below : {"", "\\Application Data", "\\Application Data\\Mozilla",
                                  "\\Application Data\\Mozilla\\Firefox"}) {
            folder_ = root + "\\" + user + below;
            CreateDirectoryA(folder_.c_str(), nullptr);
        }
    }
    // profiles.ini naming `profile` (between blanks, before a second profile), and the
    // profile's folder unless `makeFolder` is false; returns the path of its prefs.js.
    std::string AddProfile(const std::string& profile, bool makeFolder = true) {
        WriteTextFile(
            folder_ + "\\profiles.ini",
            "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=default\r\nIsRelative=1\r\n"
            "  Path=" +
                profile + "  \r\n[Profile1]\r\nPath=Other\r\n");
        const std::string profileFolder = folder_ + "\\" + profile;
        CreateDirectoryA((folder_ + "\\Profiles").c_str(), nullptr);
        if (makeFolder) CreateDirectoryA(profileFolder.c_str(), nullptr);
        return profileFolder + "\\prefs.js";
    }
    const std::string& Root() const { return root_; }

  private:
    std::string root_;
    std::string folder_;
};

std::string ReadFile(const std::string& path) {
    std::string text;
    ReadTextFile(path, text, 1 << 20);
    return text;
}

TEST(FirefoxHomePage, ChangesThePrefsOfTheFirstProfile) {
    PageHarness harness;  // for its scratch folder
    FirefoxProfile firefox(harness.MakeFolder("profiles"));
    const std::string prefs = firefox.AddProfile("Profiles\\abc.default");
    EXPECT_EQ(FindPrefsFile(firefox.Root()), prefs);

    // No prefs.js yet: the getter shows nothing, the setter makes one with the line.
    EXPECT_EQ(GetFirefoxHomePage(firefox.Root()), "");
    ASSERT_TRUE(SetFirefoxHomePage(firefox.Root(), "http://first/").ok);
    EXPECT_EQ(ReadFile(prefs), kLine + "\"http://first/\");\r\n");

    WriteTextFile(prefs, "# Mozilla User Preferences\n\nuser_pref(\"x\", true);\n");
    ASSERT_TRUE(SetFirefoxHomePage(firefox.Root(), "a\"b\\c").ok);
    ASSERT_TRUE(
        SetFirefoxHomePage(firefox.Root(), "http://second/").ok);  // the line is replaced, not added again
    EXPECT_EQ(ReadFile(prefs), "# Mozilla User Preferences\r\n\r\nuser_pref(\"x\", true);\r\n" + kLine +
                                   "\"http://second/\");\r\n");
    EXPECT_EQ(GetFirefoxHomePage(firefox.Root()), "http://second/");

    // A line feed in the address is refused and nothing is written.
    const std::string kept = ReadFile(prefs);
    const HomePageResult refused = SetFirefoxHomePage(firefox.Root(), "http://a\nuser_pref(\"evil\", 1);");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(ReadFile(prefs), kept);

    // No profiles folder: no profile, nothing written anywhere.
    const HomePageResult noRoot = SetFirefoxHomePage("", "http://x/");
    EXPECT_FALSE(noRoot.ok);
    EXPECT_EQ(noRoot.error, "No Firefox profile was found. The home page was not changed.");
    EXPECT_EQ(GetFirefoxHomePage(""), "");
    EXPECT_EQ(FindPrefsFile(""), "");
    // No temporary file is left beside prefs.js.
    WIN32_FIND_DATAA found{};
    qv::FindHandle find(FindFirstFileA((prefs.substr(0, prefs.find_last_of('\\')) + "\\*").c_str(), &found));
    ASSERT_NE(find.get(), INVALID_HANDLE_VALUE);
    std::vector<std::string> names;
    do {
        if (std::string(found.cFileName) != "." && std::string(found.cFileName) != "..")
            names.push_back(found.cFileName);
    } while (FindNextFileA(find.get(), &found));
    find.reset();
    EXPECT_EQ(names, std::vector<std::string>{"prefs.js"});
}

TEST(FirefoxHomePage, MissingProfilesWriteNothing) {
    PageHarness harness;
    FirefoxProfile firefox(harness.MakeFolder("profiles"));
    EXPECT_EQ(FindPrefsFile(firefox.Root()), "");  // no profiles.ini
    EXPECT_FALSE(SetFirefoxHomePage(firefox.Root(), "http://x/").ok);
    // profiles.ini names a profile whose folder is not there.
    const std::string prefs = firefox.AddProfile("Profiles\\gone", false);
    EXPECT_EQ(FindPrefsFile(firefox.Root()), prefs);
    const HomePageResult missing = SetFirefoxHomePage(firefox.Root(), "http://x/");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "The Firefox profile folder was not found. The home page was not changed.");
    EXPECT_EQ(GetFileAttributesA(prefs.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The profiles folder comes from the machine's profile list, opened for query only.
TEST(ProfilesRoot, ReadsTheProfileList) {
    RegistryRedirect registry("HomeProfiles");
    char drive[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableA("SystemDrive", drive, MAX_PATH), 0u);
    EXPECT_EQ(ReadProfilesRoot(), "");  // no key
    PutValue(HKEY_LOCAL_MACHINE, kProfileList, "Other", REG_SZ, "x\0"s);
    EXPECT_EQ(ReadProfilesRoot(), "");  // no value
    PutValue(HKEY_LOCAL_MACHINE, kProfileList, "ProfilesDirectory", REG_SZ, "D:\\Users\0"s);
    EXPECT_EQ(ReadProfilesRoot(), "D:\\Users");
    PutValue(HKEY_LOCAL_MACHINE, kProfileList, "ProfilesDirectory", REG_EXPAND_SZ, "%SystemDrive%\\Docs\0"s);
    ASSERT_TRUE(registry.Scratch().MakeReadOnly(std::string("HKLM\\") + kProfileList));
    EXPECT_EQ(ReadProfilesRoot(), std::string(drive) + "\\Docs");
}

// The page with Firefox as the default browser: the warning, the address of the
// preferences in the field, a refused address reported with the page left open, a
// good one written.
TEST(HomePageManagerPage, ShowsAndChangesFirefoxsHomePage) {
    RegistryRedirect registry("HomePage");
    PutValue(HKEY_LOCAL_MACHINE, kStartMenuInternet, "", REG_SZ, "FIREFOX.EXE\0"s);
    PageHarness harness;
    FirefoxProfile firefox(harness.MakeFolder("profiles"));
    const std::string prefs = firefox.AddProfile("Profiles\\p.default");
    WriteTextFile(prefs, kLine + "\"http://start.example/\");\n");
    HomePageManagerDialog page(&harness.Container(), harness.Host());
    page.SetFirefoxProfilesRoot(firefox.Root());
    harness.Run(
        page, {kPagePopup, IDB_HOME_PAGE_MANAGER_SKIN, HomePageManagerDialog::kPageButtons},
        [&](CMultipartDlg&) {
            ASSERT_TRUE(qv::testing::PumpUntil([&] { return page.IsWindowVisible(); }));
            ASSERT_EQ(harness.SkinMessages().size(), 1u);
            EXPECT_EQ(harness.SkinMessages()[0].text,
                      "You must close all firefox windows for changes to be saved!");
            EXPECT_EQ(page.GetDlgItemText(IDC_HOME_PAGE_ADDRESS), "http://start.example/");
            EXPECT_EQ(page.GetDlgItemText(IDC_HOME_PAGE_TEXT),
                      "This allows you to reset your home page. Your current home page is displayed in "
                      "the field below. Simply enter the home page of your choice if you wish to "
                      "change it.");
            PageHarness::Screenshot(page, "tools_home_page_manager");

            page.SetDlgItemText(IDC_HOME_PAGE_ADDRESS, "http://bad\r\nline/");
            PageHarness::Click(page, IDC_HOME_PAGE_OK);
            ASSERT_TRUE(qv::testing::PumpUntil([&] { return harness.SkinMessages().size() == 2; }));
            EXPECT_NE(harness.SkinMessages()[1].text.find("control characters"), std::string::npos);
            EXPECT_TRUE(page.IsWindowVisible());
            EXPECT_EQ(HomePageOfPrefs(ReadFile(prefs)), "http://start.example/");

            PageHarness::Click(page, IDC_HOME_PAGE_DEFAULT);
            qv::testing::PumpPending();
            EXPECT_EQ(page.GetDlgItemText(IDC_HOME_PAGE_ADDRESS), HomePageManagerDialog::kDefaultAddress);
            EXPECT_EQ(HomePageOfPrefs(ReadFile(prefs)), "http://start.example/");  // not applied yet
            PageHarness::Click(page, IDC_HOME_PAGE_OK);
            ASSERT_TRUE(qv::testing::PumpUntil([&] { return !page.IsWindowVisible(); }));
            EXPECT_EQ(HomePageOfPrefs(ReadFile(prefs)), HomePageManagerDialog::kDefaultAddress);
            EXPECT_EQ(harness.SkinMessages().size(), 2u);
        });
}

}  // namespace
}  // namespace qv::tools
