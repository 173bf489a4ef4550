// The engine's cached Winsock catalog snapshot and map of installed layered service
// providers (see LspMap.h). Free of the Winsock headers, so the engine object can
// hold one.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

class CLogFile;

namespace qv::engine {

class LspCatalog;

// The engine's cached catalog snapshot and LSP map. Built by Load (every scan
// start) and by the first look-up or EnsureLoaded after a release; safe to use from
// any thread. A catalog without LSPs is remembered as such until the next Load, so
// that the look-ups of a folder walk neither read the catalog nor log again for
// every file.
class LspMapCache {
  public:
    LspMapCache();
    ~LspMapCache();
    // Replaces the catalog the caches are built from and frees the caches.
    void SetCatalog(std::unique_ptr<LspCatalog> catalog);

    // Frees the caches and builds them again, writing to `log`:
    //   "\t32-bit Winsock LSP Map:", then on failure
    //   "\t\tEnumerateProviders: Unable to enumerate Winsock catalog" or, with no LSP,
    //   "\t\tNo LSPs are installed".
    void Load(CLogFile* log);
    // Load, unless the catalog was read since the last release.
    void EnsureLoaded(CLogFile* log);
    bool HasMap();
    // The hidden entry's catalog id of the first LSP whose library path's last part
    // equals `fileName` (any letter case); 0 when none.
    DWORD FindByDll(const std::string& fileName, CLogFile* log);
    // The catalog id of the first catalog entry whose protocol name equals `name`
    // (any letter case); 0 when none.
    DWORD FindByName(const std::string& name, CLogFile* log);
    // Frees the caches; the next look-up reads the catalog again.
    void Release();
    // Runs `change` on the catalog (installations and removals), with look-ups held
    // back meanwhile, then frees the caches: the next look-up sees what it did.
    void Change(const std::function<void(LspCatalog&)>& change);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qv::engine
