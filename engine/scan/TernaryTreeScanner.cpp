#include "TernaryTreeScanner.h"

#include <algorithm>
#include <stdexcept>

#include "CodeMatch.h"
#include "PortableExecutable.h"

namespace qv::scan {

TernaryTreeScanner::TernaryTreeScanner(const PatternDatabase& database) : database_(database) {
    if (database.Records().empty())
        throw std::runtime_error(
            "ManberScanner::AddDatabase(): Unable to parse patterns with an empty database.");
    for (const CodeEntry& e : database.ShortEntries())
        leastRankAhead_ =
            std::min<std::int64_t>(leastRankAhead_, static_cast<std::int64_t>(e.keyStart + e.keyLength) -
                                                        (e.findStart + e.findLength));
}

bool TernaryTreeScanner::Empty() const {
    return database_.ShortEntries().empty();
}

void TernaryTreeScanner::OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                                  const std::uint32_t* last, Candidate& best) const {
    const auto& entries = database_.ShortEntries();
    const auto& records = database_.Records();
    const std::uint16_t* codes = database_.ShortCodes().data();
    for (; first != last; ++first) {
        const CodeEntry& e = entries[*first];
        const std::size_t runEnd = e.findStart + e.findLength;
        if (x + 1 < runEnd) continue;
        const std::size_t start = x + 1 - runEnd;
        if (window.length - start < e.codeCount) continue;
        const std::uint64_t at = window.OffsetOf(start);
        const std::uint64_t rank = at + e.keyStart + e.keyLength - 1;
        if (!best.Beaten(rank, e.record)) continue;
        const DefinitionRecord& record = records[e.record];
        if ((record.executableOnly || (record.locationType & 0x1E)) && !window.image->Valid()) continue;
        if (!MatchCodes(database_, codes + e.codeStart, e, window.data + start)) continue;
        if (CheckLocation(*window.image, record, at, window.fileSize)) best = {rank, e.record};
    }
}

}  // namespace qv::scan
