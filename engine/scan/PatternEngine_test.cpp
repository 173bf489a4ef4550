#include "PatternEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "IFile.h"
#include "PortableExecutable.h"
#include "TestImage.h"

namespace qv::scan {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string Def(const std::string& location, const std::string& pattern, const std::string& target = "0") {
    return "T:" + target + ":" + location + ":" + pattern + ":c:1:2\n";
}

std::int64_t Scan(const PatternEngine& engine, const Bytes& data,
                  std::size_t bufferLength = PatternEngine::kScanBufferLength) {
    MemoryFile file("f", data.data(), data.size());
    return engine.ScanFile(file, nullptr, bufferLength);
}

Bytes Image(std::size_t size) {
    testing::TestImageSpec layout;
    layout.entryPoint = 0x1010;
    layout.minimumSize = size;
    return testing::MakeTestImage(layout);
}

TEST(PatternEngine, FindsWhatTheTableSays) {
    const Bytes image = Image(0x800);  // entry point at 0x410, last section at 0x600
    Bytes imageWithEp = image;
    for (int i = 0; i < 4; ++i) imageWithEp[0x410 + i] = static_cast<unsigned char>(0xE8 + i);
    struct Case {
        const char* what;
        std::string definitions;
        Bytes data;
        std::int64_t expected;
    } cases[] = {
        {"key inside a broken partial match", Def("*", "000001"), Hex("00000001"), 0},
        {"both overlapping keys occur (aab)", Def("0", "6162") + Def("*", "616162"), Hex("61616162"), 1},
        {"both overlapping keys occur (ab)", Def("*", "6162") + Def("1", "616162"), Hex("61616162"), 0},
        {"candidates ending at one byte go in record order", Def("1", "616162") + Def("*", "6162"),
         Hex("61616162"), 0},
        {"location fails first, a later occurrence passes", Def("EOF-2", "4D5A"), Hex("4D5A004D5A"), 0},
        {"location 0 only at the start", Def("0", "4D5A??"), Hex("004D5A00"), -1},
        {"location 0 at the start", Def("0", "4D5A??"), Hex("4D5A0000"), 0},
        {"executable-only on a text file", Def("*", "6F6E65", "1"), Bytes{'o', 'n', 'e'}, -1},
        {"the same for every file", Def("*", "6F6E65", "0"), Bytes{'o', 'n', 'e'}, 0},
        {"executable-only on an image", Def("*", "4D5A", "1"), image, 0},
        {"kind 0 before kind 1", Def("0", "4D5A") + Def("*", "0102030405060708090A"),
         Hex("4D5A000102030405060708090A"), 1},
        {"plain pattern at the very end", Def("*", "0102030405060708090A0B"), Hex("000102030405060708090A0B"),
         0},
        {"plain pattern cut by the end", Def("*", "0102030405060708090A0B"), Hex("000102030405060708090A"),
         -1},
        {"file of two bytes", Def("*", "0102030405060708090A"), Hex("0102"), -1},
        {"file shorter than the pattern", Def("*", "01020304"), Hex("010203"), -1},
        {"empty file", Def("*", "0102"), Bytes{}, -1},
        {"nibbles", Def("*", "4D?A5?") + Def("*", "01"), Hex("004D1A5F"), 0},
        {"nibble mismatch", Def("*", "4D?A5?"), Hex("004D1B5F"), -1},
        {"alternatives", Def("*", "4D(01|02|03)5A"), Hex("4D035A"), 0},
        {"alternatives mismatch", Def("*", "4D(01|02|03)5A"), Hex("4D045A"), -1},
        {"leading wildcard", Def("0", "??4D5A"), Hex("004D5A"), 0},
        {"leading wildcard before the start", Def("*", "????4D5A"), Hex("004D5A"), -1},
        {"gap in range", Def("*", "4D{2-4}5A"), Hex("4D00005A"), 0},
        {"gap at its upper end", Def("*", "4D{2-4}5A"), Hex("4D000000005A"), 0},
        {"gap too short", Def("*", "4D{2-4}5A"), Hex("4D005A"), -1},
        {"gap too long", Def("*", "4D{2-4}5A"), Hex("4D00000000005A"), -1},
        {"second segment only before the first", Def("*", "4D5A*5045"), Hex("50450000004D5A"), -1},
        {"segments in order", Def("*", "4D5A*5045"), Hex("4D5A00000000005045"), 0},
        {"first segment's location", Def("1", "4D5A*5045"), Hex("4D5A4D5A5045"), -1},
        {"first segment's location at a later occurrence", Def("3", "4D5A*5045"), Hex("004D5A4D5A5045"), 0},
        {"first segment's location passes", Def("1", "4D5A*5045"), Hex("004D5A5045"), 0},
        {"three segments", Def("*", "01{1}02*03{-1}04"), Hex("0100020003000004010002000304"), 0},
        {"gap records in record order", Def("*", "01*09") + Def("*", "01*02"), Hex("010209"), 0},
        {"entry point", Def("EP+0", "E8E9EAEB"), imageWithEp, 0},
        {"before the entry point", Def("EP-16", "00000000"), imageWithEp, 0},
        {"entry point of a text file", Def("EP+0", "E8E9EAEB"), Hex("E8E9EAEB"), -1},
        {"last section", Def("SL+0", "00000000"), image, 0},
        {"end of file", Def("EOF-3", "0102"), Hex("0001020001020003"), -1},
        {"end of file passes", Def("EOF-3", "0102"), Hex("0000000000010203"), 0},
    };
    for (const Case& c : cases) {
        const PatternEngine engine(c.definitions);
        EXPECT_EQ(c.expected, Scan(engine, c.data)) << c.what;
    }
}

TEST(PatternEngine, EntryPointOutsideEverySectionFailsEntryLocations) {
    testing::TestImageSpec layout;
    layout.entryPoint = 0x9000;
    const Bytes image = testing::MakeTestImage(layout);
    EXPECT_EQ(-1, Scan(PatternEngine(Def("EP+0", "0000")), image));
    EXPECT_EQ(0, Scan(PatternEngine(Def("S0+0", "0000")), image));
}

TEST(PatternEngine, PatternsAcrossTheSlidePointsOfASixMiBFile) {
    const std::size_t size = 6 * 1024 * 1024;
    struct Kind {
        const char* what;
        std::string pattern;
        Bytes bytes;
    } kinds[] = {
        {"plain", "A1A2A3A4A5A6A7A8A9AAABAC", Hex("A1A2A3A4A5A6A7A8A9AAABAC")},
        {"wildcards", "A1A2??A4(01|A5)A6A7?8A9AAABAC", Hex("A1A2A3A4A5A6A7A8A9AAABAC")},
        {"gaps", "A1A2A3{2-3}A6A7*A9AAABAC", Hex("A1A2A3A4A5A6A7A8A9AAABAC")},
    };
    const std::size_t boundaries[] = {0x280000, 0x500000};
    for (const Kind& kind : kinds) {
        for (std::size_t boundary : boundaries) {
            for (std::size_t before = 0; before <= 13; ++before) {
                const std::size_t at = boundary - before;
                Bytes data(size, 0x11);
                std::copy(kind.bytes.begin(), kind.bytes.end(),
                          data.begin() + static_cast<std::ptrdiff_t>(at));
                const PatternEngine engine(Def("*", "0102030405") + Def(std::to_string(at), kind.pattern));
                EXPECT_EQ(1, Scan(engine, data)) << kind.what << " at " << std::hex << at;
            }
        }
    }
}

TEST(PatternEngine, TwentyMiBOfZerosAgainstAGreedyGapPattern) {
    // Every offset holds both "0000" segments; the search stays linear and answers.
    const Bytes zeros(20 * 1024 * 1024, 0);
    const PatternEngine engine(Def("*", "0000*0000{5}01"));
    EXPECT_EQ(-1, Scan(engine, zeros));
    Bytes withEnd = zeros;
    withEnd.back() = 1;
    EXPECT_EQ(0, Scan(engine, withEnd));
    const PatternEngine bounded(Def("*", "0000{0-100000}0000{5}01") + Def("*", "0000{7}0000*02"));
    EXPECT_EQ(0, Scan(bounded, withEnd));
}

// Gap chains stay exact however often a segment occurs, and keep memory by their
// gaps, not by the occurrences.
TEST(PatternEngine, GapChainsAfterManyOccurrencesOfTheirFirstSegment) {
    struct Case {
        const char* what;
        std::string definitions;
        std::size_t repeats;  // times "AA 00" before the tail
        Bytes tail;
        std::int64_t expected;
    } cases[] = {
        {"after 60,000", Def("*", "AA{0-4}BBCC"), 60000, Hex("AABBCC"), 0},
        {"after 70,000", Def("*", "AA{0-4}BBCC"), 70000, Hex("AABBCC"), 0},
        {"after 200,000, at the gap's far end", Def("*", "AA{0-4}BBCC"), 200000, Hex("AA00000000BBCC"), 0},
        {"after 200,000, one byte too far", Def("*", "AA{0-4}BBCC"), 200000, Hex("AA0000000000BBCC"), -1},
        {"an unlimited gap", Def("*", "AA00*BBCC"), 200000, Hex("BBCC"), 0},
        {"three segments", Def("*", "AA{1}AA{0-2}BBCC"), 200000, Hex("BBCC"), 0},
    };
    for (const Case& c : cases) {
        Bytes data;
        for (std::size_t i = 0; i < c.repeats; ++i) data.insert(data.end(), {0xAA, 0x00});
        data.insert(data.end(), c.tail.begin(), c.tail.end());
        const PatternEngine engine(c.definitions);
        ScanContext context;
        MemoryFile file("f", data.data(), data.size());
        EXPECT_EQ(c.expected, engine.ScanFile(file, context)) << c.what;
        EXPECT_LE(context.GapState().LargestRangeCount(), 8u) << c.what;
    }
}

TEST(PatternEngine, RecordsThatBeginAlikeShareTheirChains) {
    // 2,000 definitions with one first segment over a dense file, and 10,000 that
    // share a 4-byte first segment: each finds exactly its own tail, and the chains
    // hold a few ranges, not one per occurrence.
    struct Case {
        const char* what;
        const char* head;
        const char* gap;
        std::size_t count;
        Bytes filler;
    } cases[] = {
        {"48{0-8}", "48", "{0-8}", 2000, Hex("488B48008B")},
        {"DEADBEEF{0-64}", "DEADBEEF", "{0-64}", 10000, Hex("DEADBEEF")},
    };
    for (const Case& c : cases) {
        std::string text;
        const auto tailOf = [](std::size_t i) {
            char tail[16];
            std::snprintf(tail, sizeof tail, "%04X%04XC3", static_cast<unsigned>(i) + 0x1000, 0xF00Du);
            return std::string(tail);
        };
        for (std::size_t i = 0; i < c.count; ++i) text += Def("*", c.head + std::string(c.gap) + tailOf(i));
        const PatternEngine engine(text);
        Bytes data;
        while (data.size() < (1u << 20)) data.insert(data.end(), c.filler.begin(), c.filler.end());
        ScanContext context;
        for (std::size_t wanted : {c.count - 1, c.count / 3}) {
            Bytes withTail = data;
            const Bytes tail = Hex(tailOf(wanted));
            withTail.insert(withTail.end() - 4096, tail.begin(), tail.end());
            MemoryFile file("f", withTail.data(), withTail.size());
            EXPECT_EQ(static_cast<std::int64_t>(wanted), engine.ScanFile(file, context)) << c.what;
            EXPECT_LE(context.GapState().LargestRangeCount(), 40u) << c.what;
        }
        MemoryFile file("f", data.data(), data.size());
        EXPECT_EQ(-1, engine.ScanFile(file, context)) << c.what;
    }
}

class CountingSink final : public IByteSink {
  public:
    void Consume(const unsigned char* data, std::size_t length) override {
        for (std::size_t i = 0; i < length; ++i) bytes.push_back(data[i]);
    }
    Bytes bytes;
};

TEST(PatternEngine, SinkSeesEveryByteOnceAlsoAfterAMatch) {
    Bytes data(3 * 1024 * 1024 + 17);
    std::mt19937 random(3);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    data[5] = 0x4D;
    data[6] = 0x5A;
    const PatternEngine engine(Def("5", "4D5A"));
    for (std::size_t bufferLength :
         {std::size_t{100}, std::size_t{1 << 20}, PatternEngine::kScanBufferLength}) {
        CountingSink sink;
        MemoryFile file("f", data.data(), data.size());
        EXPECT_EQ(0, engine.ScanFile(file, &sink, bufferLength));
        EXPECT_TRUE(sink.bytes == data) << bufferLength;
    }
}

// A file that never ends, whatever size it states: every read is served in full,
// from `head` and then zeros, like a device behind a file's name or a file that
// keeps growing.
class EndlessFile final : public IFile {
  public:
    EndlessFile(std::uint64_t statedSize, Bytes head) : statedSize_(statedSize), head_(std::move(head)) {}
    const std::string& Name() const override { return name_; }
    std::uint64_t Size() override { return statedSize_; }
    bool AtEnd() const override { return false; }
    std::size_t Read(void* buffer, std::size_t count) override {
        auto* out = static_cast<unsigned char*>(buffer);
        for (std::size_t i = 0; i < count; ++i, ++position_)
            out[i] = position_ < head_.size() ? head_[static_cast<std::size_t>(position_)] : 0;
        furthest_ = std::max(furthest_, position_);
        return count;
    }
    std::uint64_t Seek(std::int64_t distance, int origin) override {
        if (origin != 0 || distance < 0)
            throw std::runtime_error("unable to seek to the specified file position");
        return position_ = static_cast<std::uint64_t>(distance);
    }
    std::uint64_t Position() const override { return position_; }
    std::size_t Write(const void*, std::size_t) override {
        throw std::runtime_error("failed to write to file");
    }
    // The furthest offset any read reached.
    std::uint64_t Furthest() const { return furthest_; }

  private:
    std::string name_ = "endless";
    std::uint64_t statedSize_;
    Bytes head_;
    std::uint64_t position_ = 0;
    std::uint64_t furthest_ = 0;
};

TEST(PatternEngine, AFileThatNeverEndsIsReadNoFurtherThanItsSize) {
    const PatternEngine engine(Def("*", "4D5A9000"));
    Bytes head(2 << 20, 0x11);
    const Bytes marker = Hex("4D5A9000");
    std::copy(marker.begin(), marker.end(), head.begin() + (1 << 20));
    struct Case {
        const char* what;
        std::uint64_t statedSize;
        std::int64_t expected;
    } cases[] = {
        {"a device that says it is empty", 0, -1},
        {"a file that grew past the marker since it was listed", (1 << 20) + 4, 0},
        {"a file listed before it reached the marker", (1 << 20) + 3, -1},
        {"a file listed at 3 MiB", 3 << 20, 0},
    };
    for (const Case& c : cases) {
        for (std::size_t bufferLength : {std::size_t{100}, PatternEngine::kManyFilesBufferLength}) {
            EndlessFile file(c.statedSize, head);
            CountingSink sink;
            ScanContext context;
            EXPECT_EQ(c.expected, engine.ScanFile(file, context, &sink, bufferLength)) << c.what;
            EXPECT_EQ(c.statedSize, sink.bytes.size()) << c.what;
            EXPECT_EQ(c.statedSize, file.Furthest()) << c.what;
            EXPECT_FALSE(context.Stopped()) << c.what;
        }
    }
}

// Sets the stop flag once `after` bytes went by.
class StoppingSink final : public IByteSink {
  public:
    StoppingSink(std::atomic<int>& stop, std::uint64_t after) : stop_(stop), after_(after) {}
    void Consume(const unsigned char*, std::size_t length) override {
        seen_ += length;
        if (seen_ >= after_) stop_ = 1;
    }

  private:
    std::atomic<int>& stop_;
    std::uint64_t after_;
    std::uint64_t seen_ = 0;
};

TEST(PatternEngine, AStopEndsAScanBetweenItsReads) {
    // A file of a thousand GiB that never ends: only the stop ends its scan, at the
    // next read after it, and the context then serves the next file as usual.
    const PatternEngine engine(Def("*", "4D5A9000") + Def("*", "0102{0-9}0304"));
    for (std::uint64_t after : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{8} << 20}) {
        std::atomic<int> stop{after == 0 ? 1 : 0};
        ScanContext context;
        context.SetStopFlag(&stop);
        EndlessFile endless(std::uint64_t{1000} << 30, Bytes());
        StoppingSink sink(stop, after);
        EXPECT_EQ(-1, engine.ScanFile(endless, context, &sink, PatternEngine::kManyFilesBufferLength))
            << after;
        EXPECT_TRUE(context.Stopped()) << after;
        EXPECT_LE(endless.Furthest(), after + 2 * PatternEngine::kManyFilesBufferLength) << after;

        stop = 0;
        const Bytes data = Hex("00004D5A900000");
        MemoryFile file("f", data.data(), data.size());
        EXPECT_EQ(0, engine.ScanFile(file, context)) << after;
        EXPECT_FALSE(context.Stopped()) << after;
    }
}

TEST(PatternEngine, EmptyDatabaseIsAnError) {
    try {
        PatternEngine engine("no records\n");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("PatternDatabase::ParsePatterns(): Unable to parse patterns with an empty database",
                     e.what());
    }
}

TEST(PatternEngine, SlotSwapsWholeEnginesWhileScansRun) {
    PatternEngineSlot slot;
    EXPECT_EQ(nullptr, slot.Get());
    slot.Swap(std::make_shared<const PatternEngine>(Def("*", "4D5A")));
    const Bytes data = Hex("004D5A0050450000");
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const std::shared_ptr<const PatternEngine> engine = slot.Get();
                const std::int64_t expected = engine->Database().Records().size() == 1 ? 0 : 1;
                if (Scan(*engine, data) != expected) ++wrong[t];
            }
        });
    }
    for (int i = 0; i < 50; ++i)
        slot.Swap(std::make_shared<const PatternEngine>(i % 2 ? Def("*", "4D5A")
                                                              : Def("*", "0102") + Def("*", "5045")));
    for (std::thread& t : threads) t.join();
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), wrong);
}

// ---- Against a plain reference: every pattern at every offset. ----

bool CodeAccepts(const PatternDatabase& db, const CodeEntry& e, const std::vector<std::uint16_t>& codes,
                 std::size_t i, unsigned char b) {
    const std::uint16_t code = codes[e.codeStart + i];
    if (code < 0x100) return code == b;
    if (code == kAnyByteCode) return true;
    if ((code & 0xF00) == kLowNibbleCode) return (b & 15) == (code & 15);
    if ((code & 0xF00) == kHighNibbleCode) return (b >> 4) == ((code >> 4) & 15);
    for (std::size_t v = 0; v < db.VariantCount(e); ++v)
        if (db.Variant(e, codes, v)[i] == b) return true;
    return false;
}

bool EntryAt(const PatternDatabase& db, const CodeEntry& e, const std::vector<std::uint16_t>& codes,
             const Bytes& data, std::size_t at) {
    if (at + e.codeCount > data.size()) return false;
    for (std::size_t i = 0; i < e.codeCount; ++i)
        if (!CodeAccepts(db, e, codes, i, data[at + i])) return false;
    return true;
}

std::int64_t Reference(const PatternDatabase& db, const Bytes& data, const PortableExecutable& image) {
    const auto& records = db.Records();
    const auto skip = [&](std::uint32_t r) {
        return (records[r].executableOnly || (records[r].locationType & 0x1E)) && !image.Valid();
    };
    const auto located = [&](std::uint32_t r, std::size_t at) {
        return CheckLocation(image, records[r], at, data.size());
    };
    for (std::size_t p = 0; p < data.size(); ++p)
        for (const PlainEntry& e : db.PlainEntries()) {
            if (skip(e.record) || p + e.byteCount > data.size()) continue;
            if (std::equal(data.begin() + p, data.begin() + p + e.byteCount,
                           db.PlainBytes().begin() + e.byteStart) &&
                located(e.record, p))
                return e.record;
        }
    std::size_t bestEnd = ~std::size_t{0};
    std::int64_t best = -1;
    for (const CodeEntry& e : db.ShortEntries()) {
        for (std::size_t at = 0; at < data.size(); ++at) {
            if (skip(e.record) || !EntryAt(db, e, db.ShortCodes(), data, at) || !located(e.record, at))
                continue;
            const std::size_t keyEnd = at + e.keyStart + e.keyLength - 1;
            if (keyEnd < bestEnd || (keyEnd == bestEnd && e.record < best)) {
                bestEnd = keyEnd;
                best = e.record;
            }
            break;
        }
    }
    if (best >= 0) return best;
    // Gap records: which occurrences of each segment can start a complete rest of
    // the chain, computed from the last segment backwards.
    const auto& segments = db.Segments();
    const std::size_t n = data.size();
    std::vector<char> feasible;
    for (std::size_t last = segments.size(); last-- > 0;) {
        if (last + 1 < segments.size() && segments[last + 1].record == segments[last].record) continue;
        const std::uint32_t r = segments[last].record;
        std::vector<char> next;  // feasible starts of the segment after the current one
        std::size_t s = last;
        for (;;) {
            feasible.assign(n, 0);
            std::vector<std::size_t> prefix(n + 1, 0);
            for (std::size_t at = 0; at < n; ++at)
                prefix[at + 1] = prefix[at] + (next.empty() ? 0 : next[at]);
            for (std::size_t at = 0; at < n; ++at) {
                if (!EntryAt(db, segments[s], db.SegmentCodes(), data, at)) continue;
                if (s == last) {
                    feasible[at] = 1;
                    continue;
                }
                const CodeEntry& following = segments[s + 1];
                const std::uint64_t end = at + segments[s].codeCount;
                const std::uint64_t lo = end + following.minGap;
                if (lo < end || lo >= n) continue;
                std::uint64_t hi = n - 1;
                if (following.maxGap != kNoGapLimit && end + following.maxGap >= end)
                    hi = std::min<std::uint64_t>(hi, end + following.maxGap);
                if (lo <= hi && prefix[hi + 1] - prefix[lo] > 0) feasible[at] = 1;
            }
            if (s == 0 || segments[s - 1].record != r) break;
            next = feasible;
            --s;
        }
        for (std::size_t at = 0; at < n; ++at)
            if (feasible[at] && !skip(r) && located(r, at)) {
                best = best < 0 ? r : std::min<std::int64_t>(best, r);
                break;
            }
    }
    return best;
}

std::string RandomToken(std::mt19937& random, const char* alphabet) {
    const char* digits = "0123456789ABCDEF";
    switch (random() % 10) {
        case 0:
            return "??";
        case 1:
            return std::string("?") + digits[alphabet[random() % 3] & 15];
        case 2:
            return std::string(1, digits[(alphabet[random() % 3] >> 4) & 15]) + "?";
        case 3: {
            std::string group = "(";
            const int k = 1 + static_cast<int>(random() % 3);
            for (int i = 0; i < k; ++i) {
                const unsigned char b = static_cast<unsigned char>(alphabet[random() % 3]);
                group += digits[b >> 4];
                group += digits[b & 15];
                group += i + 1 == k ? ')' : '|';
            }
            return group;
        }
        default: {
            const unsigned char b = static_cast<unsigned char>(alphabet[random() % 3]);
            return std::string{digits[b >> 4], digits[b & 15]};
        }
    }
}

// Bytes that a pattern text matches: wildcards, nibbles and gaps filled at random,
// groups by their first byte.
Bytes InstanceOf(const std::string& pattern, std::mt19937& random) {
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    Bytes out;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] == '*') {
            ++i;
        } else if (pattern[i] == '{') {
            const std::size_t close = pattern.find('}', i);
            const std::string gap = pattern.substr(i + 1, close - i - 1);
            const int least = gap[0] == '-' ? 0 : std::stoi(gap);
            for (int k = 0; k < least; ++k) out.push_back(static_cast<unsigned char>(random()));
            i = close + 1;
        } else if (pattern[i] == '(') {
            out.push_back(static_cast<unsigned char>(digit(pattern[i + 1]) * 16 + digit(pattern[i + 2])));
            i = pattern.find(')', i) + 1;
        } else {
            const char a = pattern[i], b = pattern[i + 1];
            const unsigned r = random() & 255;
            out.push_back(static_cast<unsigned char>(a == '?' && b == '?' ? r
                                                     : a == '?'           ? (r & 0xF0) | digit(b)
                                                     : b == '?'           ? digit(a) << 4 | (r & 15)
                                                                          : digit(a) * 16 + digit(b)));
            i += 2;
        }
    }
    return out;
}

// Random databases over a small alphabet, and data mostly of the same bytes with
// instances of the patterns put in, so that the patterns match often, partly and
// across the buffer's slides.
struct ReferenceRounds {
    const char* what;
    int rounds;
    int plainLength;         // plain patterns: this many bytes, up to 2 more
    int leadingRun;          // plain bytes that begin each kind-1 pattern and segment
    int tokens;              // then up to this many more tokens of any kind
    std::size_t dataLength;  // up to this many bytes of data
    // Above 0: from 40 to 119 definitions a round, each beginning (and each of its
    // segments beginning) with one of this many runs of leadingRun bytes, so that
    // many are found through one key; the data holds many of those runs.
    int sharedHeads = 0;
    // Above 0 (and no shared runs): from this many to twice as many definitions a
    // round, so that the filter samples windows rather than looking for each key.
    int many = 0;
};

void CompareWithReference(const ReferenceRounds& settings, KeyFilter::SamplePath path) {
    const char alphabet[] = {0x00, 0x01, 0x41};
    const char* locations[] = {"*", "*", "*", "0", "3", "EOF-4", "EP+0", "SL+2", "S0-1", "EP-3"};
    const auto byteText = [&](std::mt19937& random) {
        const unsigned char b = static_cast<unsigned char>(alphabet[random() % 3]);
        return std::string{"0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15]};
    };
    std::mt19937 random(12345 + settings.plainLength);
    int found = 0;
    int split = 0;
    int onPath = 0;  // rounds whose filter samples hashed windows on the path under test
    for (int round = 0; round < settings.rounds; ++round) {
        std::string text;
        std::vector<std::string> patterns;
        std::vector<std::string> heads;
        for (int h = 0; h < settings.sharedHeads; ++h) {
            heads.emplace_back();
            for (int i = 0; i < settings.leadingRun; ++i) heads.back() += byteText(random);
        }
        const auto head = [&] {
            if (heads.empty()) {
                std::string run;
                for (int i = 0; i < settings.leadingRun; ++i) run += byteText(random);
                return run;
            }
            return heads[random() % heads.size()];
        };
        const int count = !heads.empty()      ? 40 + static_cast<int>(random() % 80)
                          : settings.many > 0 ? settings.many + static_cast<int>(random() % settings.many)
                                              : 1 + static_cast<int>(random() % 6);
        for (int d = 0; d < count; ++d) {
            std::string pattern;
            const int shape = static_cast<int>(random() % 3);
            if (shape == 0 && heads.empty()) {  // plain
                const int n = settings.plainLength + static_cast<int>(random() % 3);
                for (int i = 0; i < n; ++i) pattern += byteText(random);
            } else if (shape == 0) {  // plain, beginning with a shared run
                pattern = head();
                for (int i = static_cast<int>(random() % 3); i > 0; --i) pattern += byteText(random);
            } else {
                const int segments = shape == 1 ? 1 : 2 + static_cast<int>(random() % 2);
                for (int s = 0; s < segments; ++s) {
                    if (s > 0) {
                        const int gap = static_cast<int>(random() % 4);
                        pattern += gap == 0 ? "*" : gap == 1 ? "{1}" : gap == 2 ? "{-2}" : "{1-3}";
                    }
                    pattern += head();
                    const int n =
                        (settings.leadingRun == 0 ? 1 : 0) + static_cast<int>(random() % settings.tokens);
                    for (int i = 0; i < n; ++i) pattern += RandomToken(random, alphabet);
                }
            }
            text += Def(locations[random() % 10], pattern, random() % 4 == 0 ? "1" : "0");
            patterns.push_back(pattern);
        }
        Bytes data;
        if (random() % 3 == 0) {
            testing::TestImageSpec layout;
            layout.imageHeaderOffset = 0x40;
            layout.sections = {{0x1000, 0x20, 0x180, 0x20}, {0x2000, 0x20, 0x1A0, 0x20}};
            layout.entryPoint = 0x1004;
            data = testing::MakeTestImage(layout);
        }
        // Data mostly of the patterns' bytes, some rounds with others between them, so
        // that the walk also passes over stretches where no key can start.
        const std::size_t extra = random() % settings.dataLength;
        const unsigned others = round % 2 ? 0 : 1 + random() % 4;
        for (std::size_t i = 0; i < extra; ++i)
            data.push_back(random() % 5 < others ? static_cast<unsigned char>(0x80 + random() % 8)
                                                 : static_cast<unsigned char>(alphabet[random() % 3]));
        for (std::size_t put = heads.empty() ? 0 : extra / 16; put > 0; --put) {
            const Bytes run = Hex(heads[random() % heads.size()]);
            if (run.size() > data.size()) break;
            std::copy(run.begin(), run.end(),
                      data.begin() + static_cast<std::ptrdiff_t>(random() % (data.size() - run.size() + 1)));
        }
        for (int put = static_cast<int>(random() % (heads.empty() ? 3 : 6)); put > 0 && !data.empty();
             --put) {
            const Bytes instance = InstanceOf(patterns[random() % patterns.size()], random);
            if (instance.size() > data.size()) continue;
            const std::size_t at =
                random() % 4 == 0 ? random() % 4 : random() % (data.size() - instance.size() + 1);
            std::copy(
                instance.begin(), instance.end(),
                data.begin() + static_cast<std::ptrdiff_t>(std::min(at, data.size() - instance.size())));
        }
        if (!data.empty() && random() % 2) {
            // Copy a piece of the data over itself to make near-misses and repeats.
            const std::size_t from = random() % data.size(), to = random() % data.size();
            const std::size_t n = std::min<std::size_t>({8, data.size() - from, data.size() - to});
            std::copy_n(data.begin() + from, n, data.begin() + to);
        }

        const PatternEngine engine(text);
        if (engine.SplitKeyLists() > 0) ++split;
        if (engine.FilterPath() == path) ++onPath;
        MemoryFile file("f", data.data(), data.size());
        PortableExecutable image;
        try {
            image.Parse(&file);
        } catch (const std::exception&) {
        }
        const std::int64_t expected = Reference(engine.Database(), data, image);
        if (expected >= 0) ++found;
        for (std::size_t bufferLength : {std::size_t{16}, std::size_t{61}, PatternEngine::kScanBufferLength})
            ASSERT_EQ(expected, Scan(engine, data, bufferLength))
                << settings.what << ", round " << round << ", buffer " << bufferLength << ", samples "
                << KeyFilter::NameOf(path) << "\n"
                << text;
    }
    EXPECT_GT(found, settings.rounds / 6) << settings.what;  // the rounds do find things, not only misses
    // Many keys of four bytes are sampled every second offset, where every path
    // serves: the rounds do take the path under test.
    if (std::string(settings.what) == "many runs of four") {
        EXPECT_GT(onPath, settings.rounds / 2) << settings.what << ", samples " << KeyFilter::NameOf(path);
    }
    if (settings.sharedHeads > 0) {
        EXPECT_GT(split, settings.rounds / 4) << settings.what;
    }
}

TEST(PatternEngine, AgreesWithThePlainReference) {
    const ReferenceRounds table[] = {
        // Keys of one to three bytes: the filter samples every offset.
        {"short keys", 600, 10, 0, 3, 300},
        // Runs of four to ten plain bytes: the filter samples every second to eighth
        // offset, and keys are found by other runs than the ones that rank them.
        {"runs of four", 300, 10, 4, 4, 600},
        {"runs of seven", 300, 14, 7, 3, 1200},
        {"runs of ten", 300, 20, 10, 3, 2000},
        // Many definitions found through a few keys: the lists of a key are split by
        // the bytes around it.
        {"shared runs of six", 300, 6, 6, 4, 2000, 2},
        {"shared runs of three", 300, 3, 3, 3, 1500, 3},
        {"shared runs of ten", 200, 10, 10, 4, 3000, 2},
        // More keys than the filter looks for one by one.
        {"many runs of four", 200, 10, 4, 4, 1500, 0, 12},
        {"many runs of ten", 200, 20, 10, 3, 3000, 0, 12},
    };
    // Each path the key filter's samples can take in this build (the gathered one
    // only where it is built for a processor that has it), not only the one its
    // calibration picks on this machine.
    for (const KeyFilter::SamplePath path : KeyFilter::SamplePaths()) {
        KeyFilter::ForceSamplePath(path);
        for (const ReferenceRounds& settings : table) CompareWithReference(settings, path);
    }
    KeyFilter::ForceSamplePath(std::nullopt);
}

}  // namespace
}  // namespace qv::scan
