// The byte-pattern engine: one question for one file, "does any byte-pattern
// definition occur in it, at the place its location demands?"
//
// Compile once, scan many. A PatternEngine is built from the definition text once
// per database load: it parses the records (PatternDatabase.h) and builds the three
// scanners, the ManberScanner for kind 0, the TernaryTreeScanner for kind 1 and the
// GapPatternScanner for kind 2, and the one key automaton they share (KeyTrie.h).
// After that it is read-only: any number of threads may scan with it at once, each
// scan keeping its own small state. A reload builds a new engine and swaps it into
// the PatternEngineSlot in one step; scans still running keep the engine they
// started with.
//
// One scan reads the file once, from its start, in rounds of a 5 MiB buffer that
// slides on by what it examined, keeping a tail as long as the longest pattern and
// the bytes a key reaches back over (so a match across the slide point is seen like
// any other; ScanWindow.h). Each byte read is handed to an optional sink (the digest
// check uses the same read). In each round the key filter (KeyFilter.h) says where a
// key may lie, and the automaton is walked there, from the root, handing each key
// that ends to its scanner. Definitions with a fixed location (an offset, the end
// of the file, a section or the entry point) do not need the filter: the automaton
// is walked where their location puts them, whatever the filter says.
//
// The answer is, as if the scanners ran one after the other: the Manber scanner's
// match if it has one (the earliest in the file), else the tree scanner's (the one
// whose key ends earliest), else the gap scanner's (the lowest record index whose
// chain is complete). Keys are found by their rarest bytes, not always in the order
// that ranks their matches, so a scanner's best match is final only once the walk
// has passed the last byte where a key of a better one could still end.
//
// Example: definitions "A:0:*:4D5A90000300000004000000:c:1:2" (kind 0) and
// "B:0:0:4D5A:c:2:2" (kind 1) on a file starting "4D 5A 90 00 03 00 00 00 04 00 00
// 00" both match; the answer is record 0, the kind-0 one.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "GapPatternScanner.h"
#include "KeyDispatch.h"
#include "KeyFilter.h"
#include "KeyTrie.h"
#include "ManberScanner.h"
#include "PatternDatabase.h"
#include "TernaryTreeScanner.h"

namespace qv::scan {

class IFile;

// Receives every byte of a scanned file once, in order.
class IByteSink {
  public:
    virtual ~IByteSink() = default;
    virtual void Consume(const unsigned char* data, std::size_t length) = 0;
};

// A scanning thread's memory, kept from one file to the next so that a scan of many
// files takes no fresh pages per file: the read buffer and the gap scanner's chains.
// It may also carry a stop flag (non-zero: stop), read before each read of a file,
// so that a request to stop ends a scan in the middle of a large file. One context
// serves one scan at a time.
class ScanContext {
  public:
    const GapPatternScanner::State& GapState() const { return gap_; }
    // The flag the scans of this context read (null: none); it must outlive them.
    void SetStopFlag(const std::atomic<int>* flag) { stop_ = flag; }
    bool StopRequested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed) != 0; }
    // True when the last scan ended at the stop flag, before its answer was final.
    bool Stopped() const { return stopped_; }

  private:
    friend class PatternEngine;
    const std::atomic<int>* stop_ = nullptr;
    bool stopped_ = false;
    std::vector<unsigned char> buffer_;
    GapPatternScanner::State gap_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> anchors_;  // this file's anchored places
};

class PatternEngine {
  public:
    static constexpr std::size_t kScanBufferLength = 0x500000;
    // The buffer of a scan of many files (the deep scan): small enough that what one
    // read brings in is still in the processor's cache when the scan reaches it.
    static constexpr std::size_t kManyFilesBufferLength = 0x40000;

    // Loads the definition text (one record a line, ColonDatabase.h), parses it and
    // builds the scanners. Throws std::runtime_error when the text holds no record
    // ("...Unable to parse patterns with an empty database").
    explicit PatternEngine(std::string_view definitionText);
    PatternEngine(const PatternEngine&) = delete;
    PatternEngine& operator=(const PatternEngine&) = delete;

    const PatternDatabase& Database() const { return database_; }
    // How many lists of entries sharing a key are split by the bytes around it
    // (KeyDispatch.h).
    std::size_t SplitKeyLists() const { return dispatch_.SplitLists(); }
    // The path the key filter's samples take (KeyFilter.h).
    KeyFilter::SamplePath FilterPath() const { return filter_.Path(); }

    // Scans the file from its start; returns the record index of the definition
    // found, or -1. At most Size() bytes are read, whatever the file holds by then
    // (a file that keeps growing, or a device that never ends, is read no further).
    // With a sink, all of them are read and handed to it even after the answer is
    // known. A context's stop flag, once set, ends the scan before its next read
    // (answer -1, Stopped()). Errors of the file (open, size, read) propagate as
    // std::runtime_error; a file that is not an executable image is scanned as such.
    // bufferLength is the buffer's size (grown, when the patterns are long, so that
    // each round reads at least half of it anew); tests make it small to bring many
    // slides into small files.
    std::int64_t ScanFile(IFile& file, IByteSink* sink = nullptr,
                          std::size_t bufferLength = kScanBufferLength) const;
    // The same with the memory of a context.
    std::int64_t ScanFile(IFile& file, ScanContext& context, IByteSink* sink = nullptr,
                          std::size_t bufferLength = kScanBufferLength) const;

  private:
    // A location that fixes where matches start, shared by some entries: the
    // automaton is walked from there for `reach` bytes.
    struct Anchor {
        std::uint32_t record;  // one record with this location
        std::uint32_t reach;
    };
    // The keys the automaton and the filter are built from.
    struct Keys {
        std::vector<unsigned char> bytes;
        std::vector<KeyTrie::Key> trie;
        std::vector<KeyFilter::Key> filter;  // the keys of entries found anywhere
        std::vector<Anchor> anchors;
    };
    static Keys CollectKeys(const PatternDatabase& database, const GapPatternScanner& gap);
    // The plain byte an item of a list needs at rel from its key's end, or -1.
    int ByteAt(int list, std::uint32_t item, std::int32_t rel) const;
    class Scan;

    PatternDatabase database_;
    ManberScanner manber_;
    TernaryTreeScanner tree_;
    GapPatternScanner gap_;
    Keys keys_;  // dropped once the automaton and the filter are built
    KeyTrie trie_;
    KeyDispatch dispatch_;
    KeyFilter filter_;
    std::vector<Anchor> anchors_;
};

// The engine the scans use, replaced whole by a reload.
class PatternEngineSlot {
  public:
    std::shared_ptr<const PatternEngine> Get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return engine_;
    }
    // Puts a new engine (or none) in place; returns the old one.
    std::shared_ptr<const PatternEngine> Swap(std::shared_ptr<const PatternEngine> engine) {
        std::lock_guard<std::mutex> lock(mutex_);
        engine_.swap(engine);
        return engine;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const PatternEngine> engine_;
};

}  // namespace qv::scan
