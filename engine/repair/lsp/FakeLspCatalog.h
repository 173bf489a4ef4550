// A Winsock catalog in memory for tests: entries are added as base providers, LSP
// hidden entries with a library path, and layered chains over them.
//
// Its writes behave as the system's do: an installation gives its entries new catalog
// ids above the highest one the catalog ever held and puts them last; a provider id
// may be installed only once; a deinstallation removes every entry of that id; an
// order must name every catalog id exactly once. Tests can make the n-th write fail
// (failWrite), or accept every write without doing anything (stub), as some systems
// do: the code must then find out by reading the catalog again.
#pragma once

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "engine/repair/lsp/LspMap.h"

namespace qv::engine {

class FakeLspCatalog : public LspCatalog {
  public:
    bool readable = true;
    bool stub = false;  // writes answer 0 and change nothing
    int failWrite = 0;  // the n-th write (counted from 1 over all kinds) fails; 0: none
    int writes = 0;     // writes asked for so far
    int enumerations = 0;
    std::vector<WSAPROTOCOL_INFOW> entries;
    std::vector<std::pair<GUID, std::wstring>> paths;  // library path by provider id

    // A provider id of the catalog's own making: Data1 is the number, the rest zero.
    static GUID Guid(DWORD number) {
        GUID guid{};
        guid.Data1 = number;
        return guid;
    }

    FakeLspCatalog& Base(DWORD id, const wchar_t* name) { return Add(id, name, BASE_PROTOCOL, {}, id); }
    // A hidden entry whose provider id is Guid(id); a null library has no readable path.
    FakeLspCatalog& Hidden(DWORD id, const wchar_t* name, const wchar_t* library) {
        if (library) paths.emplace_back(Guid(id), library);
        return Add(id, name, LAYERED_PROTOCOL, {}, id);
    }
    // A layered chain entry; its provider id is Guid(provider), by default Guid(id).
    FakeLspCatalog& Chain(DWORD id, const wchar_t* name, std::vector<DWORD> chain, DWORD provider = 0,
                          const wchar_t* library = nullptr) {
        if (library) paths.emplace_back(Guid(provider ? provider : id), library);
        return Add(id, name, static_cast<int>(chain.size()), chain, provider ? provider : id);
    }

    bool Enumerate(std::vector<WSAPROTOCOL_INFOW>& out) override {
        ++enumerations;
        if (!readable) return false;
        out = entries;
        return true;
    }
    bool ProviderPath(const GUID& providerId, std::wstring& path) override {
        for (const auto& [id, library] : paths) {
            if (IsEqualGUID(id, providerId)) {
                path = library;
                return true;
            }
        }
        return false;
    }

    int Install(const GUID& providerId, const std::wstring& libraryPath,
                const std::vector<WSAPROTOCOL_INFOW>& added) override {
        if (int error = Write()) return error;
        if (stub) return 0;
        if (added.empty() || HasProvider(providerId)) return WSAEINVAL;
        for (WSAPROTOCOL_INFOW entry : added) {
            entry.ProviderId = providerId;
            entry.dwCatalogEntryId = ++highest_;
            entries.push_back(entry);
        }
        paths.emplace_back(providerId, libraryPath);
        return 0;
    }
    int Deinstall(const GUID& providerId) override {
        if (int error = Write()) return error;
        if (stub) return 0;
        if (!HasProvider(providerId)) return WSAEINVAL;
        std::erase_if(entries,
                      [&](const WSAPROTOCOL_INFOW& e) { return IsEqualGUID(e.ProviderId, providerId); });
        std::erase_if(paths, [&](const auto& p) { return IsEqualGUID(p.first, providerId); });
        return 0;
    }
    int WriteOrder(const std::vector<DWORD>& order) override {
        if (int error = Write()) return error;
        if (stub) return 0;
        if (order.size() != entries.size()) return WSAEINVAL;
        std::vector<WSAPROTOCOL_INFOW> ordered;
        for (DWORD id : order) {
            auto found = std::find_if(entries.begin(), entries.end(),
                                      [id](const WSAPROTOCOL_INFOW& e) { return e.dwCatalogEntryId == id; });
            const bool repeated =
                std::any_of(ordered.begin(), ordered.end(),
                            [id](const WSAPROTOCOL_INFOW& e) { return e.dwCatalogEntryId == id; });
            if (found == entries.end() || repeated) return WSAEINVAL;
            ordered.push_back(*found);
        }
        entries = std::move(ordered);
        return 0;
    }

    // The catalog ids in catalog order.
    std::vector<DWORD> Ids() const {
        std::vector<DWORD> ids;
        for (const WSAPROTOCOL_INFOW& e : entries) ids.push_back(e.dwCatalogEntryId);
        return ids;
    }
    // The entry of that catalog id (a test has made sure it exists).
    const WSAPROTOCOL_INFOW& Entry(DWORD id) const {
        return *std::find_if(entries.begin(), entries.end(),
                             [id](const WSAPROTOCOL_INFOW& e) { return e.dwCatalogEntryId == id; });
    }
    // The whole catalog as bytes, for comparing one state with another.
    std::string Bytes() const {
        return std::string(reinterpret_cast<const char*>(entries.data()),
                           entries.size() * sizeof(entries[0]));
    }

  private:
    int Write() {
        ++writes;
        return writes == failWrite ? WSANO_RECOVERY : 0;
    }
    bool HasProvider(const GUID& providerId) const {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const WSAPROTOCOL_INFOW& e) { return IsEqualGUID(e.ProviderId, providerId); });
    }
    FakeLspCatalog& Add(DWORD id, const wchar_t* name, int chainLength, const std::vector<DWORD>& chain,
                        DWORD provider) {
        WSAPROTOCOL_INFOW entry{};
        entry.dwCatalogEntryId = id;
        entry.ProviderId = Guid(provider);
        entry.ProtocolChain.ChainLen = chainLength;
        for (std::size_t i = 0; i < chain.size() && i < MAX_PROTOCOL_CHAIN; ++i)
            entry.ProtocolChain.ChainEntries[i] = chain[i];
        if (chainLength == BASE_PROTOCOL) entry.ProtocolChain.ChainEntries[0] = id;
        wcsncpy(entry.szProtocol, name, WSAPROTOCOL_LEN);
        entries.push_back(entry);
        highest_ = std::max(highest_, id);
        return *this;
    }

    DWORD highest_ = 0;
};

}  // namespace qv::engine
