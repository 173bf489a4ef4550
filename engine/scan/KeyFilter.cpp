#include "KeyFilter.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <random>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "ByteRarity.h"

namespace qv::scan {

namespace {

// A block of the file's bytes in the processor's vector registers, where the
// compiler has them (the type's operations work element by element). The functions
// that pass blocks are this file's own, so how a block is passed between them (the
// compilers warn that it depends on the processor's extensions) concerns no caller.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef signed char Block __attribute__((vector_size(KeyFilter::kBlock)));

Block Load(const unsigned char* p) {
    Block block;
    std::memcpy(&block, p, sizeof block);
    return block;
}

Block Splat(unsigned char byte) {
    Block block;
    for (std::size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<signed char>(byte);
    return block;
}

// The index of the first non-zero byte of the block (each 0 or all ones), or kBlock
// when there is none: from the bytes' top bits where the processor gathers them in
// one step.
std::size_t FirstSet(const Block& block) {
#if defined(__AVX512BW__)
    static_assert(KeyFilter::kBlock == 64);
    const auto mask =
        static_cast<std::uint64_t>(_mm512_movepi8_mask(reinterpret_cast<const __m512i&>(block)));
    return mask == 0 ? KeyFilter::kBlock : static_cast<std::size_t>(std::countr_zero(mask));
#elif defined(__AVX2__)
    static_assert(KeyFilter::kBlock == 32);
    const auto mask =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(reinterpret_cast<const __m256i&>(block)));
    return mask == 0 ? KeyFilter::kBlock : static_cast<std::size_t>(std::countr_zero(mask));
#elif defined(__SSE2__)
    static_assert(KeyFilter::kBlock == 16);
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(reinterpret_cast<const __m128i&>(block)));
    return mask == 0 ? KeyFilter::kBlock : static_cast<std::size_t>(std::countr_zero(mask));
#else
    std::uint64_t words[KeyFilter::kBlock / 8];
    std::memcpy(words, &block, sizeof words);
    for (std::size_t w = 0; w < KeyFilter::kBlock / 8; ++w)
        if (words[w] != 0) return w * 8 + static_cast<std::size_t>(std::countr_zero(words[w])) / 8;
    return KeyFilter::kBlock;
#endif
}

// The positions of the key's two rarest bytes, the first of them first.
std::pair<std::uint8_t, std::uint8_t> RarestPair(const KeyFilter::Key& key) {
    std::uint32_t best[2] = {0, 0};
    if (key.length > 1) {
        best[0] = kByteRarity[key.bytes[0]] >= kByteRarity[key.bytes[1]] ? 0 : 1;
        best[1] = 1 - best[0];
        for (std::uint32_t i = 2; i < key.length; ++i) {
            if (kByteRarity[key.bytes[i]] > kByteRarity[key.bytes[best[0]]]) {
                best[1] = best[0];
                best[0] = i;
            } else if (kByteRarity[key.bytes[i]] > kByteRarity[key.bytes[best[1]]]) {
                best[1] = i;
            }
        }
    }
    return {static_cast<std::uint8_t>(std::min(best[0], best[1])),
            static_cast<std::uint8_t>(std::max(best[0], best[1]))};
}

// The path every filter built from now on takes (ForceSamplePath), or -1: the
// fastest by calibration.
std::atomic<int> forcedPath{-1};

constexpr bool kHasGather =
#if defined(__AVX512BW__) && defined(__AVX512VBMI__)
    true;
#else
    false;
#endif

}  // namespace

std::vector<KeyFilter::SamplePath> KeyFilter::SamplePaths() {
    std::vector<SamplePath> paths = {SamplePath::kOneByOne};
    if (kHasGather) paths.push_back(SamplePath::kGathered);
    paths.push_back(SamplePath::kTwoBits);
    return paths;
}

const char* KeyFilter::NameOf(SamplePath path) {
    return path == SamplePath::kGathered  ? "gathered"
           : path == SamplePath::kTwoBits ? "two bits"
                                          : "one by one";
}

void KeyFilter::ForceSamplePath(std::optional<SamplePath> path) {
    forcedPath.store(path ? static_cast<int>(*path) : -1, std::memory_order_relaxed);
}

bool KeyFilter::CanTake(SamplePath path) const {
    if (window_ != 3 || !pairs_.empty()) return path == SamplePath::kOneByOne;
    return path != SamplePath::kGathered || (kHasGather && stride_ <= 3);
}

void KeyFilter::Calibrate() {
    path_ = SamplePath::kOneByOne;
    if (window_ != 3 || !pairs_.empty()) return;
    if (const int forced = forcedPath.load(std::memory_order_relaxed); forced >= 0) {
        if (CanTake(static_cast<SamplePath>(forced))) path_ = static_cast<SamplePath>(forced);
        return;
    }
    // 256 KiB of random bytes (packed data, the bulk of large files) and text of 64
    // characters, a third of it: windows enough all over the tables that their
    // bits are fetched from where they lie as in a long scan, not all from the
    // nearest cache; and kReadAhead more bytes the samples may read. Each pass
    // first copies them in afresh, as a scan's read of 256 KiB does: the copy
    // displaces part of the tables from the nearer caches, and a path whose table
    // is larger pays for that in a scan as it does here.
    constexpr std::size_t kLength = 256 << 10;
    std::vector<unsigned char> source(kLength), data(kLength + kReadAhead);
    std::minstd_rand random(20261214);
    for (std::size_t i = 0; i < kLength; ++i) {
        const auto r = static_cast<unsigned>(random());
        source[i] = static_cast<unsigned char>(i / 4096 % 3 == 2 ? 0x20 + (r >> 8) % 64 : r >> 8);
    }
    std::vector<SamplePath> paths;
    for (const SamplePath path : SamplePaths())
        if (CanTake(path)) paths.push_back(path);
    std::vector<std::chrono::steady_clock::duration> best(paths.size(),
                                                          std::chrono::steady_clock::duration::max());
    // The paths in turn, five times each, the least time of each kept: a run that
    // another thread or process interrupted does not decide.
    std::size_t found = 0;
    for (int round = 0; round < 5; ++round) {
        for (std::size_t k = 0; k < paths.size(); ++k) {
            path_ = paths[k];
            // A pass untimed, then a fresh copy and the pass timed: the path's table
            // as a scan finds it from one read to the next, not as another path
            // left the caches.
            for (int pass = 0; pass < 2; ++pass) {
                std::memcpy(data.data(), source.data(), kLength);
                const auto start = std::chrono::steady_clock::now();
                for (std::size_t p = 0; p < kLength; p += stride_) {
                    p = NextHit(data.data(), p, kLength);
                    found += p < kLength;
                }
                if (pass == 1) best[k] = std::min(best[k], std::chrono::steady_clock::now() - start);
            }
        }
    }
    // Every path finds the same samples; the count keeps the loops from being left out.
    volatile std::size_t samplesFound = found;
    (void)samplesFound;
    // Of the paths within 5 % of the fastest, the one with the smallest table: the
    // few milliseconds timed here tell paths that close apart no better than the
    // machine's noise, and over a long scan, with other work sharing the caches, a
    // smaller table is fetched from nearer (at 10,000 keys two bits a window in
    // 256 KiB scanned 10 to 15 % faster than one bit in 512 KiB where the timing
    // here put them within a few per cent).
    const auto fastest = *std::min_element(best.begin(), best.end());
    const auto tableOf = [this](SamplePath path) {
        return path == SamplePath::kTwoBits ? twoBits_.size() : bits_.size();
    };
    std::size_t chosen = paths.size();
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (best[k] * 20 > fastest * 21) continue;
        if (chosen == paths.size() || tableOf(paths[k]) < tableOf(paths[chosen]) ||
            (tableOf(paths[k]) == tableOf(paths[chosen]) && best[k] < best[chosen]))
            chosen = k;
    }
    path_ = paths[chosen];
}

KeyFilter::KeyFilter(const std::vector<Key>& keys) {
    static_assert(std::endian::native == std::endian::little, "windows are read as little-endian words");
    if (keys.empty()) return;
    std::uint32_t shortest = ~std::uint32_t{0};
    for (const Key& key : keys) shortest = std::min(shortest, key.length);
    window_ = WindowFor(shortest);
    stride_ = StrideFor(shortest);

    // A few distinct keys: by byte pairs, when the blocks cost less than the samples
    // (a block of compares per key against a table look-up per sampled window).
    std::vector<std::vector<unsigned char>> distinct;
    for (const Key& key : keys) {
        std::vector<unsigned char> bytes(key.bytes, key.bytes + key.length);
        if (std::find(distinct.begin(), distinct.end(), bytes) == distinct.end()) distinct.push_back(bytes);
        if (distinct.size() > kMaxPairKeys || key.length >= kReadAhead) break;
    }
    if (distinct.size() <= kMaxPairKeys && distinct.size() * stride_ <= 32 &&
        std::all_of(distinct.begin(), distinct.end(),
                    [](const auto& bytes) { return bytes.size() < kReadAhead; })) {
        for (const std::vector<unsigned char>& bytes : distinct) {
            const auto [firstAt, secondAt] =
                RarestPair({bytes.data(), static_cast<std::uint32_t>(bytes.size())});
            pairs_.push_back({bytes[firstAt], bytes[secondAt], firstAt, secondAt});
        }
        window_ = 1;
        stride_ = 1;
        return;
    }
    mask_ = window_ == 3 ? 0xFFFFFF : window_ == 2 ? 0xFFFF : 0xFF;
    unsigned hashBits = kLeastHashBits;
    while (hashBits < kMostHashBits && (std::size_t{1} << hashBits) < keys.size() * stride_ * kBitsPerWindow)
        ++hashBits;
    hashShift_ = 32 - hashBits;
    // The two-bit table has half as many bits (64 a window): where another process
    // shares the caches, a table of 512 KiB at 10,000 keys is fetched from farther
    // than one of 256 KiB, which costs more than the few more windows it says yes to.
    wordShift_ = 64 - (hashBits - 1 - 6);
    bits_.assign(
        window_ == 3 ? (std::size_t{1} << hashBits) / 64 : (std::size_t{1} << (8 * window_)) / 64 + 1, 0);
    quads_ = window_ == 3 && shortest >= 4;
    if (window_ == 3) {
        twoBits_.assign((std::size_t{1} << (hashBits - 1)) / 64, 0);
        confirm_.assign((std::size_t{1} << (hashBits - 2)) / 64, 0);
        confirmShift_ = 64 - (hashBits - 2 - 6);
    }
    for (const Key& key : keys) {
        for (std::uint32_t at = 0; at < stride_; ++at) {
            unsigned char bytes[4] = {};
            std::memcpy(bytes, key.bytes + at, window_);
            const std::uint32_t window = Window(bytes);
            const std::uint32_t index = Index(window);
            bits_[index >> 6] |= std::uint64_t{1} << (index & 63);
            if (window_ != 3) continue;
            const std::uint64_t hash = WideHash(window);
            twoBits_[hash >> wordShift_] |= TwoBitsOf(hash);
            // The four bytes a sample at this window checks: from the key's start, or
            // from the byte before the window (at + 2 < shortest: within every key).
            const std::uint64_t confirm = !quads_   ? std::uint64_t{window} * kOwnWindow
                                          : at == 0 ? std::uint64_t{Quad(key.bytes)} * kForward
                                                    : std::uint64_t{Quad(key.bytes + at - 1)} * kBack;
            confirm_[confirm >> confirmShift_] |= TwoBitsOf(confirm);
        }
    }
    Calibrate();
    // The first table the chosen path does not read goes.
    if (window_ == 3) std::vector<std::uint64_t>().swap(path_ == SamplePath::kTwoBits ? bits_ : twoBits_);
}

template <std::size_t kKeys>
std::size_t KeyFilter::NextPairOf(const unsigned char* data, std::size_t p, std::size_t end) const {
    Block first[kKeys], second[kKeys];
    std::size_t firstAt[kKeys], secondAt[kKeys];
    for (std::size_t k = 0; k < kKeys; ++k) {
        first[k] = Splat(pairs_[k].first);
        second[k] = Splat(pairs_[k].second);
        firstAt[k] = pairs_[k].firstAt;
        secondAt[k] = pairs_[k].secondAt;
    }
    for (; p + kBlock <= end; p += kBlock) {
        Block any = Splat(0);
        for (std::size_t k = 0; k < kKeys; ++k)
            any |= (Load(data + p + firstAt[k]) == first[k]) & (Load(data + p + secondAt[k]) == second[k]);
        const std::size_t at = FirstSet(any);
        if (at < kBlock) return p + at;
    }
    for (; p < end; ++p)
        for (std::size_t k = 0; k < kKeys; ++k)
            if (data[p + firstAt[k]] == pairs_[k].first && data[p + secondAt[k]] == pairs_[k].second)
                return p;
    return end;
}

std::size_t KeyFilter::SkipWide(const unsigned char* data, std::size_t p, std::size_t end) const {
#if defined(__AVX512BW__) && defined(__AVX512VBMI__)
    const std::size_t s = stride_;
    if (s > 3) return p;
    // Lane k of 16 takes the window at k * s of a 64-byte block (bytes up to 47).
    alignas(64) unsigned char order[64];
    for (std::size_t k = 0; k < 16; ++k)
        for (std::size_t b = 0; b < 4; ++b)
            order[4 * k + b] = static_cast<unsigned char>(k * s + (b < 3 ? b : 2));
    const __m512i lanes = _mm512_load_si512(order);
    const __m512i mask = _mm512_set1_epi32(static_cast<int>(mask_));
    const __m512i multiplier = _mm512_set1_epi32(static_cast<int>(2654435761u));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(hashShift_));
    const __m512i low5 = _mm512_set1_epi32(31);
    const __m512i one = _mm512_set1_epi32(1);
    const auto* words = reinterpret_cast<const int*>(bits_.data());
    for (; p + 64 <= end; p += 16 * s) {
        const __m512i block = _mm512_loadu_si512(data + p);
        const __m512i windows = _mm512_and_si512(_mm512_permutexvar_epi8(lanes, block), mask);
        const __m512i hashes = _mm512_srl_epi32(_mm512_mullo_epi32(windows, multiplier), shift);
        const __m512i gathered = _mm512_i32gather_epi32(_mm512_srli_epi32(hashes, 5), words, 4);
        const __m512i bits = _mm512_srlv_epi32(gathered, _mm512_and_si512(hashes, low5));
        const __mmask16 hits = _mm512_test_epi32_mask(bits, one);
        if (hits != 0) return p + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits))) * s;
    }
#endif
    (void)data;
    (void)end;
    return p;
}

std::size_t KeyFilter::NextPair(const unsigned char* data, std::size_t p, std::size_t end) const {
    switch (pairs_.size()) {
        case 1:
            return NextPairOf<1>(data, p, end);
        case 2:
            return NextPairOf<2>(data, p, end);
        case 3:
            return NextPairOf<3>(data, p, end);
        case 4:
            return NextPairOf<4>(data, p, end);
        case 5:
            return NextPairOf<5>(data, p, end);
        case 6:
            return NextPairOf<6>(data, p, end);
        case 7:
            return NextPairOf<7>(data, p, end);
        default:
            return NextPairOf<8>(data, p, end);
    }
}

}  // namespace qv::scan
