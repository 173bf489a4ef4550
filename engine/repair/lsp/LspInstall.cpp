#include "engine/repair/lsp/LspProviders.h"

#include <rpc.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "common/AnsiText.h"
#include "common/Handle.h"
#include "engine/repair/lsp/LspProviderSteps.h"

namespace qv::engine {

namespace lspsteps {

std::string Narrow(const wchar_t* text, std::size_t maxLength) {
    return AnsiFromWide(std::wstring(text, wcsnlen(text, maxLength)));
}

std::string Name(const WSAPROTOCOL_INFOW& entry) {
    return Narrow(entry.szProtocol, WSAPROTOCOL_LEN + 1);
}

std::optional<std::vector<WSAPROTOCOL_INFOW>> Snapshot(LspCatalog& catalog) {
    std::vector<WSAPROTOCOL_INFOW> entries;
    if (!catalog.Enumerate(entries)) return std::nullopt;
    return entries;
}

const WSAPROTOCOL_INFOW* FindProviderByGuid(const GUID& providerId,
                                            const std::vector<WSAPROTOCOL_INFOW>& snapshot) {
    for (const WSAPROTOCOL_INFOW& entry : snapshot)
        if (IsEqualGUID(entry.ProviderId, providerId)) return &entry;
    return nullptr;
}

bool InstallProvider(LspCatalog& catalog, LspConsole& console, const GUID& providerId,
                     const std::wstring& libraryPath, const std::vector<WSAPROTOCOL_INFOW>& entries) {
    if (const int error = catalog.Install(providerId, libraryPath, entries)) {
        console.Failure(StringFormat("InstallProvider: WSCInstallProvider* failed: %d\n", error));
        return false;
    }
    const auto snapshot = Snapshot(catalog);
    const WSAPROTOCOL_INFOW* installed = snapshot ? FindProviderByGuid(providerId, *snapshot) : nullptr;
    if (installed) {
        console.Progress(StringFormat("Installed: [%4lu] %s\n",
                                      static_cast<unsigned long>(installed->dwCatalogEntryId),
                                      Name(*installed).c_str()));
        return true;
    }
    if (!snapshot)
        console.Failure("InstallProvider: EnumerateProviders failed!\n");
    else
        console.Failure("InstallProvider: the catalog does not hold the new provider\n");
    // Whatever the write may have added goes again: the caller counts this provider as
    // not installed and will not take it back itself.
    catalog.Deinstall(providerId);
    return false;
}

void DeinstallProvider(LspCatalog& catalog, LspConsole& console, const GUID& providerId) {
    if (const int error = catalog.Deinstall(providerId))
        console.Failure(StringFormat("DeinstallProvider: WSCDeinstallProvider failed: %d\n", error));
}

}  // namespace lspsteps

namespace {

using namespace lspsteps;

constexpr int kMaxLayeredChainLength = 5;  // a chain this long cannot take one more layer
constexpr std::size_t kMaxNameLength = WSAPROTOCOL_LEN;

class StandardStreams : public LspConsole {
  public:
    void Progress(const std::string& text) override {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    void Failure(const std::string& text) override {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
};

// The text in UTF-16, at most maxLength characters; false when it does not fit.
bool Widen(const std::string& text, std::size_t maxLength, std::wstring& wide) {
    return WideFromAnsiExact(text, wide) && wide.size() <= maxLength;
}

void SetProtocolName(WSAPROTOCOL_INFOW& entry, const std::wstring& name) {
    std::fill(std::begin(entry.szProtocol), std::end(entry.szProtocol), L'\0');
    std::copy_n(name.begin(), std::min(name.size(), kMaxNameLength), entry.szProtocol);
}

// A hidden entry for the LSP, made from the entry with catalog id `templateId`.
std::optional<WSAPROTOCOL_INFOW> CreateDummyEntry(LspCatalog& catalog, LspConsole& console, DWORD templateId,
                                                  const std::wstring& name) {
    const auto snapshot = Snapshot(catalog);
    if (!snapshot) {
        console.Failure("CreateDummyEntry: EnumerateProviders failed!\n");
        return std::nullopt;
    }
    const auto found =
        std::find_if(snapshot->begin(), snapshot->end(),
                     [templateId](const WSAPROTOCOL_INFOW& e) { return e.dwCatalogEntryId == templateId; });
    if (found == snapshot->end()) {
        console.Failure(StringFormat("CreateDummyEntry: Error! Unable to find provider with ID of %lu\n\n",
                                     static_cast<unsigned long>(templateId)));
        return std::nullopt;
    }
    WSAPROTOCOL_INFOW hidden = *found;
    hidden.dwServiceFlags1 &= ~XP1_IFS_HANDLES;
    hidden.iSocketType = 0;
    hidden.iProtocol = 0;
    hidden.dwProviderFlags = (hidden.dwProviderFlags & ~PFL_MATCHES_PROTOCOL_ZERO) | PFL_HIDDEN;
    hidden.ProtocolChain.ChainLen = LAYERED_PROTOCOL;
    SetProtocolName(hidden, name);
    return hidden;
}

// The order with every entry whose chain holds the hidden id first, the others after,
// each part in catalog order; written and read back.
bool ReorderCatalog(LspCatalog& catalog, LspConsole& console, DWORD hiddenId) {
    console.Progress("Reordering 32-bit Winsock catalog...\n");
    const auto snapshot = Snapshot(catalog);
    if (!snapshot) {
        console.Failure("ReorderACatalog: Unable to enumerate Winsock catalog!\n");
        console.Failure("ReorderCatalog: ReorderACatalog failed!\n");
        return false;
    }
    std::vector<DWORD> first, rest;
    for (const WSAPROTOCOL_INFOW& entry : *snapshot) {
        const DWORD* chain = entry.ProtocolChain.ChainEntries;
        const bool layered =
            std::find(chain, chain + ChainLength(entry), hiddenId) != chain + ChainLength(entry);
        (layered ? first : rest).push_back(entry.dwCatalogEntryId);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    if (const int error = catalog.WriteOrder(first)) {
        console.Failure(StringFormat("WriteProviderOrder: WSCWriteProviderOrder failed: %d\n", error));
        console.Failure(StringFormat("ReorderCatalog: Reorder of 32-bit catalog failed: %d\n", SOCKET_ERROR));
        return false;
    }
    const auto after = Snapshot(catalog);
    std::vector<DWORD> ids;
    if (after)
        for (const WSAPROTOCOL_INFOW& entry : *after) ids.push_back(entry.dwCatalogEntryId);
    if (ids != first) {
        console.Failure("ReorderCatalog: the catalog did not take the new order\n");
        return false;
    }
    return true;
}

// Installs one chain per entry of `layerOver` (each a provider of its own) and puts
// them first. On failure every chain it installed is taken back.
bool InstallNonIfsLspProtocolChain(LspCatalog& catalog, LspConsole& console, const GUID& lspGuid,
                                   const std::wstring& name, const std::wstring& libraryPath,
                                   const std::vector<DWORD>& layerOver) {
    const auto snapshot = Snapshot(catalog);
    if (!snapshot) {
        console.Failure("InstallNonIfsLspProtocolChain: Unable to enumerate catalog\n");
        return false;
    }
    const WSAPROTOCOL_INFOW* hidden = FindProviderByGuid(lspGuid, *snapshot);
    if (!hidden) {
        console.Failure("InstallNonIfsLspProtocolChain: the hidden entry is not in the catalog\n");
        return false;
    }
    const DWORD hiddenId = hidden->dwCatalogEntryId;

    std::vector<WSAPROTOCOL_INFOW> chains;
    for (const WSAPROTOCOL_INFOW& entry : *snapshot) {
        if (std::find(layerOver.begin(), layerOver.end(), entry.dwCatalogEntryId) == layerOver.end())
            continue;
        const int length = entry.ProtocolChain.ChainLen;
        if (length > kMaxLayeredChainLength || length < BASE_PROTOCOL) {
            console.Failure("InstallNonIfsLspProtocolchain: Too many LSPs installed!\n");
            return false;
        }
        WSAPROTOCOL_INFOW chain = entry;
        wchar_t text[WSAPROTOCOL_LEN + 2] = {};
        const int written =
            std::swprintf(text, WSAPROTOCOL_LEN + 1, L"%ls over [%ls]", name.c_str(),
                          std::wstring(entry.szProtocol, wcsnlen(entry.szProtocol, kMaxNameLength)).c_str());
        if (written < 0 || static_cast<std::size_t>(written) > kMaxNameLength) {
            console.Failure(
                StringFormat("InstallNonIfsLspProtocolChain: StringCchPrintfW failed: 0x%x\n", 0x8007007Au));
            return false;
        }
        SetProtocolName(chain, text);
        for (int position = length; position > 0; --position)
            chain.ProtocolChain.ChainEntries[position] = chain.ProtocolChain.ChainEntries[position - 1];
        chain.ProtocolChain.ChainEntries[0] = hiddenId;
        chain.ProtocolChain.ChainEntries[1] = entry.dwCatalogEntryId;
        chain.ProtocolChain.ChainLen = length + 1;
        chain.dwServiceFlags1 &= ~XP1_IFS_HANDLES;
        chains.push_back(chain);
    }

    std::vector<GUID> installed;
    const auto takeBack = [&] {
        for (auto id = installed.rbegin(); id != installed.rend(); ++id)
            DeinstallProvider(catalog, console, *id);
    };
    for (WSAPROTOCOL_INFOW& chain : chains) {
        UUID id{};
        if (const RPC_STATUS status = UuidCreate(&id); status != RPC_S_OK) {
            console.Failure(StringFormat("InstallNonIfsLspProtocolChains: UuidCreate failed: %ld\n",
                                         static_cast<long>(status)));
            takeBack();
            return false;
        }
        chain.ProviderId = id;
        if (!InstallProvider(catalog, console, id, libraryPath, {chain})) {
            console.Failure("InstallNonIfsLspProtocolChains: Unable to install layered chain entries!\n");
            takeBack();
            return false;
        }
        installed.push_back(id);
    }
    if (!ReorderCatalog(catalog, console, hiddenId)) {
        console.Failure("InstallNonIfsLspProtocolChains: Unable to reorder Winsock catalog!\n");
        takeBack();
        return false;
    }
    return true;
}

}  // namespace

LspConsole& ProcessLspConsole() {
    static StandardStreams streams;
    return streams;
}

bool RetrieveLspGuid(const std::string& libraryPath, GUID& guid, LspConsole& console) {
    Module library(LoadLibraryA(libraryPath.c_str()));
    if (!library) {
        console.Failure(StringFormat("RetrieveLspGuid: LoadLibraryA failed: %lu\n", GetLastError()));
        return false;
    }
    using GetLspGuidProc = void(WINAPI*)(GUID*);
    auto getLspGuid = reinterpret_cast<GetLspGuidProc>(GetProcAddress(library.get(), "GetLspGuid"));
    if (!getLspGuid) {
        console.Failure(StringFormat("RetrieveLspGuid: GetProcAddress failed: %lu\n", GetLastError()));
        return false;
    }
    GUID read{};
    getLspGuid(&read);
    if (IsEqualGUID(read, GUID{})) {
        console.Failure("RetrieveLspGuid: the library gave no provider id\n");
        return false;
    }
    guid = read;
    return true;
}

std::vector<DWORD> LayerableEntries(const std::vector<WSAPROTOCOL_INFOW>& snapshot) {
    std::vector<DWORD> ids;
    for (const WSAPROTOCOL_INFOW& entry : snapshot)
        if (entry.ProtocolChain.ChainLen != LAYERED_PROTOCOL) ids.push_back(entry.dwCatalogEntryId);
    return ids;
}

int InstallLsp(LspCatalog& catalog, LspConsole& console, const std::string& name,
               const std::string& libraryPath, const std::vector<DWORD>& layerOver,
               const LspGuidReader& readGuid) {
    const std::string lspName = name.empty() ? "Test LSP" : name;
    std::wstring wideName, widePath;
    if (!Widen(lspName, kMaxNameLength, wideName)) {
        console.Failure(StringFormat("InstallLsp: MultiByteToWideChar failed to convert '%s'; Error = %lu\n",
                                     lspName.c_str(), GetLastError()));
        return SOCKET_ERROR;
    }
    if (libraryPath.empty() || !Widen(libraryPath, MAX_PATH - 1, widePath)) {
        console.Failure(StringFormat("InstallLsp: MultiByteToWidechar failed to convert '%s': Error = %lu\n",
                                     libraryPath.c_str(), GetLastError()));
        return SOCKET_ERROR;
    }
    if (layerOver.empty()) {
        console.Failure("InstallLsp: Error! Must specify at least one provider to layer over!\n\n");
        return SOCKET_ERROR;
    }
    console.Progress(StringFormat("LSP name is '%s'\n", lspName.c_str()));
    const auto hidden = CreateDummyEntry(catalog, console, layerOver.front(), wideName);
    if (!hidden) {
        console.Failure("InstallLsp: CreateDummyEntry failed!\n");
        return SOCKET_ERROR;
    }
    // Without the library's own provider id nothing is installed: an id made up here
    // would not be the one the library answers to.
    GUID lspGuid{};
    if (!readGuid(libraryPath, lspGuid, console)) return SOCKET_ERROR;
    if (!InstallProvider(catalog, console, lspGuid, widePath, {*hidden})) {
        console.Failure("InstallLsp: Unable to install the dummy LSP entry!\n");
        return SOCKET_ERROR;
    }
    if (!InstallNonIfsLspProtocolChain(catalog, console, lspGuid, wideName, widePath, layerOver)) {
        DeinstallProvider(catalog, console, lspGuid);
        return SOCKET_ERROR;
    }
    return 0;
}

}  // namespace qv::engine
