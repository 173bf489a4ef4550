// The registry removal commands and the registry restore through the engine's command
// table, the way the quarantine run and the quarantine page call them. "HKCU" is the
// hive of MiscUserSID (the test's own user); "HKLM" is redirected to a scratch key.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/Handle.h"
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
using registrytest::KeyExists;
using registrytest::PutKey;
using registrytest::PutValue;
using registrytest::ReadTree;
using registrytest::RootOverride;
using registrytest::ScratchKey;

std::string TempFolder(const std::string& name) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + name + "." + std::to_string(GetCurrentProcessId());
}

using qv::testing::RemoveTree;

// A path as a Tcl word in double quotes (it may end with a backslash).
std::string Quoted(const std::string& path) {
    std::string word = "\"";
    for (const char c : path) word += c == '\\' ? "\\\\" : std::string(1, c);
    return word + "\"";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RegistryCommands : public qv::engine::testing::EngineRig {
  protected:
    void SetUp() override {
        EngineRig::SetUp();
        if (HasFatalFailure()) return;
        data_ = TempFolder("qvregistry");
        RemoveTree(data_ + "\\Quarantine\\pkg");
        RemoveTree(data_ + "\\Quarantine");
        RemoveTree(data_);
        package_ = data_ + "\\Quarantine\\pkg";
        engine_->SetOption("MiscUserSID", GetCurrentUserSid().c_str());
        engine_->SetOption("DirCleanerAppData", data_.c_str());
        engine_->SetOption("DirCurrentQuarantine", package_.c_str());
        engine_->SetOption("MiscCurrentQuarantineNumber", "0");
    }
    void TearDown() override {
        EngineRig::TearDown();
        RemoveTree(package_);
        RemoveTree(data_ + "\\Quarantine");
        RemoveTree(data_);
    }

    std::string Item(int number, const char* extension) {
        return package_ + "\\" + std::to_string(number) + extension;
    }

    ScratchKey scratch_{"Commands"};
    std::string data_, package_;
};

TEST_F(RegistryCommands, WrongWordCounts) {
    const std::pair<const char*, const char*> cases[] = {
        {"RegKeyQuarantine", "Should be: RegKeyQuarantine {Path  [deleteFlag]}"},
        {"RegKeyQuarantine a 0 x", "Should be: RegKeyQuarantine {Path  [deleteFlag]}"},
        {"RegValueQuarantine a b c",
         "Should be: RegValueQuarantine {Path ValueName SearchValue ReplaceValue [deleteFlag]}"},
        {"RegValueQuarantine a b c d 0 x",
         "Should be: RegValueQuarantine {Path ValueName SearchValue ReplaceValue [deleteFlag]}"},
        {"UnQuarantine file a b c", nullptr},
        {"UnQuarantine file a", "Improper Type for number of parameters given."},
    };
    for (const auto& [script, usage] : cases) {
        const auto [code, result] = Run(script);
        EXPECT_EQ(code, TCL_ERROR) << script;
        if (usage) {
            EXPECT_EQ(result, usage) << script;
        }
    }
}

// A mixed tree, a denied subkey among it, is saved, removed and restored byte for byte.
TEST_F(RegistryCommands, KeyQuarantinedAndRestored) {
    for (const auto& value : registrytest::EveryKindOfValue()) {
        PutValue(scratch_.Get(), "Bad\\Tree", value.name, value.type, value.data);
        PutValue(scratch_.Get(), "Bad\\Tree\\Locked Sub", value.name, value.type, value.data);
    }
    PutKey(scratch_.Get(), "Bad\\Tree\\Empty");
    const auto before = ReadTree(scratch_.Get(), "Bad\\Tree");
    ASSERT_TRUE(scratch_.Deny("Bad\\Tree\\Locked Sub"));

    const std::string path = scratch_.Full("bad\\\\tree\\");
    EXPECT_EQ(Ok("RegKeyQuarantine " + Quoted(path)), "1");
    EXPECT_FALSE(KeyExists(scratch_.Get(), "Bad\\Tree"));
    EXPECT_TRUE(KeyExists(scratch_.Get(), "Bad"));
    std::string upper = path;
    CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    EXPECT_EQ(ReadFile(Item(0, ".qnf")), "registry|0|" + upper);
    EXPECT_NE(ReadFile(Item(0, ".qit")).find("<k name=\"HKEY_CURRENT_USER\">"), std::string::npos);

    EXPECT_EQ(Ok("UnQuarantine registry {" + Item(0, ".qit") + "}"), "1");
    auto after = ReadTree(scratch_.Get(), "Bad\\Tree");
    EXPECT_EQ(after.size(), before.size());
    // Names of the path come back as the record wrote them; below it as they were.
    for (const auto& [name, data] : before) EXPECT_EQ(after[name], data) << name;
    EXPECT_TRUE(registrytest::ReadTree(scratch_.Get(), "Bad\\Tree\\Locked Sub").size() > 1);
    // The restored item leaves its package: it is not put back twice.
    EXPECT_EQ(ReadFile(Item(0, ".qit")), "<missing>");
    EXPECT_EQ(Ok("UnQuarantine registry {" + Item(0, ".qit") + "}"), "0");
}

TEST_F(RegistryCommands, KeyQuarantineRefusals) {
    PutValue(scratch_.Get(), "Keep\\Sub", "v", REG_SZ, "x\0"s);
    RootOverride machine(HKEY_LOCAL_MACHINE, scratch_.Get());
    // A root alone is never emptied; a missing key is not there to delete.
    for (const char* path : {"HKLM", "HKLM\\", "HKLM\\\\", "HKLM\\Missing", "HKXX\\Keep"}) {
        EXPECT_EQ(Ok("RegKeyQuarantine " + Quoted(path)), "0") << path;
    }
    EXPECT_TRUE(KeyExists(scratch_.Get(), "Keep\\Sub"));
    EXPECT_EQ(ReadFile(Item(0, ".qit")), "<missing>");

    // A save that cannot be written stops the removal.
    const std::string blocker = data_ + "\\file";
    CreateDirectoryA(data_.c_str(), nullptr);
    std::ofstream(blocker) << "x";
    engine_->SetOption("DirCurrentQuarantine", (blocker + "\\pkg").c_str());
    EXPECT_EQ(Ok("RegKeyQuarantine {HKLM\\Keep}"), "0");
    EXPECT_TRUE(KeyExists(scratch_.Get(), "Keep\\Sub"));

    // Without a save (delete flag) the key goes, and no item is made.
    EXPECT_EQ(Ok("RegKeyQuarantine {HKLM\\keep} 1"), "1");
    EXPECT_FALSE(KeyExists(scratch_.Get(), "Keep"));
    DeleteFileA(blocker.c_str());
}

// A tree deeper than a saved document may be cannot be saved completely: nothing goes.
TEST_F(RegistryCommands, IncompleteSaveStopsTheRemoval) {
    RegKey key;
    ASSERT_EQ(RegCreateKeyExA(scratch_.Get(), "Deep", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(),
                              nullptr),
              ERROR_SUCCESS);
    for (int depth = 0; depth < 520; ++depth) {
        RegKey next;
        const LONG status =
            RegCreateKeyExA(key.get(), "d", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, next.Receive(), nullptr);
        key = std::move(next);  // the parent is closed here
        ASSERT_EQ(status, ERROR_SUCCESS) << depth;
    }
    key.reset();
    EXPECT_EQ(Ok("RegKeyQuarantine {" + scratch_.Full("Deep") + "}"), "0");
    EXPECT_TRUE(KeyExists(scratch_.Get(), "Deep\\d\\d"));
    EXPECT_EQ(ReadFile(Item(0, ".qit")), "<missing>");
    EXPECT_EQ(ReadFile(Item(0, ".qnf")), "<missing>");
}

// An item is put back only where its record says, and only when the record says what
// the item was taken from.
TEST_F(RegistryCommands, RestoreOnlyWhatTheRecordNames) {
    PutValue(scratch_.Get(), "Named\\Sub", "v", REG_SZ, "x\0"s);
    EXPECT_EQ(Ok("RegKeyQuarantine {" + scratch_.Full("Named") + "}"), "1");
    const std::string record = ReadFile(Item(0, ".qnf"));
    std::string upper = scratch_.Full("Other");
    CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    const std::string edits[] = {
        "registry|0|" + upper,                     // another key
        "registry|0|" + record.substr(11) + "\\",  // the same key spelled otherwise
        "file|0|" + record.substr(11),             // another type: not read as registry XML
    };
    for (const std::string& edit : edits) {
        std::ofstream(Item(0, ".qnf"), std::ios::binary | std::ios::trunc) << edit;
        EXPECT_EQ(Ok("UnQuarantine registry {" + Item(0, ".qit") + "}"), "0") << edit;
        EXPECT_FALSE(KeyExists(scratch_.Get(), "Named"));
        EXPECT_FALSE(KeyExists(scratch_.Get(), "Other"));
    }
    std::ofstream(Item(0, ".qnf"), std::ios::binary | std::ios::trunc) << record;
    EXPECT_EQ(Ok("UnQuarantine registry {" + Item(0, ".qit") + "}"), "1");
    EXPECT_TRUE(KeyExists(scratch_.Get(), "Named\\Sub"));
}

// A link inside a tree, and a link quarantined itself: the link is saved and removed,
// the key it leads to stays as it was, and the restore makes the link again.
TEST_F(RegistryCommands, LinksAreSavedAsLinksAndTheirTargetsAreNeverTouched) {
    PutValue(scratch_.Get(), "Sibling\\Inner", "v", REG_SZ, "inner\0"s);
    PutValue(scratch_.Get(), "Sibling", "w", REG_DWORD, "\x07\0\0\0"s);
    PutValue(scratch_.Get(), "Tree", "t", REG_SZ, "tree\0"s);
    const std::wstring sibling = registrytest::KeyObjectName(scratch_.Get()) + L"\\Sibling";
    RegKey tree;
    ASSERT_EQ(RegOpenKeyExA(scratch_.Get(), "Tree", 0, KEY_ALL_ACCESS, tree.Receive()), ERROR_SUCCESS);
    ASSERT_TRUE(registrytest::MakeLink(tree.get(), L"Link", sibling));
    tree.reset();
    ASSERT_TRUE(registrytest::MakeLink(scratch_.Get(), L"Alone", sibling));
    const auto siblingBefore = registrytest::ReadTreeW(scratch_.Get(), L"Sibling");
    const auto treeBefore = registrytest::ReadTreeW(scratch_.Get(), L"Tree");
    ASSERT_EQ(treeBefore.at(L"\\Link/").substr(0, 8), "link to ");

    EXPECT_EQ(Ok("RegKeyQuarantine {" + scratch_.Full("Tree") + "}"), "1");
    EXPECT_EQ(Ok("RegKeyQuarantine {" + scratch_.Full("Alone") + "}"), "1");
    EXPECT_FALSE(KeyExists(scratch_.Get(), "Tree"));
    EXPECT_EQ(registrytest::LinkTarget(scratch_.Get(), L"Alone"), L"");
    EXPECT_EQ(registrytest::ReadTreeW(scratch_.Get(), L"Sibling"), siblingBefore);
    EXPECT_NE(ReadFile(Item(0, ".qit")).find("<k name=\"Link\" link=\"1\">"), std::string::npos)
        << ReadFile(Item(0, ".qit"));

    EXPECT_EQ(Ok("UnQuarantine registry {" + Item(0, ".qit") + "}"), "1");
    EXPECT_EQ(Ok("UnQuarantine registry {" + Item(1, ".qit") + "}"), "1");
    auto treeAfter = registrytest::ReadTreeW(scratch_.Get(), L"Tree");
    EXPECT_EQ(treeAfter, treeBefore);
    EXPECT_EQ(registrytest::LinkTarget(scratch_.Get(), L"Alone"), sibling);
    EXPECT_EQ(registrytest::ReadTreeW(scratch_.Get(), L"Sibling"), siblingBefore);
    // Through the restored link the sibling is reached, as before.
    EXPECT_TRUE(KeyExists(scratch_.Get(), "Tree\\Link\\Inner"));
}

// A key that is put back does not write through a link that stands in its place now.
TEST_F(RegistryCommands, RestoreDoesNotWriteThroughALinkInTheKeysPlace) {
    PutValue(scratch_.Get(), "Gone\\Sub", "v", REG_SZ, "saved\0"s);
    PutKey(scratch_.Get(), "Elsewhere");
    EXPECT_EQ(Ok("RegKeyQuarantine {" + scratch_.Full("Gone") + "}"), "1");
    ASSERT_TRUE(registrytest::MakeLink(scratch_.Get(), L"GONE",
                                       registrytest::KeyObjectName(scratch_.Get()) + L"\\Elsewhere"));
    EXPECT_EQ(Ok("UnQuarantine registry {" + Item(0, ".qit") + "}"), "0");
    EXPECT_FALSE(KeyExists(scratch_.Get(), "Elsewhere\\Sub"));
    EXPECT_NE(ReadFile(Item(0, ".qit")), "<missing>");  // it stays for another try
}

// With MiscUserSID empty, "HKCU" names no root.
TEST_F(RegistryCommands, CurrentUserNeedsTheSid) {
    engine_->SetOption("MiscUserSID", "");
    PutKey(scratch_.Get(), "Sid");
    EXPECT_EQ(Ok("RegKeyQuarantine {" + scratch_.Full("Sid") + "}"), "0");
    EXPECT_TRUE(KeyExists(scratch_.Get(), "Sid"));
}

TEST_F(RegistryCommands, ValueQuarantine) {
    PutValue(scratch_.Get(), "V", "Start Page", REG_SZ, "http://BAD.example/x\0"s);
    PutValue(scratch_.Get(), "V", "Run", REG_SZ, "evil.exe\0"s);
    PutValue(scratch_.Get(), "V", "Number", REG_DWORD, "12\0\0"s);
    PutValue(scratch_.Get(), "V", "", REG_SZ, "default\0"s);
    ASSERT_TRUE(scratch_.Deny("V"));
    const std::string key = scratch_.Full("V");

    EXPECT_EQ(Ok("RegValueQuarantine {" + key + "} {Start Page} bad.example good.test"), "1");
    EXPECT_EQ(Ok("RegValueQuarantine {" + key + "} Run {} {}"), "1");
    EXPECT_EQ(Ok("RegValueQuarantine {" + key + "} {} {} {}"), "1");
    EXPECT_EQ(Ok("RegValueQuarantine {" + key + "} Missing {} {}"), "");
    EXPECT_EQ(Ok("RegValueQuarantine {" + key + "} Run {} {}"), "");
    EXPECT_EQ(
        Run("RegValueQuarantine {" + key + "} Number 12 3"),
        std::make_pair(static_cast<int>(TCL_ERROR), "\tFailed to delete regval: " + key + " Value: Number"));

    EXPECT_EQ(ReadFile(Item(0, ".qnf")), "registry|0|" + key + "\\Start Page");
    EXPECT_EQ(ReadFile(Item(1, ".qnf")), "registry|1|" + key + "\\Run");
    EXPECT_EQ(ReadFile(Item(2, ".qnf")), "registry|2|" + key + "\\");
    // Nothing is left of the refused edit.
    EXPECT_EQ(ReadFile(Item(3, ".qit")), "<missing>");
    EXPECT_EQ(ReadFile(Item(3, ".qnf")), "<missing>");

    EXPECT_EQ(Ok("UnQuarantine registry {" + Item(0, ".qit") + "}"), "1");
    EXPECT_EQ(Ok("UnQuarantine Registry {" + Item(1, ".qit") + "} x"), "1");
    EXPECT_EQ(Ok("UnQuarantine registry {" + Item(2, ".qit") + "}"), "1");
    // The key's access list was put back each time: it still refuses to be read.
    RegKey probe;
    EXPECT_EQ(RegOpenKeyExA(scratch_.Get(), "V", 0, KEY_READ, probe.Receive()), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(registrytest::SetDacl(scratch_.Get(), "V", nullptr));
    EXPECT_EQ(ReadTree(scratch_.Get(), "V"), (std::map<std::string, std::string>{
                                                 {"/", "key"},
                                                 {"|", "1:default\0"s},
                                                 {"|Start Page", "1:http://BAD.example/x\0"s},
                                                 {"|Run", "1:evil.exe\0"s},
                                                 {"|Number", "4:12\0\0"s},
                                             }));
}

}  // namespace
}  // namespace qv::engine
