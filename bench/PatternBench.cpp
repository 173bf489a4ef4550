// Benchmark of the byte-pattern engine against general-purpose multi-pattern
// matchers, on one generated corpus with one set of generated signatures.
//
//   pattern_bench generate DIR MIB SEED      corpus, 10,000 signatures, planted files
//   pattern_bench scan ENGINE DIR COUNT      one engine over the corpus (a child run)
//   pattern_bench run DIR [--programs] COUNT...
//                                            every engine, side by side, with ratios;
//                                            --programs adds yara and clamscan
//
// The signatures use everything the definitions allow: wildcards, nibbles,
// alternatives and gaps. The first 1,000 are planted, one instance each, in known
// files; every engine must report exactly those files. Each engine runs in a child
// process so that its peak memory is its own; times are wall-clock over the whole
// corpus, read from the page cache. The machines are noisy: read the ratios.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "IFile.h"
#include "PatternEngine.h"
#include "TestImage.h"

#ifdef QV_BENCH_MD5
#include "engine/MD5Checksum.h"
#endif
#ifdef QV_BENCH_HYPERSCAN
#include <hs/hs.h>
#endif
#ifdef QV_BENCH_RE2
#include <re2/re2.h>
#include <re2/set.h>
#endif

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

constexpr std::size_t kSignatureCount = 10000;
constexpr std::size_t kPlantedFrom = 1000;  // planted signatures come from the first 1,000
constexpr std::size_t kPlantedFiles = 100;

// ---- Signatures ----

// One pattern token: a byte, "??", a nibble, or a group; or a gap.
struct Token {
    enum Kind { Byte, Any, Low, High, Group, Gap } kind;
    unsigned value = 0;  // byte or nibble
    std::vector<unsigned char> alternatives;
    unsigned minGap = 0, maxGap = 0;  // maxGap ~0u: no limit
};
using Signature = std::vector<Token>;

const char* kHex = "0123456789ABCDEF";

std::string HexByte(unsigned b) {
    return std::string{kHex[(b >> 4) & 15], kHex[b & 15]};
}

Signature RandomSignature(std::mt19937& random) {
    Signature s;
    const auto literalRun = [&](int n) {
        for (int i = 0; i < n; ++i)
            s.push_back({Token::Byte, static_cast<unsigned>(random() & 255), {}, 0, 0});
    };
    const auto mixedRun = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const unsigned r = random() % 10;
            if (r == 0)
                s.push_back({Token::Any, 0, {}, 0, 0});
            else if (r == 1)
                s.push_back({Token::Low, static_cast<unsigned>(random() & 15), {}, 0, 0});
            else if (r == 2)
                s.push_back({Token::High, static_cast<unsigned>(random() & 15), {}, 0, 0});
            else if (r == 3) {
                Token t{Token::Group, 0, {}, 0, 0};
                const int k = 2 + static_cast<int>(random() % 3);
                for (int j = 0; j < k; ++j) t.alternatives.push_back(static_cast<unsigned char>(random()));
                s.push_back(t);
            } else {
                s.push_back({Token::Byte, static_cast<unsigned>(random() & 255), {}, 0, 0});
            }
        }
    };
    switch (random() % 10) {
        case 0:
        case 1:
        case 2:  // plain, 12 to 24 bytes
            literalRun(12 + static_cast<int>(random() % 13));
            break;
        case 3:
        case 4:
        case 5:
        case 6:  // wildcards and alternatives after a plain start
            literalRun(4 + static_cast<int>(random() % 3));
            mixedRun(4 + static_cast<int>(random() % 12));
            break;
        default: {  // two or three segments with gaps
            const int segments = 2 + static_cast<int>(random() % 2);
            for (int i = 0; i < segments; ++i) {
                if (i > 0) {
                    Token gap{Token::Gap, 0, {}, 0, 0};
                    if (random() % 4 == 0) {
                        gap.maxGap = ~0u;
                    } else {
                        gap.minGap = random() % 16;
                        gap.maxGap = gap.minGap + random() % 48;
                    }
                    s.push_back(gap);
                }
                literalRun(4 + static_cast<int>(random() % 3));
                mixedRun(static_cast<int>(random() % 5));
            }
        }
    }
    return s;
}

std::string ToDefinitionPattern(const Signature& s) {
    std::string out;
    for (const Token& t : s) {
        switch (t.kind) {
            case Token::Byte:
                out += HexByte(t.value);
                break;
            case Token::Any:
                out += "??";
                break;
            case Token::Low:
                out += std::string("?") + kHex[t.value];
                break;
            case Token::High:
                out += std::string(1, kHex[t.value]) + "?";
                break;
            case Token::Group:
                out += "(";
                for (std::size_t i = 0; i < t.alternatives.size(); ++i)
                    out += HexByte(t.alternatives[i]) + (i + 1 == t.alternatives.size() ? ")" : "|");
                break;
            case Token::Gap:
                if (t.maxGap == ~0u)
                    out += "*";
                else
                    out += "{" + std::to_string(t.minGap) + "-" + std::to_string(t.maxGap) + "}";
                break;
        }
    }
    return out;
}

// The same signature as a regular expression over bytes (Latin-1, dot matches all).
std::string ToRegex(const Signature& s) {
    const auto esc = [](unsigned b) { return "\\x" + HexByte(b); };
    std::string out;
    for (const Token& t : s) {
        switch (t.kind) {
            case Token::Byte:
                out += esc(t.value);
                break;
            case Token::Any:
                out += ".";
                break;
            case Token::Low:
                out += "[";
                for (unsigned h = 0; h < 16; ++h) out += esc(h << 4 | t.value);
                out += "]";
                break;
            case Token::High:
                out += "[" + esc(t.value << 4) + "-" + esc(t.value << 4 | 15) + "]";
                break;
            case Token::Group:
                out += "[";
                for (unsigned char b : t.alternatives) out += esc(b);
                out += "]";
                break;
            case Token::Gap:
                if (t.maxGap == ~0u)
                    out += ".*";
                else if (t.maxGap == 0)
                    break;
                else if (t.minGap == t.maxGap)
                    out += ".{" + std::to_string(t.minGap) + "}";
                else
                    out += ".{" + std::to_string(t.minGap) + "," + std::to_string(t.maxGap) + "}";
                break;
        }
    }
    return out;
}

// The same signature as a YARA hex string (between the braces). Every token has
// an exact form there; a gap of at most zero bytes is no gap.
std::string ToYaraHex(const Signature& s) {
    std::string out;
    for (const Token& t : s) {
        if (!out.empty() && !(t.kind == Token::Gap && t.maxGap == 0)) out += " ";
        switch (t.kind) {
            case Token::Byte:
                out += HexByte(t.value);
                break;
            case Token::Any:
                out += "??";
                break;
            case Token::Low:
                out += std::string("?") + kHex[t.value];
                break;
            case Token::High:
                out += std::string(1, kHex[t.value]) + "?";
                break;
            case Token::Group:
                out += "(";
                for (std::size_t i = 0; i < t.alternatives.size(); ++i)
                    out += " " + HexByte(t.alternatives[i]) + (i + 1 == t.alternatives.size() ? " )" : " |");
                break;
            case Token::Gap:
                if (t.maxGap == ~0u)
                    out += t.minGap == 0 ? "[-]" : "[" + std::to_string(t.minGap) + "-]";
                else if (t.maxGap == 0)
                    break;
                else if (t.minGap == t.maxGap)
                    out += "[" + std::to_string(t.minGap) + "]";
                else
                    out += "[" + std::to_string(t.minGap) + "-" + std::to_string(t.maxGap) + "]";
                break;
        }
    }
    return out;
}

// The same signature as the hex part of a body signature for clamscan (lower
// case). Returns "" when the signature has no exact form there: a gap with a
// lower bound and no upper one.
std::string ToClamHex(const Signature& s) {
    std::string out;
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (const Token& t : s) {
        switch (t.kind) {
            case Token::Byte:
            case Token::Any:
            case Token::Low:
            case Token::High:
            case Token::Group:
                out += lower(ToDefinitionPattern(Signature{t}));
                break;
            case Token::Gap:
                if (t.maxGap == ~0u) {
                    if (t.minGap != 0) return "";
                    out += "*";
                } else if (t.maxGap == 0) {
                    break;
                } else if (t.minGap == t.maxGap) {
                    out += "{" + std::to_string(t.minGap) + "}";
                } else if (t.minGap == 0) {
                    out += "{-" + std::to_string(t.maxGap) + "}";
                } else {
                    out += "{" + std::to_string(t.minGap) + "-" + std::to_string(t.maxGap) + "}";
                }
                break;
        }
    }
    return out;
}

// One instance of the signature, wildcards and gaps filled at random.
Bytes Instance(const Signature& s, std::mt19937& random) {
    Bytes out;
    for (const Token& t : s) {
        switch (t.kind) {
            case Token::Byte:
                out.push_back(static_cast<unsigned char>(t.value));
                break;
            case Token::Any:
                out.push_back(static_cast<unsigned char>(random()));
                break;
            case Token::Low:
                out.push_back(static_cast<unsigned char>((random() & 0xF0) | t.value));
                break;
            case Token::High:
                out.push_back(static_cast<unsigned char>(t.value << 4 | (random() & 15)));
                break;
            case Token::Group:
                out.push_back(t.alternatives[random() % t.alternatives.size()]);
                break;
            case Token::Gap: {
                const unsigned n =
                    t.maxGap == ~0u ? random() % 200 : t.minGap + random() % (t.maxGap - t.minGap + 1);
                for (unsigned i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(random()));
            }
        }
    }
    return out;
}

std::vector<Signature> Signatures(std::uint32_t seed) {
    std::mt19937 random(seed * 7919 + 1);
    std::vector<Signature> all;
    for (std::size_t i = 0; i < kSignatureCount; ++i) all.push_back(RandomSignature(random));
    return all;
}

// ---- Corpus ----

Bytes RandomFile(std::mt19937& random, std::size_t size) {
    Bytes b(size);
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        const std::uint32_t v = random();
        std::memcpy(b.data() + i, &v, 4);
    }
    for (; i < size; ++i) b[i] = static_cast<unsigned char>(random());
    return b;
}

Bytes TextFile(std::mt19937& random, std::size_t size) {
    static const char* words[] = {"the",      "scan",  "of",     "a",       "file",     "finds",  "nothing",
                                  "registry", "value", "window", "program", "and",      "user",   "settings",
                                  "folder",   "with",  "data",   "Windows", "System32", "update", "to",
                                  "from",     "is",    "not",    "in"};
    Bytes b;
    b.reserve(size);
    while (b.size() < size) {
        const char* w = words[random() % (sizeof words / sizeof *words)];
        b.insert(b.end(), w, w + std::strlen(w));
        const unsigned r = random() % 12;
        b.push_back(r == 0 ? '\n' : r == 1 ? '.' : ' ');
    }
    b.resize(size);
    return b;
}

Bytes ImageFile(std::mt19937& random, std::size_t size) {
    qv::scan::testing::TestImageSpec layout;
    layout.pe32Plus = random() % 2;
    const std::uint32_t code =
        static_cast<std::uint32_t>(std::max<std::size_t>(size, 0x2000) - 0x1000) & ~0x1FFu;
    layout.sections = {{0x1000, code, 0x400, code}, {0x1000 + code + 0x1000, 0x200, 0x400 + code, 0x200}};
    layout.entryPoint = 0x1000 + static_cast<std::uint32_t>(random() % code);
    Bytes b = qv::scan::testing::MakeTestImage(layout);
    // Code-like section data: short runs of a few common bytes among random ones.
    for (std::size_t i = 0x400; i < 0x400 + code && i < b.size(); ++i) {
        const unsigned r = random() % 8;
        b[i] = r < 3 ? static_cast<unsigned char>("\x8B\x48\x00"[r]) : static_cast<unsigned char>(random());
    }
    return b;
}

void WriteFile(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

int Generate(const fs::path& dir, std::size_t mib, std::uint32_t seed) {
    const fs::path corpus = dir / "corpus";
    fs::remove_all(corpus);
    fs::create_directories(corpus);
    std::mt19937 random(seed);
    const std::vector<Signature> signatures = Signatures(seed);
    {
        std::ofstream defs(dir / "signatures.txt");
        std::ofstream regex(dir / "signatures.re");
        std::ofstream yara(dir / "signatures.yar");  // one rule a line
        std::ofstream clam(dir / "signatures.ndb");  // "-" where there is no exact form
        for (std::size_t i = 0; i < signatures.size(); ++i) {
            defs << "Bench.Sig" << i << ":0:*:" << ToDefinitionPattern(signatures[i]) << ":bench:" << i
                 << ":1\n";
            regex << ToRegex(signatures[i]) << "\n";
            yara << "rule Sig" << i << " { strings: $a = { " << ToYaraHex(signatures[i])
                 << " } condition: $a }\n";
            const std::string hex = ToClamHex(signatures[i]);
            clam << (hex.empty() ? "-" : "Bench.Sig" + std::to_string(i) + ":0:*:" + hex) << "\n";
        }
    }
    const std::size_t total = mib << 20;
    std::size_t written = 0;
    std::vector<fs::path> files;
    std::vector<std::size_t> sizes;
    while (written < total) {
        // Log-uniform sizes from 4 KiB to 16 MiB.
        const double exponent = 12 + (random() % 10000) / 10000.0 * 12;
        std::size_t size =
            std::min<std::size_t>(static_cast<std::size_t>(std::pow(2.0, exponent)), total - written);
        size = std::max<std::size_t>(size, 4096);
        const unsigned kind = random() % 10;
        Bytes data = kind < 4   ? RandomFile(random, size)
                     : kind < 8 ? TextFile(random, size)
                                : ImageFile(random, size);
        const fs::path path = corpus / ("f" + std::to_string(files.size()) +
                                        (kind < 4   ? ".bin"
                                         : kind < 8 ? ".txt"
                                                    : ".exe"));
        WriteFile(path, data);
        files.push_back(path);
        sizes.push_back(data.size());
        written += data.size();
    }
    // Plant: overwrite a spot of some files with one signature instance each.
    std::ofstream planted(dir / "planted.txt");
    std::set<std::size_t> chosen;
    while (chosen.size() < std::min(kPlantedFiles, files.size())) chosen.insert(random() % files.size());
    for (std::size_t f : chosen) {
        const std::size_t sig = random() % kPlantedFrom;
        Bytes instance = Instance(signatures[sig], random);
        std::fstream io(files[f], std::ios::in | std::ios::out | std::ios::binary);
        Bytes data(sizes[f]);
        io.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (instance.size() > data.size()) data.resize(instance.size());
        const std::size_t at = random() % (data.size() - instance.size() + 1);
        std::copy(instance.begin(), instance.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
        io.close();
        WriteFile(files[f], data);
        planted << files[f].filename().string() << "\n";
    }
    std::printf("generated %zu files, %zu MiB, %zu planted\n", files.size(), written >> 20, chosen.size());
    return 0;
}

// ---- Scanning ----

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

std::vector<fs::path> CorpusFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir / "corpus")) files.push_back(entry.path());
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

Bytes ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef QV_BENCH_MD5
class DigestSink final : public qv::scan::IByteSink {
  public:
    void Consume(const unsigned char* data, std::size_t length) override { md5.Update(data, length); }
    qv::engine::CMD5Checksum md5;
};
#endif

// Scans every file; prints "match NAME" for each file found, and "bytes N" and
// "seconds S" (the scan alone, after the signatures are compiled).
int ScanWith(const std::string& engine, const fs::path& dir, std::size_t count) {
    const std::vector<fs::path> files = CorpusFiles(dir);
    std::vector<std::string> found;
    std::uint64_t bytes = 0;
    double seconds = 0;
    const auto timed = [&](auto&& body) {
        const auto start = std::chrono::steady_clock::now();
        body();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (engine == "quellivarno" || engine == "quellivarno+md5") {
        std::string text;
        for (const std::string& line : ReadLines(dir / "signatures.txt", count)) text += line + "\n";
        const qv::scan::PatternEngine patterns(text);
        const bool digest = engine == "quellivarno+md5";
        timed([&] {
            for (const fs::path& path : files) {
                PosixFile file(path);
                bytes += file.Size();
                std::int64_t answer = -1;
                if (digest) {
#ifdef QV_BENCH_MD5
                    DigestSink sink;
                    answer = patterns.ScanFile(file, &sink);
                    (void)sink.md5.Final();
#else
                    throw std::runtime_error("built without the MD5 digest");
#endif
                } else {
                    answer = patterns.ScanFile(file);
                }
                if (answer >= 0) found.push_back(path.filename().string());
            }
        });
    }
#ifdef QV_BENCH_HYPERSCAN
    else if (engine == "hyperscan") {
        const std::vector<std::string> regex = ReadLines(dir / "signatures.re", count);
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
        for (const std::string& regex : ReadLines(dir / "signatures.re", count)) {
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
        const fs::path rules = dir / (engine + "-" + std::to_string(count) + (yara ? ".yar" : ".ndb"));
        std::size_t inexact = 0;
        {
            std::ofstream out(rules);
            for (const std::string& line :
                 ReadLines(dir / (yara ? "signatures.yar" : "signatures.ndb"), count)) {
                if (line == "-")
                    ++inexact;
                else
                    out << line << "\n";
            }
            if (!out) throw std::runtime_error("cannot write " + rules.string());
        }
        const fs::path empty = dir / "empty";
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
        timed([&] { runOnce(empty, nullptr); });
        loading = seconds;
        if (!yara && loaded != std::min(count, kSignatureCount) - inexact) {
            std::fprintf(stderr, "clamscan took %zu of %zu signatures\n", loaded,
                         std::min(count, kSignatureCount) - inexact);
            throw std::runtime_error("clamscan left signatures out");
        }
        std::vector<std::string> names;
        timed([&] { runOnce(dir / "corpus", &names); });
        seconds = std::max(seconds - loading, 1e-6);
        // yara prints one line per rule that matched: one name per file.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        found = names;
        std::printf("inexact %zu\nloading %.6f\n", inexact, loading);
    } else if (engine == "md5sum") {
        // The coreutils program over the same files, as a yardstick of reading and digesting.
        std::string command = "md5sum";
        for (const fs::path& path : files) {
            command += " '" + path.string() + "'";
            bytes += fs::file_size(path);
        }
        command += " > /dev/null";
        int status = 0;
        timed([&] { status = std::system(command.c_str()); });
        if (status != 0) return 1;
    } else {
        std::fprintf(stderr, "unknown engine %s\n", engine.c_str());
        return 2;
    }
    for (const std::string& name : found) std::printf("match %s\n", name.c_str());
    std::printf("bytes %llu\nseconds %.6f\n", static_cast<unsigned long long>(bytes), seconds);
    return 0;
}

struct Outcome {
    bool ran = false;
    double seconds = 0;
    std::uint64_t bytes = 0;
    long peakKiB = 0;
    std::set<std::string> found;
    std::size_t inexact = 0;  // signatures the program cannot express exactly (left out)
    double loading = 0;       // seconds to load the rules, not counted in seconds
};

Outcome RunChild(const char* self, const std::string& engine, const fs::path& dir, std::size_t count) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        const std::string countText = std::to_string(count);
        ::execl("/proc/self/exe", self, "scan", engine.c_str(), dir.c_str(), countText.c_str(),
                static_cast<char*>(nullptr));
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
    std::istringstream lines(output);
    std::string word, value;
    while (lines >> word >> value) {
        if (word == "match") outcome.found.insert(value);
        if (word == "bytes") outcome.bytes = std::stoull(value);
        if (word == "seconds") outcome.seconds = std::stod(value);
        if (word == "inexact") outcome.inexact = std::stoul(value);
        if (word == "loading") outcome.loading = std::stod(value);
    }
    return outcome;
}

int Run(const char* self, const fs::path& dir, const std::vector<std::size_t>& counts, bool programs) {
    const std::vector<std::string> plantedLines = ReadLines(dir / "planted.txt", ~std::size_t{0});
    const std::set<std::string> planted(plantedLines.begin(), plantedLines.end());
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
    if (programs) {
        // The two scanning programs, when this machine has them (scripts/setup installs them).
        for (const char* program : {"yara", "clamscan"}) {
            if (std::system(("command -v " + std::string(program) + " > /dev/null 2>&1").c_str()) == 0)
                engines.push_back(program);
            else
                std::printf("%s is not installed: left out\n", program);
        }
    }
    int failures = 0;
    // Every engine reads from the page cache: read the corpus once before the first.
    for (const fs::path& path : CorpusFiles(dir)) (void)ReadWhole(path);
    const Outcome md5sum = RunChild(self, "md5sum", dir, 0);
    for (std::size_t count : counts) {
        std::printf("\n%zu signatures, %.0f MiB corpus, %zu planted files\n", count, md5sum.bytes / 1048576.0,
                    planted.size());
        std::printf("  %-16s %10s %10s %9s %12s %12s  %s\n", "engine", "MiB/s", "peak MiB", "seconds",
                    "vs md5sum", "quellivarno/x", "found");
        std::map<std::string, Outcome> outcomes;
        outcomes["md5sum"] = md5sum;
        for (const std::string& engine : engines) outcomes[engine] = RunChild(self, engine, dir, count);
        const Outcome& ours = outcomes["quellivarno"];
        const double ourRate = ours.seconds > 0 ? ours.bytes / ours.seconds : 0;
        const double md5Rate = md5sum.seconds > 0 ? md5sum.bytes / md5sum.seconds : 0;
        std::vector<std::string> order = engines;
        order.push_back("md5sum");
        for (const std::string& engine : order) {
            const Outcome& o = outcomes[engine];
            if (!o.ran) {
                std::printf("  %-16s did not run\n", engine.c_str());
                if (engine != "re2") ++failures;  // the regular-expression set may run out of memory
                continue;
            }
            const double rate = o.seconds > 0 ? o.bytes / o.seconds : 0;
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
            std::printf("  %-16s %10.1f %10.1f %9.2f %12.2f %12.2f  %s\n", engine.c_str(), rate / 1048576.0,
                        o.peakKiB / 1024.0, o.seconds, md5Rate > 0 ? rate / md5Rate : 0,
                        rate > 0 ? ourRate / rate : 0, verdict.c_str());
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "generate" && argc == 5)
            return Generate(argv[2], std::stoul(argv[3]), static_cast<std::uint32_t>(std::stoul(argv[4])));
        if (command == "scan" && argc == 5) return ScanWith(argv[2], argv[3], std::stoul(argv[4]));
        if (command == "run" && argc >= 4) {
            std::vector<std::size_t> counts;
            bool programs = false;
            for (int i = 3; i < argc; ++i) {
                if (std::strcmp(argv[i], "--programs") == 0)
                    programs = true;
                else
                    counts.push_back(std::stoul(argv[i]));
            }
            return Run(argv[0], argv[2], counts, programs);
        }
        std::fprintf(stderr,
                     "usage: pattern_bench generate DIR MIB SEED | scan ENGINE DIR COUNT | run DIR "
                     "[--programs] COUNT...\n");
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pattern_bench: %s\n", e.what());
        return 1;
    }
}
