#include "KeyDispatch.h"

#include <algorithm>
#include <array>

namespace qv::scan {

KeyDispatch::KeyDispatch(const KeyTrie& trie, const ByteAt& byteAt) {
    std::vector<std::uint32_t> items;
    for (std::uint32_t output = 0; output < trie.OutputCount(); ++output) {
        for (int list = 0; list < KeyTrie::kListCount; ++list) {
            const auto [first, last] = trie.Items(static_cast<std::int32_t>(output), list);
            if (static_cast<std::size_t>(last - first) <= kSplitFrom) continue;
            items.assign(first, last);
            const std::int32_t root = Build(list, items, 0, byteAt);
            if (root >= 0) roots_[RootKey(list, static_cast<std::int32_t>(output))] = root;
        }
    }
}

// The distance chosen is the one after which the most entries any one byte there
// leaves to test is least (those without a plain byte there count for every byte).
std::int32_t KeyDispatch::Build(int list, const std::vector<std::uint32_t>& items, int depth,
                                const ByteAt& byteAt) {
    std::int32_t bestRel = 0;
    std::size_t bestCost = items.size();
    std::size_t bestAny = items.size();
    std::array<std::uint32_t, 256> counts;
    for (std::int32_t rel = -kReach; rel <= kReach; ++rel) {
        counts.fill(0);
        std::size_t any = 0;
        for (const std::uint32_t item : items) {
            const int b = byteAt(list, item, rel);
            if (b < 0)
                ++any;
            else
                ++counts[static_cast<std::size_t>(b)];
        }
        const std::size_t cost = any + *std::max_element(counts.begin(), counts.end());
        if (cost < bestCost || (cost == bestCost && any < bestAny)) {
            bestRel = rel;
            bestCost = cost;
            bestAny = any;
        }
    }
    if (bestCost >= items.size()) return -1;

    const auto s = static_cast<std::int32_t>(splits_.size());
    splits_.push_back({bestRel, 0, 0, static_cast<std::uint32_t>(buckets_.size())});
    buckets_.resize(buckets_.size() + 256);
    std::array<std::vector<std::uint32_t>, 256> byByte;
    std::vector<std::uint32_t> any;
    for (const std::uint32_t item : items) {
        const int b = byteAt(list, item, bestRel);
        (b < 0 ? any : byByte[static_cast<std::size_t>(b)]).push_back(item);
    }
    splits_[static_cast<std::size_t>(s)].anyBegin = static_cast<std::uint32_t>(items_.size());
    items_.insert(items_.end(), any.begin(), any.end());
    splits_[static_cast<std::size_t>(s)].anyEnd = static_cast<std::uint32_t>(items_.size());
    for (std::size_t b = 0; b < 256; ++b) {
        const std::vector<std::uint32_t>& bucketItems = byByte[b];
        std::int32_t child = -1;
        if (bucketItems.size() > kSplitFrom && depth + 1 < kMaxDepth)
            child = Build(list, bucketItems, depth + 1, byteAt);
        Bucket& bucket = buckets_[splits_[static_cast<std::size_t>(s)].buckets + b];
        bucket.split = child;
        if (child >= 0) continue;
        bucket.begin = static_cast<std::uint32_t>(items_.size());
        items_.insert(items_.end(), bucketItems.begin(), bucketItems.end());
        bucket.end = static_cast<std::uint32_t>(items_.size());
    }
    return s;
}

}  // namespace qv::scan
