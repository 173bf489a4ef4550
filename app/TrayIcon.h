// CTrayIcon: the program's icon in the notification area, with its tip and
// callback message (Shell_NotifyIconA).
#pragma once

#include <windows.h>

#include <string>

class CTrayIcon {
  public:
    CTrayIcon() = default;
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;
    ~CTrayIcon() { Remove(); }

    // Adds the icon `id` owned by `owner`: mouse events on it arrive at `owner`
    // as `callbackMessage` (wParam the id, lParam the mouse message). The tip is
    // cut to 127 characters. True when the shell took it.
    bool Add(HWND owner, UINT id, UINT callbackMessage, HICON icon, const std::string& tip);
    // Removes the icon when it was added.
    void Remove();
    bool IsAdded() const { return m_added; }

  private:
    HWND m_owner = nullptr;
    UINT m_id = 0;
    bool m_added = false;
};
