#include "Corpora.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Signatures.h"
#include "TestImage.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

constexpr std::size_t kPlantedFrom = 1000;  // planted signatures come from the first 1,000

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

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Overwrites a spot of `count` of the files with one instance each of a signature
// from the first kPlantedFrom; lists those files' names in planted.txt, and each with
// the number of its signature in planted-signatures.txt.
void Plant(const fs::path& dir, const std::vector<fs::path>& files, const std::vector<Signature>& signatures,
           std::size_t count, std::mt19937& random) {
    std::ofstream planted(dir / "planted.txt");
    std::ofstream which(dir / "planted-signatures.txt");
    std::set<std::size_t> chosen;
    while (chosen.size() < std::min(count, files.size())) chosen.insert(random() % files.size());
    for (std::size_t f : chosen) {
        const std::size_t signature = random() % kPlantedFrom;
        which << signature << " " << files[f].filename().string() << "\n";
        const Bytes instance = Instance(signatures[signature], random);
        Bytes data = ReadFile(files[f]);
        if (instance.size() > data.size()) data.resize(instance.size());
        const std::size_t at = random() % (data.size() - instance.size() + 1);
        std::copy(instance.begin(), instance.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
        WriteFile(files[f], data);
        planted << files[f].filename().string() << "\n";
    }
}

Bytes GeneratedFile(std::mt19937& random, std::size_t size, const char** extension) {
    const unsigned kind = random() % 10;
    *extension = kind < 4 ? ".bin" : kind < 8 ? ".txt" : ".exe";
    Bytes data = kind < 4   ? RandomFile(random, size)
                 : kind < 8 ? TextFile(random, size)
                            : ImageFile(random, size);
    data.resize(size);
    return data;
}

// ---- The mixed set: files of this machine ----

bool StartsWith(const Bytes& head, std::initializer_list<unsigned char> magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
}

// The kind of a file of this machine by its first bytes.
const char* KindOf(const Bytes& head) {
    if (StartsWith(head, {'M', 'Z'})) return "exe";
    if (StartsWith(head, {0x7F, 'E', 'L', 'F'})) return "elf";
    if (StartsWith(head, {0x1F, 0x8B}) || StartsWith(head, {0x89, 'P', 'N', 'G'}) ||
        StartsWith(head, {'P', 'K', 3, 4}) || StartsWith(head, {'B', 'Z', 'h'}) ||
        StartsWith(head, {0xFD, '7', 'z', 'X', 'Z'}) || StartsWith(head, {0x28, 0xB5, 0x2F, 0xFD}))
        return "packed";
    std::size_t printable = 0;
    for (unsigned char c : head) printable += (c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t';
    if (!head.empty() && printable * 100 >= head.size() * 97) return "text";
    return "data";
}

// The code of an executable image, as file offsets [first, last).
bool CodeRange(const Bytes& image, std::size_t& first, std::size_t& last) {
    const auto le16 = [&](std::size_t at) {
        return at + 2 <= image.size() ? image[at] | image[at + 1] << 8 : 0;
    };
    const auto le32 = [&](std::size_t at) {
        return at + 4 <= image.size() ? static_cast<std::uint32_t>(le16(at) | le16(at + 2) << 16) : 0u;
    };
    const std::size_t pe = le32(60);
    if (pe + 24 > image.size() || std::memcmp(image.data() + pe, "PE\0\0", 4) != 0) return false;
    const std::size_t sections = le16(pe + 6);
    const std::size_t table = pe + 24 + le16(pe + 20);
    for (std::size_t i = 0; i < sections; ++i) {
        const std::size_t at = table + 40 * i;
        if (at + 40 > image.size()) break;
        if (!(le32(at + 36) & 0x20000020u)) continue;  // code, or executable
        first = le32(at + 20);
        last = std::min<std::size_t>(image.size(), first + le32(at + 16));
        if (last > first + 64) return true;
    }
    return false;
}

std::uint64_t Load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

void GenerateBench(const fs::path& dir, std::size_t mib, std::uint32_t seed, std::size_t leastKiB,
                   std::size_t mostKiB) {
    const fs::path corpus = dir / "corpus";
    fs::remove_all(corpus);
    fs::create_directories(corpus);
    std::mt19937 random(seed);
    // The random signatures are drawn from a generator of their own (RandomSignatures).
    const std::vector<Signature> signatures = RandomSignatures(seed);
    WriteSignatureSet(dir / "signatures", "Sig", signatures);
    const std::size_t total = mib << 20;
    std::size_t written = 0;
    std::vector<fs::path> files;
    while (written < total) {
        // Log-uniform sizes from leastKiB to mostKiB (4 KiB to 16 MiB for the bench set).
        const double least = std::log2(static_cast<double>(leastKiB) * 1024);
        const double most = std::log2(static_cast<double>(std::max(mostKiB, leastKiB)) * 1024);
        const double exponent = least + (random() % 10000) / 10000.0 * (most - least);
        std::size_t size =
            std::min<std::size_t>(static_cast<std::size_t>(std::pow(2.0, exponent)), total - written);
        size = std::max<std::size_t>(size, leastKiB * 1024);
        const char* extension = nullptr;
        const Bytes data = GeneratedFile(random, size, &extension);
        files.push_back(corpus / ("f" + std::to_string(files.size()) + extension));
        WriteFile(files.back(), data);
        written += data.size();
    }
    Plant(dir, files, signatures, 100, random);
    std::printf("bench: %zu files, %zu MiB\n", files.size(), written >> 20);
}

void GenerateMixed(const fs::path& dir, std::size_t mib, std::uint32_t seed) {
    // The share of each kind in the corpus, in percent.
    const std::map<std::string, std::size_t> shares = {
        {"exe", 35}, {"elf", 15}, {"text", 15}, {"packed", 15}, {"data", 20}};
    const char* roots[] = {"/usr/lib", "/usr/share", "/usr/x86_64-w64-mingw32", "/usr/include", "/usr/bin"};
    std::map<std::string, std::vector<std::pair<std::uint64_t, fs::path>>> found;
    std::set<fs::path> seen;
    for (const char* root : roots) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error),
             end;
             it != end; it.increment(error)) {
            if (error) break;
            if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
            const std::uintmax_t size = it->file_size(error);
            // The sizes of the bench set (4 KiB to 16 MiB): this set differs from it in
            // the kinds of its files, not in their sizes (the small-files set measures
            // the cost of a file).
            if (error || size < 4096 || size > (16u << 20)) continue;
            const fs::path path = it->path();
            if (!seen.insert(fs::canonical(path, error)).second) continue;
            Bytes head(4096);
            std::ifstream in(path, std::ios::binary);
            in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
            head.resize(static_cast<std::size_t>(in.gcount()));
            // A deterministic order of its own for each seed.
            const std::uint64_t key = std::hash<std::string>{}(path.string() + std::to_string(seed));
            found[KindOf(head)].push_back({key, path});
        }
    }
    const fs::path corpus = dir / "corpus";
    fs::remove_all(corpus);
    std::vector<fs::path> files, programs;
    std::size_t written = 0;
    for (const auto& [kind, share] : shares) {
        fs::create_directories(corpus / kind);
        auto& candidates = found[kind];
        std::sort(candidates.begin(), candidates.end());
        std::size_t budget = (mib << 20) * share / 100;
        for (const auto& [key, path] : candidates) {
            const std::uintmax_t size = fs::file_size(path);
            if (size > budget) continue;
            // A name every system takes (no characters Windows refuses in names).
            std::string name = path.filename().string();
            for (char& c : name)
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
            const fs::path copy = corpus / kind / (kind + "-" + std::to_string(files.size()) + "-" + name);
            fs::copy_file(path, copy);
            fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
            files.push_back(copy);
            if (kind == "exe") programs.push_back(copy);
            budget -= size;
            written += size;
        }
    }
    std::mt19937 random(seed);
    const std::vector<Signature> signatures = RandomSignatures(seed);
    WriteSignatureSet(dir / "signatures", "Sig", signatures);
    Plant(dir, files, signatures, 100, random);

    // Near misses: windows of 16 to 32 bytes cut from the programs' code, one byte
    // changed; the first 50 are planted into programs whole.
    std::vector<Signature> nearMisses;
    std::vector<Bytes> windows;
    std::vector<std::pair<std::size_t, std::size_t>> codes;  // per program
    std::vector<std::size_t> usable;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::size_t first = 0, last = 0;
        const Bytes image = ReadFile(programs[p]);
        codes.push_back(CodeRange(image, first, last) ? std::make_pair(first, last)
                                                      : std::make_pair(first, first));
        if (last > first + 64) usable.push_back(p);
    }
    if (usable.empty()) throw std::runtime_error("no program with code found on this machine");
    while (windows.size() < kSignatureCount) {
        const std::size_t p = usable[random() % usable.size()];
        const Bytes image = ReadFile(programs[p]);
        const std::size_t length = 16 + random() % 17;
        const auto [first, last] = codes[p];
        if (last - first <= length) continue;
        const std::size_t at = first + random() % (last - first - length);
        Bytes window(image.begin() + static_cast<std::ptrdiff_t>(at),
                     image.begin() + static_cast<std::ptrdiff_t>(at + length));
        window[random() % length] ^= static_cast<unsigned char>(1 + random() % 255);
        windows.push_back(window);
        nearMisses.push_back(PlainSignature(window));
    }
    WriteSignatureSet(dir / "nearmiss", "Near", nearMisses);
    for (std::size_t i = 0; i < 50; ++i) {
        const fs::path& program = programs[usable[random() % usable.size()]];
        Bytes data = ReadFile(program);
        const std::size_t at = random() % (data.size() - windows[i].size());
        std::copy(windows[i].begin(), windows[i].end(), data.begin() + static_cast<std::ptrdiff_t>(at));
        WriteFile(program, data);
    }
    // Which program holds which near miss, by brute force over every offset.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> byHead;
    for (std::size_t i = 0; i < windows.size(); ++i) byHead[Load64(windows[i].data())].push_back(i);
    std::ofstream matches(dir / "nearmiss-matches.txt");
    for (const fs::path& program : programs) {
        const Bytes data = ReadFile(program);
        std::set<std::size_t> here;
        for (std::size_t at = 0; at + 8 <= data.size(); ++at) {
            const auto it = byHead.find(Load64(data.data() + at));
            if (it == byHead.end()) continue;
            for (std::size_t i : it->second)
                if (at + windows[i].size() <= data.size() &&
                    std::equal(windows[i].begin(), windows[i].end(),
                               data.begin() + static_cast<std::ptrdiff_t>(at)))
                    here.insert(i);
        }
        for (std::size_t i : here) matches << i << " " << program.filename().string() << "\n";
    }
    std::printf("mixed: %zu files (%zu programs), %zu MiB\n", files.size(), programs.size(), written >> 20);
}

void GenerateSmall(const fs::path& dir, std::size_t count, std::uint32_t seed) {
    const fs::path corpus = dir / "corpus";
    fs::remove_all(corpus);
    std::mt19937 random(seed);
    std::vector<fs::path> files;
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path folder = corpus / ("d" + std::to_string(i / 500));
        if (i % 500 == 0) fs::create_directories(folder);
        // Log-uniform sizes from 200 bytes to 12 KB (about 2.9 KB on average).
        const double exponent = std::log2(200.0) + (random() % 10000) / 10000.0 * std::log2(60.0);
        const auto size = static_cast<std::size_t>(std::pow(2.0, exponent));
        const char* extension = nullptr;
        const Bytes data = GeneratedFile(random, size, &extension);
        files.push_back(folder / ("s" + std::to_string(i) + extension));
        WriteFile(files.back(), data);
        written += data.size();
    }
    Plant(dir, files, RandomSignatures(seed), 20, random);
    std::printf("small: %zu files, %zu MiB\n", files.size(), written >> 20);
}

void GenerateGaps(const fs::path& dir, std::uint32_t seed) {
    fs::create_directories(dir / "corpus");
    std::mt19937 random(seed);
    WriteFile(dir / "corpus" / "image.bin", ImageFile(random, 3 << 20));
    std::ofstream definitions(dir / "gaps.txt");
    for (int i = 0; i < 2000; ++i) {
        char tail[16];
        std::snprintf(tail, sizeof tail, "%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(random() & 255),
                      static_cast<unsigned>(random() & 255), static_cast<unsigned>(random() & 255),
                      static_cast<unsigned>(random() & 255), static_cast<unsigned>(random() & 255),
                      static_cast<unsigned>(random() & 255));
        definitions << "Gap" << i << ":0:*:48{0-8}" << tail << ":bench:" << i << ":1\n";
    }
}

void GenerateTails(const fs::path& dir, std::uint32_t seed) {
    fs::create_directories(dir / "corpus");
    std::mt19937 random(seed);
    constexpr std::size_t kCount = 10000;
    constexpr unsigned kFirstTail = 0x1000;
    std::ofstream run(dir / "run.txt"), star(dir / "star.txt");
    for (std::size_t i = 0; i < kCount; ++i) {
        char tail[8];
        std::snprintf(tail, sizeof tail, "%04X", kFirstTail + static_cast<unsigned>(i));
        run << "Run" << i << ":0:*:DEADBEEF??" << tail << ":bench:" << i << ":1\n";
        star << "Star" << i << ":0:*:DEADBEEF*" << tail << ":bench:" << i << ":1\n";
    }
    // No tail can occur by chance: every byte but the planted tails' is DE, AD, BE,
    // EF or above 0x7F, and every tail begins with 0x10 to 0x37.
    std::ofstream which(dir / "planted-signatures.txt");
    for (int f = 0; f < 8; ++f) {
        Bytes data;
        while (data.size() < (8u << 20)) {
            data.insert(data.end(), {0xDE, 0xAD, 0xBE, 0xEF});
            data.push_back(static_cast<unsigned char>(0x80 + random() % 0x80));
            data.push_back(static_cast<unsigned char>(0x80 + random() % 0x80));
        }
        const std::string name = "t" + std::to_string(f) + ".bin";
        if (f == 2 || f == 5) {
            const std::size_t signature = random() % kCount;
            const unsigned tail = kFirstTail + static_cast<unsigned>(signature);
            const std::size_t at = random() % (data.size() - 8);
            const Bytes instance = {0xDE,
                                    0xAD,
                                    0xBE,
                                    0xEF,
                                    0x5A,
                                    static_cast<unsigned char>(tail >> 8),
                                    static_cast<unsigned char>(tail & 255)};
            std::copy(instance.begin(), instance.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
            which << signature << " " << name << "\n";
        }
        WriteFile(dir / "corpus" / name, data);
    }
}

}  // namespace bench
