#include "tools/upload/UploadRules.h"

#include <gtest/gtest.h>

namespace {

TEST(UploadRules, EntryTextByPlace) {
    struct Case {
        const char* text;
        EntryKind kind;
        const char* prepared;
    };
    const Case cases[] = {
        {"RUNDLL32.EXE Shell32.dll,Control_RunDLL", EntryKind::RunValue, "shell32.dll,control_rundll"},
        {"rundll32 c:\\x\\lib.dll,Entry", EntryKind::RunValue, "c:\\x\\lib.dll,entry"},
        {"rundll32.exe", EntryKind::RunValue, "rundll32.exe"},  // nothing after the loader
        {"C:\\Program Files\\App\\App.exe /start", EntryKind::RunValue,
         "c:\\program files\\app\\app.exe /start"},
        {"system32\\Drivers\\x.sys", EntryKind::RunValue, "system32\\drivers\\x.sys"},
        {"System32\\drivers\\x.sys", EntryKind::Other, "%systemroot%\\system32\\drivers\\x.sys"},
        {"\\SystemRoot\\System32\\x.sys", EntryKind::Other, "\\systemroot\\system32\\x.sys"},
        {"rundll32.exe a.dll,b", EntryKind::Other, "rundll32.exe a.dll,b"},
        {"", EntryKind::Other, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PrepareEntryText(c.text, c.kind), c.prepared) << c.text;

    EXPECT_EQ(PrepareIniEntry("a.exe"), "%WINDIR%\\a.exe");
    EXPECT_EQ(PrepareIniEntry("c:\\tools\\a.exe"), "c:\\tools\\a.exe");
}

TEST(UploadRules, IniLinesAndTheirWords) {
    struct Case {
        const char* line;
        bool selected;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"run=a.exe", true, {"a.exe"}},
        {"load= a.exe  b.exe\t", true, {"a.exe", "b.exe"}},
        {"shell=Explorer.exe \"c:\\my tools\\x.exe\" -y",
         true,
         {"Explorer.exe", "\"c:\\my tools\\x.exe\"", "-y"}},
        {"userinit=c:\\w\\userinit.exe,", true, {"c:\\w\\userinit.exe,"}},
        {"Shell=Explorer.exe", false, {}},  // case-sensitive
        {"; comment run=hidden.exe", true, {"hidden.exe"}},
        {"[windows]", false, {}},
        {"run=", true, {}},
        {"run=\"a\"\"b\"", true, {"\"a\"", "\"b\""}},
        {"run=x\"a b\"", true, {"x", "\"a b\""}},
    };
    for (const Case& c : cases) {
        std::string value;
        ASSERT_EQ(IniLineValue(c.line, &value), c.selected) << c.line;
        if (!c.selected) continue;
        IniWordSplitter splitter;
        std::vector<std::string> words;
        splitter.Split(value, [&](const std::string& word) { words.push_back(word); });
        EXPECT_EQ(words, c.words) << c.line;
    }
}

TEST(UploadRules, AnOpenQuoteCarriesOverToTheNextLine) {
    IniWordSplitter splitter;
    std::vector<std::string> words;
    auto take = [&](const std::string& word) { words.push_back(word); };
    splitter.Split("a.exe \"c:\\open", take);
    splitter.Split("folder\\b.exe\" c.exe", take);
    EXPECT_EQ(words, (std::vector<std::string>{"a.exe", "\"c:\\open", "folder\\b.exe\"", "c.exe"}));
}

TEST(UploadRules, SentListFile) {
    EXPECT_EQ(ParseSentList("aa\r\nbb\ncc"), (std::vector<std::string>{"aa", "bb", "cc"}));
    EXPECT_EQ(ParseSentList("aa\r\n\r\nbb\r\n"), (std::vector<std::string>{"aa", "bb"}));
    EXPECT_TRUE(ParseSentList("").empty());
    EXPECT_EQ(FormatSentList({"aa", "bb"}), "aa\r\nbb");
    EXPECT_EQ(FormatSentList({}), "");
    const std::vector<std::string> list = {"d41d8cd98f00b204e9800998ecf8427e",
                                           "0cc175b9c0f1b6a831c399e269772661"};
    EXPECT_EQ(ParseSentList(FormatSentList(list)), list);
}

}  // namespace
