// Where a scan must walk the key automaton (KeyTrie.h): a filter over a sample of the
// file's positions.
//
// Every key is at least L bytes long (L, the shortest key the filter is built from).
// The filter takes windows of W bytes (W = 3, or L when L is shorter) at every S-th
// file offset, S = L - W + 1 (at most kMaxStride). Any occurrence of a key then holds
// one whole sampled window, at one of its first S offsets:
//
//     key (L = 6, W = 3, S = 4)      k0 k1 k2 k3 k4 k5
//     sampled offsets   ...|.......|.......|...
//                          the key holds the window at one of k0..k3
//
// So the filter records, for every key, its W-byte windows at offsets 0 to S - 1 (a
// bit per hash of W bytes in a first table; in a second, for keys of four bytes or
// more, the four bytes around each of those windows, for shorter ones the window
// under another hash, so that a sample both tables pass by chance is rare); a
// sampled window that is not recorded begins no part of any key there, and the
// S - 1 positions before it begin no key that reaches it.
// Where a window is recorded, the scan walks the automaton from S - 1 positions
// before it to the end of the longest key after it. A database whose keys are all
// ten bytes long is sampled at every eighth offset; one with a key of one byte at
// every offset.
//
// A few keys (one definition has one to a few) are looked for another way, many
// positions at a time: each key by its two rarest bytes at their distance apart,
// compared with a whole block of the file at once (kBlock positions a step, in
// the processor's vector registers where it has them). A position where a key's
// two bytes both are is where that key may begin; the filter is then one of W = 1
// and S = 1, and the scan walks the automaton from there:
//
//     key 6E 38 98 14 (rarest: 98 at 2, 6E at 0)
//     block  .. 41 6E 00 98 14 6E 38 98 ..     6E at p and 98 at p + 2: p
//
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace qv::scan {

class KeyFilter {
  public:
    static constexpr std::uint32_t kMaxStride = 8;
    // Positions a step of the search by byte pairs compares: as many as one vector
    // register of the processor the engine is built for holds (64 with AVX-512, 32
    // with AVX2, 16 with the SSE2 every 64-bit processor has).
#if defined(__AVX512BW__)
    static constexpr std::size_t kBlock = 64;
#elif defined(__AVX2__)
    static constexpr std::size_t kBlock = 32;
#else
    static constexpr std::size_t kBlock = 16;
#endif
    // The most keys looked for by byte pairs.
    static constexpr std::size_t kMaxPairKeys = 8;
    // Bytes a scan must keep readable after the last position it samples.
    static constexpr std::size_t kReadAhead = 16;

    struct Key {
        const unsigned char* bytes;
        std::uint32_t length;  // 1 or more
    };

    // The window and the stride of a filter whose shortest key has this length.
    static constexpr std::uint32_t WindowFor(std::uint32_t shortest) {
        return shortest < 3 ? shortest : 3;
    }
    static constexpr std::uint32_t StrideFor(std::uint32_t shortest) {
        return shortest - WindowFor(shortest) + 1 < kMaxStride ? shortest - WindowFor(shortest) + 1
                                                               : kMaxStride;
    }

    // How hashed windows are sampled. Every path finds the same samples; which is
    // faster depends on the processor and the table's size (a gather of sixteen
    // table words is quick on some processors, slower than sixteen plain loads on
    // others; two bits a window cost more operations a sample but stop the fast
    // loop less often where no key is, which pays once the table has left the
    // nearest cache), so a filter times its paths on a stretch of generated data
    // when it is built (Calibrate) and keeps the fastest.
    enum class SamplePath : std::uint8_t {
        kOneByOne,  // four samples a step, each a load from the table of one bit a window
        kGathered,  // sixteen samples hashed and their bits gathered a step (AVX-512)
        kTwoBits,   // four samples a step, each a load from the table of two bits a window
    };
    // The paths this build has for this processor, the portable one first.
    static std::vector<SamplePath> SamplePaths();
    static const char* NameOf(SamplePath path);
    // Makes every filter built from now on take this path (when this build has it)
    // instead of timing them; none: time them again. For the tests, which run each
    // path against the reference, and the benchmark's per-path figures.
    static void ForceSamplePath(std::optional<SamplePath> path);

    // An empty filter (no keys) records nothing.
    explicit KeyFilter(const std::vector<Key>& keys);

    bool Empty() const {
        return window_ == 0;
    }
    std::uint32_t Window() const {
        return window_;
    }
    std::uint32_t Stride() const {
        return stride_;
    }

    // The first of p, p + Stride(), p + 2 Stride() ... below end whose window is
    // recorded, or the first of them at or after end when none is. data[q .. q +
    // kReadAhead) must be readable for every q below end.
    std::size_t NextHit(const unsigned char* data, std::size_t p, std::size_t end) const {
        if (!pairs_.empty()) return NextPair(data, p, end);
        if (window_ != 3) return Next<false>(data, p, end);
        return path_ == SamplePath::kTwoBits ? Next<true, true>(data, p, end) : Next<true>(data, p, end);
    }
    // True when keys are looked for by their byte pairs.
    bool ByPairs() const {
        return !pairs_.empty();
    }
    // The path the samples take.
    SamplePath Path() const {
        return path_;
    }

  private:
    // A key's two rarest bytes and where they lie in it (first below second, or
    // both at 0 for a key of one byte).
    struct Pair {
        unsigned char first, second;
        std::uint8_t firstAt, secondAt;
    };
    // NextHit by byte pairs, for pairs_.size() == kKeys.
    template <std::size_t kKeys>
    std::size_t NextPairOf(const unsigned char* data, std::size_t p, std::size_t end) const;
    std::size_t NextPair(const unsigned char* data, std::size_t p, std::size_t end) const;

    // The gathered path: the first sample from p on (samples s apart, s at most 3)
    // whose window the first table may hold, or a sample of the last few below end,
    // sixteen samples a step; p itself in a build without it.
    std::size_t SkipWide(const unsigned char* data, std::size_t p, std::size_t end) const;
    // Whether the path can serve this filter (three-byte windows; for the gathered
    // one at most three apart, and a build and processor that have it).
    bool CanTake(SamplePath path) const;
    // Times the paths this filter can take over a stretch of generated data, in
    // turn, and keeps the fastest.
    void Calibrate();

    // NextHit for hashed (three-byte) windows or directly indexed ones; hashed ones
    // through the table of one bit a window or (kTwoBits) of two.
    template <bool kHashed, bool kTwoBits = false>
    std::size_t Next(const unsigned char* data, std::size_t p, std::size_t end) const {
        const std::size_t s = stride_;
        for (;;) {
            if (kHashed && !kTwoBits && path_ == SamplePath::kGathered) p = SkipWide(data, p, end);
            // The first table, four samples a step; the second only where it says yes.
            while (p + 3 * s < end) {
                if (Bit<kHashed, kTwoBits>(data + p) | Bit<kHashed, kTwoBits>(data + p + s) |
                    Bit<kHashed, kTwoBits>(data + p + 2 * s) | Bit<kHashed, kTwoBits>(data + p + 3 * s))
                    break;
                p += 4 * s;
            }
            while (p < end && !Bit<kHashed, kTwoBits>(data + p)) p += s;
            if (p >= end || !kHashed || Confirmed(data, p)) return p;
            p += s;
        }
    }

    std::uint32_t Window(const unsigned char* p) const {
        return Quad(p) & mask_;
    }
    // The first table's answer for the window at p: its bit, or (kTwoBits) two bits
    // of one word, both set for every window recorded. With 1 to 2 % of the bits
    // set, one bit says yes at 1 to 2 % of the windows no key has, two bits at a
    // few in ten thousand.
    template <bool kHashed = true, bool kTwoBits = false>
    std::uint64_t Bit(const unsigned char* p) const {
        const std::uint32_t window = Window(p);
        if (kTwoBits) {
            const std::uint64_t hash = WideHash(window);
            return BothSet(twoBits_[hash >> wordShift_], hash);
        }
        const std::uint32_t index = kHashed ? (window * 2654435761u) >> hashShift_ : window;
        return (bits_[index >> 6] >> (index & 63)) & 1;
    }
    // The second table, for three-byte windows (a direct index is exact already):
    // with keys of four bytes or more, whether the window at p extends to four bytes
    // of a key, forward (the window at a key's start, its bytes p to p + 3) or back
    // (the window further in, its bytes p - 1 to p + 2); with keys of three bytes,
    // the window itself under a hash of its own. A three-byte window of some key turns
    // up at about one sample in a thousand in random bytes where none of them lies,
    // and each would start a walk of the automaton; four bytes of one at a few in a
    // million.
    bool Confirmed(const unsigned char* data, std::size_t p) const {
        if (!quads_) return ConfirmBits(std::uint64_t{Window(data + p)} * kOwnWindow);
        // A key holds the window at p either from its start or from further in, and
        // then began before p: never before the data's first byte.
        return ConfirmBits(std::uint64_t{Quad(data + p)} * kForward) ||
               (p > 0 && ConfirmBits(std::uint64_t{Quad(data + p - 1)} * kBack));
    }
    // The second table holds two bits of one word for each, in a quarter of the
    // first table's bits: it is read only where the first says yes, a few times in a
    // thousand samples, so between two reads the scan's data has pushed most of a
    // larger table out of the nearer caches, and each read waited on the memory (one
    // bit each in 512 KiB at 10,000 keys cost a tenth of the scan; two in 128 KiB
    // mostly stay near).
    bool ConfirmBits(std::uint64_t hash) const {
        return BothSet(confirm_[hash >> confirmShift_], hash) != 0;
    }
    static std::uint32_t Quad(const unsigned char* p) {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    // Four bytes from a key's start, four bytes around a window further in, and a
    // window of a key of three bytes are recorded under hashes of their own.
    static constexpr std::uint64_t kForward = 0xC2B2AE3D27D4EB4Fu, kBack = 0x165667B19E3779F9u,
                                   kOwnWindow = 0x27D4EB2F165667C5u;
    // A two-bit table's hash: its word from the top bits, its two bits from bits 24
    // to 35, every one of which depends on all 24 bits of a window (a bit of a
    // product depends only on the factors' bits at and below it), and on all 32 of
    // four bytes.
    static std::uint64_t WideHash(std::uint32_t window) {
        return window * 0x9E3779B97F4A7C15u;
    }
    static std::uint64_t TwoBitsOf(std::uint64_t hash) {
        return std::uint64_t{1} << ((hash >> 24) & 63) | std::uint64_t{1} << ((hash >> 30) & 63);
    }
    // Whether both bits of the hash are set in the word: 1 or 0.
    static std::uint64_t BothSet(std::uint64_t word, std::uint64_t hash) {
        return (word >> ((hash >> 24) & 63)) & (word >> ((hash >> 30) & 63)) & 1;
    }
    std::uint32_t Index(std::uint32_t window) const {
        return window_ == 3 ? (window * 2654435761u) >> hashShift_ : window;
    }

    // Three-byte windows are hashed onto 2^15 to 2^22 bits (the two-bit table half
    // as many, the second table a quarter), about 128 a window recorded: so few
    // that the tables stay in the processor's nearest caches, so many that the scan
    // rarely stops where no key is. One and two bytes index the bits directly.
    static constexpr unsigned kLeastHashBits = 15;
    static constexpr unsigned kMostHashBits = 22;
    static constexpr unsigned kBitsPerWindow = 128;
    unsigned hashShift_ = 32 - kMostHashBits;
    unsigned wordShift_ = 64 - (kMostHashBits - 7);     // the two-bit table's word: the wide hash's top bits
    unsigned confirmShift_ = 64 - (kMostHashBits - 8);  // the second table's word

    std::uint32_t window_ = 0;
    std::uint32_t stride_ = 1;
    std::uint32_t mask_ = 0;
    SamplePath path_ = SamplePath::kOneByOne;
    bool quads_ = false;  // the second table holds four-byte windows (keys of four bytes or more)
    std::vector<std::uint64_t> bits_;     // one bit a window (until a hashed filter takes two)
    std::vector<std::uint64_t> twoBits_;  // hashed windows, two bits a window (until it takes one)
    std::vector<std::uint64_t> confirm_;  // the second table: two bits of a word for four bytes (or a window)
    std::vector<Pair> pairs_;             // a few keys: their byte pairs instead
};

}  // namespace qv::scan
