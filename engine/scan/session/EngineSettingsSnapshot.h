// What a database script can change in the engine besides its definitions: the
// engine's options (SetOption) and the user's ignore list (IgnoreItem,
// ClearIgnoreItems, DeleteIgnoreItem). A load takes both before the script runs
// and puts them back when the load fails, so a bad update neither leaves options
// as it set them nor loses the user's ignore list (which is saved at exit).
#pragma once

#include <string>
#include <vector>

#include "engine/core/ObjectManager.h"
#include "engine/scan/session/ScanFamily.h"

namespace qv::engine {

class EngineSettingsSnapshot {
  public:
    void Take(ScanFamily& engine);
    void PutBack(ScanFamily& engine) const;

  private:
    ObjectManager::OptionTexts options_;
    std::vector<std::string> ignoreList_;
};

}  // namespace qv::engine
