// Benchmark of the byte-pattern engine and the deep scan against their peers, on data
// sets generated once (Corpora.h) with the same signatures for every engine.
//
//   pattern_bench generate DIR MIB SEED [LEAST_KIB MOST_KIB]
//                                                the bench set (files of 4 KiB to
//                                                16 MiB, or of the sizes given)
//   pattern_bench generate-mixed DIR MIB SEED    the mixed set from this machine's files
//   pattern_bench generate-small DIR COUNT SEED  many small files
//   pattern_bench generate-gaps DIR SEED         the gap-definition memory case
//   pattern_bench generate-tails DIR SEED        the wildcard-tailed definitions
//   pattern_bench scan ENGINE CORPUS SIGNATURES COUNT
//                                                one engine (a child run)
//   pattern_bench run DIR [--programs] COUNT...  every engine over one set, side by
//                                                side; --programs adds yara and clamscan
//   pattern_bench goals DATA [--deep COMMAND]    the deep scan's speed goals, each as a
//                                                ratio to its peer measured in this run
//                                                (each measure the fastest of
//                                                QV_BENCH_REPEATS runs, default 3; the
//                                                pattern stage's rows
//                                                QV_BENCH_PATTERN_REPEATS, default 7)
//
// Every engine must report exactly the files that hold a match. Times are
// wall-clock, read from the page cache, with the processor time (user and system)
// beside them; the machines are noisy: read the ratios.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "Corpora.h"
#include "Engines.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

// Reads every file once, so that every engine reads from the page cache.
void Warm(const fs::path& corpus) {
    std::vector<char> block(1 << 20);
    for (const fs::path& path : CorpusFiles(corpus)) {
        std::ifstream in(path, std::ios::binary);
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        }
    }
}

// The files that hold one of the first `count` signatures, from lines "NUMBER FILE".
std::set<std::string> Holding(const fs::path& path, std::size_t count) {
    std::set<std::string> files;
    std::ifstream in(path);
    std::size_t index;
    std::string file;
    while (in >> index >> file)
        if (index < count) files.insert(file);
    return files;
}

bool Installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " > /dev/null 2>&1").c_str()) == 0;
}

int Run(const fs::path& dir, const std::vector<std::size_t>& counts, bool programs) {
    const fs::path corpus = dir / "corpus", signatures = dir / "signatures";
    std::vector<std::string> engines = LibraryEngines();
    if (programs) {
        for (const char* program : {"yara", "clamscan"}) {
            if (Installed(program))
                engines.push_back(program);
            else
                std::printf("%s is not installed: left out\n", program);
        }
    }
    int failures = 0;
    Warm(corpus);
    const Outcome md5sum = RunChild("md5sum", corpus, signatures, 0);
    for (std::size_t count : counts) {
        // The files planted with one of the signatures in use.
        const std::set<std::string> planted = Holding(dir / "planted-signatures.txt", count);
        std::printf("\n%zu signatures, %.0f MiB corpus, %zu planted files\n", count, md5sum.bytes / 1048576.0,
                    planted.size());
        std::printf("  %-16s %10s %10s %9s %12s %12s  %s\n", "engine", "MiB/s", "peak MiB", "seconds",
                    "vs md5sum", "quellivarno/x", "found");
        std::map<std::string, Outcome> outcomes;
        outcomes["md5sum"] = md5sum;
        for (const std::string& engine : engines)
            outcomes[engine] = RunChild(engine, corpus, signatures, count);
        const double ourRate = outcomes["quellivarno"].MiBPerSecond();
        std::vector<std::string> order = engines;
        order.push_back("md5sum");
        for (const std::string& engine : order) {
            const Outcome& o = outcomes[engine];
            if (!o.ran) {
                std::printf("  %-16s did not run\n", engine.c_str());
                if (engine != "re2") ++failures;  // the regular-expression set may run out of memory
                continue;
            }
            std::string verdict = "-";
            if (engine != "md5sum") {
                verdict = o.found == planted ? "exactly the planted files"
                                             : "WRONG: " + std::to_string(o.found.size()) + " files";
                if (o.found != planted) ++failures;
                if (o.inexact > 0)
                    verdict += " (" + std::to_string(o.inexact) + " signatures not expressible, left out)";
                if (o.loading > 0) {
                    char text[64];
                    std::snprintf(text, sizeof text, ", rules loaded in %.2f s", o.loading);
                    verdict += text;
                }
            }
            const double rate = o.MiBPerSecond();
            std::printf("  %-16s %10.1f %10.1f %9.2f %12.2f %12.2f  %s\n", engine.c_str(), rate,
                        o.peakKiB / 1024.0, o.seconds,
                        md5sum.MiBPerSecond() > 0 ? rate / md5sum.MiBPerSecond() : 0,
                        rate > 0 ? ourRate / rate : 0, verdict.c_str());
        }
    }
    return failures == 0 ? 0 : 1;
}

// ---- The goals ----

// One set of the goals: a corpus, its signatures and the files that hold a match for
// a given signature count.
struct GoalSet {
    std::string name;
    fs::path corpus;
    fs::path signatures;
    std::function<std::set<std::string>(std::size_t)> expected;
};

// The one-minute load average of this machine.
double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

class Goals {
  public:
    // Each measure is taken `repeats` times, the rows of a table in turn, and the
    // fastest kept: the machines are shared, and a slow run says more about them
    // than about the engine. The range over the repeats is printed beside it.
    // The pattern stage's rows (native, one thread, a second or so each) are taken
    // `patternRepeats` times in a table of their own.
    Goals(const fs::path& data, std::string deep, int repeats, int patternRepeats)
        : data_(data),
          deep_(std::move(deep)),
          repeats_(std::max(repeats, 1)),
          patternRepeats_(std::max(patternRepeats, 1)) {}

    int Measure() {
        const auto planted = [this](const char* set) {
            return [this, set](std::size_t count) {
                return Holding(data_ / set / "planted-signatures.txt", count);
            };
        };
        const GoalSet bench{"bench corpus", data_ / "bench/corpus", data_ / "bench/signatures",
                            planted("bench")};
        const GoalSet mixed{"mixed corpus", data_ / "mixed/corpus", data_ / "mixed/signatures",
                            planted("mixed")};
        const GoalSet near{
            "near misses over programs", data_ / "mixed/corpus/exe", data_ / "mixed/nearmiss",
            [this](std::size_t count) { return Holding(data_ / "mixed/nearmiss-matches.txt", count); }};
        const GoalSet small{"50,000 small files", data_ / "small/corpus", data_ / "bench/signatures",
                            planted("small")};
        const GoalSet tailsRun{"wildcard-tailed definitions DEADBEEF?\?<tail>", data_ / "tails/corpus",
                               data_ / "tails/run", planted("tails")};
        const GoalSet tailsStar{"the same as DEADBEEF*<tail>", data_ / "tails/corpus", data_ / "tails/star",
                                planted("tails")};
        const GoalSet shape{"second corpus (another seed, files of 64 KiB to 1 MiB)", data_ / "shape/corpus",
                            data_ / "shape/signatures", planted("shape")};
        for (const GoalSet* set : {&bench, &shape, &mixed, &small, &tailsRun}) Warm(set->corpus);
        ServerBaseline();

        // The pattern stage as calibrated, each of its sample paths forced, and the
        // earlier commit's engine.
        const auto patternRows = [](std::size_t count) {
            std::vector<std::pair<std::string, std::size_t>> rows = {{"hyperscan", count},
                                                                     {"quellivarno", count}};
            for (const std::string& path : PathEngines()) rows.push_back({path, count});
            if (HasBaseline()) rows.push_back({"baseline", count});
            return rows;
        };
        std::vector<std::pair<std::string, std::size_t>> benchRows = {{"md5sum", 0}};
        for (std::size_t count : {1, 1000, 10000}) {
            benchRows.push_back({"yara", count});
            if (count == 10000) benchRows.push_back({"quellivarno+md5", count});
            benchRows.push_back({"deep", count});
        }
        Table(bench, benchRows);
        for (const GoalSet* set : {&bench, &shape}) {
            std::vector<std::pair<std::string, std::size_t>> rows;
            for (std::size_t count : {1, 1000, 10000})
                for (const auto& row : patternRows(count)) rows.push_back(row);
            // On one processor, the same for every row: a process the scheduler moves
            // finds its tables in another core's caches, and how often it is moved
            // depends on the machine's other work, not on the engine.
            processor_ = LastProcessor();
            Table(*set, rows, patternRepeats_, ": the pattern stage (native, one thread, one processor)");
            processor_ = -1;
        }
        Table(mixed, {{"md5sum", 0}, {"yara", 1000}, {"deep", 1000}, {"yara", 10000}, {"deep", 10000}});
        Table(near, {{"yara", 1000}, {"deep", 1000}, {"yara", 10000}, {"deep", 10000}});
        Table(small,
              {{"yara", 1}, {"deep", 1}, {"yara", 1000}, {"deep", 1000}, {"yara", 10000}, {"deep", 10000}});
        Table(tailsRun, {{"quellivarno", 10000}, {"deep", 10000}});
        Table(tailsStar, {{"quellivarno", 10000}, {"deep", 10000}});
        std::vector<Outcome> yarac;
        for (int run = 0; run < repeats_; ++run)
            yarac.push_back(RunChild("yarac", bench.corpus, bench.signatures, 10000));
        const fs::path gaps = data_ / "gaps";
        const Outcome gaps20 = RunChild("quellivarno", gaps / "corpus", gaps / "gaps", 20);
        const Outcome gaps2000 = RunChild("quellivarno", gaps / "corpus", gaps / "gaps", 2000);

        std::printf(
            "\nGoals, each measured in this run (the deep scan under Wine checks %u files at a time; "
            "the peers run one thread each). Wall: the fastest repeats' ratio, and its range over\n"
            "the %d repeats taken in turn; for the pattern stage (goals 5 and 7 over it), the median of "
            "the ratios of the %d turns, each of two rows run one after the\nother, and their range; "
            "per CPU second: the same over user + system time (for the deep scan, with the Wine "
            "server's).\n",
            Best(bench, "deep", 10000).workers, repeats_, patternRepeats_);
        std::printf("  %-78s %8s %15s %8s %9s\n", "", "wall", "range", "per CPU", "goal");
        const auto rate = [](const Outcome& o) { return o.MiBPerSecond(); };
        const auto cpuRate = [](const Outcome& o) { return o.MiBPerCpuSecond(); };
        const auto files = [](const Outcome& o) { return o.FilesPerSecond(); };
        const auto cpuFiles = [](const Outcome& o) { return o.FilesPerCpuSecond(); };
        const auto time = [](const Outcome& o) { return o.seconds; };
        const auto cpuTime = [](const Outcome& o) { return o.cpu; };
        for (const GoalSet* set : {&bench, &mixed}) {
            Ratio("1 deep scan / yara -p1, MiB/s, " + set->name + ", 10,000", Runs(*set, "deep", 10000),
                  Runs(*set, "yara", 10000), rate, cpuRate, 3, true);
            Ratio("1 deep scan / md5sum, MiB/s, " + set->name + ", 10,000", Runs(*set, "deep", 10000),
                  Runs(*set, "md5sum", 0), rate, cpuRate, 0.8, true);
        }
        for (std::size_t count : {1, 1000, 10000})
            Ratio("2 small files: deep scan / yara -p1, files/s, " + Count(count), Runs(small, "deep", count),
                  Runs(small, "yara", count), files, cpuFiles, 1, true);
        Ratio("3 one signature: deep scan time / md5sum time, bench corpus", Runs(bench, "deep", 1),
              Runs(bench, "md5sum", 0), time, cpuTime, 1.25, false);
        for (std::size_t count : {1000, 10000})
            Ratio("4 near misses: deep scan / yara -p1, MiB/s, " + Count(count), Runs(near, "deep", count),
                  Runs(near, "yara", count), rate, cpuRate, 3, true);
        for (const GoalSet* set : {&bench, &shape})
            for (std::size_t count : {1, 1000, 10000})
                Ratio("5 pattern stage (native, one thread) / hyperscan, MiB/s, " + Short(*set) + ", " +
                          Count(count),
                      Runs(*set, "quellivarno", count), Runs(*set, "hyperscan", count), rate, cpuRate, 0.8,
                      true, kByTurns);
        // Not slower than the earlier commit's engine: at least 0.95, since two runs of
        // one engine differ by up to about 5 % on a shared machine (the median of the
        // turns); a regression like the one this goal was made for (0.65 to 0.9)
        // fails it.
        if (HasBaseline())
            for (const GoalSet* set : {&bench, &shape})
                for (std::size_t count : {1, 1000, 10000})
                    Ratio("7 pattern stage / the earlier commit's (bench/run), MiB/s, " + Short(*set) + ", " +
                              Count(count),
                          Runs(*set, "quellivarno", count), Runs(*set, "baseline", count), rate, cpuRate,
                          0.95, true, kByTurns);
        std::vector<Outcome> loads = Runs(bench, "deep", 10000);
        for (Outcome& o : loads) {
            o.seconds = o.loading;
            o.cpu = 0;  // not measured apart
        }
        Ratio("5 load of 10,000 definitions (deep scan) / yarac compile time", loads, yarac, time, cpuTime, 1,
              false);
        std::vector<double> peaks;
        for (const Outcome& o : Runs(bench, "deep", 10000))
            if (o.ran) peaks.push_back(o.peakKiB / 1024.0);
        Value("5 peak memory of the deep scan at 10,000, MiB (the largest)", peaks, 64);
        Value("  2,000 gap definitions over a 3 MiB image: peak MiB above 20 of them",
              {(gaps2000.peakKiB - gaps20.peakKiB) / 1024.0}, 4);
        if (!gaps20.ran || !gaps2000.ran) ++failures_;
        Ratio("6 wildcard-tailed: deep scan time, 10,000 DEADBEEF?\?<tail> / DEADBEEF*<tail>",
              Runs(tailsRun, "deep", 10000), Runs(tailsStar, "deep", 10000), time, cpuTime, 1.25, false);
        std::printf("  load average (one minute) during the tables: %.1f to %.1f, on %u processors\n",
                    leastLoad_, mostLoad_, static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)));
        std::printf("\n%s\n", failures_ == 0 ? "Every engine found exactly the files that hold a match."
                                             : "SOME ENGINE FOUND THE WRONG FILES (see the tables above).");
        std::printf("Goals met: %d of %d\n", met_, goals_);
        return failures_ == 0 ? 0 : 1;
    }

  private:
    struct Key {
        std::string set, engine;
        std::size_t count;
        bool operator<(const Key& other) const {
            return std::tie(set, engine, count) < std::tie(other.set, other.engine, other.count);
        }
    };

    static std::string Short(const GoalSet& set) { return set.name.substr(0, set.name.find(' ')) + " set"; }
    static std::string Count(std::size_t count) {
        return count == 1 ? "1 signature" : count == 1000 ? "1,000" : "10,000";
    }

    // The Wine server's processor time over a deep scan of an empty folder: what a
    // run costs it besides the scan (starting the process, loading the definitions).
    void ServerBaseline() {
        if (deep_.empty()) return;
        const fs::path empty = data_ / "empty";
        fs::create_directories(empty);
        for (int run = 0; run < repeats_; ++run) {
            const Outcome o = RunDeep(deep_, empty, data_ / "bench/signatures", 1);
            if (o.ran && (run == 0 || o.serverCpu < serverBaseline_)) serverBaseline_ = o.serverCpu;
        }
    }

    Outcome MeasureOnce(const GoalSet& set, const std::string& engine, std::size_t count) const {
        if (engine != "deep") return RunChild(engine, set.corpus, set.signatures, count, processor_);
        Outcome o = RunDeep(deep_, set.corpus, set.signatures, count);
        o.cpu += std::max(o.serverCpu - serverBaseline_, 0.0);
        return o;
    }

    void Table(const GoalSet& set, const std::vector<std::pair<std::string, std::size_t>>& all,
               int repeats = 0, const char* heading = "") {
        if (repeats == 0) repeats = repeats_;
        std::vector<std::pair<std::string, std::size_t>> rows;
        for (const auto& row : all)
            if (!(row.first == "deep" && deep_.empty()) && !(row.first == "yara" && !Installed("yara")))
                rows.push_back(row);
        std::printf("\n%s%s\n  %-32s %10s %10s %10s %9s %8s %15s  %s\n", set.name.c_str(), heading, "engine",
                    "MiB/s", "files/s", "peak MiB", "seconds", "CPU s", "range of s", "found");
        std::fflush(stdout);
        const double loadBefore = LoadAverage();
        // The rows in turn, so that each repeat of a row meets the machine as the
        // other rows' repeats of the same turn did.
        for (int run = 0; run < repeats; ++run)
            for (const auto& [engine, count] : rows)
                results_[{set.name, engine, count}].push_back(MeasureOnce(set, engine, count));
        const double loadAfter = LoadAverage();
        for (const auto& [engine, count] : rows) {
            const std::vector<Outcome>& runs = results_[{set.name, engine, count}];
            std::string verdict = "-";
            const std::set<std::string> expected = set.expected(count);
            double least = 0, most = 0;
            bool first = true;
            for (const Outcome& o : runs) {
                if (!o.ran) {
                    ++failures_;
                    continue;
                }
                if (engine != "md5sum" && o.found != expected) {
                    ++failures_;
                    verdict = "WRONG: " + std::to_string(o.found.size()) + " files, not " +
                              std::to_string(expected.size());
                }
                least = first ? o.seconds : std::min(least, o.seconds);
                most = first ? o.seconds : std::max(most, o.seconds);
                first = false;
            }
            if (engine != "md5sum" && verdict == "-")
                verdict = "exactly the " + std::to_string(expected.size()) + " files";
            const std::string label = (engine == "deep"       ? "deep scan (Wine)"
                                       : engine == "baseline" ? "earlier commit"
                                                              : engine) +
                                      (count > 0 ? ", " + Count(count) : "");
            const Outcome& o = Best(set, engine, count);
            char range[32];
            std::snprintf(range, sizeof range, "%.2f-%.2f", least, most);
            if (o.ran)
                std::printf("  %-32s %10.1f %10.0f %10.1f %9.2f %8.2f %15s  %s\n", label.c_str(),
                            o.MiBPerSecond(), o.FilesPerSecond(), o.peakKiB / 1024.0, o.seconds, o.cpu, range,
                            verdict.c_str());
            else
                std::printf("  %-32s did not run\n", label.c_str());
        }
        std::printf("  (load average %.1f before, %.1f after)\n", loadBefore, loadAfter);
        std::fflush(stdout);
        for (double load : {loadBefore, loadAfter}) {
            leastLoad_ = loadsSeen_ ? std::min(leastLoad_, load) : load;
            mostLoad_ = loadsSeen_ ? std::max(mostLoad_, load) : load;
            loadsSeen_ = true;
        }
    }

    const std::vector<Outcome>& Runs(const GoalSet& set, const std::string& engine, std::size_t count) {
        return results_[{set.name, engine, count}];
    }
    // The fastest run that ran (or the first, when none did).
    const Outcome& Best(const GoalSet& set, const std::string& engine, std::size_t count) {
        static const Outcome kNone;
        const std::vector<Outcome>& runs = Runs(set, engine, count);
        const Outcome* best = Fastest(runs);
        return best != nullptr ? *best : runs.empty() ? kNone : runs.front();
    }
    static const Outcome* Fastest(const std::vector<Outcome>& runs) {
        const Outcome* best = nullptr;
        for (const Outcome& o : runs)
            if (o.ran && (best == nullptr || o.seconds < best->seconds)) best = &o;
        return best;
    }

    // A goal on the ratio of two measures, at least `goal` (or at most, when
    // !atLeast): of the fastest runs (wall), with the range over the repeats taken
    // in turn, and the same over processor time. kByTurns: the median of the ratios
    // of the turns instead, for rows run one right after the other: the shared
    // machines change speed by half within minutes, so the fastest runs of two rows
    // may come from turns minutes apart, while the two runs of one turn meet the
    // machine alike.
    static constexpr bool kByTurns = true;
    void Ratio(const std::string& what, const std::vector<Outcome>& ours, const std::vector<Outcome>& theirs,
               const std::function<double(const Outcome&)>& wall,
               const std::function<double(const Outcome&)>& cpu, double goal, bool atLeast,
               bool byTurns = false) {
        ++goals_;
        const Outcome* a = Fastest(ours);
        const Outcome* b = Fastest(theirs);
        if (a == nullptr || b == nullptr || wall(*a) <= 0 || wall(*b) <= 0) {
            std::printf("  %-78s %8s %15s %8s %9s  not measured\n", what.c_str(), "-", "-", "-", "-");
            return;
        }
        std::vector<double> turns, cpuTurns;
        for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
            if (ours[i].ran && theirs[i].ran && wall(ours[i]) > 0 && wall(theirs[i]) > 0)
                turns.push_back(wall(ours[i]) / wall(theirs[i]));
            if (ours[i].ran && theirs[i].ran && cpu(ours[i]) > 0 && cpu(theirs[i]) > 0)
                cpuTurns.push_back(cpu(ours[i]) / cpu(theirs[i]));
        }
        const double value = byTurns && !turns.empty() ? Median(turns) : wall(*a) / wall(*b);
        double least = value, most = value;
        for (double turn : turns) {
            least = std::min(least, turn);
            most = std::max(most, turn);
        }
        char range[32], perCpu[16] = "-";
        std::snprintf(range, sizeof range, "%.2f-%.2f", least, most);
        if (byTurns && !cpuTurns.empty())
            std::snprintf(perCpu, sizeof perCpu, "%.2f", Median(cpuTurns));
        else if (cpu(*a) > 0 && cpu(*b) > 0)
            std::snprintf(perCpu, sizeof perCpu, "%.2f", cpu(*a) / cpu(*b));
        Verdict(what, value, range, perCpu, goal, atLeast);
    }
    static double Median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t half = values.size() / 2;
        return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
    }
    void Value(const std::string& what, const std::vector<double>& values, double most) {
        ++goals_;
        if (values.empty()) {
            std::printf("  %-78s %8s %15s %8s %9s  not measured\n", what.c_str(), "-", "-", "-", "-");
            return;
        }
        char range[32];
        std::snprintf(range, sizeof range, "%.1f-%.1f", *std::min_element(values.begin(), values.end()),
                      *std::max_element(values.begin(), values.end()));
        Verdict(what, *std::max_element(values.begin(), values.end()), range, "-", most, false);
    }
    void Verdict(const std::string& what, double value, const char* range, const char* perCpu, double goal,
                 bool atLeast) {
        const bool met = atLeast ? value >= goal : value <= goal;
        char goalText[32];
        std::snprintf(goalText, sizeof goalText, "%s %.2f", atLeast ? ">=" : "<=", goal);
        std::printf("  %-78s %8.2f %15s %8s %9s  %s\n", what.c_str(), value, range, perCpu, goalText,
                    met ? "met" : "NOT MET");
        std::fflush(stdout);
        met_ += met;
    }

    fs::path data_;
    std::string deep_;
    int repeats_;
    int patternRepeats_;
    int processor_ = -1;  // the processor the rows of the table being measured run on, or any

    // The last processor this process may run on.
    static int LastProcessor() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
        int last = -1;
        for (int i = 0; i < CPU_SETSIZE; ++i)
            if (CPU_ISSET(i, &allowed)) last = i;
        return last;
    }
    std::map<Key, std::vector<Outcome>> results_;
    double serverBaseline_ = 0;
    double leastLoad_ = 0, mostLoad_ = 0;
    bool loadsSeen_ = false;
    int failures_ = 0;
    int goals_ = 0;
    int met_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        const auto number = [&](int i) { return static_cast<std::uint32_t>(std::stoul(argv[i])); };
        if (command == "generate" && argc == 5) return GenerateBench(argv[2], number(3), number(4)), 0;
        if (command == "generate" && argc == 7)
            return GenerateBench(argv[2], number(3), number(4), number(5), number(6)), 0;
        if (command == "generate-mixed" && argc == 5) return GenerateMixed(argv[2], number(3), number(4)), 0;
        if (command == "generate-small" && argc == 5) return GenerateSmall(argv[2], number(3), number(4)), 0;
        if (command == "generate-gaps" && argc == 4) return GenerateGaps(argv[2], number(3)), 0;
        if (command == "generate-tails" && argc == 4) return GenerateTails(argv[2], number(3)), 0;
        if (command == "scan" && argc == 6) return ScanWith(argv[2], argv[3], argv[4], std::stoul(argv[5]));
        if (command == "run" && argc >= 4) {
            std::vector<std::size_t> counts;
            bool programs = false;
            for (int i = 3; i < argc; ++i) {
                if (std::strcmp(argv[i], "--programs") == 0)
                    programs = true;
                else
                    counts.push_back(std::stoul(argv[i]));
            }
            return Run(argv[2], counts, programs);
        }
        if (command == "goals" && (argc == 3 || (argc == 5 && std::strcmp(argv[3], "--deep") == 0))) {
            const char* repeats = std::getenv("QV_BENCH_REPEATS");
            const char* patternRepeats = std::getenv("QV_BENCH_PATTERN_REPEATS");
            return Goals(argv[2], argc == 5 ? argv[4] : "", repeats != nullptr ? std::atoi(repeats) : 3,
                         patternRepeats != nullptr ? std::atoi(patternRepeats) : 7)
                .Measure();
        }
        std::fprintf(
            stderr,
            "usage: pattern_bench generate|generate-mixed DIR MIB SEED | generate-small DIR COUNT SEED | "
            "generate-gaps DIR SEED | generate-tails DIR SEED | scan ENGINE CORPUS SIGNATURES COUNT | run "
            "DIR [--programs] COUNT... "
            "| goals DATA [--deep COMMAND]\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pattern_bench: %s\n", e.what());
        return 1;
    }
}
