#include "app/ProgramCommands.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "app/DeveloperConsole.h"
#include "app/SpecialFolders.h"
#include "app/TclCommandSupport.h"
#include "bridge/IKYR.h"
#include "common/LogFile.h"
#include "common/StringUtil.h"
#include "common/SystemInfo.h"
#include "common/ToggleObject.h"
#include "ui/MultipartDlg.h"
#include "ui/SkinMessageDlg.h"

namespace qv::app {

namespace {

UINT MessageBoxStyle(const char* type) {
    if (EqualsNoCase(type, "MB_YESNO")) return MB_YESNO;
    if (EqualsNoCase(type, "MB_BUTTON3")) return qv::ui::kSkinMessageButton3;
    return MB_OK;
}

ProgramCommandHost* HostOf(ClientData data) {
    return static_cast<ProgramCommandHost*>(data);
}

}  // namespace

void RegisterProgramCommands(qv::bridge::IKYR& engine, ProgramCommandHost& host) {
    engine.RegisterCommand("ToggleObjectCurrentUser", &ToggleObjectCurrentUserCommand, nullptr);
    engine.RegisterCommand("CommandInterp", &CommandInterpCommand, &host);
    engine.RegisterCommand("puts", &PutsCommand, nullptr);
    engine.RegisterCommand("exit", &ExitCommand, &host);
    engine.RegisterCommand("GetSpecialPath", &GetSpecialPathCommand, nullptr);
    engine.RegisterCommand("GetUserSid", &GetUserSidCommand, nullptr);
    engine.RegisterCommand("SetDialog", &SetDialogCommand, &host);
    engine.RegisterCommand("MessageBox", &MessageBoxCommand, &host);
}

// Side effects: moves keys and values below HKEY_CURRENT_USER (see ToggleObject).
int ToggleObjectCurrentUserCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    return TclGuarded("ToggleObjectCurrentUser", interp, [&] {
        if (argc != 4) return TclError(interp, "Should be: ToggleObject Type Cmd keyName");
        const qv::ToggleResult result = qv::ToggleObject(HKEY_CURRENT_USER, argv[1], argv[2], argv[3]);
        SetTclResult(interp, result.message);
        return result.ok ? TCL_OK : TCL_ERROR;
    });
}

int CommandInterpCommand(ClientData host, Tcl_Interp* interp, int argc, const char* argv[]) {
    return TclGuarded("CommandInterp", interp, [&] {
        if (argc < 2) return TclError(interp, "Should be: CommandInterp \"Prompt\";");
        qv::bridge::IKYR* engine = host ? HostOf(host)->GetEngine() : nullptr;
        if (!engine) return TclError(interp, "CommandInterp: there is no engine client.");
        if (!DeveloperConsoleRefusal("the program").empty())
            return TclError(
                interp, "CommandInterp: the console opens only in a program elevated as an administrator.");
        if (!RunConsoleLoop(*engine, argv[1]))
            return TclError(interp, "CommandInterp: a console is running already.");
        SetTclResult(interp, "");
        return TCL_OK;
    });
}

int PutsCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    return TclGuarded("puts", interp, [&] {
        std::string text;
        for (int i = 1; i < argc; ++i) {
            text += argv[i];
            text += ' ';
        }
        text += '\n';
        TheConsoleIo().Write(text);
        SetTclResult(interp, "");
        return TCL_OK;
    });
}

int ExitCommand(ClientData host, Tcl_Interp* interp, int, const char*[]) {
    return TclGuarded("exit", interp, [&] {
        if (CLogFile* log = host ? HostOf(host)->GetLog() : nullptr) log->EnableConsole(false);
        RequestConsoleExit();
        SetTclResult(interp, "");
        return TCL_RETURN;
    });
}

int GetSpecialPathCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    return TclGuarded("GetSpecialPath", interp, [&] {
        if (argc != 2) {
            SetTclResult(interp, "");
            return TCL_ERROR;
        }
        const int id = SpecialFolderId(argv[1]);
        SetTclResult(interp, id < 0 ? std::string() : GetShellFolder(id));
        return TCL_OK;
    });
}

int GetUserSidCommand(ClientData, Tcl_Interp* interp, int, const char*[]) {
    return TclGuarded("GetUserSid", interp, [&] {
        SetTclResult(interp, GetCurrentUserSid());
        return TCL_OK;
    });
}

// On the main thread the page switches at once; from a worker the switch is
// posted, so the window changes on its own thread.
int SetDialogCommand(ClientData host, Tcl_Interp* interp, int argc, const char* argv[]) {
    return TclGuarded("SetDialog", interp, [&] {
        if (argc != 2 && argc != 3) return TclError(interp, "Should be: SetDialog \"Dialog Number\";");
        const int index = static_cast<int>(std::strtol(argv[1], nullptr, 10));
        const HWND main = host ? HostOf(host)->GetMainWindow() : nullptr;
        if (main && IsWindow(main)) {
            const WPARAM page = static_cast<WPARAM>(index);
            if (GetWindowThreadProcessId(main, nullptr) == GetCurrentThreadId()) {
                SendMessageA(main, WM_MULTIPART_SELECTPAGE, page, 0);
            } else {
                PostMessageA(main, WM_MULTIPART_SELECTPAGE, page, 0);
            }
        }
        SetTclResult(interp, "");
        return TCL_OK;
    });
}

int MessageBoxCommand(ClientData host, Tcl_Interp* interp, int argc, const char* argv[]) {
    return TclGuarded("MessageBox", interp, [&] {
        if (argc < 2 || argc > 4)
            return TclError(interp, "Should be: MessageBox \"Text\" [\"Title\"] [\"Type\"];");
        const char* title = argc > 2 ? argv[2] : "";
        const UINT style = MessageBoxStyle(argc > 3 ? argv[3] : "MB_OK");
        const HWND owner = host ? HostOf(host)->GetMainWindow() : nullptr;
        const int answer = qv::ui::SkinMessageBox(owner, argv[1], title, style);
        SetTclResult(interp, std::to_string(answer));
        return TCL_OK;
    });
}

}  // namespace qv::app
