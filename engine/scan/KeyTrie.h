// The key automaton of the three pattern scanners: a trie of keys with
// Aho-Corasick failure links, so that one pass over the file sees every occurrence
// of every key, including occurrences that begin inside a partial match that then
// breaks.
//
// Each plain pattern, kind-1 pattern and gap segment is found through a key: its
// rarest run of up to ten plain bytes (PatternDatabase.h). The trie holds all keys; a node stands for the key
// prefix spelled on the way to it. A node's failure link points to the node of its longest proper suffix that
// is also a prefix in the trie. Walking the text, a byte with no child at the current node follows failure
// links until some node has that child (the root has every byte). Every node also knows all keys that end at
// it: its own, and those of the nodes along its failure links. Example, keys "ab" and "aab" over "aaab":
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
// common steps cost one load; deeper nodes keep their children sorted by byte (and
// a node with many children is searched by halves: keys cut from programs share
// many prefixes, such as 48 8B). The
// nodes are numbered breadth first, so "one byte deep or less" is a comparison.
// Each step's answer carries a flag that says whether keys end at the node.
//
// The scan walks the automaton only where a key may be (KeyFilter.h), from the root.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv::scan {

class KeyTrie {
  public:
    static constexpr std::uint32_t kRoot = 0;
    static constexpr std::uint32_t kOutputFlag = 0x80000000u;
    static constexpr std::uint32_t kNodeMask = 0x7FFFFFFFu;
    static constexpr int kListCount = 3;
    // Children of a sparse node looked at one by one; more are searched by halves.
    static constexpr std::uint32_t kLinearChildren = 8;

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
    // True when the node stands for fewer than `depth` bytes (nodes are numbered by
    // depth, so this is one comparison).
    bool Shallower(std::uint32_t node, std::size_t depth) const {
        return depth >= depthStart_.size() || node < depthStart_[depth];
    }

    // The next node for a byte, with kOutputFlag set when keys end there.
    std::uint32_t Next(std::uint32_t node, unsigned char byte) const {
        for (;;) {
            if (node < denseCount_) return dense_[static_cast<std::size_t>(node) * 256 + byte];
            std::uint32_t begin = childStart_[node], end = childStart_[node + 1];
            if (end - begin <= kLinearChildren) {
                for (std::uint32_t i = begin; i < end; ++i)
                    if (childByte_[i] == byte) return childNode_[i];
            } else {
                // Children are sorted by byte.
                while (end - begin > 1) {
                    const std::uint32_t middle = begin + (end - begin) / 2;
                    (childByte_[middle] <= byte ? begin : end) = middle;
                }
                if (childByte_[begin] == byte) return childNode_[begin];
            }
            node = fail_[node];
        }
    }

    // The nodes where keys end have outputs 0 to OutputCount() - 1.
    std::uint32_t OutputCount() const { return static_cast<std::uint32_t>(outputs_.size()); }
    // -1 when no key ends at the node, else the index to pass to Items().
    std::int32_t OutputOf(std::uint32_t node) const { return output_[node]; }

    // The items of a list whose keys end at a node with outputs, in number order.
    std::pair<const std::uint32_t*, const std::uint32_t*> Items(std::int32_t output, int list) const {
        const std::uint32_t* base = items_.data();
        const OutputRange& r = outputs_[static_cast<std::size_t>(output)];
        return {base + r.begin[list], base + r.end[list]};
    }

  private:
    struct OutputRange {
        std::uint32_t begin[kListCount];
        std::uint32_t end[kListCount];
    };

    std::uint32_t denseCount_ = 0;
    std::vector<std::uint32_t> depthStart_;
    std::vector<std::uint32_t> fail_;
    std::vector<std::uint32_t> dense_;       // per dense node, 256 flagged next nodes
    std::vector<std::uint32_t> childStart_;  // per node + end mark
    std::vector<unsigned char> childByte_;
    std::vector<std::uint32_t> childNode_;  // flagged
    std::vector<std::int32_t> output_;
    std::vector<OutputRange> outputs_;
    std::vector<std::uint32_t> items_;
};

}  // namespace qv::scan
