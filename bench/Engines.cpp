#include "Engines.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "IFile.h"
#include "PatternEngine.h"

#ifdef QV_BENCH_MD5
#include "common/MD5Checksum.h"
#endif
#ifdef QV_BENCH_HYPERSCAN
#include <hs/hs.h>
#endif
#ifdef QV_BENCH_RE2
#include <re2/re2.h>
#include <re2/set.h>
#endif

namespace fs = std::filesystem;

namespace bench {

std::vector<std::string> LibraryEngines() {
    std::vector<std::string> engines = {"quellivarno"};
#ifdef QV_BENCH_MD5
    engines.push_back("quellivarno+md5");
#endif
#ifdef QV_BENCH_HYPERSCAN
    engines.push_back("hyperscan");
#endif
#ifdef QV_BENCH_RE2
    engines.push_back("re2");
#endif
    return engines;
}

#ifndef QV_BENCH_BASELINE
std::string PathName(qv::scan::KeyFilter::SamplePath path) {
    std::string name = qv::scan::KeyFilter::NameOf(path);
    std::replace(name.begin(), name.end(), ' ', '-');
    return name;
}

#endif

std::vector<std::string> PathEngines() {
    std::vector<std::string> engines;
#ifndef QV_BENCH_BASELINE
    for (const qv::scan::KeyFilter::SamplePath path : qv::scan::KeyFilter::SamplePaths())
        engines.push_back("quellivarno@" + PathName(path));
#endif
    return engines;
}

namespace {

using Bytes = std::vector<unsigned char>;

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// User and system time of this process (every thread), or of its children that
// have ended and been waited for.
double ProcessorSeconds(bool children) {
    struct rusage usage {};
    ::getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

class PosixFile final : public qv::scan::IFile {
  public:
    explicit PosixFile(const fs::path& path) : name_(path.string()), fd_(::open(name_.c_str(), O_RDONLY)) {
        if (fd_ < 0) throw std::runtime_error("unable to open or create the file specified");
    }
    ~PosixFile() override { ::close(fd_); }
    const std::string& Name() const override { return name_; }
    std::uint64_t Size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throw std::runtime_error("unable to get the file's size");
        return static_cast<std::uint64_t>(st.st_size);
    }
    bool AtEnd() const override { return atEnd_; }
    std::size_t Read(void* buffer, std::size_t count) override {
        if (count < 1) return 0;
        const ssize_t n = ::read(fd_, buffer, count);
        if (n < 0) throw std::runtime_error("failed to read from file");
        position_ += static_cast<std::uint64_t>(n);
        atEnd_ = n == 0;
        return static_cast<std::size_t>(n);
    }
    std::uint64_t Seek(std::int64_t distance, int origin) override {
        const off_t at = ::lseek(fd_, distance, origin == 0 ? SEEK_SET : origin == 2 ? SEEK_END : SEEK_CUR);
        if (at < 0) {
            atEnd_ = true;
            throw std::runtime_error("unable to seek to the specified file position");
        }
        atEnd_ = false;
        return position_ = static_cast<std::uint64_t>(at);
    }
    std::uint64_t Position() const override { return position_; }
    std::size_t Write(const void*, std::size_t) override {
        throw std::runtime_error("failed to write to file");
    }

  private:
    std::string name_;
    int fd_;
    std::uint64_t position_ = 0;
    bool atEnd_ = false;
};

}  // namespace

std::vector<fs::path> CorpusFiles(const fs::path& corpus) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> ReadLines(const fs::path& path, std::size_t limit) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < limit && std::getline(in, line)) lines.push_back(line);
    return lines;
}

namespace {

Bytes ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef QV_BENCH_MD5
class DigestSink final : public qv::scan::IByteSink {
  public:
    void Consume(const unsigned char* data, std::size_t length) override { md5.Update(data, length); }
    qv::CMD5Checksum md5;
};
#endif

}  // namespace

// Scans every file; prints "match NAME" for each file found, and "bytes N" and
// "seconds S" (the scan alone, after the signatures are compiled).
int ScanWith(const std::string& engine, const fs::path& corpus, const fs::path& signatures,
             std::size_t count) {
    const std::vector<fs::path> files = CorpusFiles(corpus);
    const auto withExtension = [&](const char* extension) {
        return fs::path(signatures.string() + extension);
    };
    const fs::path scratch = signatures.parent_path();
    std::vector<std::string> found;
    std::uint64_t bytes = 0;
    double seconds = 0;
    double cpu = 0;
    // Times the body, wall and processor: this process's, or (programs) its
    // children's.
    const auto timed = [&](auto&& body, bool children = false) {
        const double cpuStart = ProcessorSeconds(children);
        const auto start = std::chrono::steady_clock::now();
        body();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = ProcessorSeconds(children) - cpuStart;
    };
    if (engine == "quellivarno" || engine == "quellivarno+md5" || engine.starts_with("quellivarno@")) {
#ifndef QV_BENCH_BASELINE
        // quellivarno@PATH: the key filter's samples take that path (KeyFilter.h),
        // not the one its calibration chooses.
        if (engine.starts_with("quellivarno@")) {
            bool known = false;
            for (const qv::scan::KeyFilter::SamplePath path : qv::scan::KeyFilter::SamplePaths())
                if (engine == "quellivarno@" + PathName(path)) {
                    qv::scan::KeyFilter::ForceSamplePath(path);
                    known = true;
                }
            if (!known) throw std::runtime_error("this build has no sample path " + engine.substr(12));
        }
#else
        if (engine != "quellivarno") throw std::runtime_error("the baseline build scans as quellivarno only");
#endif
        std::string text;
        for (const std::string& line : ReadLines(withExtension(".txt"), count)) text += line + "\n";
        const qv::scan::PatternEngine patterns(text);
        const bool digest = engine == "quellivarno+md5";
        qv::scan::ScanContext context;
        timed([&] {
            for (const fs::path& path : files) {
                PosixFile file(path);
                std::int64_t answer = -1;
                if (digest) {
#ifdef QV_BENCH_MD5
                    DigestSink sink;
                    answer = patterns.ScanFile(file, context, &sink,
                                               qv::scan::PatternEngine::kManyFilesBufferLength);
                    (void)sink.md5.Final();
#else
                    throw std::runtime_error("built without the MD5 digest");
#endif
                } else {
                    answer = patterns.ScanFile(file, context, nullptr,
                                               qv::scan::PatternEngine::kManyFilesBufferLength);
                }
                // The bytes read: the scan stops reading once its answer is final, as
                // the other matchers stop at their first match.
                bytes += file.Position();
                if (answer >= 0) found.push_back(path.filename().string());
            }
        });
    }
#ifdef QV_BENCH_HYPERSCAN
    else if (engine == "hyperscan") {
        const std::vector<std::string> regex = ReadLines(withExtension(".re"), count);
        std::vector<const char*> expressions;
        std::vector<unsigned> flags(regex.size(), HS_FLAG_DOTALL | HS_FLAG_SINGLEMATCH);
        std::vector<unsigned> ids(regex.size());
        for (std::size_t i = 0; i < regex.size(); ++i) {
            expressions.push_back(regex[i].c_str());
            ids[i] = static_cast<unsigned>(i);
        }
        hs_database_t* database = nullptr;
        hs_compile_error_t* error = nullptr;
        if (hs_compile_multi(expressions.data(), flags.data(), ids.data(),
                             static_cast<unsigned>(regex.size()), HS_MODE_STREAM, nullptr, &database,
                             &error) != HS_SUCCESS) {
            std::fprintf(stderr, "hyperscan: %s\n", error->message);
            return 1;
        }
        hs_scratch_t* scratch = nullptr;
        hs_alloc_scratch(database, &scratch);
        std::vector<unsigned char> buffer(1 << 20);
        timed([&] {
            for (const fs::path& path : files) {
                const int fd = ::open(path.c_str(), O_RDONLY);
                hs_stream_t* stream = nullptr;
                hs_open_stream(database, 0, &stream);
                bool matched = false;
                const auto onMatch = [](unsigned, unsigned long long, unsigned long long, unsigned,
                                        void* context) {
                    *static_cast<bool*>(context) = true;
                    return 1;
                };
                for (;;) {
                    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                    if (n <= 0) break;
                    bytes += static_cast<std::uint64_t>(n);
                    if (hs_scan_stream(stream, reinterpret_cast<const char*>(buffer.data()),
                                       static_cast<unsigned>(n), 0, scratch, onMatch,
                                       &matched) == HS_SCAN_TERMINATED)
                        break;
                }
                hs_close_stream(stream, scratch, onMatch, &matched);
                ::close(fd);
                if (matched) found.push_back(path.filename().string());
            }
        });
        hs_free_scratch(scratch);
        hs_free_database(database);
    }
#endif
#ifdef QV_BENCH_RE2
    else if (engine == "re2") {
        RE2::Options options;
        options.set_encoding(RE2::Options::EncodingLatin1);
        options.set_dot_nl(true);
        options.set_log_errors(false);
        options.set_max_mem(std::int64_t{4} << 30);
        RE2::Set set(options, RE2::UNANCHORED);
        for (const std::string& regex : ReadLines(withExtension(".re"), count)) {
            std::string error;
            if (set.Add(regex, &error) < 0) {
                std::fprintf(stderr, "re2: %s\n", error.c_str());
                return 1;
            }
        }
        if (!set.Compile()) {
            std::fprintf(stderr, "re2: compile failed\n");
            return 1;
        }
        timed([&] {
            for (const fs::path& path : files) {
                const Bytes data = ReadWhole(path);
                bytes += data.size();
                RE2::Set::ErrorInfo info{};
                std::vector<int> which;
                const bool matched = set.Match(
                    re2::StringPiece(reinterpret_cast<const char*>(data.data()), data.size()), &which, &info);
                if (info.kind != RE2::Set::kNoError) throw std::runtime_error("re2: out of memory");
                if (matched) found.push_back(path.filename().string());
            }
        });
    }
#endif
    else if (engine == "yara" || engine == "clamscan") {
        // The program of this machine over the corpus folder, one thread, with only the
        // first COUNT signatures. It runs once over an empty folder first; that time
        // (loading the rules) is taken off so that, as for the others, the scan is timed.
        const bool yara = engine == "yara";
        const fs::path rules = scratch / (signatures.filename().string() + "-" + engine + "-" +
                                          std::to_string(count) + (yara ? ".yar" : ".ndb"));
        std::size_t inexact = 0;
        std::size_t lines = 0;
        {
            std::ofstream out(rules);
            for (const std::string& line : ReadLines(withExtension(yara ? ".yar" : ".ndb"), count)) {
                ++lines;
                if (line == "-")
                    ++inexact;
                else
                    out << line << "\n";
            }
            if (!out) throw std::runtime_error("cannot write " + rules.string());
        }
        const fs::path empty = scratch / "empty";
        fs::create_directories(empty);
        const auto command = [&](const fs::path& folder) {
            return yara ? "yara -w -p 1 -r '" + rules.string() + "' '" + folder.string() + "' 2>&1"
                        : "clamscan --infected -r -d '" + rules.string() + "' '" + folder.string() + "' 2>&1";
        };
        std::size_t loaded = 0;  // clamscan's count of the signatures it took, from its summary
        // yara prints "RULE PATH", clamscan "PATH: NAME FOUND"; anything else is an error.
        const auto runOnce = [&](const fs::path& folder, std::vector<std::string>* names) {
            FILE* pipe = ::popen(command(folder).c_str(), "r");
            if (pipe == nullptr) throw std::runtime_error("cannot start " + engine);
            std::string output;
            char chunk[4096];
            std::size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
            const int status = ::pclose(pipe);
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (code != 0 && !(!yara && code == 1)) {
                std::fprintf(stderr, "%s failed (%d): %s\n", engine.c_str(), code, output.c_str());
                throw std::runtime_error(engine + " failed");
            }
            std::istringstream lines(output);
            std::string line;
            bool summary = false;
            while (std::getline(lines, line)) {
                std::string path;
                if (line.empty()) continue;
                if (!yara && line.find("SCAN SUMMARY") != std::string::npos) summary = true;
                if (summary) {
                    if (line.rfind("Known viruses: ", 0) == 0) loaded = std::stoul(line.substr(15));
                    continue;
                }
                if (yara && line.find(' ') != std::string::npos) {
                    path = line.substr(line.find(' ') + 1);
                } else if (!yara && line.size() > 6 && line.compare(line.size() - 6, 6, " FOUND") == 0) {
                    path = line.substr(0, line.rfind(": ", line.size() - 6));
                } else {
                    std::fprintf(stderr, "%s: %s\n", engine.c_str(), line.c_str());
                    throw std::runtime_error(engine + " printed an unexpected line");
                }
                if (names != nullptr) names->push_back(fs::path(path).filename().string());
            }
        };
        for (const fs::path& path : files) bytes += fs::file_size(path);
        double loading = 0;
        timed([&] { runOnce(empty, nullptr); }, true);
        loading = seconds;
        const double loadingCpu = cpu;
        if (!yara && loaded != lines - inexact) {
            std::fprintf(stderr, "clamscan took %zu of %zu signatures\n", loaded, lines - inexact);
            throw std::runtime_error("clamscan left signatures out");
        }
        std::vector<std::string> names;
        timed([&] { runOnce(corpus, &names); }, true);
        seconds = std::max(seconds - loading, 1e-6);
        cpu = std::max(cpu - loadingCpu, 1e-6);
        // yara prints one line per rule that matched: one name per file.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        found = names;
        std::printf("inexact %zu\nloading %.6f\n", inexact, loading);
    } else if (engine == "yarac") {
        // The time yara's compiler takes for the first COUNT rules.
        const fs::path rules =
            scratch / (signatures.filename().string() + "-yarac-" + std::to_string(count) + ".yar");
        {
            std::ofstream out(rules);
            for (const std::string& line : ReadLines(withExtension(".yar"), count)) out << line << "\n";
        }
        const std::string command =
            "yarac -w '" + rules.string() + "' '" + rules.string() + "c' > /dev/null 2>&1";
        int status = 0;
        timed([&] { status = std::system(command.c_str()); }, true);
        if (status != 0) return 1;
    } else if (engine == "md5sum") {
        // The coreutils program over the same files, as a yardstick of reading and
        // digesting (xargs hands it as many names as a command line takes).
        const fs::path list = scratch / "md5sum-files";
        {
            std::ofstream out(list, std::ios::binary);
            for (const fs::path& path : files) {
                out << path.string() << '\0';
                bytes += fs::file_size(path);
            }
        }
        const std::string command = "xargs -0 -a '" + list.string() + "' md5sum > /dev/null";
        int status = 0;
        timed([&] { status = std::system(command.c_str()); }, true);
        if (status != 0) return 1;
    } else {
        std::fprintf(stderr, "unknown engine %s\n", engine.c_str());
        return 2;
    }
    for (const std::string& name : found) std::printf("match %s\n", name.c_str());
    std::printf("files %zu\nbytes %llu\nseconds %.6f\ncpu %.6f\n", files.size(),
                static_cast<unsigned long long>(bytes), seconds, cpu);
    return 0;
}

bool HasBaseline() {
    std::error_code error;
    return fs::exists(fs::read_symlink("/proc/self/exe").parent_path() / "pattern_bench_baseline", error);
}

Outcome RunChild(const std::string& engine, const fs::path& corpus, const fs::path& signatures,
                 std::size_t count, int processor) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    // "baseline": the engine of the pinned earlier commit, a program of its own beside
    // this one (bench/run builds it).
    const bool baseline = engine == "baseline";
    const std::string program =
        baseline ? (fs::read_symlink("/proc/self/exe").parent_path() / "pattern_bench_baseline").string()
                 : std::string("/proc/self/exe");
    const std::string childEngine = baseline ? "quellivarno" : engine;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (processor >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(processor, &one);
            ::sched_setaffinity(0, sizeof one, &one);
        }
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        const std::string countText = std::to_string(count);
        ::execl(program.c_str(), "pattern_bench", "scan", childEngine.c_str(), corpus.c_str(),
                signatures.c_str(), countText.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(pipeFds[1]);
    std::string output;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0)
        output.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Outcome outcome;
    outcome.peakKiB = usage.ru_maxrss;
    outcome.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ReadOutcome(output, outcome);
    return outcome;
}

void ReadOutcome(const std::string& output, Outcome& outcome) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string word = line.substr(0, space), value = line.substr(space + 1);
        if (word == "match") outcome.found.insert(value);
        if (word == "files") outcome.files = std::stoull(value);
        if (word == "bytes") outcome.bytes = std::stoull(value);
        if (word == "seconds") outcome.seconds = std::stod(value);
        if (word == "cpu") outcome.cpu = std::stod(value);
        if (word == "inexact") outcome.inexact = std::stoul(value);
        if (word == "loading") outcome.loading = std::stod(value);
        if (word == "peakKiB") outcome.peakKiB = std::stol(value);
        if (word == "workers") outcome.workers = std::stoul(value);
    }
}

namespace {

// The Windows form of a path of this machine under Wine (drive Z: is the root).
std::string WindowsPath(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// The Wine server's user and system time so far, in seconds (0 when unknown).
double ServerSeconds() {
    const char* pid = std::getenv("QV_WINESERVER_PID");
    if (pid == nullptr || *pid == '\0') return 0;
    std::ifstream stat(std::string("/proc/") + pid + "/stat");
    std::string text;
    std::getline(stat, text);
    // After the name in parentheses: state and 11 more fields, then utime and stime.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || text.find("(wineserver") == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int i = 0; i < 12; ++i) fields >> field;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

Outcome RunDeep(const std::string& command, const fs::path& corpus, const fs::path& signatures,
                std::size_t count) {
    const std::string line = command + " '" + WindowsPath(signatures.string() + ".txt") + "' " +
                             std::to_string(count) + " '" + WindowsPath(corpus) + "' 2>&1";
    Outcome outcome;
    const double serverStart = ServerSeconds();
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) return outcome;
    std::string output;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    const int status = ::pclose(pipe);
    outcome.serverCpu = std::max(ServerSeconds() - serverStart, 0.0);
    outcome.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!outcome.ran) std::fprintf(stderr, "deep scan failed: %s\n%s\n", line.c_str(), output.c_str());
    ReadOutcome(output, outcome);
    return outcome;
}

}  // namespace bench
