// The engines the benchmark compares, each run in a child process of its own so that
// its peak memory is its own: the byte-pattern engine natively (the pattern stage,
// with and without the digest), the matchers and scanning programs of this machine,
// md5sum as the yardstick of reading and digesting, and the engine's deep scan under
// Wine through a command given by the caller.
//
// A child prints "match NAME" for each file found, then "files N", "bytes N",
// "seconds S" (the scan alone, after the signatures are compiled) and "cpu S" (the
// processor time of the scan, user and system, every thread and child process),
// and for some engines "loading S", "inexact N", "peakKiB K" and "workers N".
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#ifndef QV_BENCH_BASELINE
#include "KeyFilter.h"
#endif

namespace bench {

struct Outcome {
    bool ran = false;
    double seconds = 0;
    double cpu = 0;        // user + system seconds of the scan
    double serverCpu = 0;  // the Wine server's, over the whole run of the deep scan
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    long peakKiB = 0;
    std::set<std::string> found;
    std::size_t inexact = 0;  // signatures the program cannot express exactly (left out)
    double loading = 0;       // seconds to load the rules, not counted in seconds
    unsigned workers = 1;     // files checked at a time

    double MiBPerSecond() const { return seconds > 0 ? bytes / seconds / 1048576.0 : 0; }
    double FilesPerSecond() const { return seconds > 0 ? files / seconds : 0; }
    double MiBPerCpuSecond() const { return cpu > 0 ? bytes / cpu / 1048576.0 : 0; }
    double FilesPerCpuSecond() const { return cpu > 0 ? files / cpu : 0; }
};

// The engines built in, in table order.
std::vector<std::string> LibraryEngines();
#ifndef QV_BENCH_BASELINE
// The engine's name for one path of the key filter's samples: "quellivarno@" and
// this ("one-by-one", "gathered", "two-bits") takes that path instead of the
// calibrated one.
std::string PathName(qv::scan::KeyFilter::SamplePath path);
#endif
// "quellivarno@PATH" for every path this build has (none in the baseline's build).
std::vector<std::string> PathEngines();
// True when the engine of the pinned earlier commit was built beside this program.
bool HasBaseline();

std::vector<std::filesystem::path> CorpusFiles(const std::filesystem::path& corpus);
std::vector<std::string> ReadLines(const std::filesystem::path& path, std::size_t limit);

// The child's work: one engine over the corpus with the first `count` signatures of
// the set whose files are signatures + ".txt", ".re", ".yar", ".ndb".
int ScanWith(const std::string& engine, const std::filesystem::path& corpus,
             const std::filesystem::path& signatures, std::size_t count);
void ReadOutcome(const std::string& output, Outcome& outcome);

// Runs ScanWith in a child process; its peak memory is the child's. The engine
// "baseline" runs the earlier commit's engine (HasBaseline). processor >= 0: the
// child runs on that processor alone.
Outcome RunChild(const std::string& engine, const std::filesystem::path& corpus,
                 const std::filesystem::path& signatures, std::size_t count, int processor = -1);
// Runs the deep scan: command SIGNATURES.txt COUNT CORPUS, with Windows paths. With
// QV_WINESERVER_PID naming the Wine server, its processor time over the run is
// serverCpu.
Outcome RunDeep(const std::string& command, const std::filesystem::path& corpus,
                const std::filesystem::path& signatures, std::size_t count);

}  // namespace bench
