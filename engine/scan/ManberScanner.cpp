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
    const auto& plain = database.PlainEntries();
    entryCount_ = plain.size();
    if (plain.empty()) return;
    std::uint32_t m = kMaxWindowLength;
    for (const PlainEntry& e : plain) m = std::min(m, e.byteCount);
    windowLength_ = m;

    const unsigned char* bytes = database.PlainBytes().data();
    shift_.assign(kHashCount, static_cast<std::uint8_t>(m - kBlockLength));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byBucket;  // (hash, entry)
    byBucket.reserve(plain.size());
    for (std::uint32_t n = 0; n < plain.size(); ++n) {
        const unsigned char* p = bytes + plain[n].byteStart;
        for (std::uint32_t j = 0; j + kBlockLength + 1 <= m; ++j) {
            std::uint8_t& s = shift_[Hash(p + j)];
            s = std::min<std::uint8_t>(s, static_cast<std::uint8_t>(m - 4 - j));
        }
        byBucket.emplace_back(Hash(p + m - 4), n);
    }
    const auto prefixOf = [&](std::uint32_t n) { return Prefix(bytes + plain[n].byteStart); };
    std::sort(byBucket.begin(), byBucket.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        const std::uint16_t pa = prefixOf(a.second), pb = prefixOf(b.second);
        if (pa != pb) return pa < pb;
        return a.second < b.second;
    });
    bucketStart_.assign(kHashCount + 1, 0);
    entries_.reserve(byBucket.size());
    std::size_t i = 0;
    for (std::uint32_t h = 0; h < kHashCount; ++h) {
        bucketStart_[h] = static_cast<std::uint32_t>(groups_.size());
        while (i < byBucket.size() && byBucket[i].first == h) {
            const std::uint16_t prefix = prefixOf(byBucket[i].second);
            Group group{prefix, static_cast<std::uint32_t>(entries_.size()), 0};
            while (i < byBucket.size() && byBucket[i].first == h && prefixOf(byBucket[i].second) == prefix) {
                entries_.push_back(byBucket[i].second);
                ++group.count;
                ++i;
            }
            groups_.push_back(group);
        }
    }
    bucketStart_[kHashCount] = static_cast<std::uint32_t>(groups_.size());
}

std::int64_t ManberScanner::Scan(const ScanWindow& window, std::size_t& next) const {
    if (entryCount_ == 0 || window.length < windowLength_) {
        next = window.to;
        return -1;
    }
    const auto& plain = database_.PlainEntries();
    const auto& records = database_.Records();
    const unsigned char* bytes = database_.PlainBytes().data();
    const unsigned char* data = window.data;
    const std::size_t m = windowLength_;
    const std::size_t end = std::min(window.to, window.length - m + 1);
    std::size_t p = std::max(window.from, next);
    while (p < end) {
        const std::uint8_t s = shift_[Hash(data + p + m - 4)];
        if (s != 0) {
            p += s;
            continue;
        }
        const std::uint32_t h = Hash(data + p + m - 4);
        const std::uint16_t prefix = Prefix(data + p);
        const Group* first = groups_.data() + bucketStart_[h];
        const Group* last = groups_.data() + bucketStart_[h + 1];
        const Group* g = std::lower_bound(
            first, last, prefix, [](const Group& a, std::uint16_t value) { return a.prefix < value; });
        if (g != last && g->prefix == prefix) {
            for (std::uint32_t k = 0; k < g->count; ++k) {
                const PlainEntry& e = plain[entries_[g->first + k]];
                const DefinitionRecord& record = records[e.record];
                if ((record.executableOnly || (record.locationType & 0x1E)) && !window.image->Valid())
                    continue;
                if (window.length - p < e.byteCount) continue;
                const unsigned char* pattern = bytes + e.byteStart;
                std::size_t i = e.byteCount;
                while (i > 0 && pattern[i - 1] == data[p + i - 1]) --i;
                if (i != 0) continue;
                if (CheckLocation(*window.image, record, window.OffsetOf(p), window.fileSize)) {
                    next = p + 1;
                    return e.record;
                }
            }
        }
        ++p;
    }
    next = p;
    return -1;
}

}  // namespace qv::scan
