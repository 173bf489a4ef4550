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

// The automaton of the kind-1 keys (list 0) and the segment keys (list 1).
KeyTrie BuildTrie(const PatternDatabase& database) {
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
    add(database.Segments(), database.SegmentCodes(), 1);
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
      trie_(BuildTrie(database_)) {}

std::int64_t PatternEngine::ScanFile(IFile& file, IByteSink* sink, std::size_t bufferLength) const {
    const std::uint64_t fileSize = file.Size();
    file.Seek(0, 0);

    // The buffer keeps, across a slide, the bytes a key may reach back over and the
    // bytes a pattern may reach ahead over.
    const std::size_t behind = database_.LongestKeyEnd();
    const std::size_t ahead = database_.LongestEntry();
    const std::size_t capacity =
        std::max(bufferLength, behind + ahead + std::max<std::size_t>(bufferLength / 2, 1));
    std::vector<unsigned char> buffer(capacity);

    PortableExecutable image;
    bool imageParsed = false;

    std::int64_t manberAnswer = -1;
    std::int64_t treeAnswer = -1;
    GapPatternScanner::State gapState;
    std::size_t manberNext = 0;
    std::uint32_t node = KeyTrie::kRoot;
    const bool runManber = !manber_.Empty();
    const bool runTrie = !tree_.Empty() || !gap_.Empty();

    std::size_t length = 0;    // bytes held
    std::size_t from = 0;      // first position not yet examined
    std::uint64_t offset = 0;  // file offset of buffer[0]
    for (;;) {
        const std::size_t got = ReadSome(file, buffer.data() + length, capacity - length);
        if (sink != nullptr && got > 0) sink->Consume(buffer.data() + length, got);
        length += got;
        const bool atEnd = length < capacity;

        if (!imageParsed) {
            // A file held whole is parsed from memory; a larger one from the file.
            imageParsed = true;
            try {
                if (atEnd) {
                    MemoryFile head(file.Name(), buffer.data(), length);
                    image.Parse(&head);
                } else {
                    image.Parse(&file);
                }
            } catch (const std::exception&) {
            }
            if (!atEnd) file.Seek(static_cast<std::int64_t>(length), 0);
        }

        const bool settled = manberAnswer >= 0;
        const std::size_t to = atEnd ? length : length - ahead;
        ScanWindow window{buffer.data(), length, from, to, offset, fileSize, &image};
        if (!settled && runManber) manberAnswer = manber_.Scan(window, manberNext);
        if (manberAnswer < 0 && treeAnswer < 0 && runTrie) {
            const unsigned char* data = buffer.data();
            for (std::size_t x = from; x < to; ++x) {
                node = trie_.Next(node, data[x]);
                const std::int32_t output = trie_.OutputOf(node);
                if (output < 0) continue;
                const auto [firstEntry, lastEntry] = trie_.Items(output, 0);
                if (firstEntry != lastEntry) {
                    treeAnswer = tree_.OnKeyEnd(window, x, firstEntry, lastEntry);
                    if (treeAnswer >= 0) break;
                }
                const auto [firstSegment, lastSegment] = trie_.Items(output, 1);
                if (firstSegment != lastSegment)
                    gap_.OnKeyEnd(window, x, firstSegment, lastSegment, gapState);
            }
        }
        if (atEnd) break;
        if (sink == nullptr && manberAnswer >= 0) break;
        if (sink == nullptr && treeAnswer >= 0 && !runManber) break;

        // Slide: keep the bytes from `to - behind` on.
        const std::size_t keep = to - behind;
        std::memmove(buffer.data(), buffer.data() + keep, length - keep);
        length -= keep;
        offset += keep;
        from = behind;
        manberNext = manberNext > keep ? manberNext - keep : 0;
    }
    if (manberAnswer >= 0) return manberAnswer;
    if (treeAnswer >= 0) return treeAnswer;
    return gapState.Answer();
}

}  // namespace qv::scan
