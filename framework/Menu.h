// CMenu: owner of a menu (DestroyMenu when it ends; move-only) with the menu
// calls. `GetSubMenu` answers a borrowed handle that lives with its parent menu.
#pragma once

#include <windows.h>

#include "framework/Handle.h"
#include "framework/Window.h"

namespace qv::framework {
using MenuView = qv::MenuView;
}  // namespace qv::framework

class CMenu : public qv::Menu {
  public:
    CMenu() = default;
    // LoadMenuA from the framework's resource module.
    bool LoadMenu(UINT id) {
        reset(::LoadMenuA(qv::framework::ResourceModule(), MAKEINTRESOURCEA(id)));
        return static_cast<bool>(*this);
    }
    bool CreatePopupMenu() {
        reset(::CreatePopupMenu());
        return static_cast<bool>(*this);
    }
    // GetSubMenu: borrowed from this menu.
    qv::framework::MenuView GetSubMenu(int position) const { return ::GetSubMenu(get(), position); }
    int GetMenuItemCount() const { return ::GetMenuItemCount(get()); }
    UINT GetMenuItemID(int position) const { return ::GetMenuItemID(get(), position); }
    BOOL AppendMenu(UINT flags, UINT_PTR id, const char* text) {
        return ::AppendMenuA(get(), flags, id, text);
    }
    DWORD CheckMenuItem(UINT item, UINT check) { return ::CheckMenuItem(get(), item, check); }
    BOOL EnableMenuItem(UINT item, UINT enable) { return ::EnableMenuItem(get(), item, enable); }
};

// TrackPopupMenu of any menu (owned or borrowed).
inline BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    return ::TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr);
}
