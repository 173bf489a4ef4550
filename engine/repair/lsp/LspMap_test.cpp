// The LSP map over a catalog in memory: which entries form an LSP, its library, the
// orphans, the order of the map, and the cached look-ups with their log lines.
#include "engine/repair/lsp/LspMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/LogFile.h"
#include "engine/repair/lsp/FakeLspCatalog.h"
#include "engine/repair/lsp/LspMapCache.h"

namespace qv::engine {
namespace {

class RecordingLog : public CLogFile {
  public:
    void Write(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// Two base providers; "Outer" layered over "Filter" (so it sits on a base provider
// only at chain position 2) comes first in the catalog; an orphaned chain whose
// hidden entry 1019 is gone; an LSP whose library path cannot be read.
FakeLspCatalog& Installed(FakeLspCatalog& catalog) {
    return catalog.Base(1001, L"TCP")
        .Base(1002, L"UDP")
        .Hidden(1020, L"Outer", L"C:\\Program Files\\Outer\\OUTER.dll")
        .Hidden(1010, L"Filter", L"C:\\WINDOWS\\system32\\filter.dll")
        .Chain(1021, L"Outer over [Filter over [TCP]]", {1020, 1011, 1001})
        .Chain(1011, L"Filter over [TCP]", {1010, 1001})
        .Chain(1012, L"Filter over [UDP]", {1010, 1002})
        .Chain(1030, L"Old over [UDP]", {1019, 1002})
        .Hidden(1040, L"Pathless", nullptr);
}

TEST(LspMap, HiddenEntriesBecomeLspsWithTheirChainsAndOrphansComeLast) {
    FakeLspCatalog catalog;
    Installed(catalog);
    const auto map = BuildLspMap(catalog, catalog.entries);
    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(4u, map->size());

    // Ordered by the chain position at which each sits on a base provider.
    const LspMapEntry& filter = (*map)[0];
    EXPECT_EQ(1010u, filter.hiddenEntry.dwCatalogEntryId);
    EXPECT_EQ(L"C:\\WINDOWS\\system32\\filter.dll", filter.libraryPath);
    EXPECT_EQ(1, filter.order);
    EXPECT_EQ(2, filter.maxChainLength);
    ASSERT_EQ(2u, filter.layeredEntries.size());
    EXPECT_EQ(1011u, filter.layeredEntries[0].dwCatalogEntryId);
    EXPECT_EQ(1012u, filter.layeredEntries[1].dwCatalogEntryId);
    EXPECT_EQ(2u, filter.guids.size());

    const LspMapEntry& outer = (*map)[1];
    EXPECT_EQ(1020u, outer.hiddenEntry.dwCatalogEntryId);
    EXPECT_EQ(2, outer.order);
    EXPECT_EQ(3, outer.maxChainLength);
    // Outer's chain runs through Filter's: Outer depends on Filter, nothing on Outer.
    EXPECT_EQ(std::vector<std::size_t>{1}, filter.dependents);
    EXPECT_TRUE(outer.dependents.empty());

    const LspMapEntry& pathless = (*map)[2];
    EXPECT_EQ(1040u, pathless.hiddenEntry.dwCatalogEntryId);
    EXPECT_TRUE(pathless.libraryPath.empty());
    EXPECT_EQ(7, pathless.order);

    const LspMapEntry& orphans = (*map)[3];
    EXPECT_TRUE(orphans.orphaned);
    ASSERT_EQ(1u, orphans.layeredEntries.size());
    EXPECT_EQ(1030u, orphans.layeredEntries[0].dwCatalogEntryId);
}

TEST(LspMap, ACatalogOfBaseProvidersHasNoMapButOrphansAloneMakeOne) {
    FakeLspCatalog bases;
    bases.Base(1001, L"TCP").Base(1002, L"UDP");
    EXPECT_FALSE(BuildLspMap(bases, bases.entries).has_value());

    FakeLspCatalog orphaned;
    orphaned.Base(1001, L"TCP").Chain(1030, L"Old over [TCP]", {1019, 1001});
    const auto map = BuildLspMap(orphaned, orphaned.entries);
    ASSERT_TRUE(map.has_value());
    ASSERT_EQ(1u, map->size());
    EXPECT_TRUE((*map)[0].orphaned);
}

// The system's own catalog: base providers are there to read; a map is built only
// when some LSP is installed.
TEST(LspMap, TheSystemCatalogCanBeRead) {
    WSADATA data;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    auto catalog = MakeWinsockLspCatalog();
    std::vector<WSAPROTOCOL_INFOW> entries;
    ASSERT_TRUE(catalog->Enumerate(entries));
    EXPECT_FALSE(entries.empty());
    bool anyHidden = false;
    for (const WSAPROTOCOL_INFOW& entry : entries) {
        if (entry.ProtocolChain.ChainLen != LAYERED_PROTOCOL) continue;
        anyHidden = true;
        std::wstring path;
        EXPECT_TRUE(catalog->ProviderPath(entry.ProviderId, path));
        EXPECT_FALSE(path.empty());
    }
    if (!anyHidden) {
        EXPECT_FALSE(BuildLspMap(*catalog, entries).has_value());
    }
    WSACleanup();
}

class LspCache : public ::testing::Test {
  protected:
    void SetUp() override {
        auto catalog = std::make_unique<FakeLspCatalog>();
        catalog_ = catalog.get();
        cache_.SetCatalog(std::move(catalog));
    }
    RecordingLog log_;
    LspMapCache cache_;
    FakeLspCatalog* catalog_ = nullptr;
};

TEST_F(LspCache, LibrariesAreFoundByFileNameInAnyLetterCase) {
    Installed(*catalog_);
    struct Case {
        const char* name;
        DWORD id;
    } const cases[] = {
        {"filter.dll", 1010}, {"FILTER.DLL", 1010},
        {"outer.DLL", 1020},  {"C:\\WINDOWS\\system32\\filter.dll", 0},  // a file name, not a path
        {"filter", 0},        {"", 0},  // neither the orphans nor an unreadable path match the empty name
        {"TCP", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.id, cache_.FindByDll(c.name, &log_)) << c.name;
    EXPECT_EQ(1, catalog_->enumerations) << "the first look-up builds the caches, the others reuse them";
    EXPECT_EQ(std::vector<std::string>{"\t32-bit Winsock LSP Map:"}, log_.lines);
}

TEST_F(LspCache, ProtocolNamesAreFoundInTheWholeCatalog) {
    Installed(*catalog_);
    EXPECT_EQ(1001u, cache_.FindByName("tcp", &log_));
    EXPECT_EQ(1011u, cache_.FindByName("filter over [tcp]", &log_));
    EXPECT_EQ(1040u, cache_.FindByName("Pathless", &log_));
    EXPECT_EQ(0u, cache_.FindByName("Filter over", &log_));
}

TEST_F(LspCache, LoadRebuildsFromTheCatalogAndLogsWhatItFound) {
    catalog_->Base(1001, L"TCP");
    cache_.Load(&log_);
    EXPECT_FALSE(cache_.HasMap());
    EXPECT_EQ((std::vector<std::string>{"\t32-bit Winsock LSP Map:", "\t\tNo LSPs are installed"}),
              log_.lines);
    EXPECT_EQ(1001u, cache_.FindByName("TCP", &log_)) << "the snapshot is kept without a map";
    EXPECT_EQ(0u, cache_.FindByDll("filter.dll", &log_));
    EXPECT_EQ(1, catalog_->enumerations) << "a catalog without LSPs is not read again for each look-up";
    EXPECT_EQ(2u, log_.lines.size());

    // An LSP installed since: the next scan start sees it.
    catalog_->Hidden(1010, L"Filter", L"%SystemRoot%\\filter.dll")
        .Chain(1011, L"Filter over [TCP]", {1010, 1001});
    EXPECT_EQ(0u, cache_.FindByName("Filter", &log_)) << "look-ups answer from the snapshot as it was";
    log_.lines.clear();
    cache_.Load(&log_);
    EXPECT_TRUE(cache_.HasMap());
    EXPECT_EQ(std::vector<std::string>{"\t32-bit Winsock LSP Map:"}, log_.lines);
    EXPECT_EQ(1010u, cache_.FindByDll("Filter.dll", &log_));

    // A catalog that cannot be read leaves no caches behind.
    catalog_->readable = false;
    log_.lines.clear();
    cache_.Load(&log_);
    EXPECT_FALSE(cache_.HasMap());
    EXPECT_EQ((std::vector<std::string>{"\t32-bit Winsock LSP Map:",
                                        "\t\tEnumerateProviders: Unable to enumerate Winsock catalog"}),
              log_.lines);
    EXPECT_EQ(0u, cache_.FindByName("TCP", &log_));
}

}  // namespace
}  // namespace qv::engine
