// The text rules of the matchers as tables: the wildcard rule (its quirks included),
// the splitter, the path macros, the definition id and digest checks, and list
// elements that Tcl's list reader gives back byte for byte.
#include "engine/scan/session/ScanText.h"

#include <gtest/gtest.h>

namespace qv::engine {
namespace {

TEST(WildcardMatch, FollowsTheIgnoreListRule) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } const cases[] = {
        {"c:\\*\\a.exe", "c:\\b\\c\\a.exe", true},
        {"a?c", "abc", true},
        {"ab^xc", "abc", true},
        {"ab^xc", "abxc", true},
        {"abc*", "abc", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything", true},
        {"^x", "", true},
        {"**^a^", "", true},
        {"a^", "", false},
        {"abc", "ABC", false},      // bytes compare exactly; callers lower-case
        {"b.exe", "ab.exe", true},  // a star-less pattern restarts in star mode
        {"b.exe", "b.exe.bak", false},
        {"c:\\temp\\*.exe", "c:\\temp\\x.exe", true},
        {"c:\\temp\\*.exe", "c:\\temp\\x.dll", false},
        {"*.txt", "a.txt.txt", false},  // the star gives up after the first ".txt"
        {"a*b", "axxbyyb", false},      // a "*" is not taken up again once it matched
        {"a*b", "axxby", false},
        {"a*b?d", "aXbYbZd", true},
        {"x*", "yx", false},  // the first "*" lies ahead: no restart
        {"?", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, WildcardMatch(c.pattern, c.text)) << c.pattern << " ~ " << c.text;
}

TEST(SplitString, KeepsInnerEmptyPartsAndDropsATrailingOne) {
    struct Case {
        const char* text;
        std::vector<std::string> parts;
    } const cases[] = {
        {"a||c", {"a", "", "c"}},
        {"a|b|", {"a", "b"}},
        {"", {}},
        {"|", {""}},
        {"spyware|Some Threat|c:\\temp\\*.exe", {"spyware", "Some Threat", "c:\\temp\\*.exe"}},
        {"no separator", {"no separator"}},
    };
    std::vector<std::string> parts{"left over"};
    for (const Case& c : cases) {
        SplitString(c.text, "|", parts);
        EXPECT_EQ(c.parts, parts) << c.text;
    }
}

TEST(ExpandLoweredPathMacros, ReplacesEveryMacroInOrder) {
    PathMacroValues v;
    v.userAppData = "C:\\Users\\U\\AppData";
    v.programFiles = "C:\\Program Files";
    v.userTemp = "C:\\Temp";
    v.windows = "C:\\Windows";
    v.system = "C:\\Windows\\System32";
    v.userProfile = "C:\\Users\\U";
    v.commonProfile = "C:\\ProgramData";
    v.systemDrive = "C:";
    v.userDesktop = "C:\\Users\\U\\Desktop";
    v.commonDesktop = "C:\\Users\\Public\\Desktop";
    v.userSid = "S-1-5-21-1";
    struct Case {
        const char* text;
        std::vector<std::string> paths;
    } const cases[] = {
        {"%windir%\\x.dll", {"C:\\Windows\\x.dll"}},
        {"%desktop%\\a.lnk", {"C:\\Users\\U\\Desktop\\a.lnk", "C:\\Users\\Public\\Desktop\\a.lnk"}},
        {"%usersid%", {"S-1-5-21-1"}},
        {"%desktop%\\%usersid%",
         {"C:\\Users\\U\\Desktop\\S-1-5-21-1", "C:\\Users\\Public\\Desktop\\%usersid%"}},
        {"%appdata%\\a;%appdata%\\b", {"C:\\Users\\U\\AppData\\a;C:\\Users\\U\\AppData\\b"}},
        {"%programsdir%\\p %tempdir% %systemdir% %profile% %common_profile% %systemdrive%",
         {"C:\\Program Files\\p C:\\Temp C:\\Windows\\System32 C:\\Users\\U C:\\ProgramData C:"}},
        {"%unknown%\\x", {"%unknown%\\x"}},
        {"", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.paths, ExpandLoweredPathMacros(c.text, v)) << c.text;
}

TEST(TrimWhiteSpace, StripsBothEnds) {
    EXPECT_EQ("a b", TrimWhiteSpace(" \t a b\r\n"));
    EXPECT_EQ("", TrimWhiteSpace(" \t "));
}

TEST(DefinitionWords, IdsArePlainTokensAndDigestsAre32HexDigits) {
    for (const char* id : {"EICAR-1", "adw_0042", "a.b:c", "X"}) EXPECT_TRUE(IsPlainToken(id)) << id;
    for (const char* id : {"", "a b", "a;b", "a[b]", "a$b", "a\"b", "a{b", "a\\b", "a\nb"})
        EXPECT_FALSE(IsPlainToken(id)) << id;
    EXPECT_FALSE(IsPlainToken(std::string(65, 'a')));
    EXPECT_TRUE(IsMd5Digest("44D88612FEA8A8F36DE82E1278ABB02F"));
    EXPECT_TRUE(IsMd5Digest("44d88612fea8a8f36de82e1278abb02f"));
    EXPECT_FALSE(IsMd5Digest("44d88612fea8a8f36de82e1278abb02"));
    EXPECT_FALSE(IsMd5Digest("44d88612fea8a8f36de82e1278abb02g"));
    EXPECT_FALSE(IsMd5Digest(""));
}

TEST(TclListElement, EscapesEverySyntaxByte) {
    struct Case {
        const char* text;
        const char* element;
    } const cases[] = {
        {"", "{}"},
        {"plain", "plain"},
        {"C:\\Program Files\\x.exe", "C:\\\\Program\\ Files\\\\x.exe"},
        {"a;b", "a\\;b"},
        {"{x} [y] $z \"q\"", "\\{x\\}\\ \\[y\\]\\ \\$z\\ \\\"q\\\""},
        {"tab\there", "tab\\there"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.element, TclListElement(c.text)) << c.text;
}

}  // namespace
}  // namespace qv::engine
