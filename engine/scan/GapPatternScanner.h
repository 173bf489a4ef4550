// The scanner of patterns with gaps (kind 2).
//
// A gap pattern is a chain of segments; each segment must start within its gap of
// the end of the one before it, and the first must satisfy the record's location.
// "4D5A{2-4}5045" matches "4D 5A .. .. 50 45" and "4D 5A .. .. .. .. 50 45": the
// second segment starts 2 to 4 bytes after the first one's end.
//
// Chains. Records that begin alike share the beginning of their chains: two records
// whose first segments have the same codes, location and target, and whose second
// segments have the same codes and gap, and so on, walk one chain of nodes as far as
// they agree. "DEADBEEF{0-64}0102" and "DEADBEEF{0-64}0304" share the node of
// DEADBEEF and part at their second segments:
//
//     DEADBEEF --{0-64}--> 0102   (record 0 ends here)
//              --{0-64}--> 0304   (record 1 ends here)
//
// So each occurrence of DEADBEEF is tested and remembered once, whatever the number
// of records that begin with it.
//
// Each node is found through its segment's rarest run of plain bytes in the key
// automaton (KeyTrie.h) and tested against its codes, like a kind-1 entry. The chains are
// followed forward during the same single pass, by keeping for each node the ends
// of the chains that reach it: a chain reaches a node when an occurrence of it
// starts at t and its parent node has a chain end e with e + smallest gap <= t <=
// e + largest gap. An occurrence of the parent always ends before an occurrence of
// the child that it leads to starts, and the run it is found by ends earlier still,
// so one pass is enough.
//
// Bounded memory. A node keeps the first chain end it ever had (it serves every
// child without an upper gap limit) and, when it has children with an upper limit,
// the ends that such a child may still use, as ranges of consecutive offsets. An end
// is dropped as soon as the scan has moved so far that no later occurrence of any
// child can start within reach of it; so a node holds at most as many ranges as its
// largest gap spans, however often its segment occurs, and no chain is lost. A
// crafted file (20 MiB of zeros against "0000*0000{5}01", or 70,000 times "AA 00"
// against "AA{0-4}BBCC") costs one step per occurrence and a few ranges.
//
// The answer is the lowest record index whose last segment was reached, as if the
// records were searched in order after the whole file.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <vector>

#include "ScanWindow.h"

namespace qv::scan {

class PatternDatabase;

class GapPatternScanner {
  public:
    static constexpr std::uint32_t kNoParent = ~std::uint32_t{0};

    // One node of the chains: a segment reached through the chain of its parents.
    struct Node {
        std::uint32_t segment;       // a segment with this node's codes, key and gap
        std::uint32_t parent;        // kNoParent for a first segment
        std::int64_t lowestRecord;   // the lowest record whose chain passes here
        std::int64_t finalRecord;    // the lowest record whose chain ends here, or -1
        std::uint64_t boundedReach;  // the largest upper gap limit of its children
        bool boundedChild;           // some child has an upper gap limit
        bool unboundedChild;         // some child has none
    };

    // One scan's chains: per node, the ends of the chains that reach it. Kept across
    // scans (Reset between files) so that a scanning thread reuses its memory.
    class State {
      public:
        std::int64_t Answer() const { return best_; }
        // Forgets the last file's chains and answer, keeping the memory.
        void Reset();
        // The most ranges any node holds now (for tests of the memory bound).
        std::size_t LargestRangeCount() const;

      private:
        friend class GapPatternScanner;
        static constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};
        struct Range {
            std::uint64_t first;
            std::uint64_t last;
        };
        struct Chain {
            std::uint64_t earliest = kNoEnd;
            std::vector<Range> ranges;  // ascending; [head, size) are live
            std::size_t head = 0;
        };
        std::vector<Chain> chains_;
        std::vector<std::uint32_t> touched_;
        std::int64_t best_ = -1;
    };

    // Throws std::runtime_error when the database has no records.
    explicit GapPatternScanner(const PatternDatabase& database);

    bool Empty() const { return nodes_.empty(); }
    // The nodes, each found through the key of its segment.
    const std::vector<Node>& Nodes() const { return nodes_; }

    // Takes the nodes [first, last) whose keys end at buffer position x.
    void OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                  const std::uint32_t* last, State& state) const;

  private:
    bool Reached(const State::Chain& parent, const Node& node, std::uint64_t t) const;
    void AddEnd(State& state, std::uint32_t n, std::uint64_t end, std::uint64_t earliestStart) const;

    const PatternDatabase& database_;
    std::vector<Node> nodes_;
    std::uint32_t longestKeyEnd_ = 0;  // of the runs the nodes are found by
};

}  // namespace qv::scan
