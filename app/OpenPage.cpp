#include "app/OpenPage.h"

#include "app/Launcher.h"
#include "ui/SkinMessageDlg.h"

namespace qv::app {

std::string NoBrowserText(const std::string& page, const std::string& address) {
    return "No web browser could be started to show " + page + ".\n\nIts address is:\n" + address +
           "\n\nOpen it in a web browser to read it.";
}

bool OpenPageForUser(HWND owner, const std::string& address, const std::string& page,
                     const std::string& caption) {
    if (TheLauncher().OpenAddress(address)) return true;
    qv::ui::SkinMessageBox(owner, NoBrowserText(page, address).c_str(), caption.c_str(),
                           MB_OK | MB_ICONEXCLAMATION);
    return false;
}

}  // namespace qv::app
