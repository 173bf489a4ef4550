// The key automaton of the three pattern scanners: a trie of keys with
// Aho-Corasick failure links, so that one pass over the file sees every occurrence
// of every key, including occurrences that begin inside a partial match that then
// breaks.
//
// Each plain pattern, kind-1 pattern and gap segment has a key: up to ten plain
// bytes of it (its leading bytes, or its first plain bytes when it begins with a
// wildcard). The trie holds all keys; a node stands for the key prefix spelled on the way to it.
// A node's failure link points to the node of its longest proper suffix that is
// also a prefix in the trie. Walking the text, a byte with no child at the current
// node follows failure links until some node has that child (the root has every
// byte). Every node also knows all keys that end at it: its own, and those of the
// nodes along its failure links. Example, keys "ab" and "aab" over "aaab":
//
//     a   -> node "a"
//     a   -> node "aa"
//     a   -> "aa" has no child a; its link is "a", which has: node "aa"
//     b   -> node "aab": keys "aab" (its own) and "ab" (via its link "ab") end here
//
// Both keys are seen, ending at the fourth byte. The naive walk that returns to the
// root on a mismatch would lose "aab" here, and "00 00 01" in "00 00 00 01".
//
// The root and the nodes one byte deep keep a full table of 256 next nodes, so the
// common steps cost one load; deeper nodes keep their children sorted by byte. The
// nodes are numbered breadth first, so "one byte deep or less" is a comparison.
// Each step's answer carries a flag that says whether keys end at the node.
//
// Skipping. While the walk is no more than one byte deep, its state depends on the
// last byte alone, and no key occurrence can be in progress that began earlier.
// A start filter (a bit per hash of three bytes, set for the first three bytes of
// every key, and for every continuation of a shorter key) says where a key can
// begin; start positions whose three bytes are not in it begin no key, so the walk
// may pass over them and restart at the root where the filter says yes. The
// result is the same walk, minus stretches where it could find nothing.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv::scan {

class KeyTrie {
  public:
    static constexpr std::uint32_t kRoot = 0;
    static constexpr std::uint32_t kOutputFlag = 0x80000000u;
    static constexpr std::uint32_t kNodeMask = 0x7FFFFFFFu;
    static constexpr int kListCount = 3;

    // One key and the item (an entry or segment number of its list) it stands for.
    struct Key {
        const unsigned char* bytes;
        std::uint32_t length;  // 1 or more
        std::uint32_t list;    // which list the item belongs to (0 to kListCount - 1)
        std::uint32_t item;
    };

    // Items are kept per node sorted by number, for each list. Throws
    // std::length_error when the keys need more nodes than a step can name.
    explicit KeyTrie(const std::vector<Key>& keys);

    std::uint32_t NodeCount() const { return static_cast<std::uint32_t>(fail_.size()); }
    // Nodes [0, DenseCount()) are the root and the nodes one byte deep.
    std::uint32_t DenseCount() const { return denseCount_; }

    // The next node for a byte, with kOutputFlag set when keys end there.
    std::uint32_t Next(std::uint32_t node, unsigned char byte) const {
        for (;;) {
            if (node < denseCount_) return dense_[static_cast<std::size_t>(node) * 256 + byte];
            const std::uint32_t begin = childStart_[node], end = childStart_[node + 1];
            for (std::uint32_t i = begin; i < end; ++i)
                if (childByte_[i] == byte) return childNode_[i];
            node = fail_[node];
        }
    }

    // True when a key may begin with the three bytes at p.
    bool MayStart(const unsigned char* p) const {
        return Bit(static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16)) != 0;
    }

    // The first position from s on, below end - 2, where a key may start (or
    // end - 2 when there is none); data[s .. end) must be readable.
    std::size_t SkipToStart(const unsigned char* data, std::size_t s, std::size_t end) const {
        if constexpr (std::endian::native == std::endian::little) {
            // Four positions per step from one eight-byte load.
            while (s + 8 <= end) {
                std::uint64_t w;
                std::memcpy(&w, data + s, sizeof w);
                if (Bit(static_cast<std::uint32_t>(w) & 0xFFFFFF) |
                    Bit(static_cast<std::uint32_t>(w >> 8) & 0xFFFFFF) |
                    Bit(static_cast<std::uint32_t>(w >> 16) & 0xFFFFFF) |
                    Bit(static_cast<std::uint32_t>(w >> 24) & 0xFFFFFF))
                    break;
                s += 4;
            }
        }
        while (s + 2 < end && !MayStart(data + s)) ++s;
        return s;
    }

    // -1 when no key ends at the node, else the index to pass to Items().
    std::int32_t OutputOf(std::uint32_t node) const { return output_[node]; }

    // The items of a list whose keys end at a node with outputs, in number order.
    std::pair<const std::uint32_t*, const std::uint32_t*> Items(std::int32_t output, int list) const {
        const std::uint32_t* base = items_.data();
        const OutputRange& r = outputs_[static_cast<std::size_t>(output)];
        return {base + r.begin[list], base + r.end[list]};
    }

  private:
    // The filter has 2^kFilterBits bits, few enough to stay in the processor's
    // second-level cache; three bytes are hashed onto them.
    static constexpr unsigned kFilterBits = 22;
    static std::uint32_t FilterIndex(std::uint32_t threeBytes) {
        return (threeBytes * 2654435761u) >> (32 - kFilterBits);
    }
    std::uint64_t Bit(std::uint32_t threeBytes) const {
        const std::uint32_t index = FilterIndex(threeBytes);
        return (startFilter_[index >> 6] >> (index & 63)) & 1;
    }

    struct OutputRange {
        std::uint32_t begin[kListCount];
        std::uint32_t end[kListCount];
    };

    std::uint32_t denseCount_ = 0;
    std::vector<std::uint32_t> fail_;
    std::vector<std::uint32_t> dense_;       // per dense node, 256 flagged next nodes
    std::vector<std::uint32_t> childStart_;  // per node + end mark
    std::vector<unsigned char> childByte_;
    std::vector<std::uint32_t> childNode_;  // flagged
    std::vector<std::uint64_t> startFilter_;
    std::vector<std::int32_t> output_;
    std::vector<OutputRange> outputs_;
    std::vector<std::uint32_t> items_;
};

}  // namespace qv::scan
