#include "ui/UrlOpener.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <mutex>
#include <vector>

#include "common/Handle.h"
#include "common/Registry.h"
#include "ui/SkinMessageDlg.h"

namespace qv::ui {
namespace {

class SystemUrlOpener : public IUrlOpener {
  public:
    int Open(const std::string& address, int showCommand) override {
        // Nothing registered for the scheme: the shell would open nothing (or
        // seem to), so only a web page's ".htm" program is tried, and the
        // caller hears there is none.
        if (!HasOpenCommandFor(address)) {
            const bool webPage = address.compare(0, 4, "http") == 0 || address.compare(0, 4, "HTTP") == 0;
            const int fallback = webPage ? OpenWithHtmlHandler(address, showCommand) : -1;
            return fallback < 0 ? SE_ERR_NOASSOC : fallback;
        }
        const int shell = static_cast<int>(reinterpret_cast<INT_PTR>(
            ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, showCommand)));
        if (shell > 32) return shell;
        const int fallback = OpenWithHtmlHandler(address, showCommand);
        return fallback < 0 ? shell : fallback;
    }
};

std::mutex g_openerLock;
std::shared_ptr<IUrlOpener> g_opener;

std::shared_ptr<IUrlOpener> CurrentOpener() {
    std::lock_guard<std::mutex> lock(g_openerLock);
    if (!g_opener) g_opener = std::make_shared<SystemUrlOpener>();
    return g_opener;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = strlen(prefix);
    return text.size() >= length &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str(), static_cast<int>(length), prefix,
                          static_cast<int>(length)) == CSTR_EQUAL;
}

// The ShellExecute-style code for a failed CreateProcess.
int CodeOfError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return SE_ERR_FNF;
        case ERROR_PATH_NOT_FOUND:
            return SE_ERR_PNF;
        case ERROR_ACCESS_DENIED:
            return SE_ERR_ACCESSDENIED;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return SE_ERR_OOM;
        case ERROR_BAD_EXE_FORMAT:
            return ERROR_BAD_FORMAT;
        case ERROR_SHARING_VIOLATION:
            return SE_ERR_SHARE;
        default:
            return error > 0 && error <= 32 ? static_cast<int>(error) : 1;
    }
}

}  // namespace

std::shared_ptr<IUrlOpener> SetUrlOpener(std::shared_ptr<IUrlOpener> opener) {
    std::lock_guard<std::mutex> lock(g_openerLock);
    std::shared_ptr<IUrlOpener> previous = std::move(g_opener);
    g_opener = std::move(opener);
    return previous;
}

bool IsOpenableAddress(const std::string& address) {
    for (unsigned char c : address) {
        if (c < 0x20 || c == 0x7F || c == '"') return false;
    }
    for (const char* scheme : {"http://", "https://", "mailto:"}) {
        if (StartsWithNoCase(address, scheme)) return address.size() > strlen(scheme);
    }
    return false;
}

bool HasOpenCommandFor(const std::string& address) {
    const size_t colon = address.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string scheme = address.substr(0, colon);
    char command[2048] = {};
    DWORD size = sizeof command;
    return AssocQueryStringA(ASSOCF_NOTRUNCATE, ASSOCSTR_COMMAND, scheme.c_str(), "open", command, &size) ==
               S_OK &&
           command[0] != '\0';
}

int OpenAddress(const std::string& address, int showCommand) {
    return IsOpenableAddress(address) ? CurrentOpener()->Open(address, showCommand) : kRefusedAddress;
}

std::string CannotOpenMessage(int code) {
    const char* text = nullptr;
    switch (code) {
        case 0:
            text = "The operating system is out\nof memory or resources.";
            break;
        case SE_ERR_FNF:
            text = "The specified file was not found.";
            break;
        case SE_ERR_PNF:
            text = "The specified path was not found.";
            break;
        case SE_ERR_ACCESSDENIED:
            text = "The operating system denied\naccess to the specified file.";
            break;
        case SE_ERR_OOM:
            text = "There was not enough memory to complete the operation.";
            break;
        case ERROR_BAD_FORMAT:
            text = "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
            break;
        case SE_ERR_SHARE:
            text = "A sharing violation occurred. ";
            break;
        case SE_ERR_ASSOCINCOMPLETE:
            text = "The filename association is\nincomplete or invalid.";
            break;
        case SE_ERR_DDETIMEOUT:
            text = "The DDE transaction could not\nbe completed because the request timed out.";
            break;
        case SE_ERR_DDEFAIL:
            text = "The DDE transaction failed.";
            break;
        case SE_ERR_DDEBUSY:
            text =
                "The DDE transaction could not\nbe completed because other DDE transactions\nwere being "
                "processed.";
            break;
        case SE_ERR_NOASSOC:
            text = "There is no application associated\nwith the given filename extension.";
            break;
        case SE_ERR_DLLNOTFOUND:
            text = "The specified dynamic-link library was not found.";
            break;
        default: {
            char unknown[64];
            wsprintfA(unknown, "Unknown Error (%d) occurred.", code);
            return std::string("Can't open link:\n\n") + unknown;
        }
    }
    return std::string("Can't open link:\n\n") + text;
}

bool BuildBrowserCommand(const std::string& registered, const std::string& address, BrowserCommand& out) {
    std::string command = registered;
    size_t cut = command.find("\"%1\"");
    if (cut == std::string::npos) cut = command.find("%1");
    if (cut != std::string::npos) command.erase(cut);
    while (!command.empty() && command.back() == ' ') command.pop_back();
    size_t start = command.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    command.erase(0, start);

    std::string program;
    if (command[0] == '"') {
        size_t close = command.find('"', 1);
        if (close == std::string::npos) return false;
        program = command.substr(1, close - 1);
    } else {
        program = command.substr(0, command.find(' '));
    }
    if (program.empty()) return false;
    out.program = program;
    out.commandLine = command + " \"" + address + "\"";
    return true;
}

int OpenWithHtmlHandler(const std::string& address, int showCommand) {
    std::string fileClass;
    if (!RegReadString(".htm", HKEY_CLASSES_ROOT, fileClass, "") || fileClass.empty()) return -1;
    std::string registered;
    if (!RegReadString(fileClass + "\\shell\\open\\command", HKEY_CLASSES_ROOT, registered, "")) return -1;
    BrowserCommand command;
    if (!BuildBrowserCommand(registered, address, command)) return -1;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showCommand);
    PROCESS_INFORMATION process{};
    std::vector<char> line(command.commandLine.begin(), command.commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(command.program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return CodeOfError(GetLastError());
    const qv::ProcessHandles started(process);  // the browser runs on by itself
    return 33;
}

}  // namespace qv::ui

int GotoURL(const char* address, int showCommand) {
    const int result = qv::ui::OpenAddress(address ? address : "", showCommand);
    if (result <= 32) {
        MessageBeep(MB_ICONEXCLAMATION);
        qv::ui::SkinMessageBoxNoParent(qv::ui::CannotOpenMessage(result).c_str(), "Message",
                                       MB_ICONEXCLAMATION);
    }
    return result;
}
