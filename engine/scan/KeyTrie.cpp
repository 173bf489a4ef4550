#include "KeyTrie.h"

#include <algorithm>
#include <array>
#include <map>

namespace qv::scan {

KeyTrie::KeyTrie(const std::vector<Key>& keys) {
    // The plain trie first: children in ordered maps, and each node's own items.
    std::vector<std::map<unsigned char, std::uint32_t>> children(1);
    std::vector<std::array<std::vector<std::uint32_t>, 2>> own(1);
    std::vector<std::uint32_t> depth(1, 0);
    for (const Key& key : keys) {
        std::uint32_t node = kRoot;
        for (std::uint32_t i = 0; i < key.length; ++i) {
            auto [it, added] =
                children[node].try_emplace(key.bytes[i], static_cast<std::uint32_t>(children.size()));
            if (added) {
                children.emplace_back();
                own.emplace_back();
                depth.push_back(depth[node] + 1);
            }
            node = it->second;
        }
        own[node][key.list].push_back(key.item);
    }
    const std::size_t count = children.size();

    // Failure links and merged items, breadth first: a node's link is shallower, so
    // its merged items are ready when the node's are made.
    fail_.assign(count, kRoot);
    std::vector<std::uint32_t> order;
    order.reserve(count);
    order.push_back(kRoot);
    std::vector<std::array<std::vector<std::uint32_t>, 2>> merged(count);
    merged[kRoot] = own[kRoot];
    for (std::size_t head = 0; head < order.size(); ++head) {
        const std::uint32_t node = order[head];
        for (const auto& [byte, child] : children[node]) {
            if (node != kRoot) {
                std::uint32_t f = fail_[node];
                for (;;) {
                    const auto it = children[f].find(byte);
                    if (it != children[f].end()) {
                        fail_[child] = it->second;
                        break;
                    }
                    if (f == kRoot) {
                        fail_[child] = kRoot;
                        break;
                    }
                    f = fail_[f];
                }
            }
            for (int list = 0; list < 2; ++list) {
                std::vector<std::uint32_t>& m = merged[child][list];
                const std::vector<std::uint32_t>& a = own[child][list];
                const std::vector<std::uint32_t>& b = merged[fail_[child]][list];
                m.reserve(a.size() + b.size());
                std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(m));
            }
            order.push_back(child);
        }
    }

    // Sorted child arrays, outputs.
    childStart_.assign(count + 1, 0);
    output_.assign(count, -1);
    for (std::uint32_t node = 0; node < count; ++node) {
        childStart_[node] = static_cast<std::uint32_t>(childByte_.size());
        for (const auto& [byte, child] : children[node]) {
            childByte_.push_back(byte);
            childNode_.push_back(child);
        }
        if (merged[node][0].empty() && merged[node][1].empty()) continue;
        OutputRange range{};
        for (int list = 0; list < 2; ++list) {
            range.begin[list] = static_cast<std::uint32_t>(items_.size());
            items_.insert(items_.end(), merged[node][list].begin(), merged[node][list].end());
            range.end[list] = static_cast<std::uint32_t>(items_.size());
        }
        output_[node] = static_cast<std::int32_t>(outputs_.size());
        outputs_.push_back(range);
    }
    childStart_[count] = static_cast<std::uint32_t>(childByte_.size());

    // Full tables for the root and the nodes one byte deep, filled in breadth-first
    // order so that a node's link (shallower) has its table before the node.
    denseRow_.assign(count, -1);
    for (std::uint32_t node : order) {
        if (depth[node] > 1) break;
        const auto row = static_cast<std::int32_t>(dense_.size() / 256);
        denseRow_[node] = row;
        dense_.resize(dense_.size() + 256);
        std::uint32_t* table = dense_.data() + static_cast<std::size_t>(row) * 256;
        for (unsigned b = 0; b < 256; ++b) {
            const auto it = children[node].find(static_cast<unsigned char>(b));
            if (it != children[node].end())
                table[b] = it->second;
            else
                table[b] = node == kRoot ? kRoot
                                         : dense_[static_cast<std::size_t>(denseRow_[fail_[node]]) * 256 + b];
        }
    }
}

}  // namespace qv::scan
