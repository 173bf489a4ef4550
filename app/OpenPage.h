// Opening one of the product's web pages for the user (the support page, the
// download page, a full threat report), so that a click always answers: the
// page opens in the user's browser through the launcher (Launcher.h), or, when
// no browser can be started, the skinned message box says so and names the
// page's address, so the user can open it by hand.
//
//   OpenPageForUser(m_hWnd, "https://www.example.com/support.htm", "the support page", "Quellivarno");
#pragma once

#include <windows.h>

#include <string>

namespace qv::app {

// Opens `address` (a web page, described as `page` in the message) over
// `owner`; true when the launcher opened it.
bool OpenPageForUser(HWND owner, const std::string& address, const std::string& page,
                     const std::string& caption);

// The message when no browser could be started.
std::string NoBrowserText(const std::string& page, const std::string& address);

}  // namespace qv::app
