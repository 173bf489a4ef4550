// The engine's cached Winsock catalog snapshot and map of installed layered service
// providers (see LspMap.h). Free of the Winsock headers, so the engine object can
// hold one.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

class CLogFile;

namespace qv::engine {

class LspCatalog;

// The engine's cached catalog snapshot and LSP map. Built by Load (every scan
// start) and at the first look-up that finds them missing; safe to use from any
// thread.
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
    bool HasMap();
    // The hidden entry's catalog id of the first LSP whose library path's last part
    // equals `fileName` (any letter case); 0 when none. Builds the caches when the
    // map is missing.
    DWORD FindByDll(const std::string& fileName, CLogFile* log);
    // The catalog id of the first catalog entry whose protocol name equals `name`
    // (any letter case); 0 when none. Builds the caches when the snapshot is missing.
    DWORD FindByName(const std::string& name, CLogFile* log);
    void Release();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qv::engine
