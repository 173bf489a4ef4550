#include "KeyTrie.h"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>

namespace qv::scan {

KeyTrie::KeyTrie(const std::vector<Key>& keys) {
    // The plain trie first: children in ordered maps, and each node's own items.
    std::vector<std::map<unsigned char, std::uint32_t>> children(1);
    std::vector<std::array<std::vector<std::uint32_t>, kListCount>> own(1);
    for (const Key& key : keys) {
        std::uint32_t node = kRoot;
        for (std::uint32_t i = 0; i < key.length; ++i) {
            auto [it, added] =
                children[node].try_emplace(key.bytes[i], static_cast<std::uint32_t>(children.size()));
            if (added) {
                if (children.size() >= kNodeMask) throw std::length_error("too many pattern keys");
                children.emplace_back();
                own.emplace_back();
            }
            node = it->second;
        }
        own[node][key.list].push_back(key.item);
    }
    const std::size_t count = children.size();

    // Breadth-first order, and the new numbers in that order.
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> depth(count, 0);
    order.reserve(count);
    order.push_back(kRoot);
    for (std::size_t head = 0; head < order.size(); ++head)
        for (const auto& [byte, child] : children[order[head]]) {
            depth[child] = depth[order[head]] + 1;
            order.push_back(child);
        }
    std::vector<std::uint32_t> number(count);
    for (std::uint32_t i = 0; i < count; ++i) number[order[i]] = i;
    denseCount_ = 0;
    while (denseCount_ < count && depth[order[denseCount_]] <= 1) ++denseCount_;
    // depthStart_[d]: the first node number of depth d or more.
    for (std::uint32_t n = 0; n < count; ++n)
        while (depthStart_.size() <= depth[order[n]]) depthStart_.push_back(n);

    // Failure links (old numbers) and merged items: a node's link is shallower, so
    // its merged items are ready when the node's are made.
    std::vector<std::uint32_t> fail(count, kRoot);
    std::vector<std::array<std::vector<std::uint32_t>, kListCount>> merged(count);
    merged[kRoot] = own[kRoot];
    for (std::uint32_t node : order) {
        for (const auto& [byte, child] : children[node]) {
            if (node != kRoot) {
                for (std::uint32_t f = fail[node];; f = fail[f]) {
                    const auto it = children[f].find(byte);
                    if (it != children[f].end()) {
                        fail[child] = it->second;
                        break;
                    }
                    if (f == kRoot) break;
                }
            }
            for (int list = 0; list < kListCount; ++list) {
                std::vector<std::uint32_t>& m = merged[child][list];
                const std::vector<std::uint32_t>& a = own[child][list];
                const std::vector<std::uint32_t>& b = merged[fail[child]][list];
                m.reserve(a.size() + b.size());
                std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(m));
            }
        }
    }

    // Everything in the new numbers.
    const auto flagged = [&](std::uint32_t old) {
        bool output = false;
        for (const auto& items : merged[old]) output = output || !items.empty();
        return number[old] | (output ? kOutputFlag : 0);
    };
    fail_.resize(count);
    childStart_.assign(count + 1, 0);
    output_.assign(count, -1);
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::uint32_t old = order[n];
        fail_[n] = number[fail[old]];
        childStart_[n] = static_cast<std::uint32_t>(childByte_.size());
        for (const auto& [byte, child] : children[old]) {
            childByte_.push_back(byte);
            childNode_.push_back(flagged(child));
        }
        if (!(flagged(old) & kOutputFlag)) continue;
        OutputRange range{};
        for (int list = 0; list < kListCount; ++list) {
            range.begin[list] = static_cast<std::uint32_t>(items_.size());
            items_.insert(items_.end(), merged[old][list].begin(), merged[old][list].end());
            range.end[list] = static_cast<std::uint32_t>(items_.size());
        }
        output_[n] = static_cast<std::int32_t>(outputs_.size());
        outputs_.push_back(range);
    }
    childStart_[count] = static_cast<std::uint32_t>(childByte_.size());

    // Full tables for the dense nodes, in breadth-first order, so that a node's link
    // (shallower, so numbered lower) has its table first.
    dense_.assign(static_cast<std::size_t>(denseCount_) * 256, 0);
    for (std::uint32_t n = 0; n < denseCount_; ++n) {
        const std::uint32_t old = order[n];
        std::uint32_t* table = dense_.data() + static_cast<std::size_t>(n) * 256;
        for (unsigned b = 0; b < 256; ++b) {
            const auto it = children[old].find(static_cast<unsigned char>(b));
            if (it != children[old].end())
                table[b] = flagged(it->second);
            else
                table[b] = n == kRoot ? kRoot : dense_[static_cast<std::size_t>(fail_[n]) * 256 + b];
        }
    }
}

}  // namespace qv::scan
