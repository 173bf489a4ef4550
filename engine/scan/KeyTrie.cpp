#include "KeyTrie.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace qv::scan {

// Built in flat arrays from the keys in byte order, so that a database of many
// thousand keys loads quickly and in little memory: the sorted keys give the trie in
// depth-first order (each key shares the path of its common prefix with the one
// before it), which is then renumbered breadth first.
KeyTrie::KeyTrie(const std::vector<Key>& keys) {
    std::vector<std::uint32_t> sorted(keys.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
        const Key& x = keys[a];
        const Key& y = keys[b];
        const int c = std::memcmp(x.bytes, y.bytes, std::min(x.length, y.length));
        return c != 0 ? c < 0 : x.length < y.length;
    };
    std::stable_sort(sorted.begin(), sorted.end(), less);

    // Depth-first: per node its byte, depth, parent, and its children as a run of the
    // nodes made right after it in increasing byte order, linked by nextSibling.
    std::vector<unsigned char> byte(1, 0);
    std::vector<std::uint16_t> depth(1, 0);
    std::vector<std::uint32_t> firstChild(1, 0), nextSibling(1, 0), lastChild(1, 0);
    std::vector<std::uint32_t> keyNode(keys.size());
    std::vector<std::uint32_t> path(1, kRoot);  // the nodes of the previous key
    const Key* previous = nullptr;
    for (const std::uint32_t k : sorted) {
        const Key& key = keys[k];
        std::uint32_t common = 0;
        if (previous != nullptr)
            while (common < key.length && common < previous->length &&
                   key.bytes[common] == previous->bytes[common])
                ++common;
        path.resize(common + 1);
        for (std::uint32_t i = common; i < key.length; ++i) {
            const std::uint32_t parent = path.back();
            const auto node = static_cast<std::uint32_t>(byte.size());
            if (node >= kNodeMask) throw std::length_error("too many pattern keys");
            byte.push_back(key.bytes[i]);
            depth.push_back(static_cast<std::uint16_t>(i + 1));
            firstChild.push_back(0);
            nextSibling.push_back(0);
            lastChild.push_back(0);
            if (firstChild[parent] == 0)
                firstChild[parent] = node;
            else
                nextSibling[lastChild[parent]] = node;
            lastChild[parent] = node;
            path.push_back(node);
        }
        keyNode[k] = path[key.length];
        previous = &key;
    }
    const auto count = static_cast<std::uint32_t>(byte.size());

    // Breadth-first numbers; a node's children stay together, in byte order.
    std::vector<std::uint32_t> order;
    order.reserve(count);
    order.push_back(kRoot);
    for (std::size_t head = 0; head < order.size(); ++head)
        for (std::uint32_t c = firstChild[order[head]]; c != 0; c = nextSibling[c]) order.push_back(c);
    std::vector<std::uint32_t> number(count);
    for (std::uint32_t i = 0; i < count; ++i) number[order[i]] = i;
    denseCount_ = 0;
    while (denseCount_ < count && depth[order[denseCount_]] <= 1) ++denseCount_;
    // depthStart_[d]: the first node number of depth d or more.
    for (std::uint32_t n = 0; n < count; ++n)
        while (depthStart_.size() <= depth[order[n]]) depthStart_.push_back(n);
    childStart_.assign(count + 1, 0);
    childByte_.reserve(count - 1);
    childNode_.reserve(count - 1);
    for (std::uint32_t n = 0; n < count; ++n) {
        childStart_[n] = static_cast<std::uint32_t>(childByte_.size());
        for (std::uint32_t c = firstChild[order[n]]; c != 0; c = nextSibling[c]) {
            childByte_.push_back(byte[c]);
            childNode_.push_back(number[c]);
        }
    }
    childStart_[count] = static_cast<std::uint32_t>(childByte_.size());
    std::vector<unsigned char>().swap(byte);
    std::vector<std::uint32_t>().swap(firstChild);
    std::vector<std::uint32_t>().swap(nextSibling);
    std::vector<std::uint32_t>().swap(lastChild);

    // Each node's own items, in the new numbers, sorted by list and item.
    struct Own {
        std::uint32_t node;
        std::uint32_t list;
        std::uint32_t item;
    };
    std::vector<Own> own(keys.size());
    for (std::uint32_t k = 0; k < keys.size(); ++k) own[k] = {number[keyNode[k]], keys[k].list, keys[k].item};
    std::sort(own.begin(), own.end(), [](const Own& a, const Own& b) {
        return a.node != b.node ? a.node < b.node : a.list != b.list ? a.list < b.list : a.item < b.item;
    });
    std::vector<std::uint32_t> ownStart(count + 1, 0);
    for (const Own& o : own) ++ownStart[o.node + 1];
    std::partial_sum(ownStart.begin(), ownStart.end(), ownStart.begin());

    // Failure links, breadth first (a node's link is shallower, so it is ready), and
    // output links: the nearest node along the failure links that has items of its
    // own.
    const auto child = [&](std::uint32_t node, unsigned char b) -> std::int64_t {
        const auto first = childByte_.begin() + childStart_[node],
                   last = childByte_.begin() + childStart_[node + 1];
        const auto it = std::lower_bound(first, last, b);
        return it != last && *it == b
                   ? std::int64_t{childNode_[static_cast<std::size_t>(it - childByte_.begin())]}
                   : -1;
    };
    fail_.assign(count, kRoot);
    std::vector<std::uint32_t> outputLink(count, kRoot);
    const auto hasOwn = [&](std::uint32_t n) { return ownStart[n + 1] > ownStart[n]; };
    for (std::uint32_t n = 0; n < count; ++n) {
        for (std::uint32_t i = childStart_[n]; i < childStart_[n + 1]; ++i) {
            const std::uint32_t c = childNode_[i];
            if (n != kRoot) {
                for (std::uint32_t f = fail_[n];; f = fail_[f]) {
                    const std::int64_t next = child(f, childByte_[i]);
                    if (next >= 0) {
                        fail_[c] = static_cast<std::uint32_t>(next);
                        break;
                    }
                    if (f == kRoot) break;
                }
            }
            const std::uint32_t f = fail_[c];
            outputLink[c] = hasOwn(f) ? f : outputLink[f];
        }
    }

    // Each node's items: its own and those of its output links, merged per list.
    output_.assign(count, -1);
    std::vector<std::uint32_t> merged;
    for (std::uint32_t n = 0; n < count; ++n) {
        if (!hasOwn(n) && outputLink[n] == kRoot && !hasOwn(kRoot)) continue;
        OutputRange range{};
        bool any = false;
        for (int list = 0; list < kListCount; ++list) {
            merged.clear();
            for (std::uint32_t m = n;; m = outputLink[m]) {
                for (std::uint32_t o = ownStart[m]; o < ownStart[m + 1]; ++o)
                    if (own[o].list == static_cast<std::uint32_t>(list)) merged.push_back(own[o].item);
                if (m == kRoot) break;
            }
            std::sort(merged.begin(), merged.end());
            range.begin[list] = static_cast<std::uint32_t>(items_.size());
            items_.insert(items_.end(), merged.begin(), merged.end());
            range.end[list] = static_cast<std::uint32_t>(items_.size());
            any = any || !merged.empty();
        }
        if (!any) {
            items_.resize(range.begin[0]);
            continue;
        }
        output_[n] = static_cast<std::int32_t>(outputs_.size());
        outputs_.push_back(range);
    }
    // The steps carry the flag that keys end at the node reached.
    for (std::uint32_t& c : childNode_)
        if (output_[c] >= 0) c |= kOutputFlag;

    // Full tables for the dense nodes, in breadth-first order, so that a node's link
    // (shallower, so numbered lower) has its table first.
    dense_.assign(static_cast<std::size_t>(denseCount_) * 256, 0);
    for (std::uint32_t n = 0; n < denseCount_; ++n) {
        std::uint32_t* table = dense_.data() + static_cast<std::size_t>(n) * 256;
        for (unsigned b = 0; b < 256; ++b)
            table[b] = n == kRoot ? kRoot : dense_[static_cast<std::size_t>(fail_[n]) * 256 + b];
        for (std::uint32_t i = childStart_[n]; i < childStart_[n + 1]; ++i)
            table[childByte_[i]] = childNode_[i];
    }
}

}  // namespace qv::scan
