// Installing and removing LSPs on a catalog in memory that behaves as the system's
// does: what an installation adds and in which order, that a failed one leaves the
// catalog as it was, that removal keeps the LSPs layered over the removed one working,
// and that a catalog that accepts writes without acting is found out.
#include "engine/repair/lsp/LspProviders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/repair/lsp/FakeLspCatalog.h"

namespace qv::engine {
namespace {

class RecordingConsole : public LspConsole {
  public:
    void Progress(const std::string& text) override { progress += text; }
    void Failure(const std::string& text) override { failures += text; }
    std::string progress, failures;
};

const GUID kFirewall = FakeLspCatalog::Guid(9000);
constexpr char kLibrary[] = "C:\\App\\firewall.dll";

bool ReadFirewallGuid(const std::string& path, GUID& guid, LspConsole&) {
    if (path != kLibrary) return false;
    guid = kFirewall;
    return true;
}

std::vector<DWORD> ChainOf(const WSAPROTOCOL_INFOW& entry) {
    return std::vector<DWORD>(entry.ProtocolChain.ChainEntries,
                              entry.ProtocolChain.ChainEntries + ChainLength(entry));
}

std::wstring NameOf(const WSAPROTOCOL_INFOW& entry) {
    return entry.szProtocol;
}

class Providers : public ::testing::Test {
  protected:
    void SetUp() override {
        catalog_.Base(1001, L"TCP").Base(1002, L"UDP");
        for (WSAPROTOCOL_INFOW& entry : catalog_.entries)
            entry.dwServiceFlags1 = XP1_IFS_HANDLES | XP1_GUARANTEED_ORDER;
    }
    int Install() {
        return InstallLsp(catalog_, console_, "Firewall", kLibrary, LayerableEntries(catalog_.entries),
                          &ReadFirewallGuid);
    }
    FakeLspCatalog catalog_;
    RecordingConsole console_;
};

TEST_F(Providers, InstallAddsTheHiddenEntryAndOneChainPerEntryAheadOfAllOthers) {
    ASSERT_EQ(0, Install()) << console_.failures;
    // The hidden entry came third (1003), the chains after it; the chains lead the order.
    EXPECT_EQ((std::vector<DWORD>{1004, 1005, 1001, 1002, 1003}), catalog_.Ids());

    const WSAPROTOCOL_INFOW& hidden = catalog_.Entry(1003);
    EXPECT_TRUE(IsEqualGUID(kFirewall, hidden.ProviderId));
    EXPECT_EQ(LAYERED_PROTOCOL, hidden.ProtocolChain.ChainLen);
    EXPECT_EQ(L"Firewall", NameOf(hidden));
    EXPECT_TRUE(hidden.dwProviderFlags & PFL_HIDDEN);
    EXPECT_EQ(0, hidden.iSocketType);

    const struct {
        DWORD id;
        const wchar_t* name;
        std::vector<DWORD> chain;
    } chains[] = {{1004, L"Firewall over [TCP]", {1003, 1001}}, {1005, L"Firewall over [UDP]", {1003, 1002}}};
    for (const auto& expected : chains) {
        const WSAPROTOCOL_INFOW& chain = catalog_.Entry(expected.id);
        EXPECT_EQ(expected.name, NameOf(chain));
        EXPECT_EQ(expected.chain, ChainOf(chain)) << expected.id;
        EXPECT_FALSE(chain.dwServiceFlags1 & XP1_IFS_HANDLES);
        EXPECT_TRUE(chain.dwServiceFlags1 & XP1_GUARANTEED_ORDER);
        EXPECT_FALSE(IsEqualGUID(kFirewall, chain.ProviderId)) << "each chain is a provider of its own";
        std::wstring path;
        EXPECT_TRUE(catalog_.ProviderPath(chain.ProviderId, path));
        EXPECT_EQ(L"C:\\App\\firewall.dll", path);
    }
    EXPECT_FALSE(IsEqualGUID(catalog_.Entry(1004).ProviderId, catalog_.Entry(1005).ProviderId));
}

TEST_F(Providers, InstallOverAnotherLspLayersOverItsChains) {
    catalog_.Hidden(1010, L"Filter", L"C:\\filter.dll").Chain(1011, L"Filter over [TCP]", {1010, 1001});
    ASSERT_EQ(0, Install()) << console_.failures;
    // Over the base providers 1001, 1002 and Filter's chain 1011: that chain entry
    // takes the place of Filter's hidden entry in the new chain.
    const WSAPROTOCOL_INFOW& over = catalog_.entries[2];
    EXPECT_EQ(L"Firewall over [Filter over [TCP]]", NameOf(over));
    EXPECT_EQ((std::vector<DWORD>{1012, 1011, 1001}), ChainOf(over));
}

// Every write of an installation fails in turn, or the catalog ignores them: the
// catalog ends as it began, and nothing stays installed.
TEST_F(Providers, AFailedInstallationLeavesTheCatalogAsItWas) {
    catalog_.Hidden(1010, L"Filter", L"C:\\filter.dll").Chain(1011, L"Filter over [TCP]", {1010, 1001});
    const std::string before = catalog_.Bytes();
    const auto paths = catalog_.paths.size();
    const struct {
        const char* what;
        int failWrite;
        bool stub;
        const char* reported;
    } cases[] = {
        {"the hidden entry", 1, false, "Unable to install the dummy LSP entry"},
        {"the first chain", 2, false, "Unable to install layered chain entries"},
        {"the second chain", 3, false, "Unable to install layered chain entries"},
        {"the last chain", 4, false, "Unable to install layered chain entries"},
        {"the order", 5, false, "Unable to reorder Winsock catalog"},
        {"writes without effect", 0, true, "does not hold the new provider"},
    };
    for (const auto& c : cases) {
        catalog_.failWrite = c.failWrite;
        catalog_.stub = c.stub;
        catalog_.writes = 0;
        console_ = RecordingConsole();
        EXPECT_EQ(SOCKET_ERROR, Install()) << c.what;
        EXPECT_EQ(before, catalog_.Bytes()) << c.what;
        EXPECT_EQ(paths, catalog_.paths.size()) << c.what;
        EXPECT_NE(std::string::npos, console_.failures.find(c.reported))
            << c.what << ": " << console_.failures;
    }
}

TEST_F(Providers, AnInstallationThatCannotStartWritesNothing) {
    catalog_.Hidden(1010, L"Deep", L"C:\\deep.dll").Chain(1011, L"Deep", {1010, 1, 2, 3, 4, 1001});
    const std::string before = catalog_.Bytes();
    const struct {
        const char* what;
        std::string library;
        std::vector<DWORD> layerOver;
        const char* reported;
    } cases[] = {
        {"a library without provider id", "C:\\other.dll", {1001}, ""},
        {"nothing to layer over", kLibrary, {}, "Must specify at least one provider"},
        {"an entry that is not there", kLibrary, {4711}, "Unable to find provider with ID of 4711"},
        {"a chain too long for one more layer", kLibrary, {1001, 1011}, "Too many LSPs installed"},
    };
    for (const auto& c : cases) {
        console_ = RecordingConsole();
        EXPECT_EQ(SOCKET_ERROR,
                  InstallLsp(catalog_, console_, "Firewall", c.library, c.layerOver, &ReadFirewallGuid))
            << c.what;
        EXPECT_EQ(before, catalog_.Bytes()) << c.what;
        EXPECT_NE(std::string::npos, console_.failures.find(c.reported))
            << c.what << ": " << console_.failures;
    }
}

// A stack of three LSPs over TCP: Top over Middle over Bottom over the base provider.
void BuildStack(FakeLspCatalog& catalog) {
    catalog.Base(1001, L"TCP")
        .Hidden(1010, L"Bottom", L"C:\\bottom.dll")
        .Chain(1011, L"Bottom over [TCP]", {1010, 1001}, 0, L"C:\\bottom.dll")
        .Hidden(1020, L"Middle", L"C:\\middle.dll")
        .Chain(1021, L"Middle over [Bottom over [TCP]]", {1020, 1011, 1001}, 0, L"C:\\middle.dll")
        .Hidden(1030, L"Top", L"C:\\top.dll")
        .Chain(1031, L"Top over [Middle over [Bottom over [TCP]]]", {1030, 1021, 1011, 1001}, 0,
               L"C:\\top.dll");
    catalog.WriteOrder({1031, 1021, 1011, 1001, 1010, 1020, 1030});
    catalog.writes = 0;
}

class Stack : public ::testing::Test {
  protected:
    void SetUp() override { BuildStack(catalog_); }
    const WSAPROTOCOL_INFOW* Named(const wchar_t* name) const {
        for (const WSAPROTOCOL_INFOW& entry : catalog_.entries)
            if (NameOf(entry) == name) return &entry;
        return nullptr;
    }
    FakeLspCatalog catalog_;
    RecordingConsole console_;
};

TEST_F(Stack, RemovingTheBottomKeepsTheLspsAboveItWorkingWithoutIt) {
    ASSERT_EQ(0, RemoveProvider(catalog_, console_, 1010)) << console_.failures;
    EXPECT_EQ(nullptr, Named(L"Bottom"));
    EXPECT_EQ(nullptr, Named(L"Bottom over [TCP]"));
    const WSAPROTOCOL_INFOW* middle = Named(L"Middle over [Bottom over [TCP]]");
    const WSAPROTOCOL_INFOW* top = Named(L"Top over [Middle over [Bottom over [TCP]]]");
    ASSERT_TRUE(middle && top);
    // Both were installed anew (new ids), Middle first, so Top's chain names Middle's new id.
    EXPECT_EQ((std::vector<DWORD>{1020, 1001}), ChainOf(*middle));
    EXPECT_EQ((std::vector<DWORD>{1030, middle->dwCatalogEntryId, 1001}), ChainOf(*top));
    EXPECT_GT(middle->dwCatalogEntryId, 1031u);
    EXPECT_GT(top->dwCatalogEntryId, 1031u);
    // The order keeps each chain where it was.
    EXPECT_EQ((std::vector<DWORD>{top->dwCatalogEntryId, middle->dwCatalogEntryId, 1001, 1020, 1030}),
              catalog_.Ids());
    std::wstring path;
    EXPECT_TRUE(catalog_.ProviderPath(middle->ProviderId, path));
    EXPECT_EQ(L"C:\\middle.dll", path);
}

TEST(StackTop, AnyEntryOfAnLspRemovesTheWholeLsp) {
    for (DWORD id : {1030u, 1031u}) {
        FakeLspCatalog catalog;
        BuildStack(catalog);
        RecordingConsole console;
        ASSERT_EQ(0, RemoveProvider(catalog, console, id)) << id << console.failures;
        EXPECT_EQ((std::vector<DWORD>{1021, 1011, 1001, 1010, 1020}), catalog.Ids()) << id;
        EXPECT_EQ(2, catalog.writes) << "Top has no dependents: its chain and hidden entry go, nothing else";
    }
}

// Middle cannot be installed again without Bottom: it is put back as it was, and Bottom,
// which it still sits on, stays installed.
TEST_F(Stack, ADependentThatCannotBeInstalledAgainIsPutBackAndTheLspStays) {
    // Writes: deinstall Middle's chain, Top's chain; install Middle without Bottom (fails) ...
    catalog_.failWrite = 3;
    EXPECT_EQ(SOCKET_ERROR, RemoveProvider(catalog_, console_, 1010));
    EXPECT_NE(std::string::npos, console_.failures.find("it was put back as it was")) << console_.failures;
    EXPECT_NE(std::string::npos, console_.failures.find("Bottom stays installed")) << console_.failures;
    ASSERT_NE(nullptr, Named(L"Bottom"));
    ASSERT_NE(nullptr, Named(L"Bottom over [TCP]"));
    const WSAPROTOCOL_INFOW* middle = Named(L"Middle over [Bottom over [TCP]]");
    ASSERT_NE(nullptr, middle);
    EXPECT_EQ((std::vector<DWORD>{1020, 1011, 1001}), ChainOf(*middle));
    const WSAPROTOCOL_INFOW* top = Named(L"Top over [Middle over [Bottom over [TCP]]]");
    ASSERT_NE(nullptr, top);
    EXPECT_EQ(middle->dwCatalogEntryId, ChainOf(*top)[1]) << "Top follows Middle to its new id";
}

TEST_F(Stack, ACatalogThatIgnoresWritesIsFoundOut) {
    catalog_.stub = true;
    const std::string before = catalog_.Bytes();
    EXPECT_EQ(SOCKET_ERROR, RemoveProvider(catalog_, console_, 1030));
    EXPECT_EQ(before, catalog_.Bytes());
    EXPECT_NE(std::string::npos, console_.failures.find("the catalog still holds entries of Top"));
}

TEST_F(Stack, RemovalRefusesWhatItCannotDoWithoutChangingAnything) {
    const std::string before = catalog_.Bytes();
    // A dependent whose library cannot be read could not be installed again.
    FakeLspCatalog pathless = catalog_;
    std::erase_if(pathless.paths, [](const auto& p) { return p.second == L"C:\\middle.dll"; });
    const struct {
        const char* what;
        FakeLspCatalog catalog;
        DWORD id;
        const char* reported;
    } cases[] = {
        {"an id no LSP has", catalog_, 1001, "Invalid Winsock catalog ID supplied: 1001"},
        {"an id not in the catalog", catalog_, 4711, "Invalid Winsock catalog ID supplied: 4711"},
        {"a dependent without library", pathless, 1010, "the library of Middle cannot be read"},
    };
    for (auto c : cases) {
        console_ = RecordingConsole();
        EXPECT_EQ(SOCKET_ERROR, RemoveProvider(c.catalog, console_, c.id)) << c.what;
        EXPECT_EQ(0, c.catalog.writes) << c.what;
        EXPECT_EQ(before, c.catalog.Bytes()) << c.what;
        EXPECT_NE(std::string::npos, console_.failures.find(c.reported))
            << c.what << ": " << console_.failures;
    }
}

// Chains whose hidden entry is gone are removed together, whichever of them is named;
// a chain length beyond the chain's room is read only as far as the room goes.
TEST(OrphanedChains, AreRemovedAsAWhole) {
    FakeLspCatalog catalog;
    catalog.Base(1001, L"TCP")
        .Base(1002, L"UDP")
        .Chain(1030, L"Old over [TCP]", {1019, 1001})
        .Chain(1031, L"Old over [UDP]", {1019, 1002})
        .Hidden(1040, L"Kept", L"C:\\kept.dll")
        .Chain(1041, L"Kept over [TCP]", {1040, 1001});
    catalog.entries[3].ProtocolChain.ChainLen = 1000;
    RecordingConsole console;
    ASSERT_EQ(0, RemoveProvider(catalog, console, 1031)) << console.failures;
    EXPECT_EQ((std::vector<DWORD>{1001, 1002, 1040, 1041}), catalog.Ids());
    EXPECT_NE(std::string::npos,
              console.progress.find("Catalog ID 1031 is one of 2 orphaned protocol entries"));
}

}  // namespace
}  // namespace qv::engine
