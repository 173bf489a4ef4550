#include "engine/scan/session/EngineSettingsSnapshot.h"

#include <mutex>

namespace qv::engine {

void EngineSettingsSnapshot::Take(ScanFamily& engine) {
    options_ = engine.options.SnapshotOptions();
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    ignoreList_ = engine.scan.ignoreList;
}

void EngineSettingsSnapshot::PutBack(ScanFamily& engine) const {
    engine.options.RestoreOptions(options_);
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    engine.scan.ignoreList = ignoreList_;
}

}  // namespace qv::engine
