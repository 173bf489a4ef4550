#include <algorithm>

#include "engine/repair/lsp/LspProviderSteps.h"
#include "engine/repair/lsp/LspProviders.h"

namespace qv::engine {

namespace {

using namespace lspsteps;

unsigned long Id(DWORD id) {
    return static_cast<unsigned long>(id);
}

// The fields that tell an entry again after it was installed anew under a new catalog id.
bool IsSameProtocolEntry(const WSAPROTOCOL_INFOW& a, const WSAPROTOCOL_INFOW& b) {
    return IsEqualGUID(a.ProviderId, b.ProviderId) && a.dwServiceFlags1 == b.dwServiceFlags1 &&
           a.dwServiceFlags2 == b.dwServiceFlags2 && a.dwServiceFlags3 == b.dwServiceFlags3 &&
           a.dwServiceFlags4 == b.dwServiceFlags4 && a.ProtocolChain.ChainLen == b.ProtocolChain.ChainLen &&
           a.iVersion == b.iVersion && a.iAddressFamily == b.iAddressFamily &&
           a.iMaxSockAddr == b.iMaxSockAddr && a.iMinSockAddr == b.iMinSockAddr &&
           a.iSocketType == b.iSocketType && a.iProtocol == b.iProtocol &&
           a.iProtocolMaxOffset == b.iProtocolMaxOffset && a.iNetworkByteOrder == b.iNetworkByteOrder &&
           a.iSecurityScheme == b.iSecurityScheme && a.dwMessageSize == b.dwMessageSize;
}

void RenumberChainIds(std::vector<WSAPROTOCOL_INFOW>& entries, DWORD oldId, DWORD newId) {
    for (WSAPROTOCOL_INFOW& entry : entries)
        for (int position = 0; position < ChainLength(entry); ++position)
            if (entry.ProtocolChain.ChainEntries[position] == oldId)
                entry.ProtocolChain.ChainEntries[position] = newId;
}

// Cuts every occurrence of id out of the entry's chain; true when there was one.
bool RemoveIdFromChain(WSAPROTOCOL_INFOW& entry, DWORD id) {
    DWORD* chain = entry.ProtocolChain.ChainEntries;
    const int length = ChainLength(entry);
    DWORD* end = std::remove(chain, chain + length, id);
    const int kept = static_cast<int>(end - chain);
    std::fill(end, chain + MAX_PROTOCOL_CHAIN, 0);
    entry.ProtocolChain.ChainLen = kept;
    return kept != length;
}

// An LSP layered over the one being removed, as it is installed now and as it will be
// installed again.
struct Dependent {
    const LspMapEntry* lsp;
    std::vector<WSAPROTOCOL_INFOW> entries;  // its chains without the removed LSP
    std::vector<WSAPROTOCOL_INFOW> saved;    // its chains as they were, to put back
    std::vector<std::wstring> libraries;     // per provider id of lsp->guids
};

std::vector<WSAPROTOCOL_INFOW> EntriesOf(const std::vector<WSAPROTOCOL_INFOW>& entries,
                                         const GUID& providerId) {
    std::vector<WSAPROTOCOL_INFOW> of;
    for (const WSAPROTOCOL_INFOW& entry : entries)
        if (IsEqualGUID(entry.ProviderId, providerId)) of.push_back(entry);
    return of;
}

class Removal {
  public:
    Removal(LspCatalog& catalog, LspConsole& console) : catalog_(catalog), console_(console) {}

    int Run(DWORD catalogId) {
        const auto snapshot = Snapshot(catalog_);
        if (!snapshot) {
            console_.Failure("RemoveProvider: Unable to enumerate catalog!\n");
            return SOCKET_ERROR;
        }
        for (const WSAPROTOCOL_INFOW& entry : *snapshot) order_.push_back(entry.dwCatalogEntryId);
        auto map = BuildLspMap(catalog_, *snapshot);
        if (!map) {
            console_.Failure("RemoveProvider: Unable to build LSP map!\n");
            console_.Failure(
                StringFormat("\n\nError! Invalid Winsock catalog ID supplied: %lu\n", Id(catalogId)));
            return SOCKET_ERROR;
        }
        map_ = std::move(*map);
        const LspMapEntry* target = FindTarget(catalogId);
        if (!target) {
            console_.Failure(
                StringFormat("\n\nError! Invalid Winsock catalog ID supplied: %lu\n", Id(catalogId)));
            return SOCKET_ERROR;
        }
        ListTarget(*target);
        if (!target->dependents.empty()) {
            if (!PrepareDependents(*target)) return SOCKET_ERROR;
            if (!ReinstallDependents()) {
                console_.Failure(StringFormat(
                    "RemoveProvider: %s stays installed: an LSP layered over it is back as it was\n",
                    TargetName(*target).c_str()));
                return SOCKET_ERROR;
            }
        }
        return RemoveTarget(*target);
    }

  private:
    const LspMapEntry* FindTarget(DWORD catalogId) {
        for (const LspMapEntry& lsp : map_)
            if (!lsp.orphaned && lsp.hiddenEntry.dwCatalogEntryId == catalogId) return &lsp;
        for (const LspMapEntry& lsp : map_) {
            for (const WSAPROTOCOL_INFOW& layered : lsp.layeredEntries) {
                if (layered.dwCatalogEntryId != catalogId) continue;
                if (lsp.orphaned) {
                    console_.Progress(
                        StringFormat("Catalog ID %lu is one of %u orphaned protocol entries.\nThese entries "
                                     "could be causing "
                                     "serious problems and\nwill be removed. The following providers are to "
                                     "be\ndeleted:\n",
                                     Id(catalogId), static_cast<unsigned>(lsp.layeredEntries.size())));
                    for (const WSAPROTOCOL_INFOW& orphan : lsp.layeredEntries)
                        console_.Progress(
                            StringFormat("   %lu: %s\n", Id(orphan.dwCatalogEntryId), Name(orphan).c_str()));
                } else {
                    console_.Progress(StringFormat(
                        "Catalog ID %lu is a layered protocol entry and not the hidden\nprovider "
                        "representing the "
                        "entire LSP. The LSP which owns this\nprovider is ID %lu (%s). This entire LSP will "
                        "be "
                        "removed!\n",
                        Id(catalogId), Id(lsp.hiddenEntry.dwCatalogEntryId), Name(lsp.hiddenEntry).c_str()));
                }
                return &lsp;
            }
        }
        return nullptr;
    }

    static std::string TargetName(const LspMapEntry& lsp) {
        return lsp.orphaned ? std::string("the orphaned entries") : Name(lsp.hiddenEntry);
    }

    void ListTarget(const LspMapEntry& target) {
        console_.Progress("\nThe following LSP entries will be removed:\n");
        if (target.orphaned)
            console_.Progress("Orphaned LSP protocol chain entries:\n");
        else
            console_.Progress(StringFormat("LSP Hidden ID: %6lu Name %s\n",
                                           Id(target.hiddenEntry.dwCatalogEntryId),
                                           Name(target.hiddenEntry).c_str()));
        for (const WSAPROTOCOL_INFOW& layered : target.layeredEntries)
            console_.Progress(StringFormat("LSP Layer  ID: %6lu Name %s\n", Id(layered.dwCatalogEntryId),
                                           Name(layered).c_str()));
    }

    // Cuts the target's ids out of every dependent's chains. Before anything changes,
    // every provider of every dependent must have a library path to be installed with
    // again; false (nothing changed) when one has none.
    bool PrepareDependents(const LspMapEntry& target) {
        console_.Progress("\n\nOther LSPs are dependent on this one! Additional cleanup is required..\n\n");
        std::vector<DWORD> targetIds;
        if (!target.orphaned) targetIds.push_back(target.hiddenEntry.dwCatalogEntryId);
        for (const WSAPROTOCOL_INFOW& layered : target.layeredEntries)
            targetIds.push_back(layered.dwCatalogEntryId);

        // Lower LSPs come first in the map: installing them first gives their new ids
        // to the ones above before those are installed.
        std::vector<std::size_t> indices = target.dependents;
        std::sort(indices.begin(), indices.end());
        for (std::size_t index : indices) {
            const LspMapEntry& lsp = map_[index];
            Dependent dependent{&lsp, lsp.layeredEntries, lsp.layeredEntries, {}};
            for (const GUID& guid : lsp.guids) {
                std::wstring library;
                if (!catalog_.ProviderPath(guid, library)) library = lsp.libraryPath;
                if (library.empty()) {
                    console_.Failure(StringFormat(
                        "RemoveProvider: the library of %s cannot be read; nothing was removed\n",
                        TargetName(lsp).c_str()));
                    return false;
                }
                dependent.libraries.push_back(library);
            }
            console_.Progress(StringFormat("Fixing LSP index %lu: %s\n", Id(lsp.hiddenEntry.dwCatalogEntryId),
                                           TargetName(lsp).c_str()));
            for (WSAPROTOCOL_INFOW& layered : dependent.entries)
                for (DWORD id : targetIds)
                    if (RemoveIdFromChain(layered, id))
                        console_.Progress(StringFormat("Removing ID %lu from layered chain %lu: %s\n", Id(id),
                                                       Id(layered.dwCatalogEntryId), Name(layered).c_str()));
            dependents_.push_back(std::move(dependent));
        }
        return true;
    }

    // Deinstalls every dependent and installs it again without the target, lowest
    // first, giving the ones above the new ids; then writes the order back with the
    // new ids in the old places. A provider that cannot be installed without the target
    // is installed as it was. False when any was put back (or lost).
    bool ReinstallDependents() {
        for (const Dependent& dependent : dependents_)
            for (const GUID& guid : dependent.lsp->guids) DeinstallProvider(catalog_, console_, guid);
        bool allMoved = true;
        for (std::size_t d = 0; d < dependents_.size(); ++d) {
            Dependent& dependent = dependents_[d];
            for (std::size_t g = 0; g < dependent.lsp->guids.size(); ++g) {
                const GUID& guid = dependent.lsp->guids[g];
                if (InstallProvider(catalog_, console_, guid, dependent.libraries[g],
                                    EntriesOf(dependent.entries, guid)))
                    continue;
                allMoved = false;
                const std::vector<WSAPROTOCOL_INFOW> saved = EntriesOf(dependent.saved, guid);
                if (InstallProvider(catalog_, console_, guid, dependent.libraries[g], saved)) {
                    console_.Failure(
                        StringFormat("RemoveProvider: %s could not be installed without the removed LSP; it "
                                     "was put back as it was\n",
                                     Name(saved.front()).c_str()));
                    std::erase_if(dependent.entries, [&](const WSAPROTOCOL_INFOW& e) {
                        return IsEqualGUID(e.ProviderId, guid);
                    });
                    dependent.entries.insert(dependent.entries.end(), saved.begin(), saved.end());
                } else {
                    console_.Failure(StringFormat("RemoveProvider: %s could not be put back either\n",
                                                  Name(saved.front()).c_str()));
                }
            }
            const auto snapshot = Snapshot(catalog_);
            if (!snapshot) {
                console_.Failure(
                    StringFormat("RemoveProvider: EnumerateProvidersExisting failed: %d\n", WSAENOBUFS));
                return false;
            }
            MoveToNewIds(d, *snapshot);
            console_.Progress(StringFormat("Updating IDs for index %lu\n", static_cast<unsigned long>(d)));
        }
        if (const int error = catalog_.WriteOrder(order_)) {
            console_.Failure(StringFormat("WriteProviderOrder: WSCWriteProviderOrder failed: %d\n", error));
            console_.Failure(StringFormat("RemoveProvider: WriteProviderOrder failed: %d\n", error));
        }
        return allMoved;
    }

    // Finds the new catalog id of each entry of dependent d, and puts it in the saved
    // order and in the chains of the dependents still to be installed.
    void MoveToNewIds(std::size_t d, const std::vector<WSAPROTOCOL_INFOW>& snapshot) {
        std::vector<bool> taken(snapshot.size(), false);
        for (WSAPROTOCOL_INFOW& entry : dependents_[d].entries) {
            for (std::size_t i = 0; i < snapshot.size(); ++i) {
                if (taken[i] || !IsSameProtocolEntry(entry, snapshot[i])) continue;
                taken[i] = true;
                const DWORD oldId = entry.dwCatalogEntryId, newId = snapshot[i].dwCatalogEntryId;
                std::replace(order_.begin(), order_.end(), oldId, newId);
                for (std::size_t later = d + 1; later < dependents_.size(); ++later) {
                    RenumberChainIds(dependents_[later].entries, oldId, newId);
                    RenumberChainIds(dependents_[later].saved, oldId, newId);
                }
                entry.dwCatalogEntryId = newId;
                break;
            }
        }
    }

    // Deinstalls the target's chains, then its hidden entry; 0 once the catalog holds
    // none of them.
    int RemoveTarget(const LspMapEntry& target) {
        std::vector<GUID> providers = target.guids;
        for (const GUID& guid : target.guids) DeinstallProvider(catalog_, console_, guid);
        if (!target.orphaned) {
            DeinstallProvider(catalog_, console_, target.hiddenEntry.ProviderId);
            providers.push_back(target.hiddenEntry.ProviderId);
        }
        const auto after = Snapshot(catalog_);
        bool gone = after.has_value();
        if (after)
            for (const GUID& guid : providers) gone = gone && !FindProviderByGuid(guid, *after);
        if (!gone) {
            console_.Failure(StringFormat("RemoveProvider: the catalog still holds entries of %s\n",
                                          TargetName(target).c_str()));
            return SOCKET_ERROR;
        }
        return 0;
    }

    LspCatalog& catalog_;
    LspConsole& console_;
    std::vector<DWORD> order_;  // the provider order as it was, ids replaced as entries move
    std::vector<LspMapEntry> map_;
    std::vector<Dependent> dependents_;
};

}  // namespace

int RemoveProvider(LspCatalog& catalog, LspConsole& console, DWORD catalogId) {
    return Removal(catalog, console).Run(catalogId);
}

}  // namespace qv::engine
