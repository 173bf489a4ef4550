// The key automaton of the short-pattern and gap scanners: a trie of keys with
// Aho-Corasick failure links, so that one pass over the file sees every occurrence
// of every key, including occurrences that begin inside a partial match that then
// breaks.
//
// Each kind-1 pattern and each gap segment has a key: up to ten plain bytes of it
// (its leading bytes, or its first plain bytes when it begins with a wildcard). The
// trie holds all keys; a node stands for the key prefix spelled on the way to it.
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
// common steps cost one load; deeper nodes keep their children sorted by byte.
//
// The automaton is built once per database and only read by scans; a walk's state
// is one node number, kept by the caller.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::scan {

class KeyTrie {
  public:
    static constexpr std::uint32_t kRoot = 0;

    // One key and the item (an entry or segment number of its list) it stands for.
    struct Key {
        const unsigned char* bytes;
        std::uint32_t length;  // 1 or more
        std::uint32_t list;    // which list the item belongs to (0 or 1)
        std::uint32_t item;
    };

    // Items are kept per node sorted by number, for each of the two lists.
    explicit KeyTrie(const std::vector<Key>& keys);

    std::uint32_t NodeCount() const { return static_cast<std::uint32_t>(fail_.size()); }

    std::uint32_t Next(std::uint32_t node, unsigned char byte) const {
        for (;;) {
            const std::int32_t row = denseRow_[node];
            if (row >= 0) return dense_[static_cast<std::size_t>(row) * 256 + byte];
            const std::uint32_t begin = childStart_[node], end = childStart_[node + 1];
            for (std::uint32_t i = begin; i < end; ++i)
                if (childByte_[i] == byte) return childNode_[i];
            node = fail_[node];
        }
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
    struct OutputRange {
        std::uint32_t begin[2];
        std::uint32_t end[2];
    };

    std::vector<std::uint32_t> fail_;
    std::vector<std::int32_t> denseRow_;
    std::vector<std::uint32_t> dense_;
    std::vector<std::uint32_t> childStart_;  // per node + end mark
    std::vector<unsigned char> childByte_;
    std::vector<std::uint32_t> childNode_;
    std::vector<std::int32_t> output_;
    std::vector<OutputRange> outputs_;
    std::vector<std::uint32_t> items_;
};

}  // namespace qv::scan
