#include "PatternEngine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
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

// The automaton of the kind-1 keys (list 0), the keys of the gap scanner's chain
// nodes (list 1) and the plain keys (list 2).
KeyTrie BuildTrie(const PatternDatabase& database, const GapPatternScanner& gap) {
    // The keys live in the code buffers as 16-bit codes; the automaton takes bytes.
    std::vector<unsigned char> store;
    std::vector<KeyTrie::Key> keys;
    const auto add = [&](const std::vector<CodeEntry>& entries, const std::vector<std::uint16_t>& codes,
                         std::uint32_t list) {
        for (std::uint32_t n = 0; n < entries.size(); ++n) {
            const CodeEntry& e = entries[n];
            keys.push_back({nullptr, e.keyLength, list, n});
            for (std::uint32_t i = 0; i < e.keyLength; ++i)
                store.push_back(static_cast<unsigned char>(codes[e.codeStart + e.keyStart + i]));
        }
    };
    add(database.ShortEntries(), database.ShortCodes(), 0);
    const auto& nodes = gap.Nodes();
    for (std::uint32_t n = 0; n < nodes.size(); ++n) {
        const CodeEntry& e = database.Segments()[nodes[n].segment];
        keys.push_back({nullptr, e.keyLength, 1, n});
        for (std::uint32_t i = 0; i < e.keyLength; ++i)
            store.push_back(static_cast<unsigned char>(database.SegmentCodes()[e.codeStart + e.keyStart + i]));
    }
    const auto& plain = database.PlainEntries();
    for (std::uint32_t n = 0; n < plain.size(); ++n) {
        keys.push_back({nullptr, ManberScanner::kKeyLength, 2, n});
        const unsigned char* bytes = database.PlainBytes().data() + plain[n].byteStart;
        store.insert(store.end(), bytes, bytes + ManberScanner::kKeyLength);
    }
    std::size_t at = 0;
    for (KeyTrie::Key& key : keys) {
        key.bytes = store.data() + at;
        at += key.length;
    }
    return KeyTrie(keys);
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

PatternEngine::PatternEngine(std::string_view definitionText)
    : database_(LoadDatabase(definitionText)),
      manber_(database_),
      tree_(database_),
      gap_(database_),
      trie_(BuildTrie(database_, gap_)) {}

std::int64_t PatternEngine::ScanFile(IFile& file, IByteSink* sink, std::size_t bufferLength) const {
    ScanContext context;
    return ScanFile(file, context, sink, bufferLength);
}

std::int64_t PatternEngine::ScanFile(IFile& file, ScanContext& context, IByteSink* sink,
                                     std::size_t bufferLength) const {
    // Nothing to look for (every record set aside): nothing to read either.
    if (sink == nullptr && manber_.Empty() && tree_.Empty() && gap_.Empty()) return -1;
    const std::uint64_t fileSize = file.Size();
    file.Seek(0, 0);

    // The buffer keeps, across a slide, the bytes a key may reach back over and the
    // bytes a pattern may reach ahead over.
    const std::size_t behind = database_.LongestKeyEnd();
    const std::size_t ahead = database_.LongestEntry();
    std::size_t capacity =
        std::max(bufferLength, behind + ahead + std::max<std::size_t>(bufferLength / 2, 1));
    // A small file gets a buffer of its size (one more byte shows its end).
    if (fileSize < capacity)
        capacity = std::max<std::size_t>(static_cast<std::size_t>(fileSize) + 1, behind + ahead + 64);
    if (context.buffer_.size() < capacity) context.buffer_.resize(capacity);
    unsigned char* const bufferData = context.buffer_.data();

    PortableExecutable image;
    bool imageParsed = false;

    std::int64_t manberAnswer = -1;
    std::int64_t treeAnswer = -1;
    GapPatternScanner::State& gapState = context.gap_;
    gapState.Reset();
    std::uint32_t node = KeyTrie::kRoot;

    std::size_t length = 0;    // bytes held
    std::size_t from = 0;      // first position not yet examined
    std::uint64_t offset = 0;  // file offset of buffer[0]
    for (;;) {
        const std::size_t got = ReadSome(file, bufferData + length, capacity - length);
        if (sink != nullptr && got > 0) sink->Consume(bufferData + length, got);
        length += got;
        const bool atEnd = length < capacity;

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
        }

        const std::size_t to = atEnd ? length : length - ahead;
        ScanWindow window{bufferData, length, from, to, offset, fileSize, &image};
        if (manberAnswer < 0) {
            const unsigned char* data = bufferData;
            const std::uint32_t denseCount = trie_.DenseCount();
            // Once the tree scanner has its answer only plain entries can still win.
            const bool lookForOthers = treeAnswer < 0;
            std::size_t x = from;
            while (x < to) {
                if (node < denseCount) {
                    // At most one byte deep: no key occurrence began before x - 1
                    // (x at the root), so pass over starts where no key begins.
                    const std::size_t start = node == KeyTrie::kRoot ? x : x - 1;
                    const std::size_t s = trie_.SkipToStart(data, start, to);
                    if (s != start) {
                        node = KeyTrie::kRoot;
                        x = s;
                    }
                }
                const std::uint32_t step = trie_.Next(node, data[x]);
                node = step & KeyTrie::kNodeMask;
                if (step & KeyTrie::kOutputFlag) {
                    const std::int32_t output = trie_.OutputOf(node);
                    const auto [firstPlain, lastPlain] = trie_.Items(output, 2);
                    if (firstPlain != lastPlain) {
                        manberAnswer = manber_.OnKeyEnd(window, x, firstPlain, lastPlain);
                        if (manberAnswer >= 0) break;
                    }
                    if (lookForOthers && treeAnswer < 0) {
                        const auto [firstEntry, lastEntry] = trie_.Items(output, 0);
                        if (firstEntry != lastEntry)
                            treeAnswer = tree_.OnKeyEnd(window, x, firstEntry, lastEntry);
                        const auto [firstSegment, lastSegment] = trie_.Items(output, 1);
                        if (treeAnswer < 0 && firstSegment != lastSegment)
                            gap_.OnKeyEnd(window, x, firstSegment, lastSegment, gapState);
                    }
                }
                ++x;
            }
        }
        if (atEnd) break;
        if (sink == nullptr && (manberAnswer >= 0 || (treeAnswer >= 0 && manber_.Empty()))) break;

        // Slide: keep the bytes from `to - behind` on.
        const std::size_t keep = to - behind;
        std::memmove(bufferData, bufferData + keep, length - keep);
        length -= keep;
        offset += keep;
        from = behind;
    }
    if (manberAnswer >= 0) return manberAnswer;
    if (treeAnswer >= 0) return treeAnswer;
    return gapState.Answer();
}

}  // namespace qv::scan
