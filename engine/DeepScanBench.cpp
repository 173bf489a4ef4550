// The deep scan as the database drives it, timed over a benchmark corpus (bench/run
// starts it under Wine after the native engines):
//
//   deep_scan_bench SIGNATURES COUNT FOLDER
//
// loads the first COUNT definition lines of SIGNATURES as byte definitions, selects
// FOLDER and runs PostDbScan with the deep scan option, digest and patterns on one
// read of each file. Prints "match NAME" for each file reported, then "files N" and
// "bytes N" (the folder's files), "seconds S" (the scan alone), "cpu S" (the
// processor time of the scan, every thread of this process, user and system),
// "loading S" (the load of the definitions), "workers N" (files checked at a time)
// and "peakKiB K".
#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/CommandTable.h"
#include "engine/EngineCommand.h"
#include "engine/scan/deep/CheckPipeline.h"
#include "engine/scan/deep/DeepScanCommands.h"
#include "engine/scan/session/ScanCommands.h"

namespace {

// User and system time of this process so far, in seconds.
double ProcessorSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>(static_cast<unsigned long long>(t.dwHighDateTime) << 32 |
                                   t.dwLowDateTime) /
               1e7;
    };
    return seconds(kernel) + seconds(user);
}

int PrintMatch(ClientData, Tcl_Interp*, int argc, const char* argv[]) {
    if (argc > 5) {
        const std::string item = argv[5];
        std::printf("match %s\n", item.substr(item.find_last_of('\\') + 1).c_str());
    }
    return TCL_OK;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qv::engine;
    if (argc != 4) {
        std::fprintf(stderr, "usage: deep_scan_bench SIGNATURES COUNT FOLDER\n");
        return 2;
    }
    _DunmarelEngine* engine = CreateEngine(nullptr);
    if (!engine) return 1;
    std::ifstream signatures(argv[1]);
    std::size_t count = std::strtoul(argv[2], nullptr, 10);
    for (std::string line; count > 0 && std::getline(signatures, line); --count)
        engine->scan.byteDefinitionText += line + "\n";
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_CreateCommand(interp, "FoundResult", &PrintMatch, nullptr, nullptr);
    Tcl_CreateCommand(interp, "PostLoadDatabase", EngineCommandProcedure("PostLoadDatabase"), engine,
                      nullptr);
    Tcl_CreateCommand(interp, "PostDbScan", EngineCommandProcedure("PostDbScan"), engine, nullptr);
    const auto loadStart = std::chrono::steady_clock::now();
    const int loaded = Tcl_EvalEx(interp, "PostLoadDatabase", -1, 0);
    const double loading =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    if (loaded != TCL_OK || !engine->scan.patterns) {
        std::fprintf(stderr, "deep_scan_bench: no byte patterns loaded\n");
        return 1;
    }
    std::uint64_t bytes = 0, files = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[3], error))
        if (entry.is_regular_file(error)) {
            bytes += entry.file_size(error);
            ++files;
        }
    engine->vars.OptDeepScan = 1;
    engine->scan.selectedFolders = {argv[3]};
    const double cpuStart = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    const int code = Tcl_EvalEx(interp, "PostDbScan", -1, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ProcessorSeconds() - cpuStart;
    PROCESS_MEMORY_COUNTERS memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("files %llu\nbytes %llu\nseconds %.3f\ncpu %.3f\nloading %.3f\nworkers %u\npeakKiB %llu\n",
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytes), seconds, cpu,
                loading, CheckPipeline::DefaultWorkers(),
                static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024));
    Tcl_DeleteInterp(interp);
    DestroyEngine(engine);
    return code == TCL_OK ? 0 : 1;
}
