// Opening web and mail addresses for the user: the system's one opener and its one
// rule of what may be opened, and the seam that stands between the program and the
// shell. `OpenAddress` opens quietly (the program's launcher uses it); `GotoURL`
// tells the user when an address does not open.
//
//   if (GotoURL("https://example.com/report", SW_SHOW) > 32) ... // opened
//
// Only "http://", "https://" and "mailto:" addresses are opened; any other text
// (a local path, "file:", a script address) is refused like an address the
// shell could not open: a beep and the skinned message "Can't open link: ...".
//
// The system opener first asks whether a program is registered to open the
// address's scheme (AssocQueryString): when none is (no web browser, no mail
// program), it opens nothing and answers SE_ERR_NOASSOC, except that a web
// address still goes to the program registered for ".htm" files, if any.
// Otherwise it asks the shell to open the address; when the shell fails,
// it starts the program registered for ".htm" files with the address as one
// quoted argument (CreateProcess, never a command line spliced together for a
// command interpreter). Tests install an opener of their own (`SetUrlOpener`),
// so no test ever starts a browser.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace qv::ui {

// Opens an address; answers like ShellExecute: above 32 on success, else an
// error code of the table `CannotOpenMessage` knows.
class IUrlOpener {
  public:
    virtual ~IUrlOpener() = default;
    virtual int Open(const std::string& address, int showCommand) = 0;
};

// Installs the opener that GotoURL uses (null: the system's again); returns the previous one.
std::shared_ptr<IUrlOpener> SetUrlOpener(std::shared_ptr<IUrlOpener> opener);

// True for "http://", "https://" (each with a host part) and "mailto:" addresses
// (any case) without control characters or double quotes.
bool IsOpenableAddress(const std::string& address);

// True when a command is registered to open the scheme of `address` ("http"
// of "http://...", "mailto" of "mailto:...").
bool HasOpenCommandFor(const std::string& address);

// The code OpenAddress and GotoURL report for an address they refuse.
constexpr int kRefusedAddress = SE_ERR_ACCESSDENIED;

// Opens `address` through the installed opener when IsOpenableAddress accepts it.
// Returns the opener's result (above 32 on success) or kRefusedAddress.
int OpenAddress(const std::string& address, int showCommand);

// "Can't open link:\n\n" and the text for an error code.
std::string CannotOpenMessage(int code);

// The program and command line that open `address` with the command registered
// for a file class (its "shell\open\command" value): the command is cut at its
// first quoted "%1" (quotes and all) or else at its first "%1", then a blank
// and the address in double quotes follow. The program is the command's first
// word (quoted or up to the first blank). False for an empty command.
struct BrowserCommand {
    std::string program;
    std::string commandLine;
};
bool BuildBrowserCommand(const std::string& registered, const std::string& address, BrowserCommand& out);

// Starts the program registered for ".htm" files (HKEY_CLASSES_ROOT) with the
// address. Returns 33 when the program started, a ShellExecute-style error
// code when it did not, and -1 when the registry names no command.
int OpenWithHtmlHandler(const std::string& address, int showCommand);

}  // namespace qv::ui

// OpenAddress; a refused address or a failure beeps and shows the skinned message
// box (no parent, caption "Message"). Returns what OpenAddress returned.
int GotoURL(const char* address, int showCommand);
