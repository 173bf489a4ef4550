#include "TernaryTreeScanner.h"

#include <stdexcept>

#include "CodeMatch.h"
#include "PortableExecutable.h"

namespace qv::scan {

TernaryTreeScanner::TernaryTreeScanner(const PatternDatabase& database) : database_(database) {
    if (database.Records().empty())
        throw std::runtime_error(
            "ManberScanner::AddDatabase(): Unable to parse patterns with an empty database.");
}

bool TernaryTreeScanner::Empty() const {
    return database_.ShortEntries().empty();
}

std::int64_t TernaryTreeScanner::OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                                          const std::uint32_t* last) const {
    const auto& entries = database_.ShortEntries();
    const auto& records = database_.Records();
    const std::uint16_t* codes = database_.ShortCodes().data();
    for (; first != last; ++first) {
        const CodeEntry& e = entries[*first];
        const DefinitionRecord& record = records[e.record];
        if ((record.executableOnly || (record.locationType & 0x1E)) && !window.image->Valid()) continue;
        const std::size_t keyEnd = e.keyStart + e.keyLength;
        if (x + 1 < keyEnd) continue;
        const std::size_t start = x + 1 - keyEnd;
        if (window.length - start < e.codeCount) continue;
        if (!MatchCodes(database_, codes + e.codeStart, e, window.data + start)) continue;
        if (CheckLocation(*window.image, record, window.OffsetOf(start), window.fileSize)) return e.record;
    }
    return -1;
}

}  // namespace qv::scan
