// The Tcl commands the windowed program registers on its engine client for the
// definitions script, the saved results and the developer console (client data:
// the program's ProgramCommandHost):
//
//   ToggleObjectCurrentUser Type ON|OFF Name   a startup value, browser helper or
//                                              uninstall entry of the current user
//                                              off into its disabled store and back
//   CommandInterp "Prompt"                     the developer console loop (only in a
//                                              program elevated as an administrator)
//   puts ?word ...?                            each word and a blank, then a line feed
//   exit ?...?                                 console echo off; TCL_RETURN ends a loop
//   GetSpecialPath CSIDL_NAME                  a shell folder's path ("" when unknown)
//   GetUserSid ?...?                           the current user's SID
//   SetDialog "Index" ?x?                      the main window shows page Index
//   MessageBox "Text" ?"Title"? ?"Type"?       the skinned box; the button pressed
//
// Every command follows Tcl's conventions: a wrong word count sets the usage
// text and returns TCL_ERROR; nothing is half done on error.
#pragma once

#include <windows.h>

#include "tcl/TclApi.h"

class CLogFile;

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

// What the commands ask of the program.
class ProgramCommandHost {
  public:
    virtual ~ProgramCommandHost() = default;
    // The engine client (null while there is none).
    virtual qv::bridge::IKYR* GetEngine() = 0;
    // The program's log (may be null).
    virtual CLogFile* GetLog() = 0;
    // The main window (null while there is none): SetDialog switches its pages,
    // MessageBox's box is its own.
    virtual HWND GetMainWindow() = 0;
};

// Registers the eight commands, in the order above; `host` outlives them.
void RegisterProgramCommands(qv::bridge::IKYR& engine, ProgramCommandHost& host);

int ToggleObjectCurrentUserCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int CommandInterpCommand(ClientData host, Tcl_Interp* interp, int argc, const char* argv[]);
int PutsCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int ExitCommand(ClientData host, Tcl_Interp* interp, int argc, const char* argv[]);
int GetSpecialPathCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int GetUserSidCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int SetDialogCommand(ClientData host, Tcl_Interp* interp, int argc, const char* argv[]);
int MessageBoxCommand(ClientData host, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::app
