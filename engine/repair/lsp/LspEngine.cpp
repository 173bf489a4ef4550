#include "engine/repair/lsp/LspEngine.h"

#include "engine/Engine.h"

namespace qv::engine {

namespace {

bool WinsockLoaded(_DunmarelEngine& engine) {
    return engine.vars.WinsockLoaded.load() != 0;
}

}  // namespace

void LoadLspMap(_DunmarelEngine& engine) {
    if (WinsockLoaded(engine)) engine.lspMap.Load(&engine.log);
}

bool EnsureLspMap(_DunmarelEngine& engine) {
    if (WinsockLoaded(engine)) engine.lspMap.EnsureLoaded(&engine.log);
    return engine.lspMap.HasMap();
}

DWORD FindLspByDll(const std::string& fileName, _DunmarelEngine& engine) {
    return WinsockLoaded(engine) ? engine.lspMap.FindByDll(fileName, &engine.log) : 0;
}

DWORD FindLspByName(const std::string& name, _DunmarelEngine& engine) {
    return WinsockLoaded(engine) ? engine.lspMap.FindByName(name, &engine.log) : 0;
}

}  // namespace qv::engine
