// Opening addresses: which ones are opened at all, the messages for failures,
// and the ".htm" fallback starting a stand-in browser with the address as one
// argument.
#include "ui/UrlOpener.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/Handle.h"
#include "common/Registry.h"
#include "ui/SkinMessageDlg.h"
#include "ui/testing/FakeUrlOpener.h"

namespace {

// Installs a fake opener and answers message boxes without windows.
class OpenerTest : public ::testing::Test {
  protected:
    qv::ui::testing::FakeUrlOpenerScope links;
    std::shared_ptr<qv::ui::testing::FakeUrlOpener>& opener = links.opener;
    std::vector<qv::ui::SkinMessageRequest>& messages = links.messages;
};

TEST(UrlAddresses, OnlyWebAndMailAddressesAreOpenable) {
    struct Row {
        const char* address;
        bool openable;
    };
    const Row rows[] = {
        {"http://example.com/", true},
        {"HTTPS://example.com/a?b=c&d=e", true},
        {"mailto:someone@example.com", true},
        {"https://example.com/a b", true},
        {"http://", false},
        {"mailto:", false},
        {"C:\\Windows\\notepad.exe", false},
        {"file:///C:/Windows/notepad.exe", false},
        {"\\\\server\\share\\x.exe", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
        {"http:example.com", false},
        {"http://example.com/\"&calc", false},
        {"http://example.com/\r\nx", false},
        {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(qv::ui::IsOpenableAddress(row.address), row.openable) << row.address;
}

TEST(UrlAddresses, MessagesForEachCode) {
    struct Row {
        int code;
        const char* text;
    };
    const Row rows[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30,
         "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {7, "Unknown Error (7) occurred."},
        {-3, "Unknown Error (-3) occurred."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(qv::ui::CannotOpenMessage(row.code), std::string("Can't open link:\n\n") + row.text)
            << row.code;
}

TEST(UrlAddresses, TheRegisteredCommandGetsTheAddressAsOneQuotedArgument) {
    struct Row {
        const char* registered;
        const char* program;
        const char* commandLine;
    };
    const char* address = "http://example.com/?a=1&b=2";
    const Row rows[] = {
        {"\"C:\\Program Files\\Web\\web.exe\" -osint -url \"%1\"", "C:\\Program Files\\Web\\web.exe",
         "\"C:\\Program Files\\Web\\web.exe\" -osint -url \"http://example.com/?a=1&b=2\""},
        {"C:\\web.exe %1", "C:\\web.exe", "C:\\web.exe \"http://example.com/?a=1&b=2\""},
        {"C:\\web.exe -nohome", "C:\\web.exe", "C:\\web.exe -nohome \"http://example.com/?a=1&b=2\""},
        {"  \"C:\\web.exe\" \"%1\" -rest %1", "C:\\web.exe",
         "\"C:\\web.exe\" \"http://example.com/?a=1&b=2\""},
    };
    for (const Row& row : rows) {
        qv::ui::BrowserCommand command;
        ASSERT_TRUE(qv::ui::BuildBrowserCommand(row.registered, address, command)) << row.registered;
        EXPECT_EQ(command.program, row.program);
        EXPECT_EQ(command.commandLine, row.commandLine);
    }
    qv::ui::BrowserCommand none;
    EXPECT_FALSE(qv::ui::BuildBrowserCommand("", address, none));
    EXPECT_FALSE(qv::ui::BuildBrowserCommand("\"%1\"", address, none));
    EXPECT_FALSE(qv::ui::BuildBrowserCommand("\"C:\\unclosed.exe %1", address, none));
}

TEST_F(OpenerTest, WebAndMailAddressesGoToTheOpener) {
    EXPECT_EQ(GotoURL("https://example.com/threat?id=7", SW_SHOW), 42);
    EXPECT_EQ(GotoURL("mailto:help@example.com", SW_SHOW), 42);
    EXPECT_EQ(opener->opened,
              (std::vector<std::string>{"https://example.com/threat?id=7", "mailto:help@example.com"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(OpenerTest, OtherTextsAreRefusedWithTheMessageAndNeverOpened) {
    for (const char* address :
         {"C:\\Windows\\system32\\calc.exe", "file:///C:/Windows/", "cmd /c del x", ""}) {
        EXPECT_EQ(GotoURL(address, SW_SHOW), qv::ui::kRefusedAddress) << address;
    }
    EXPECT_EQ(GotoURL(nullptr, SW_SHOW), qv::ui::kRefusedAddress);
    EXPECT_TRUE(opener->opened.empty());
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].caption, "Message");
    EXPECT_EQ(messages[0].text,
              "Can't open link:\n\nThe operating system denied\naccess to the specified file.");
    EXPECT_EQ(messages[0].style, 48u);
    EXPECT_EQ(messages[0].parent, nullptr);
}

// The quiet form: the same rule and the same opener, no message.
TEST_F(OpenerTest, OpenAddressOpensByTheSameRuleWithoutAWord) {
    EXPECT_EQ(qv::ui::OpenAddress("https://example.com/", SW_SHOW), 42);
    EXPECT_EQ(qv::ui::OpenAddress("file:///C:/Windows/", SW_SHOW), qv::ui::kRefusedAddress);
    opener->answer = SE_ERR_NOASSOC;
    EXPECT_EQ(qv::ui::OpenAddress("http://example.com/", SW_SHOW), SE_ERR_NOASSOC);
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://example.com/", "http://example.com/"}));
    EXPECT_TRUE(messages.empty());
}

TEST_F(OpenerTest, AFailureOfTheOpenerShowsItsCode) {
    opener->answer = SE_ERR_NOASSOC;
    EXPECT_EQ(GotoURL("http://example.com/", SW_SHOW), SE_ERR_NOASSOC);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, qv::ui::CannotOpenMessage(SE_ERR_NOASSOC));
}

// The ".htm" class of a scratch HKEY_CLASSES_ROOT names the stand-in browser.
class HtmlHandler : public ::testing::Test {
  protected:
    void SetUp() override {
        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        folder = self;
        folder.erase(folder.find_last_of('\\') + 1);
        output = folder + "ui_url_fixture_out.txt";
        DeleteFileA(output.c_str());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\QuellivarnoTests\\UrlClasses", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, scratch.Receive(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, scratch.get()), ERROR_SUCCESS);
    }
    void TearDown() override {
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        scratch.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QuellivarnoTests\\UrlClasses");
        DeleteFileA(output.c_str());
    }
    void Register(const std::string& command) {
        RegSetString(HKEY_CLASSES_ROOT, ".htm", "", "QvTestPage");
        RegSetString(HKEY_CLASSES_ROOT, "QvTestPage\\shell\\open\\command", "", command);
    }
    std::vector<std::string> RecordedArguments() {
        std::vector<std::string> lines;
        for (int i = 0; i < 3000; ++i) {  // the stand-in runs on its own: wait for its last line
            std::ifstream in(output);
            std::string line;
            lines.clear();
            while (std::getline(in, line)) lines.push_back(line);
            if (!lines.empty() && lines.back() == "end") break;
            Sleep(20);
        }
        return lines;
    }
    std::string folder, output;
    qv::RegKey scratch;
};

TEST_F(HtmlHandler, StartsTheRegisteredProgramWithTheAddressAsOneArgument) {
    Register("\"" + folder + "ui_url_fixture.exe\" --out \"" + output + "\" -url \"%1\"");
    const std::string address = "http://example.com/a b&c=d|e";
    EXPECT_EQ(qv::ui::OpenWithHtmlHandler(address, SW_HIDE), 33);
    EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"-url", address, "end"}));
}

// The system's opener asks for the scheme's command first: with none
// registered (no browser, no mail program) nothing is opened and the caller
// hears SE_ERR_NOASSOC, so the program can say that no browser exists.
TEST_F(HtmlHandler, NoCommandForTheSchemeOpensNothing) {
    const std::shared_ptr<qv::ui::IUrlOpener> previous = qv::ui::SetUrlOpener(nullptr);  // the system's own
    EXPECT_FALSE(qv::ui::HasOpenCommandFor("http://example.com/"));
    EXPECT_FALSE(qv::ui::HasOpenCommandFor("no scheme"));
    EXPECT_EQ(qv::ui::OpenAddress("http://example.com/", SW_HIDE), SE_ERR_NOASSOC);
    EXPECT_EQ(qv::ui::OpenAddress("mailto:someone@example.com", SW_HIDE), SE_ERR_NOASSOC);
    RegSetString(HKEY_CLASSES_ROOT, "http", "URL Protocol", "");
    RegSetString(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "",
                 "\"" + folder + "no_such_browser.exe\" \"%1\"");
    EXPECT_TRUE(qv::ui::HasOpenCommandFor("http://example.com/"));
    EXPECT_FALSE(qv::ui::HasOpenCommandFor("mailto:someone@example.com"));
    qv::ui::SetUrlOpener(previous);
}

TEST_F(HtmlHandler, AMissingRegistrationOrProgramIsReported) {
    EXPECT_EQ(qv::ui::OpenWithHtmlHandler("http://example.com/", SW_HIDE), -1);
    Register("\"" + folder + "no_such_browser.exe\" \"%1\"");
    EXPECT_EQ(qv::ui::OpenWithHtmlHandler("http://example.com/", SW_HIDE), SE_ERR_FNF);
}

}  // namespace
