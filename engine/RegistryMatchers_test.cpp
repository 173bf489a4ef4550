// regk, regv and cook through the engine's command table, with a recording FoundResult
// command in the same interpreter. "HKCU" is the hive of MiscUserSID (the test's own
// user); the cookie folders are scratch folders in the temporary folder.
#include "engine/scan/registry/RegistryMatchers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/StringUtil.h"
#include "common/SystemInfo.h"
#include "common/testing/TestFolders.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/EngineTestRig.h"
#include "engine/repair/registry/RegistryTestSupport.h"
#include "tcl/TclApi.h"

namespace qv::engine {
namespace {

using namespace std::string_literals;
using registrytest::PutKey;
using registrytest::PutValue;
using registrytest::ScratchKey;

struct Finding {
    std::string id, removal, category, threat, item, level;
    bool operator==(const Finding&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Finding& f) {
    return out << "{" << f.id << " {" << f.removal << "} " << f.category << " " << f.threat << " " << f.item
               << " " << f.level << "}";
}

int RecordFinding(ClientData data, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc == 7)
        static_cast<std::vector<Finding>*>(data)->push_back(
            {argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]});
    return TCL_OK;
}

// The words a removal script passes to its command.
int RecordWords(ClientData data, Tcl_Interp*, int argc, const char* argv[]) {
    auto* words = static_cast<std::vector<std::string>*>(data);
    words->assign(argv, argv + argc);
    return TCL_OK;
}

using qv::testing::RemoveTree;

class Matchers : public qv::engine::testing::EngineRig {
  protected:
    void SetUp() override {
        EngineRig::SetUp();
        if (HasFatalFailure()) return;
        Tcl_CreateCommand(interp_, "FoundResult", RecordFinding, &found_, nullptr);
        engine_->SetOption("MiscUserSID", GetCurrentUserSid().c_str());
        Ok("changecat Adware; changespy {Bad \"Thing\"}; changethreat 3");
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        folder_ = std::string(temp) + "qvmatchers." + std::to_string(GetCurrentProcessId());
        RemoveTree(folder_);
        CreateDirectoryA(folder_.c_str(), nullptr);
    }
    void TearDown() override {
        EngineRig::TearDown();
        RemoveTree(folder_);
    }

    // The words the removal script of a finding hands to its command.
    std::vector<std::string> RemovalWords(const Finding& finding, const char* command) {
        std::vector<std::string> words;
        Tcl_CreateCommand(interp_, command, RecordWords, &words, nullptr);
        Ok(finding.removal);
        return words;
    }
    int Stat(const char* name) { return std::stoi(engine_->GetOption(name)); }
    Finding Expect(const std::string& removal, const std::string& item) {
        return {"7", removal, "Adware", "Bad \"Thing\"", item, "3"};
    }

    ScratchKey scratch_{"Matchers"};
    std::vector<Finding> found_;
    std::string folder_;
};

TEST_F(Matchers, WrongWordCountsAndGates) {
    const std::pair<const char*, const char*> cases[] = {
        {"regk 1", "Should be: regk {defid} {Path}"},
        {"regv 1 a b c", "Should be: regv {defid Path ValueName SearchValue ReplaceValue}"},
        {"cook 1 a b", "Should be: cook {defid} {CookieName}"},
    };
    for (const auto& [script, usage] : cases)
        EXPECT_EQ(Run(script), std::make_pair(static_cast<int>(TCL_ERROR), std::string(usage))) << script;
    PutKey(scratch_.Get(), "Gate");
    Ok("SetOption OptScanRegistry 0; SetOption OptScanCookies 0");
    EXPECT_EQ(Ok("regk 7 {" + scratch_.Full("Gate") + "}"), "");
    EXPECT_EQ(Ok("regv 7 {" + scratch_.Full("Gate") + "} {} {} {}"), "");
    EXPECT_EQ(Ok("cook 7 bad"), "");
    EXPECT_EQ(Stat("StatsTotalScanned"), 1);  // regk counts before its gate
    EXPECT_TRUE(found_.empty());
}

// The reports come depth-first: a subkey's values, the subkey, the key's own values,
// the key. Names read from the registry keep their blanks and case.
TEST_F(Matchers, KeyReportsInOrder) {
    PutValue(scratch_.Get(), "Bad\\ Sub Key ", "Named", REG_SZ, "x\0"s);
    PutValue(scratch_.Get(), "Bad", "", REG_SZ, "default\0"s);
    const std::string key = ToLowerAscii(scratch_.Full("Bad"));
    EXPECT_EQ(Ok("regk 7 {" + scratch_.Full("Bad") + "}"), "1");
    const std::string sub = key + "\\ Sub Key ";
    const std::vector<Finding> expected = {
        Expect("RegValueQuarantine \"" + sub + "\" \"Named\" \"\" \"\";", sub + " Value: Named"),
        Expect("RegKeyQuarantine \"" + sub + "\";", sub),
        Expect("RegValueQuarantine \"" + key + "\" \"\" \"\" \"\";", key + " Value: (Default)"),
        Expect("RegKeyQuarantine \"" + key + "\";", key),
    };
    // The escaped form of the scratch path: its backslashes doubled.
    std::vector<Finding> escaped = expected;
    for (Finding& f : escaped) {
        std::string doubled;
        for (char c : f.removal) doubled += c == '\\' ? "\\\\" : std::string(1, c);
        f.removal = doubled;
    }
    EXPECT_EQ(found_, escaped);
    EXPECT_EQ(Stat("StatsInfectedKeys"), 4);
    ASSERT_EQ(found_.size(), 4u);
    EXPECT_EQ(RemovalWords(found_[1], "RegKeyQuarantine"),
              (std::vector<std::string>{"RegKeyQuarantine", sub}));

    found_.clear();
    EXPECT_EQ(Ok("regk 7 {" + scratch_.Full("Missing") + "}"), "1");
    EXPECT_TRUE(found_.empty());
}

TEST_F(Matchers, IgnoredKeyAndIgnoredSubkey) {
    PutKey(scratch_.Get(), "Ign\\Sub");
    const std::string key = ToLowerAscii(scratch_.Full("Ign"));
    Ok("IgnoreItem {a|b|" + key + "\\sub}");
    EXPECT_EQ(Ok("regk 7 {" + key + "}"), "1");
    ASSERT_EQ(found_.size(), 2u);  // the ignored subkey of a found key is still reported
    EXPECT_EQ(found_[0].item, key + "\\Sub");
    found_.clear();
    Ok("IgnoreItem {a|b|" + key + "}");
    EXPECT_EQ(Ok("regk 7 {" + key + "}"), "1");
    EXPECT_TRUE(found_.empty());
}

// A key that refuses access is found and walked; its access list is as before.
TEST_F(Matchers, DeniedKeyIsWalked) {
    PutValue(scratch_.Get(), "Locked", "v", REG_SZ, "x\0"s);
    ASSERT_TRUE(scratch_.Deny("Locked"));
    const std::string before = registrytest::DaclBytes(scratch_.Get(), "Locked");
    EXPECT_EQ(Ok("regk 7 {" + scratch_.Full("Locked") + "}"), "1");
    ASSERT_EQ(found_.size(), 2u);
    EXPECT_EQ(found_[0].item, ToLowerAscii(scratch_.Full("Locked")) + " Value: v");
    EXPECT_EQ(registrytest::DaclBytes(scratch_.Get(), "Locked"), before);
}

TEST_F(Matchers, ValueMatches) {
    PutValue(scratch_.Get(), "V", "Start Page", REG_SZ, "http://WWW.Bad.Example/\0"s);
    PutValue(scratch_.Get(), "V", "Long", REG_SZ, std::string(600, 'a') + "needle\0"s);
    PutValue(scratch_.Get(), "V", "Number", REG_DWORD, "ab\0\0"s);
    const std::string key = scratch_.Full("V");
    const struct {
        const char* value;
        const char* search;
        bool found;
    } cases[] = {
        {"Start Page", "", true},      {"Start Page", "bad.example", true},
        {"Start Page", "good", false}, {"Long", "NEEDLE", true},
        {"Number", "AB", true},        {"Missing", "", false},
    };
    for (const auto& row : cases) {
        found_.clear();
        EXPECT_EQ(Ok("regv 7 {" + key + "} {" + row.value + "} {" + row.search + "} {[r] $x}"), "1");
        ASSERT_EQ(found_.size(), row.found ? 1u : 0u) << row.value << " / " << row.search;
        if (!row.found) continue;
        const std::string form = ToLowerAscii(key);
        EXPECT_EQ(found_[0].item, form + " Value: " + row.value);
        EXPECT_EQ(RemovalWords(found_[0], "RegValueQuarantine"),
                  (std::vector<std::string>{"RegValueQuarantine", form, row.value, row.search, "[r] $x"}));
    }
}

TEST_F(Matchers, Cookies) {
    const std::string cookies = folder_ + "\\Cookies";
    CreateDirectoryA(cookies.c_str(), nullptr);
    CreateDirectoryA((cookies + "\\Low").c_str(), nullptr);
    for (const char* name : {"me@bad.example[1].txt", "bad@other.example[2].txt", "Low\\me@ads.BAD.net.txt"})
        std::ofstream(cookies + "\\" + name) << "cookie";
    const std::string profile = folder_ + "\\AppData\\Mozilla\\Firefox\\Profiles\\x.default";
    for (const std::string& part :
         {folder_ + "\\AppData", folder_ + "\\AppData\\Mozilla", folder_ + "\\AppData\\Mozilla\\Firefox",
          profile.substr(0, profile.rfind('\\')), profile})
        CreateDirectoryA(part.c_str(), nullptr);
    std::ofstream(profile + "\\cookies.txt", std::ios::binary)
        << "# Netscape HTTP Cookie File\n"
           "#.bad.example\tTRUE\t/\tFALSE\t0\tcommented\tx\n"
           "short.bad.example\tTRUE\n"
           "five.bad.example\tTRUE\t/\tFALSE\t0\n"
           ".bad.example\tTRUE\t/\tFALSE\t0\tid[1]$x\"y\tvalue\n"
           "good.example\tTRUE\t/\tFALSE\t0\tother\tvalue\n";
    engine_->SetOption("DirUserCookies", cookies.c_str());
    engine_->SetOption("DirUserAppData", (folder_ + "\\AppData").c_str());

    EXPECT_EQ(Ok("cook 7 BAD"), "1");
    ASSERT_EQ(found_.size(), 3u);
    EXPECT_EQ(found_[0].item, "me@bad.example[1].txt");
    EXPECT_EQ(found_[1].item, "low\\me@ads.bad.net.txt");
    EXPECT_EQ(RemovalWords(found_[1], "QuarantineCookie"),
              (std::vector<std::string>{"QuarantineCookie", "low\\me@ads.bad.net.txt"}));
    const std::string key = "id[1]$x\"y@bad.example";
    EXPECT_EQ(found_[2].item, key);
    EXPECT_EQ(RemovalWords(found_[2], "QuarantineFireFoxCookie"),
              (std::vector<std::string>{"QuarantineFireFoxCookie", profile + "\\cookies.txt", key}));
    // 3 cookie files, then the lines with two fields or more that are no comment.
    EXPECT_EQ(Stat("StatsTotalScanned"), 3 + 4);
    EXPECT_EQ(Stat("StatsInfectedFiles"), 3);

    // During a scan the lists are the ones PreScan collected, not collected again.
    found_.clear();
    engine_->scan.cookieFiles.clear();
    engine_->fireFoxCookieFiles.clear();
    engine_->scan.active = 1;
    EXPECT_EQ(Ok("cook 7 bad"), "1");
    EXPECT_TRUE(found_.empty());
    engine_->scan.active = 0;
    // After StopScan the command ends at once, with TCL_RETURN.
    engine_->scan.stopRequested = 1;
    EXPECT_EQ(Ok("catch {cook 7 bad}"), std::to_string(TCL_RETURN));
    EXPECT_TRUE(found_.empty());
}

}  // namespace
}  // namespace qv::engine
