// lspp and lspf on an engine object of their own, with a Winsock catalog in memory:
// without Winsock they are path and fold; with it a provider library is reported for
// removal from the catalog; with no provider installed lspp reports nothing. The scan
// start refreshes the provider map.
// The Winsock headers must come before <windows.h>.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/StringUtil.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/repair/lsp/FakeLspCatalog.h"
#include "engine/scan/session/ScanCommands.h"

namespace qv::engine {
namespace {

// A finding, its removal script and item lower-cased (the matchers lower-case
// folder texts, not entry names).
struct Found {
    std::string id, removal, item;
};

class ProviderMatchers : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_ = CreateEngine(nullptr);
        ASSERT_NE(nullptr, engine_);
        auto catalog = std::make_unique<FakeLspCatalog>();
        catalog_ = catalog.get();
        catalog_->Base(1001, L"TCP").Base(1002, L"UDP");
        engine_->lspMap.SetCatalog(std::move(catalog));
        engine_->vars.WinsockLoaded.store(1);
        interp_ = Tcl_CreateInterp();
        Tcl_CreateCommand(interp_, "FoundResult", &Record, &found_, nullptr);

        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        root_ = std::string(temp) + "QvProviders-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(root_.c_str(), nullptr);
        CreateDirectoryA((root_ + "\\sub").c_str(), nullptr);
        for (const char* file : {"\\readme.txt", "\\sub\\Filter.DLL"}) std::ofstream(root_ + file) << "x";
    }
    void TearDown() override {
        for (const char* file : {"\\readme.txt", "\\sub\\Filter.DLL"}) DeleteFileA((root_ + file).c_str());
        RemoveDirectoryA((root_ + "\\sub").c_str());
        RemoveDirectoryA(root_.c_str());
        Tcl_DeleteInterp(interp_);
        DestroyEngine(engine_);
    }
    static int Record(ClientData data, Tcl_Interp*, int argc, const char* argv[]) {
        if (argc == 7)
            static_cast<std::vector<Found>*>(data)->push_back(
                {argv[1], ToLowerAscii(argv[2]), ToLowerAscii(argv[5])});
        return TCL_OK;
    }
    void InstallFilter() {
        catalog_->Hidden(1010, L"Filter", L"C:\\WINDOWS\\system32\\filter.dll")
            .Chain(1011, L"Filter over [TCP]", {1010, 1001});
    }
    using Command = int (*)(ScanFamily&, Tcl_Interp*, int, const char*[]);
    // Runs the command and answers its findings (items lower-cased).
    std::vector<Found> Run(Command command, const char* name, const std::string& path,
                           int expected = TCL_OK) {
        found_.clear();
        const char* argv[] = {name, "LSP-1", path.c_str()};
        EXPECT_EQ(expected, command(engine_->scanFamily, interp_, 3, argv)) << name << " " << path;
        return std::move(found_);
    }
    std::string Item(const std::string& relative) const { return ToLowerAscii(root_ + relative); }
    static std::string Quarantine(const std::string& item) {
        return "quarantinefile \"" + EscapeBackslashes(item) + "\";";
    }
    static std::string EscapeBackslashes(const std::string& text) {
        std::string escaped;
        for (char c : text) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return escaped;
    }

    _DunmarelEngine* engine_ = nullptr;
    FakeLspCatalog* catalog_ = nullptr;
    Tcl_Interp* interp_ = nullptr;
    std::vector<Found> found_;
    std::string root_;
};

std::vector<std::string> Items(const std::vector<Found>& found) {
    std::vector<std::string> items;
    for (const Found& f : found) items.push_back(f.item + " | " + f.removal);
    return items;
}

TEST_F(ProviderMatchers, WithoutWinsockTheyArePathAndFold) {
    InstallFilter();
    engine_->vars.WinsockLoaded.store(0);
    const struct {
        Command provider, plain;
        const char *providerName, *plainName;
        std::string path;
    } cases[] = {
        {&lsppCommand, &pathCommand, "lspp", "path", root_ + "\\sub\\Filter.DLL"},
        {&lsppCommand, &pathCommand, "lspp", "path", root_ + "\\missing.dll"},
        {&lspfCommand, &foldCommand, "lspf", "fold", root_},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> plain = Items(Run(c.plain, c.plainName, c.path));
        EXPECT_EQ(plain, Items(Run(c.provider, c.providerName, c.path))) << c.providerName << " " << c.path;
    }
    EXPECT_EQ(4u, Run(&lspfCommand, "lspf", root_).size()) << "readme.txt, Filter.DLL, sub and the folder";
    EXPECT_EQ(0, catalog_->enumerations) << "without Winsock the catalog is never read";
}

TEST_F(ProviderMatchers, AnInstalledProvidersLibraryIsReportedForRemovalFromTheCatalog) {
    InstallFilter();
    const std::string library = Item("\\sub\\filter.dll");
    const std::string provider = "deregisterlsp \"1010\" \"" + EscapeBackslashes(library) + "\";";

    std::vector<Found> found = Run(&lsppCommand, "lspp", root_ + "\\sub\\Filter.DLL");
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("LSP-1", found[0].id);
    EXPECT_EQ(library, found[0].item);
    EXPECT_EQ(provider, found[0].removal);
    // The look-up is by file name: an installed provider's library is reported even
    // where no such file exists.
    found = Run(&lsppCommand, "lspp", root_ + "\\elsewhere\\FILTER.dll");
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("deregisterlsp \"1010\" \"" + EscapeBackslashes(Item("\\elsewhere\\filter.dll")) + "\";",
              found[0].removal);
    // Another file that exists is reported as path reports it.
    found = Run(&lsppCommand, "lspp", root_ + "\\readme.txt");
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(Quarantine(Item("\\readme.txt")), found[0].removal);

    // The walk: the library in the provider form, everything else as fold, the folder last.
    engine_->vars.StatsInfectedFiles.store(0);
    engine_->vars.StatsInfectedFolders.store(0);
    found = Run(&lspfCommand, "lspf", root_);
    std::vector<std::string> items = Items(found);
    std::sort(items.begin(), items.end() - 1);
    EXPECT_EQ((std::vector<std::string>{
                  Item("\\readme.txt") + " | " + Quarantine(Item("\\readme.txt")),
                  Item("\\sub") + " | " + Quarantine(Item("\\sub")),
                  library + " | " + provider,
                  Item("") + " | " + Quarantine(Item("")),
              }),
              items);
    EXPECT_EQ(3, engine_->vars.StatsInfectedFiles.load());
    EXPECT_EQ(1, engine_->vars.StatsInfectedFolders.load());
    // fold never looks for providers.
    for (const Found& f : Run(&foldCommand, "fold", root_))
        EXPECT_EQ(0u, f.removal.find("quarantinefile ")) << f.item;
}

TEST_F(ProviderMatchers, LsppWithWinsockButNoProviderInstalledReportsNothing) {
    engine_->vars.StatsProgress.store(0);
    engine_->vars.StatsTotalScanned.store(0);
    EXPECT_TRUE(Run(&lsppCommand, "lspp", root_ + "\\readme.txt").empty());
    EXPECT_STREQ("", Tcl_GetStringResult(interp_));
    EXPECT_EQ(1, engine_->vars.StatsProgress.load());
    EXPECT_EQ(0, engine_->vars.StatsTotalScanned.load());
    // lspf walks as fold does, finding no provider.
    EXPECT_EQ(4u, Run(&lspfCommand, "lspf", root_).size());
    EXPECT_EQ(1, catalog_->enumerations) << "no provider installed is remembered, not asked again per file";

    // An ignored provider library is not reported either.
    InstallFilter();
    engine_->lspMap.Release();
    engine_->scan.ignoreList.push_back("x|y|" + root_ + "\\sub\\*");
    EXPECT_TRUE(Run(&lsppCommand, "lspp", root_ + "\\sub\\Filter.DLL").empty());
}

TEST_F(ProviderMatchers, WrongWordCountsNameTheCommand) {
    // The usage text names the word the command was called by.
    const struct {
        const char* name;
        const char* calledBy;
        const char* usage;
    } cases[] = {
        {"lspp", "lspp", "Should be: lspp {defid} {Path}"},
        {"lspf", "lspf", "Should be: lspf {defid} {Folder}"},
        {"lspp", "::lspp", "Should be: ::lspp {defid} {Path}"},
    };
    for (const auto& c : cases) {
        Tcl_CmdProc* procedure = EngineCommandProcedure(c.name);
        ASSERT_NE(nullptr, procedure) << c.name;
        const char* argv[] = {c.calledBy, "LSP-1"};
        EXPECT_EQ(TCL_ERROR, procedure(engine_, interp_, 2, argv)) << c.calledBy;
        EXPECT_STREQ(c.usage, Tcl_GetStringResult(interp_));
    }
}

TEST_F(ProviderMatchers, EveryScanStartReadsTheCatalogAgain) {
    for (auto* option : {&engine_->vars.OptScanCookies, &engine_->vars.OptScanActiveProcesses})
        option->store(0);
    const char* argv[] = {"PreScan"};
    ASSERT_EQ(TCL_OK, PreScanCommand(engine_->scanFamily, interp_, 1, argv));
    EXPECT_EQ(1, catalog_->enumerations);
    EXPECT_FALSE(engine_->lspMap.HasMap());

    InstallFilter();
    ASSERT_EQ(TCL_OK, PreScanCommand(engine_->scanFamily, interp_, 1, argv));
    EXPECT_EQ(2, catalog_->enumerations);
    EXPECT_TRUE(engine_->lspMap.HasMap());
    EXPECT_EQ(1u, Run(&lsppCommand, "lspp", root_ + "\\sub\\Filter.DLL").size());

    // Installed after the map was built: the look-ups answer from the map until the
    // next scan start.
    catalog_->Hidden(1020, L"Other", L"C:\\other.dll").Chain(1021, L"Other over [UDP]", {1020, 1002});
    EXPECT_TRUE(Run(&lsppCommand, "lspp", root_ + "\\other.dll").empty());
    ASSERT_EQ(TCL_OK, PreScanCommand(engine_->scanFamily, interp_, 1, argv));
    EXPECT_EQ(1u, Run(&lsppCommand, "lspp", root_ + "\\other.dll").size());
    const char* post[] = {"PostScan"};
    PostScanCommand(engine_->scanFamily, interp_, 1, post);
}

}  // namespace
}  // namespace qv::engine
