// Where many entries are found through one key: which of them to test when it ends.
//
// The key automaton (KeyTrie.h) hands each scanner the entries whose keys end at a
// byte. When many entries share their key, testing each one at every occurrence of
// the key costs as many tests as there are entries: 10,000 definitions
// "DEADBEEF??1000" ... "DEADBEEF??370F" are all found through DEADBEEF, and a file
// full of DEADBEEF would test all 10,000 at each of its occurrences.
//
// So such a list is split by the bytes near the key. With the key's last byte at x,
// the entries of one list have their codes at fixed distances from x; a split reads
// the byte at x + rel and keeps only the entries whose code there is that byte,
// and those with no plain byte there (a wildcard, nibble or group, or nothing of
// theirs at that distance), which are tested whatever the byte. A bucket that is
// still large is split again at another distance:
//
//     DEADBEEF ?? 10 00       key DEADBEEF ends at x; rel +2 is 10 or 11 ...
//     DEADBEEF ?? 10 01       split at x + 2: 40 buckets by the first tail byte,
//     ...                     each split again at x + 3: one entry per bucket
//     DEADBEEF ?? 37 0F
//
// An occurrence then costs a few table steps and the tests of the entries that can
// still match. The answers do not change: an entry left out of a bucket needs
// another byte where the split looked, and the scanners keep the best of what they
// are handed in any order.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "KeyTrie.h"
#include "ScanWindow.h"

namespace qv::scan {

class KeyDispatch {
  public:
    // Lists of at most this many entries are tested whole.
    static constexpr std::size_t kSplitFrom = 16;
    // The farthest distance from the key's end a split reads.
    static constexpr std::int32_t kReach = 32;
    static constexpr int kMaxDepth = 4;

    // The plain byte (0 to 255) the item of the list needs at x + rel when its key
    // ends at x, or -1 when it needs none there.
    using ByteAt = std::function<int(int list, std::uint32_t item, std::int32_t rel)>;

    KeyDispatch() = default;
    KeyDispatch(const KeyTrie& trie, const ByteAt& byteAt);

    // Hands `test` the items of [first, last), the items of `list` at the trie
    // output `output` whose keys end at buffer position x, that may match there: as
    // one range, or as several.
    template <class Test>
    void Visit(int list, std::int32_t output, const ScanWindow& window, std::size_t x,
               const std::uint32_t* first, const std::uint32_t* last, Test&& test) const {
        if (static_cast<std::size_t>(last - first) <= kSplitFrom) {
            test(first, last);
            return;
        }
        const auto root = roots_.find(RootKey(list, output));
        if (root == roots_.end()) {
            test(first, last);
            return;
        }
        const std::uint32_t* items = items_.data();
        for (std::int32_t s = root->second;;) {
            const Split& split = splits_[static_cast<std::size_t>(s)];
            if (split.anyBegin != split.anyEnd) test(items + split.anyBegin, items + split.anyEnd);
            const std::int64_t at = static_cast<std::int64_t>(x) + split.rel;
            if (at < 0 || at >= static_cast<std::int64_t>(window.length)) return;
            const Bucket& bucket = buckets_[split.buckets + window.data[at]];
            if (bucket.split >= 0) {
                s = bucket.split;
                continue;
            }
            if (bucket.begin != bucket.end) test(items + bucket.begin, items + bucket.end);
            return;
        }
    }

    // The number of lists split (for tests).
    std::size_t SplitLists() const { return roots_.size(); }

  private:
    struct Split {
        std::int32_t rel;
        std::uint32_t anyBegin;
        std::uint32_t anyEnd;
        std::uint32_t buckets;  // 256 buckets from here
    };
    struct Bucket {
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        std::int32_t split = -1;  // a further split of the bucket's entries
    };

    static std::uint64_t RootKey(int list, std::int32_t output) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(output)) << 2 |
               static_cast<unsigned>(list);
    }
    // Splits the items; -1 when no distance parts them.
    std::int32_t Build(int list, const std::vector<std::uint32_t>& items, int depth, const ByteAt& byteAt);

    std::unordered_map<std::uint64_t, std::int32_t> roots_;
    std::vector<Split> splits_;
    std::vector<Bucket> buckets_;
    std::vector<std::uint32_t> items_;
};

}  // namespace qv::scan
