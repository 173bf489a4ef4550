// A Winsock catalog in memory for tests: entries are added as base providers,
// LSP hidden entries with a library path, and layered chains over them.
#pragma once

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "engine/repair/lsp/LspMap.h"

namespace qv::engine {

class FakeLspCatalog : public LspCatalog {
  public:
    bool readable = true;
    std::vector<WSAPROTOCOL_INFOW> entries;
    std::map<DWORD, std::wstring> paths;  // by the provider id's first field

    FakeLspCatalog& Base(DWORD id, const wchar_t* name) { return Add(id, name, BASE_PROTOCOL, {}); }
    // A hidden entry; a null library has no readable path.
    FakeLspCatalog& Hidden(DWORD id, const wchar_t* name, const wchar_t* library) {
        if (library) paths[id] = library;
        return Add(id, name, LAYERED_PROTOCOL, {});
    }
    FakeLspCatalog& Chain(DWORD id, const wchar_t* name, std::vector<DWORD> chain) {
        return Add(id, name, static_cast<int>(chain.size()), chain);
    }

    bool Enumerate(std::vector<WSAPROTOCOL_INFOW>& out) override {
        ++enumerations;
        if (!readable) return false;
        out = entries;
        return true;
    }
    bool ProviderPath(const GUID& providerId, std::wstring& path) override {
        const auto found = paths.find(providerId.Data1);
        if (found == paths.end()) return false;
        path = found->second;
        return true;
    }

    int enumerations = 0;

  private:
    FakeLspCatalog& Add(DWORD id, const wchar_t* name, int chainLength, const std::vector<DWORD>& chain) {
        WSAPROTOCOL_INFOW entry{};
        entry.dwCatalogEntryId = id;
        entry.ProviderId.Data1 = id;  // every entry a provider of its own
        entry.ProtocolChain.ChainLen = chainLength;
        for (std::size_t i = 0; i < chain.size() && i < MAX_PROTOCOL_CHAIN; ++i)
            entry.ProtocolChain.ChainEntries[i] = chain[i];
        if (chainLength == BASE_PROTOCOL) entry.ProtocolChain.ChainEntries[0] = id;
        wcsncpy(entry.szProtocol, name, WSAPROTOCOL_LEN);
        entries.push_back(entry);
        return *this;
    }
};

}  // namespace qv::engine
