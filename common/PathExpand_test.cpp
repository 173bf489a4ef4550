#include "common/PathExpand.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "common/StringUtil.h"

namespace {

std::string Lookup(const std::string& name) {
    static const std::map<std::string, std::string> values = {
        {"APPDATA", "C:\\Users\\me\\AppData\\Roaming"},
        {"TEMP", "C:\\Temp"},
        {"LOOP", "%LOOP%"},
        {"HALF", "50%"},
    };
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
}

}  // namespace

TEST(ExpandVariables, ReplacesEachPairOfSigns) {
    struct Case {
        const char* text;
        const char* expanded;
    };
    const Case cases[] = {
        {"%APPDATA%\\Prod\\Log", "C:\\Users\\me\\AppData\\Roaming\\Prod\\Log"},
        {"%TEMP%\\a;%TEMP%\\b", "C:\\Temp\\a;C:\\Temp\\b"},
        {"x%UNSET%y", "xy"},               // an unset variable goes with its signs
        {"%LOOP%\\rest", "%LOOP%\\rest"},  // a value is not expanded again
        {"%HALF%%TEMP%", "50%C:\\Temp"},   // a sign inside a value pairs with nothing
        {"100% sure", "100% sure"},        // a single sign stays
        {"no signs", "no signs"},
        {"", ""},
        {"%%", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandVariables(c.text, Lookup), c.expanded) << c.text;
}

TEST(MapProgramFolderNames, FollowsTheBitnessOfWindows) {
    struct Case {
        const char* text;
        const char* on64;
        const char* on32;
    };
    const Case cases[] = {
        {"%ProgramFiles%\\A", "%ProgramW6432%\\A", "%ProgramFiles%\\A"},
        {"%programfiles(x64)%\\A", "%ProgramW6432%\\A", "%ProgramFiles%\\A"},
        {"%ProgramFiles(x86)%\\A", "%ProgramFiles(x86)%\\A", "%ProgramFiles%\\A"},
        {"%CommonProgramFiles%\\B", "%CommonProgramW6432%\\B", "%CommonProgramFiles%\\B"},
        {"%COMMONPROGRAMFILES(X64)%\\B", "%CommonProgramW6432%\\B", "%CommonProgramFiles%\\B"},
        {"%CommonProgramFiles(x86)%\\B", "%CommonProgramFiles(x86)%\\B", "%CommonProgramFiles%\\B"},
        {"%SystemRoot%\\x", "%SystemRoot%\\x", "%SystemRoot%\\x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapProgramFolderNames(c.text, true), c.on64) << c.text;
        EXPECT_EQ(MapProgramFolderNames(c.text, false), c.on32) << c.text;
    }
}

TEST(ResolveCommandLine, FindsTheFileOfAStartupEntry) {
    const std::set<std::string> files = {
        "c:\\program files\\app\\app.exe", "c:\\windows\\system32\\rundll32.exe",
        "c:\\windows\\notepad.exe",        "c:\\tools\\tool.exe",
        "c:\\programs64\\x.exe",
    };
    CommandResolverEnv env;
    env.exists = [&files](const std::string& path) { return files.count(path) != 0; };
    env.lower = [](const std::string& s) { return ToLowerAscii(s); };
    env.expandProgramFolders = [](const std::string& s) {
        return ReplaceAllNoCase("%programfiles%", s, "c:\\programs64");
    };
    env.pathVariable = "C:\\Windows\\System32\\;C:\\Windows;;C:\\Tools";

    struct Case {
        const char* commandLine;
        bool found;
        const char* path;
    };
    const Case cases[] = {
        {"\"C:\\Program Files\\App\\app.exe\"", true, "c:\\program files\\app\\app.exe"},
        {"\"C:\\Program Files\\App\\app.exe\" -start /min", true, "c:\\program files\\app\\app.exe"},
        {"\"C:\\Program Files\\App\\app.exe\" /min", true, "c:\\program files\\app\\app.exe"},
        {"%ProgramFiles%\\x.exe", true, "c:\\programs64\\x.exe"},
        {"rundll32.exe,Control_RunDLL main.cpl", true, "c:\\windows\\system32\\rundll32.exe"},
        {"RUNDLL32.EXE", true, "c:\\windows\\system32\\rundll32.exe"},
        {"notepad.exe", true, "c:\\windows\\notepad.exe"},
        {"tool.exe -quiet", true, "c:\\tools\\tool.exe"},
        {"  @c:\\windows\\notepad.exe", true, "c:\\windows\\notepad.exe"},
        {"file://c:\\windows\\notepad.exe", true, "c:\\windows\\notepad.exe"},
        {"http://example.invalid/page", true, "http://example.invalid/page"},
        {"FTP://Example.invalid/x", true, "ftp://example.invalid/x"},
        {"", false, ""},
        {"\"\"", false, ""},
        {"c:\\missing\\gone.exe -x", false, "c:\\missing\\gone.exe -x"},
        {"nowhere.exe", false, "nowhere.exe"},
    };
    for (const Case& c : cases) {
        std::string out = "untouched";
        EXPECT_EQ(ResolveCommandLine(c.commandLine, env, out), c.found) << c.commandLine;
        EXPECT_EQ(out, c.path) << c.commandLine;
    }
}
