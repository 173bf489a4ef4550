// The Tcl commands the windowed program registers on its engine client for the
// definitions script, the saved results and the developer console (client data
// null; they reach the program through its application object):
//
//   ToggleObjectCurrentUser Type ON|OFF Name   a startup value, browser helper or
//                                              uninstall entry of the current user
//                                              off into its disabled store and back
//   CommandInterp "Prompt"                     the developer console loop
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

#include "tcl/TclApi.h"

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

// Registers the eight commands, in the order above.
void RegisterProgramCommands(qv::bridge::IKYR& engine);

int ToggleObjectCurrentUserCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int CommandInterpCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int PutsCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int ExitCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int GetSpecialPathCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int GetUserSidCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int SetDialogCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);
int MessageBoxCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::app
