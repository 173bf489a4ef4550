// The skins of the toolkit's shared dialogs (message boxes, progress dialogs,
// warnings) in the program's artwork: set once at start-up, before any shows.
#pragma once

namespace qv::app {

void SetSkinDefaults();

}  // namespace qv::app
