#include "ManberScanner.h"

#include <stdexcept>

#include "PatternDatabase.h"
#include "PortableExecutable.h"

namespace qv::scan {

ManberScanner::ManberScanner(const PatternDatabase& database) : database_(database) {
    if (database.Records().empty())
        throw std::runtime_error(
            "ManberScanner::AddDatabase(): Unable to parse patterns with an empty database.");
}

bool ManberScanner::Empty() const {
    return database_.PlainEntries().empty();
}

std::int64_t ManberScanner::OnKeyEnd(const ScanWindow& window, std::size_t x, const std::uint32_t* first,
                                     const std::uint32_t* last) const {
    const auto& plain = database_.PlainEntries();
    const auto& records = database_.Records();
    const unsigned char* bytes = database_.PlainBytes().data();
    for (; first != last; ++first) {
        const PlainEntry& e = plain[*first];
        const DefinitionRecord& record = records[e.record];
        if ((record.executableOnly || (record.locationType & 0x1E)) && !window.image->Valid()) continue;
        if (x + 1 < kKeyLength) continue;
        const std::size_t start = x + 1 - kKeyLength;
        if (window.length - start < e.byteCount) continue;
        const unsigned char* pattern = bytes + e.byteStart;
        const unsigned char* data = window.data + start;
        std::size_t i = e.byteCount;
        while (i > kKeyLength && pattern[i - 1] == data[i - 1]) --i;
        if (i != kKeyLength) continue;
        if (CheckLocation(*window.image, record, window.OffsetOf(start), window.fileSize)) return e.record;
    }
    return -1;
}

}  // namespace qv::scan
