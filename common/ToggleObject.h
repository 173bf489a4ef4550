// Switching machine-wide autostart, uninstall and browser-helper entries off and back
// on without losing them. A switched-off entry moves to a parallel "disabled" store
// beside its live place, kept exactly as it was, and switching it on moves it back:
//
//   type            live place                                           store
//   STARTUPPROG     value of ...\CurrentVersion\Run                      ...\CurrentVersion\DisabledRun
//   ADDREMOVEPROG   key ...\CurrentVersion\Uninstall\<name> ...\CurrentVersion\DisabledUninstall\<name> BHO
//   key ...\Explorer\Browser Helper Objects\<name>       ...\Explorer\DisabledBHO\<name>
//
// The engine works below HKEY_LOCAL_MACHINE, the windowed program below
// HKEY_CURRENT_USER; both pass their root.
#pragma once

#include <windows.h>

#include <string>

namespace qv {

// The outcome of a toggle: an empty message on success, else what went wrong.
struct ToggleResult {
    bool ok = false;
    std::string message;
};

// Moves the entry name of type (compared without regard to case) off ("OFF") or on
// ("ON", either in any case). A startup value is read whole, written to the other place
// with its type, and only then deleted from where it was. A key is copied with all its
// values and subkeys and deleted only when the whole copy succeeded.
// Side effects: creates, changes and deletes keys and values below root.
ToggleResult ToggleObject(HKEY root, const std::string& type, const std::string& command,
                          const std::string& name);

// Creates the three store keys below root when they are missing.
void CreateDisabledStores(HKEY root);

}  // namespace qv
