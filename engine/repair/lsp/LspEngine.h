// The engine's look-ups of installed layered service providers, over any state
// that has the engine variables, the log and the LSP map (the scan and LSP
// families). Each answers 0 (and LoadLspMap does nothing) while the engine has no
// Winsock (WinsockLoaded 0).
#pragma once

#include <windows.h>

#include <string>

namespace qv::engine {

template <class State>
bool LspWinsockLoaded(State& engine) {
    return engine.vars.WinsockLoaded.load() != 0;
}

// Rebuilds the engine's catalog snapshot and LSP map and writes them to the engine log.
template <class State>
void LoadLspMap(State& engine) {
    if (LspWinsockLoaded(engine)) engine.lspMap.Load(&engine.log);
}

// Builds the map unless the catalog was read since the scan start; then true when
// the engine holds a map (some LSP or orphaned chain entry is installed).
template <class State>
bool EnsureLspMap(State& engine) {
    if (LspWinsockLoaded(engine)) engine.lspMap.EnsureLoaded(&engine.log);
    return engine.lspMap.HasMap();
}

// The catalog id of the installed LSP whose library has that file name, or 0.
template <class State>
DWORD FindLspByDll(const std::string& fileName, State& engine) {
    return LspWinsockLoaded(engine) ? engine.lspMap.FindByDll(fileName, &engine.log) : 0;
}

// The catalog id of the first catalog entry of that protocol name, or 0.
template <class State>
DWORD FindLspByName(const std::string& name, State& engine) {
    return LspWinsockLoaded(engine) ? engine.lspMap.FindByName(name, &engine.log) : 0;
}

}  // namespace qv::engine
