#include "app/TrayIcon.h"

#include <shellapi.h>

#include <cstring>

bool CTrayIcon::Add(HWND owner, UINT id, UINT callbackMessage, HICON icon, const std::string& tip) {
    Remove();
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = id;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = callbackMessage;
    data.hIcon = icon;
    const size_t length = tip.size() < 127 ? tip.size() : 127;
    std::memcpy(data.szTip, tip.data(), length);
    data.szTip[length] = '\0';
    m_owner = owner;
    m_id = id;
    m_added = Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
    return m_added;
}

void CTrayIcon::Remove() {
    if (!m_added) return;
    NOTIFYICONDATAA data{};
    data.cbSize = sizeof data;
    data.hWnd = m_owner;
    data.uID = m_id;
    Shell_NotifyIconA(NIM_DELETE, &data);
    m_added = false;
}
