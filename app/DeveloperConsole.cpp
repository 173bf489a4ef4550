#include "app/DeveloperConsole.h"

#include <io.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "app/ConsoleInput.h"
#include "bridge/TclEscape.h"

namespace qv::app {

namespace {

std::atomic<HANDLE> g_tokenForTesting{nullptr};
ConsoleIo g_standardIo;
std::atomic<ConsoleIo*> g_io{nullptr};
std::atomic<bool> g_consoleRunning{false};
thread_local bool t_exitRequested = false;

constexpr size_t kLineLimit = 1024;

// What the console's thread evaluates, and where.
struct ConsoleJob {
    qv::bridge::IKYR* engine;
    std::string script;
};

unsigned ConsoleThread(void* parameter) {
    std::unique_ptr<ConsoleJob> job(static_cast<ConsoleJob*>(parameter));
    return static_cast<unsigned>(job->engine->Eval(job->script.c_str()));
}

}  // namespace

bool IsElevatedAdministrator(HANDLE token) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) ||
        !elevation.TokenIsElevated)
        return false;
    // CheckTokenMembership reads an impersonation token; it counts only groups that are
    // enabled, so a deny-only Administrators entry (a filtered token) does not pass.
    qv::KernelHandle identification;
    if (!DuplicateToken(token, SecurityIdentification, identification.Receive())) return false;
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof administrators;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sidSize)) return false;
    BOOL member = FALSE;
    return CheckTokenMembership(identification.get(), administrators, &member) && member;
}

std::string DeveloperConsoleRefusal(const std::string& productName) {
    HANDLE token = g_tokenForTesting.load();
    qv::KernelHandle own;
    if (!token && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, own.Receive()))
        token = own.get();
    if (token && IsElevatedAdministrator(token)) return {};
    return "The developer console opens only when " + productName +
           " runs as an administrator (elevated, by \"Run as administrator\").\n\nIts commands reach the "
           "engine with the engine's rights, so an ordinary user's programs may not use it.";
}

void SetConsoleTokenForTesting(HANDLE token) {
    g_tokenForTesting.store(token);
}

HANDLE ConsoleIo::Input() {
    const int descriptor = _fileno(stdin);
    const intptr_t handle = descriptor >= 0 ? _get_osfhandle(descriptor) : -1;
    return handle == -1 ? GetStdHandle(STD_INPUT_HANDLE) : reinterpret_cast<HANDLE>(handle);
}

void ConsoleIo::Write(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

ConsoleIo& TheConsoleIo() {
    ConsoleIo* io = g_io.load();
    return io ? *io : g_standardIo;
}

void SetConsoleIo(ConsoleIo* io) {
    g_io.store(io);
}

bool UsesStandardConsoleIo() {
    return g_io.load() == nullptr;
}

void RequestConsoleExit() {
    t_exitRequested = true;
}

bool RunConsoleLoop(qv::bridge::IKYR& engine, const std::string& prompt) {
    if (!DeveloperConsoleRefusal("the program").empty()) return false;
    if (g_consoleRunning.exchange(true)) return false;
    struct Release {
        ~Release() { g_consoleRunning.store(false); }
    } release;
    ConsoleIo& io = TheConsoleIo();
    const HANDLE input = io.Input();
    std::string line;
    t_exitRequested = false;
    while (!engine.IsClosing()) {
        io.Write(prompt);
        const LineRead read = ReadLineInSteps(
            input, line, [&engine] { return engine.IsClosing(); }, kLineLimit);
        if (read != LineRead::Line) break;
        const int code = engine.Eval(line.c_str());
        const bool exit = code == TCL_RETURN || t_exitRequested;
        t_exitRequested = false;
        if (code == TCL_ERROR) {
            io.Write("Error: " + engine.GetResult() + "\n");
            if (exit) break;
            continue;
        }
        const std::string result = engine.GetResult();
        if (!result.empty()) io.Write(result + "\n");
        if (exit) break;
    }
    return true;
}

qv::KernelHandle StartDeveloperConsole(qv::bridge::IKYR& engine, const std::string& productName) {
    if (g_consoleRunning.load() || !DeveloperConsoleRefusal(productName).empty()) return {};
    auto job = std::make_unique<ConsoleJob>(
        ConsoleJob{&engine, qv::bridge::BuildQuotedCommand({"CommandInterp", productName + ">"})});
    qv::KernelHandle thread = engine.StartThread(&ConsoleThread, job.get());
    if (thread) job.release();  // the thread owns it now
    return thread;
}

}  // namespace qv::app
