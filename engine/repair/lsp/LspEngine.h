// The engine's look-ups of installed layered service providers. Each answers 0 (and
// LoadLspMap does nothing) while the engine has no Winsock (WinsockLoaded 0).
#pragma once

#include <windows.h>

#include <string>

namespace qv::engine {

class _DunmarelEngine;

// Rebuilds the engine's catalog snapshot and LSP map and writes them to the engine log.
void LoadLspMap(_DunmarelEngine& engine);
// Builds the map unless the catalog was read since the scan start; then true when
// the engine holds a map (some LSP or orphaned chain entry is installed).
bool EnsureLspMap(_DunmarelEngine& engine);
// The catalog id of the installed LSP whose library has that file name, or 0.
DWORD FindLspByDll(const std::string& fileName, _DunmarelEngine& engine);
// The catalog id of the first catalog entry of that protocol name, or 0.
DWORD FindLspByName(const std::string& name, _DunmarelEngine& engine);

}  // namespace qv::engine
