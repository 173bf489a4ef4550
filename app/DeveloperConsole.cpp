#include "app/DeveloperConsole.h"

#include <io.h>

#include <atomic>
#include <cstdio>

#include "app/ConsoleInput.h"
#include "app/VelkraneApp.h"
#include "bridge/TclEscape.h"

namespace qv::app {

namespace {

ConsoleIo g_standardIo;
std::atomic<ConsoleIo*> g_io{nullptr};
std::atomic<bool> g_consoleRunning{false};
thread_local bool t_exitRequested = false;

constexpr size_t kLineLimit = 1024;

unsigned ConsoleThread(void* parameter) {
    auto* app = static_cast<CVelkraneApp*>(parameter);
    qv::bridge::IKYR* engine = app->GetEngine();
    if (!engine) return 1;
    const std::string script = "CommandInterp \"" + qv::bridge::TclEscape(app->GetProductName() + ">") + "\"";
    return static_cast<unsigned>(engine->Eval(script.c_str()));
}

}  // namespace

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

void RequestConsoleExit() {
    t_exitRequested = true;
}

bool RunConsoleLoop(qv::bridge::IKYR& engine, const std::string& prompt) {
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

qv::KernelHandle StartDeveloperConsole(CVelkraneApp& app) {
    qv::bridge::IKYR* engine = app.GetEngine();
    if (!engine || g_consoleRunning.load()) return {};
    return engine->StartThread(&ConsoleThread, &app);
}

}  // namespace qv::app
