// The map of the Winsock layered service providers installed in the 32-bit catalog,
// as the scan's matchers read it: which provider library belongs to which LSP.
//
// An LSP is one hidden provider entry (chain length 0) plus one layered chain entry
// (chain length 2 or more, first chain element the hidden entry's catalog id) for
// each base provider it sits on. The map holds one entry per hidden entry, with its
// library path, plus a last entry that collects the chain entries whose hidden entry
// is gone (orphans). For example a catalog of
//
//   1001 base TCP      (chain 1)
//   1002 base UDP      (chain 1)
//   1010 "Filter"      (chain 0, library %SystemRoot%\system32\filter.dll)
//   1011 "Filter over [TCP]"  chain 1010 1001
//   1020 "Old over [UDP]"     chain 1019 1002    (1019 no longer exists)
//
// maps to [Filter: filter.dll, layered 1011] and [orphans: 1020]; a look-up of
// "FILTER.DLL" answers 1010.
//
// The catalog is reached through LspCatalog, so tests can give a provider list of
// their own. The engine keeps its map in an LspMapCache (LspMapCache.h).
//
// An LSP that is layered over another one depends on it: removing the lower one
// must rewrite the upper one's chains first. With "Outer" of the example above
// (1020, chain 1021 = 1020 1011 1001) Filter's dependents are [Outer].
#pragma once

#include <winsock2.h>
#include <ws2spi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::engine {

// The system's Winsock catalog: read by the map, written by the installation and
// removal of providers (LspProviders.h). Writes are keyed by provider id and answer 0
// or a Winsock error; a write that answers 0 may still have done nothing (some
// systems accept them without acting), so callers read the catalog again to see
// what changed.
class LspCatalog {
  public:
    virtual ~LspCatalog() = default;
    // Every protocol entry of the catalog, in catalog order; false when the catalog
    // cannot be read.
    virtual bool Enumerate(std::vector<WSAPROTOCOL_INFOW>& entries) = 0;
    // The provider library path of the provider with that id, as registered
    // with its environment strings expanded; false when it cannot be read.
    virtual bool ProviderPath(const GUID& providerId, std::wstring& path) = 0;
    // Adds the entries as one provider with that id and library; the catalog gives
    // them new catalog ids and puts them last in its order.
    virtual int Install(const GUID& providerId, const std::wstring& libraryPath,
                        const std::vector<WSAPROTOCOL_INFOW>& entries) = 0;
    // Removes every entry of the provider with that id.
    virtual int Deinstall(const GUID& providerId) = 0;
    // Puts the entries in this order: every catalog id exactly once.
    virtual int WriteOrder(const std::vector<DWORD>& catalogIds) = 0;
};

// WSCEnumProtocols, WSCGetProviderPath, WSCInstallProvider, WSCDeinstallProvider and
// WSCWriteProviderOrder on the catalog of this process's own kind.
std::unique_ptr<LspCatalog> MakeWinsockLspCatalog();

// The chain length of an entry as an index bound: 0 to MAX_PROTOCOL_CHAIN, whatever
// the catalog holds.
int ChainLength(const WSAPROTOCOL_INFOW& entry);

struct LspMapEntry {
    std::wstring libraryPath;         // empty for the orphan entry
    WSAPROTOCOL_INFOW hiddenEntry{};  // zero for the orphan entry
    bool orphaned = false;
    std::vector<WSAPROTOCOL_INFOW> layeredEntries;
    std::vector<GUID> guids;  // the distinct provider ids of the layered entries
    int maxChainLength = 0;
    int order = 7;  // smallest chain position (1-6) where a layered entry names a base provider
    // The map indices of the other LSPs layered over this one: one of their chains
    // holds this LSP's hidden id or the catalog id of one of its layered entries.
    std::vector<std::size_t> dependents;
};

// Builds the map from a snapshot; none when the catalog holds no LSP and no orphan.
// A library path that cannot be read stays empty (that LSP is then found by no
// library name). Entries are ordered by `order`, and within one order by the
// longest chain, ascending.
std::optional<std::vector<LspMapEntry>> BuildLspMap(LspCatalog& catalog,
                                                    const std::vector<WSAPROTOCOL_INFOW>& snapshot);

}  // namespace qv::engine
