// The exports of Dunmareler.dll that every host binds: KYRInit, KYRNew, KYRDelete.
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/core/VolumeFunctions.h"

extern "C" {

__declspec(dllexport) const qv::bridge::KYRCommandEntry* KYRInit() {
    qv::engine::LookUpVolumeFunctions();
    return qv::engine::EngineCommandTable();
}

__declspec(dllexport) void* KYRNew(qv::bridge::IKYR* host) {
    return qv::engine::CreateEngine(host);
}

__declspec(dllexport) void KYRDelete(void* engine) {
    qv::engine::DestroyEngine(static_cast<qv::engine::_DunmarelEngine*>(engine));
}

}  // extern "C"
