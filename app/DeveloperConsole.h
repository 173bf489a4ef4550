// The developer console: F9 in the main window opens the log's console and a
// thread that reads Tcl commands there and evaluates them in the engine, one
// line at a time, until "exit", the end of the input, or the engine client's
// closing. One console runs at a time, and only in a program that runs with an
// administrator's elevated token: whatever its lines ask goes to the engine
// (through the service, with the service's rights), and any program of the same
// user can post the key and write to the console.
#pragma once

#include <windows.h>

#include <string>

#include "bridge/IKYR.h"
#include "tcl/TclApi.h"

namespace qv::app {

// Where the console and the `puts` command read and write: the process's
// standard input and output (the log console) unless a test set others.
class ConsoleIo {
  public:
    virtual ~ConsoleIo() = default;
    virtual HANDLE Input();
    virtual void Write(const std::string& text);
};
ConsoleIo& TheConsoleIo();
// Installs `io` (not owned; null restores the standard streams).
void SetConsoleIo(ConsoleIo* io);
// Whether the console reads the standard streams (no test set others): only then
// does opening it open the log's console window.
bool UsesStandardConsoleIo();

// Whether `token` is an administrator's elevated one: elevated, and the
// Administrators group is enabled in it (not only a deny-only entry).
bool IsElevatedAdministrator(HANDLE token);

// Why the developer console does not open in this process, for the user; empty
// when the process's token (or the one a test set) is an administrator's
// elevated one.
std::string DeveloperConsoleRefusal(const std::string& productName);

// Tests: the token the check above reads instead of the process's own (not
// owned; null restores). It can only refuse more than the process's own token
// would: a token that passes is an administrator's elevated one, which only an
// administrator holds.
void SetConsoleTokenForTesting(HANDLE token);

// The console loop of CommandInterp on this thread: prompt, read, evaluate
// with `engine`, show the result or "Error: " and the message. Ends after a
// line that ran `exit`, at the end of the input, or once the engine client is
// closing. False (nothing done) when another console runs or the process is no
// elevated administrator's (see DeveloperConsoleRefusal).
bool RunConsoleLoop(qv::bridge::IKYR& engine, const std::string& prompt);

// The `exit` command asks the console loop of its thread to end. (Its
// TCL_RETURN alone cannot: Tcl turns a TCL_RETURN that reaches the top level
// of an evaluation into TCL_OK.)
void RequestConsoleExit();

// Starts the developer console as an engine worker thread of `engine` (its own
// interpreter or pipe): it evaluates CommandInterp with the product name and
// ">" as the prompt. Returns the thread's handle (the caller owns it), or null
// (also when DeveloperConsoleRefusal is not empty).
qv::KernelHandle StartDeveloperConsole(qv::bridge::IKYR& engine, const std::string& productName);

}  // namespace qv::app
