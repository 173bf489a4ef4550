#include "engine/repair/lsp/LspMap.h"

#include <sporder.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <mutex>

#include "common/AnsiText.h"
#include "common/LogFile.h"
#include "engine/repair/lsp/LspMapCache.h"

namespace qv::engine {

namespace {

constexpr int kNoOrder = 7;
constexpr int kLastOrder = 6;

class WinsockLspCatalog : public LspCatalog {
  public:
    bool Enumerate(std::vector<WSAPROTOCOL_INFOW>& entries) override {
        entries.clear();
        DWORD bytes = 0;
        INT error = 0;
        if (WSCEnumProtocols(nullptr, nullptr, &bytes, &error) != SOCKET_ERROR) return true;  // empty catalog
        if (error != WSAENOBUFS) return false;
        // The catalog may grow between the two calls: ask again with the new size.
        for (int attempt = 0; attempt < 4; ++attempt) {
            entries.resize(bytes / sizeof(WSAPROTOCOL_INFOW) + 1);
            bytes = static_cast<DWORD>(entries.size() * sizeof(WSAPROTOCOL_INFOW));
            const int count = WSCEnumProtocols(nullptr, entries.data(), &bytes, &error);
            if (count != SOCKET_ERROR) {
                entries.resize(static_cast<std::size_t>(count));
                return true;
            }
            if (error != WSAENOBUFS) break;
        }
        entries.clear();
        return false;
    }

    bool ProviderPath(const GUID& providerId, std::wstring& path) override {
        WCHAR raw[MAX_PATH] = {};
        INT length = MAX_PATH - 1;
        INT error = 0;
        GUID id = providerId;
        if (WSCGetProviderPath(&id, raw, &length, &error) == SOCKET_ERROR) {
            std::fprintf(stderr, "BuildLspMap: WSCGetProviderPath failed: %d\n", error);
            return false;
        }
        raw[MAX_PATH - 1] = L'\0';
        WCHAR expanded[MAX_PATH] = {};
        const DWORD size = ExpandEnvironmentStringsW(raw, expanded, MAX_PATH);
        path = size > 0 && size <= MAX_PATH ? expanded : raw;
        return true;
    }

    int Install(const GUID& providerId, const std::wstring& libraryPath,
                const std::vector<WSAPROTOCOL_INFOW>& entries) override {
        if (entries.empty()) return WSAEINVAL;
        GUID id = providerId;
        std::vector<WSAPROTOCOL_INFOW> list = entries;
        INT error = 0;
        if (WSCInstallProvider(&id, libraryPath.c_str(), list.data(), static_cast<DWORD>(list.size()),
                               &error) == SOCKET_ERROR)
            return error ? error : WSAEINVAL;
        return 0;
    }

    int Deinstall(const GUID& providerId) override {
        GUID id = providerId;
        INT error = 0;
        if (WSCDeinstallProvider(&id, &error) == SOCKET_ERROR) return error ? error : WSAEINVAL;
        return 0;
    }

    int WriteOrder(const std::vector<DWORD>& catalogIds) override {
        std::vector<DWORD> order = catalogIds;
        return WSCWriteProviderOrder(order.data(), static_cast<DWORD>(order.size()));
    }
};

bool Contains(const std::vector<DWORD>& ids, DWORD id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// LSP b depends on LSP a when one of b's chains holds a's hidden id or the catalog id
// of one of a's layered entries.
bool DependsOn(const LspMapEntry& b, const LspMapEntry& a) {
    std::vector<DWORD> ids;
    if (!a.orphaned) ids.push_back(a.hiddenEntry.dwCatalogEntryId);
    for (const WSAPROTOCOL_INFOW& layered : a.layeredEntries) ids.push_back(layered.dwCatalogEntryId);
    for (const WSAPROTOCOL_INFOW& layered : b.layeredEntries)
        for (int position = 0; position < ChainLength(layered); ++position)
            if (Contains(ids, layered.ProtocolChain.ChainEntries[position])) return true;
    return false;
}

bool IsHidden(const WSAPROTOCOL_INFOW& entry) {
    return entry.ProtocolChain.ChainLen == LAYERED_PROTOCOL;
}

bool IsLayeredChain(const WSAPROTOCOL_INFOW& entry) {
    return entry.ProtocolChain.ChainLen > BASE_PROTOCOL;
}

bool IsCatalogId(const std::vector<WSAPROTOCOL_INFOW>& snapshot, DWORD id) {
    return std::any_of(snapshot.begin(), snapshot.end(),
                       [id](const WSAPROTOCOL_INFOW& e) { return e.dwCatalogEntryId == id; });
}

void AddGuid(LspMapEntry& entry, const GUID& guid) {
    for (const GUID& known : entry.guids)
        if (IsEqualGUID(known, guid)) return;
    entry.guids.push_back(guid);
}

// A selection sort over [first, last) by key, swapping whole entries.
template <typename Key>
void SelectionSort(std::vector<LspMapEntry>& entries, std::size_t first, std::size_t last, Key key) {
    for (std::size_t i = first; i < last; ++i) {
        std::size_t smallest = i;
        for (std::size_t j = i + 1; j < last; ++j)
            if (key(entries[j]) < key(entries[smallest])) smallest = j;
        if (smallest != i) std::swap(entries[i], entries[smallest]);
    }
}

std::wstring Widen(const std::string& text) {
    return WideFromAnsi(text);
}

bool EqualsNoCaseW(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

std::wstring LastPathPartW(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

int ChainLength(const WSAPROTOCOL_INFOW& entry) {
    return std::clamp(entry.ProtocolChain.ChainLen, 0, MAX_PROTOCOL_CHAIN);
}

std::unique_ptr<LspCatalog> MakeWinsockLspCatalog() {
    return std::make_unique<WinsockLspCatalog>();
}

std::optional<std::vector<LspMapEntry>> BuildLspMap(LspCatalog& catalog,
                                                    const std::vector<WSAPROTOCOL_INFOW>& snapshot) {
    std::vector<LspMapEntry> map;
    for (const WSAPROTOCOL_INFOW& hidden : snapshot) {
        if (!IsHidden(hidden)) continue;
        LspMapEntry entry;
        entry.hiddenEntry = hidden;
        if (!catalog.ProviderPath(hidden.ProviderId, entry.libraryPath)) entry.libraryPath.clear();
        for (const WSAPROTOCOL_INFOW& chain : snapshot) {
            if (!IsLayeredChain(chain) || chain.ProtocolChain.ChainEntries[0] != hidden.dwCatalogEntryId)
                continue;
            entry.layeredEntries.push_back(chain);
            entry.maxChainLength = std::max(entry.maxChainLength, ChainLength(chain));
            AddGuid(entry, chain.ProviderId);
        }
        map.push_back(std::move(entry));
    }
    LspMapEntry orphans;
    orphans.orphaned = true;
    for (const WSAPROTOCOL_INFOW& chain : snapshot) {
        if (!IsLayeredChain(chain) || IsCatalogId(snapshot, chain.ProtocolChain.ChainEntries[0])) continue;
        orphans.layeredEntries.push_back(chain);
        orphans.maxChainLength = std::max(orphans.maxChainLength, ChainLength(chain));
        AddGuid(orphans, chain.ProviderId);
    }
    if (map.empty() && orphans.layeredEntries.empty()) return std::nullopt;

    // The order of an LSP: the nearest chain position at which it sits on a base provider.
    std::vector<DWORD> bases;
    for (const WSAPROTOCOL_INFOW& entry : snapshot)
        if (entry.ProtocolChain.ChainLen == BASE_PROTOCOL) bases.push_back(entry.dwCatalogEntryId);
    for (LspMapEntry& entry : map) {
        for (const WSAPROTOCOL_INFOW& layered : entry.layeredEntries) {
            for (int position = 1; position < ChainLength(layered) && position <= kLastOrder; ++position) {
                const DWORD id = layered.ProtocolChain.ChainEntries[position];
                if (std::find(bases.begin(), bases.end(), id) != bases.end())
                    entry.order = std::min(entry.order, position);
            }
        }
    }
    SelectionSort(map, 0, map.size(), [](const LspMapEntry& e) { return e.order; });
    for (int order = 1; order <= kLastOrder; ++order) {
        std::size_t first = 0;
        while (first < map.size() && map[first].order != order) ++first;
        std::size_t last = first;
        while (last < map.size() && map[last].order == order) ++last;
        SelectionSort(map, first, last, [](const LspMapEntry& e) { return e.maxChainLength; });
    }
    if (!orphans.layeredEntries.empty()) map.push_back(std::move(orphans));
    for (std::size_t a = 0; a < map.size(); ++a)
        for (std::size_t b = 0; b < map.size(); ++b)
            if (a != b && DependsOn(map[b], map[a])) map[a].dependents.push_back(b);
    return map;
}

struct LspMapCache::State {
    std::mutex lock;
    std::unique_ptr<LspCatalog> catalog;
    std::optional<std::vector<WSAPROTOCOL_INFOW>> snapshot;
    std::optional<std::vector<LspMapEntry>> map;
    bool loaded = false;  // the catalog was read (or tried) since the last release

    void Forget() {
        snapshot.reset();
        map.reset();
        loaded = false;
    }

    void Load(CLogFile* log) {
        snapshot.reset();
        map.reset();
        loaded = true;
        LogMessage(log, "\t32-bit Winsock LSP Map:");
        std::vector<WSAPROTOCOL_INFOW> entries;
        if (!catalog || !catalog->Enumerate(entries)) {
            LogMessage(log, "\t\tEnumerateProviders: Unable to enumerate Winsock catalog");
            return;
        }
        snapshot = std::move(entries);
        map = BuildLspMap(*catalog, *snapshot);
        if (!map) LogMessage(log, "\t\tNo LSPs are installed");
    }
};

LspMapCache::LspMapCache() : state_(std::make_unique<State>()) {
    state_->catalog = MakeWinsockLspCatalog();
}

LspMapCache::~LspMapCache() = default;

void LspMapCache::SetCatalog(std::unique_ptr<LspCatalog> catalog) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->catalog = std::move(catalog);
    state_->Forget();
}

void LspMapCache::Load(CLogFile* log) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->Load(log);
}

void LspMapCache::EnsureLoaded(CLogFile* log) {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->loaded) state_->Load(log);
}

bool LspMapCache::HasMap() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->map.has_value();
}

DWORD LspMapCache::FindByDll(const std::string& fileName, CLogFile* log) {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->loaded) state_->Load(log);
    if (!state_->map) return 0;
    const std::wstring name = Widen(fileName);
    for (const LspMapEntry& entry : *state_->map) {
        if (entry.orphaned || entry.libraryPath.empty()) continue;
        if (EqualsNoCaseW(LastPathPartW(entry.libraryPath), name)) return entry.hiddenEntry.dwCatalogEntryId;
    }
    return 0;
}

DWORD LspMapCache::FindByName(const std::string& name, CLogFile* log) {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->loaded) state_->Load(log);
    if (!state_->snapshot) return 0;
    const std::wstring wanted = Widen(name);
    for (const WSAPROTOCOL_INFOW& entry : *state_->snapshot) {
        const std::wstring protocol(entry.szProtocol, wcsnlen(entry.szProtocol, WSAPROTOCOL_LEN + 1));
        if (EqualsNoCaseW(protocol, wanted)) return entry.dwCatalogEntryId;
    }
    return 0;
}

void LspMapCache::Release() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->Forget();
}

void LspMapCache::Change(const std::function<void(LspCatalog&)>& change) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->Forget();
    if (state_->catalog) change(*state_->catalog);
}

}  // namespace qv::engine
