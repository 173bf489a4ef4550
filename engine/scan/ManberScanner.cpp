#include "ManberScanner.h"

#include <algorithm>
#include <stdexcept>

#include "PatternDatabase.h"
#include "PortableExecutable.h"

namespace qv::scan {

ManberScanner::ManberScanner(const PatternDatabase& database) : database_(database) {
    if (database.Records().empty())
        throw std::runtime_error(
            "ManberScanner::AddDatabase(): Unable to parse patterns with an empty database.");
    for (const PlainEntry& e : database.PlainEntries())
        longestKeyEnd_ = std::max(longestKeyEnd_, e.findStart + e.findLength);
}

bool ManberScanner::Empty() const {
    return database_.PlainEntries().empty();
}

void ManberScanner::OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                             const std::uint32_t* last, Candidate& best) const {
    const auto& plain = database_.PlainEntries();
    const auto& records = database_.Records();
    const unsigned char* bytes = database_.PlainBytes().data();
    for (; first != last; ++first) {
        const PlainEntry& e = plain[*first];
        const std::size_t keyEnd = e.findStart + e.findLength;
        if (x + 1 < keyEnd) continue;
        const std::size_t start = x + 1 - keyEnd;
        if (window.length - start < e.byteCount) continue;
        const std::uint64_t at = window.OffsetOf(start);
        if (!best.Beaten(at, e.record)) continue;
        const DefinitionRecord& record = records[e.record];
        if ((record.executableOnly || (record.locationType & 0x1E)) && !window.image->Valid()) continue;
        // The key's own bytes are equal already.
        const unsigned char* pattern = bytes + e.byteStart;
        const unsigned char* data = window.data + start;
        std::size_t i = e.byteCount;
        while (i > keyEnd && pattern[i - 1] == data[i - 1]) --i;
        if (i != keyEnd) continue;
        i = e.findStart;
        while (i > 0 && pattern[i - 1] == data[i - 1]) --i;
        if (i != 0) continue;
        if (CheckLocation(*window.image, record, at, window.fileSize)) best = {at, e.record};
    }
}

}  // namespace qv::scan
