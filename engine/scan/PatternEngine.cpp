#include "PatternEngine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "IFile.h"
#include "PortableExecutable.h"

namespace qv::scan {
namespace {

PatternDatabase LoadDatabase(std::string_view text) {
    PatternDatabase database;
    database.LoadText(static_cast<std::ptrdiff_t>(text.size()), text.data());
    database.ParsePatterns();
    return database;
}

// Reads until count bytes are in or the file ends.
std::size_t ReadSome(IFile& file, unsigned char* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const std::size_t n = file.Read(buffer + got, count - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

}  // namespace

// The automaton's lists: kind-1 entries (0), the gap scanner's chain nodes (1) and
// plain entries (2), each found by its rarest run. Entries with a fixed location
// are reached through their anchors; all others through the filter. An entry the
// same as an earlier one in all it is tested by (codes, groups, location, target)
// is left out: wherever it matches, the earlier one does, at the same rank and with
// a lower record (the gap scanner's chains share such segments already).
PatternEngine::Keys PatternEngine::CollectKeys(const PatternDatabase& database,
                                               const GapPatternScanner& gap) {
    Keys keys;
    std::unordered_set<std::string> seen;
    const auto firstOfItsKind = [&](std::uint32_t list, const void* data, std::size_t length,
                                    const CodeEntry* coded, std::uint32_t record) {
        const DefinitionRecord& r = database.Records()[record];
        std::string key(reinterpret_cast<const char*>(&list), sizeof list);
        const auto append = [&key](const void* p, std::size_t n) {
            key.append(static_cast<const char*>(p), n);
        };
        append(&r.anyOffset, sizeof r.anyOffset);
        append(&r.locationType, sizeof r.locationType);
        append(&r.offset, sizeof r.offset);
        append(&r.section, sizeof r.section);
        append(&r.executableOnly, sizeof r.executableOnly);
        append(data, length);
        if (coded != nullptr)
            for (std::uint32_t g = 0; g < coded->groupCount; ++g)
                append(&database.Groups()[coded->groupStart + g].set, sizeof(AlternativesGroup::set));
        return seen.insert(std::move(key)).second;
    };
    std::vector<std::pair<std::size_t, std::uint32_t>> runs;  // (offset in bytes, length)
    std::vector<bool> anchored;
    std::map<std::tuple<std::uint8_t, std::uint64_t, std::uint16_t>, std::size_t> anchorOf;
    const auto add = [&](const unsigned char* bytes, std::uint32_t length, std::uint32_t list,
                         std::uint32_t item, std::uint32_t record, std::uint32_t reach, bool fixed) {
        runs.push_back({keys.bytes.size(), length});
        keys.bytes.insert(keys.bytes.end(), bytes, bytes + length);
        keys.trie.push_back({nullptr, length, list, item});
        const DefinitionRecord& r = database.Records()[record];
        anchored.push_back(fixed && !r.anyOffset);
        if (!anchored.back()) return;
        const auto [it, added] =
            anchorOf.try_emplace({r.locationType, r.offset, r.section}, keys.anchors.size());
        if (added) keys.anchors.push_back({record, 0});
        keys.anchors[it->second].reach = std::max(keys.anchors[it->second].reach, reach);
    };
    std::vector<unsigned char> run;
    const auto addCoded = [&](const CodeEntry& e, const std::vector<std::uint16_t>& codes, std::uint32_t list,
                              std::uint32_t item, bool fixed) {
        run.clear();
        for (std::uint32_t i = 0; i < e.findLength; ++i)
            run.push_back(static_cast<unsigned char>(codes[e.codeStart + e.findStart + i]));
        add(run.data(), e.findLength, list, item, e.record, e.findStart + e.findLength, fixed);
    };
    const auto& shorts = database.ShortEntries();
    for (std::uint32_t n = 0; n < shorts.size(); ++n) {
        const CodeEntry& e = shorts[n];
        if (firstOfItsKind(0, database.ShortCodes().data() + e.codeStart, e.codeCount * sizeof(std::uint16_t),
                           &e, e.record))
            addCoded(e, database.ShortCodes(), 0, n, true);
    }
    const auto& nodes = gap.Nodes();
    for (std::uint32_t n = 0; n < nodes.size(); ++n)
        addCoded(database.Segments()[nodes[n].segment], database.SegmentCodes(), 1, n,
                 nodes[n].parent == GapPatternScanner::kNoParent);
    const auto& plain = database.PlainEntries();
    for (std::uint32_t n = 0; n < plain.size(); ++n) {
        const PlainEntry& e = plain[n];
        if (!firstOfItsKind(2, database.PlainBytes().data() + e.byteStart, e.byteCount, nullptr, e.record))
            continue;
        add(database.PlainBytes().data() + e.byteStart + e.findStart, e.findLength, 2, n, e.record,
            e.findStart + e.findLength, true);
    }
    for (std::size_t k = 0; k < keys.trie.size(); ++k) {
        keys.trie[k].bytes = keys.bytes.data() + runs[k].first;
        if (!anchored[k]) keys.filter.push_back({keys.trie[k].bytes, keys.trie[k].length});
    }
    return keys;
}

PatternEngine::PatternEngine(std::string_view definitionText)
    : database_(LoadDatabase(definitionText)),
      manber_(database_),
      tree_(database_),
      gap_(database_),
      keys_(CollectKeys(database_, gap_)),
      trie_(keys_.trie),
      dispatch_(trie_,
                [this](int list, std::uint32_t item, std::int32_t rel) { return ByteAt(list, item, rel); }),
      filter_(keys_.filter),
      anchors_(std::move(keys_.anchors)) {
    keys_ = Keys();
}

int PatternEngine::ByteAt(int list, std::uint32_t item, std::int32_t rel) const {
    const auto codeAt = [rel](const CodeEntry& e, const std::vector<std::uint16_t>& codes) {
        const std::int64_t i = static_cast<std::int64_t>(e.findStart + e.findLength) - 1 + rel;
        if (i < 0 || i >= static_cast<std::int64_t>(e.codeCount)) return -1;
        const std::uint16_t code = codes[e.codeStart + static_cast<std::size_t>(i)];
        return code < 0x100 ? static_cast<int>(code) : -1;
    };
    if (list == 0) return codeAt(database_.ShortEntries()[item], database_.ShortCodes());
    if (list == 1) return codeAt(database_.Segments()[gap_.Nodes()[item].segment], database_.SegmentCodes());
    const PlainEntry& e = database_.PlainEntries()[item];
    const std::int64_t i = static_cast<std::int64_t>(e.findStart + e.findLength) - 1 + rel;
    if (i < 0 || i >= static_cast<std::int64_t>(e.byteCount)) return -1;
    return database_.PlainBytes()[e.byteStart + static_cast<std::size_t>(i)];
}

std::int64_t PatternEngine::ScanFile(IFile& file, IByteSink* sink, std::size_t bufferLength) const {
    ScanContext context;
    return ScanFile(file, context, sink, bufferLength);
}

// One scan: the walk's state across the rounds of the buffer, and the best matches.
class PatternEngine::Scan {
  public:
    Scan(const PatternEngine& engine, GapPatternScanner::State& gap) : engine_(engine), gap_(gap) {
        gap_.Reset();
    }

    // The walk is done once the answer can change no more.
    bool Done() const { return done_; }
    std::int64_t Answer() const {
        if (plain_.Found()) return plain_.record;
        if (short_.Found()) return short_.record;
        return gap_.Answer();
    }

    // The anchored places of this file, as file offsets, in order.
    void Anchor(const PortableExecutable& image, std::uint64_t fileSize,
                std::vector<std::pair<std::uint64_t, std::uint32_t>>& anchors) {
        anchors.clear();
        for (const PatternEngine::Anchor& anchor : engine_.anchors_) {
            std::uint64_t at = 0;
            if (LocationOffset(image, engine_.database_.Records()[anchor.record], fileSize, at) &&
                at < fileSize)
                anchors.push_back({at, anchor.reach});
        }
        std::sort(anchors.begin(), anchors.end());
        anchors_ = &anchors;
        nextAnchor_ = 0;
    }

    // Examines the positions [window.from, window.to) of this round: samples the
    // filter there and walks the automaton over every stretch where a key may lie,
    // which may begin up to Stride() - 1 bytes before window.from.
    void Round(const ScanWindow& window) {
        const KeyFilter& filter = engine_.filter_;
        const std::size_t stride = filter.Stride();
        const std::size_t to = window.to;
        if (nextSample_ < window.from) nextSample_ = window.from;
        // Samples lie at file offsets that are multiples of the stride.
        if (const std::size_t off = window.OffsetOf(nextSample_) % stride; off != 0)
            nextSample_ += stride - off;
        while (!done_) {
            if (walkAt_ < std::min(walkEnd_, to)) {
                Walk(window, std::min(walkEnd_, to));
                continue;
            }
            // The walk is idle, or has come to the end of the round: on to the next
            // stretch that begins in this round, from the filter or an anchor (a
            // stretch may reach into the next round).
            std::size_t anchorAt = to;
            std::size_t anchorEnd = to;
            while (nextAnchor_ < anchors_->size()) {
                const auto [offset, reach] = (*anchors_)[nextAnchor_];
                if (offset + reach <= window.OffsetOf(walkAt_) || offset < window.fileOffset) {
                    ++nextAnchor_;  // behind the walk already
                    continue;
                }
                if (offset >= window.OffsetOf(to)) break;
                anchorAt = static_cast<std::size_t>(offset - window.fileOffset);
                anchorEnd = anchorAt + reach;
                break;
            }
            std::size_t start = to, end = to;
            if (!filter.Empty()) {
                const std::size_t limit = std::min(to, anchorAt + stride - 1);
                const std::size_t hit = filter.NextHit(window.data, nextSample_, limit);
                nextSample_ = hit + (hit < limit ? stride : 0);
                if (hit < limit) {
                    start = hit + 1 >= stride ? hit + 1 - stride : 0;
                    end = hit + kMaxKeyLength;
                    lastHit_ = hit;
                }
            }
            if (start >= to || (anchorAt < to && anchorAt <= start)) {
                if (anchorAt >= to) break;
                start = anchorAt;
                end = anchorEnd;
                anchorEnd_ = std::max(anchorEnd_, anchorEnd);
                ++nextAnchor_;
            }
            if (start > walkAt_) {
                walkAt_ = start;
                node_ = KeyTrie::kRoot;
            }
            walkEnd_ = std::max(walkEnd_, end);
        }
        CheckFinal(window, to);
    }

    // Moves the walk's buffer positions down by `by` bytes (the buffer slid).
    void Slide(std::size_t by) {
        for (std::size_t* at : {&walkAt_, &walkEnd_, &nextSample_, &lastHit_, &anchorEnd_})
            *at = *at > by ? *at - by : 0;
    }

  private:
    // Steps the automaton over [walkAt_, end), handing every key that ends to its
    // scanner. A stretch the filter gave ends early where no key that holds the last
    // sampled window can be in progress any more: once past that window, a key that
    // began before it puts the automaton at least as deep as the bytes since.
    void Walk(const ScanWindow& window, std::size_t end) {
        const KeyTrie& trie = engine_.trie_;
        const unsigned char* data = window.data;
        const std::size_t windowEnd = lastHit_ + engine_.filter_.Window() - 1;
        std::uint32_t node = node_;
        std::size_t x = walkAt_;
        for (; x < end; ++x) {
            const std::uint32_t step = trie.Next(node, data[x]);
            node = step & KeyTrie::kNodeMask;
            if (!(step & KeyTrie::kOutputFlag)) {
                if (x >= windowEnd && x >= anchorEnd_ && trie.Shallower(node, x - lastHit_ + 1)) {
                    walkEnd_ = ++x;
                    break;
                }
                continue;
            }
            const std::int32_t output = trie.OutputOf(node);
            const KeyDispatch& dispatch = engine_.dispatch_;
            const auto [firstPlain, lastPlain] = trie.Items(output, 2);
            if (firstPlain != lastPlain)
                dispatch.Visit(2, output, window, x, firstPlain, lastPlain,
                               [&](const auto* first, const auto* last) {
                                   engine_.manber_.OnKeyEnd(window, x, first, last, plain_);
                               });
            if (!plain_.Found() && !shortFinal_) {
                const auto [firstEntry, lastEntry] = trie.Items(output, 0);
                if (firstEntry != lastEntry)
                    dispatch.Visit(0, output, window, x, firstEntry, lastEntry,
                                   [&](const auto* first, const auto* last) {
                                       engine_.tree_.OnKeyEnd(window, x, first, last, short_);
                                   });
                const auto [firstNode, lastNode] = trie.Items(output, 1);
                if (!short_.Found() && firstNode != lastNode)
                    dispatch.Visit(1, output, window, x, firstNode, lastNode,
                                   [&](const auto* first, const auto* last) {
                                       engine_.gap_.OnKeyEnd(window, x, first, last, gap_);
                                   });
            }
            if (plain_.Found() || short_.Found()) {
                CheckFinal(window, x + 1);
                if (done_) {
                    ++x;
                    break;
                }
            }
        }
        node_ = node;
        walkAt_ = x;
    }

    // Whether the best matches are final, with the walk at buffer position x: no key
    // that ends from x on brings a plain match that starts before the best one, or
    // a kind-1 match that ranks before it.
    void CheckFinal(const ScanWindow& window, std::size_t x) {
        const std::uint64_t here = window.OffsetOf(x);
        const std::uint64_t plainReach = engine_.manber_.LongestKeyEnd();
        if (plain_.Found() && here >= plainReach && plain_.rank < here - plainReach + 1) done_ = true;
        const std::int64_t ahead = engine_.tree_.LeastRankAhead();
        if (short_.Found() && !shortFinal_ &&
            static_cast<std::int64_t>(short_.rank) < static_cast<std::int64_t>(here) + ahead)
            shortFinal_ = true;
        if (shortFinal_ && engine_.manber_.Empty()) done_ = true;
    }

    const PatternEngine& engine_;
    GapPatternScanner::State& gap_;
    Candidate plain_;
    Candidate short_;
    bool shortFinal_ = false;
    bool done_ = false;
    std::uint32_t node_ = KeyTrie::kRoot;
    std::size_t walkAt_ = 0;   // the next buffer position the walk steps over
    std::size_t walkEnd_ = 0;  // the end of the stretch being walked
    std::size_t nextSample_ = 0;
    std::size_t lastHit_ = 0;    // the last sampled window the filter recorded
    std::size_t anchorEnd_ = 0;  // the end of the anchored stretches walked so far
    const std::vector<std::pair<std::uint64_t, std::uint32_t>>* anchors_ = nullptr;
    std::size_t nextAnchor_ = 0;
};

std::int64_t PatternEngine::ScanFile(IFile& file, ScanContext& context, IByteSink* sink,
                                     std::size_t bufferLength) const {
    // Nothing to look for (every record set aside): nothing to read either.
    if (sink == nullptr && manber_.Empty() && tree_.Empty() && gap_.Empty()) return -1;
    const std::uint64_t fileSize = file.Size();
    file.Seek(0, 0);

    // The buffer keeps, across a slide, the bytes a key may reach back over (with the
    // stretch a sample reaches back) and the bytes a pattern may reach ahead over.
    const std::size_t behind = database_.LongestFindEnd() + filter_.Stride();
    const std::size_t ahead = std::max<std::size_t>(database_.LongestEntry(), KeyFilter::kReadAhead);
    std::size_t capacity =
        std::max(bufferLength, behind + ahead + std::max<std::size_t>(bufferLength / 2, 1));
    // A small file gets a buffer of its size (one more byte shows its end).
    if (fileSize < capacity)
        capacity = std::max<std::size_t>(static_cast<std::size_t>(fileSize) + 1, behind + ahead + 64);
    // The filter reads a few bytes past the last position it samples.
    if (context.buffer_.size() < capacity + KeyFilter::kReadAhead)
        context.buffer_.resize(capacity + KeyFilter::kReadAhead);
    unsigned char* const bufferData = context.buffer_.data();

    PortableExecutable image;
    bool imageParsed = false;
    Scan scan(*this, context.gap_);

    context.stopped_ = false;
    std::size_t length = 0;    // bytes held
    std::size_t from = 0;      // first position not yet examined
    std::uint64_t offset = 0;  // file offset of buffer[0]
    for (;;) {
        if (context.StopRequested()) {
            context.stopped_ = true;
            return -1;
        }
        // No further than the size the file had: what it holds beyond is not read.
        const std::uint64_t held = offset + length;
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(capacity - length, fileSize - held));
        const std::size_t got = ReadSome(file, bufferData + length, wanted);
        if (sink != nullptr && got > 0) sink->Consume(bufferData + length, got);
        length += got;
        const bool atEnd = got < wanted || offset + length == fileSize;

        if (!imageParsed) {
            // A file held whole is parsed from memory; a larger one from the file.
            imageParsed = true;
            try {
                if (atEnd) {
                    MemoryFile head(file.Name(), bufferData, length);
                    image.Parse(&head);
                } else {
                    image.Parse(&file);
                }
            } catch (const std::exception&) {
            }
            if (!atEnd) file.Seek(static_cast<std::int64_t>(length), 0);
            scan.Anchor(image, fileSize, context.anchors_);
        }

        const std::size_t to = atEnd ? length : length - ahead;
        if (!scan.Done()) scan.Round({bufferData, length, from, to, offset, fileSize, &image});
        if (atEnd) break;
        if (sink == nullptr && scan.Done()) break;

        // Slide: keep the bytes from `to - behind` on.
        const std::size_t keep = to - behind;
        std::memmove(bufferData, bufferData + keep, length - keep);
        length -= keep;
        offset += keep;
        from = behind;
        scan.Slide(keep);
    }
    return scan.Answer();
}

}  // namespace qv::scan
