// The exports of Dunmareler.dll that every host binds: KYRInit, KYRNew, KYRDelete.
// No exception crosses them: a failure is the null answer.
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/core/VolumeFunctions.h"

extern "C" {

__declspec(dllexport) const qv::bridge::KYRCommandEntry* KYRInit() {
    try {
        qv::engine::LookUpVolumeFunctions();
        return qv::engine::EngineCommandTable();
    } catch (...) {
        return nullptr;
    }
}

__declspec(dllexport) void* KYRNew(qv::bridge::IKYR* host) {
    try {
        return qv::engine::CreateEngine(host);
    } catch (...) {
        return nullptr;
    }
}

__declspec(dllexport) void KYRDelete(void* engine) {
    try {
        qv::engine::DestroyEngine(static_cast<qv::engine::_DunmarelEngine*>(engine));
    } catch (...) {
    }
}

}  // extern "C"
