#include "PatternDatabase.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "ByteRarity.h"
#include "KeyFilter.h"
#include "PortableExecutable.h"

namespace qv::scan {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsLiteral(std::uint16_t code) {
    return code < 0x100;
}

// Reads a decimal number of 64 bits; an empty text gives 0.
bool ReadDecimal(std::string_view text, std::uint64_t& value) {
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (~std::uint64_t{0} - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// A gap text between "{" and "}": n, -m, n- or n-m.
bool ReadGap(std::string_view text, std::uint64_t& low, std::uint64_t& high, PatternError& error) {
    error = PatternError::MalformedGap;
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) {
        if (text.empty() || !ReadDecimal(text, low)) return false;
        high = low;
        return true;
    }
    const std::string_view left = text.substr(0, dash);
    const std::string_view right = text.substr(dash + 1);
    if ((left.empty() && right.empty()) || !ReadDecimal(left, low) || !ReadDecimal(right, high)) return false;
    if (right.empty()) high = kNoGapLimit;
    if (low > high) {
        error = PatternError::ReversedGap;
        return false;
    }
    return true;
}

// The longest run of plain codes among count codes, up to kMaxKeyLength.
template <class Code>
std::uint32_t LongestRun(const Code* codes, std::uint32_t count) {
    std::uint32_t longest = 0, run = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        run = IsLiteral(codes[i]) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return std::min<std::uint32_t>(longest, kMaxKeyLength);
}

// The share of positions, in 2^-40ths, where bytes of this summed rarity (in eighths
// of a bit) occur, for bytes taken as independent: 2^(40 - rarity / 8).
std::uint64_t ShareOf(unsigned rarity) {
    static constexpr std::uint64_t kEighths[8] = {65536, 60097, 55109, 50535, 46341, 42495, 38968, 35734};
    return rarity / 8 >= 40 ? 0 : ((std::uint64_t{1} << (40 - rarity / 8)) * kEighths[rarity % 8]) >> 16;
}

// How often the key filter (KeyFilter.h) would stop at the run of `length` plain
// bytes at codes: the summed shares of its sampled windows, the first `samples`
// windows of `window` bytes. A byte equal to the one before it is counted as at
// most one bit rare: zeros, padding and fill come in long runs (a window 00 00 00
// occurs in programs far more often than three zeros apart would).
template <class Code>
std::uint64_t FilterCost(const Code* codes, std::uint32_t length, std::uint32_t window,
                         std::uint32_t samples) {
    std::uint64_t cost = 0;
    for (std::uint32_t j = 0; j < samples && j + window <= length; ++j) {
        unsigned rarity = 0;
        for (std::uint32_t k = j; k < j + window; ++k) {
            const unsigned byteRarity = kByteRarity[codes[k] & 0xFF];
            rarity +=
                k > j && (codes[k - 1] & 0xFF) == (codes[k] & 0xFF) ? std::min(byteRarity, 8u) : byteRarity;
        }
        cost += ShareOf(rarity);
    }
    return cost;
}

// The rarest run of plain bytes among count codes, of at least `least` bytes (or the
// longest there is, when none is that long) and at most kMaxKeyLength: each run of
// plain codes long enough offers its windows of that length (the whole run when
// shorter). The window the key filter would stop at least often wins, then the one
// whose bytes are rarest in sum, then the first.
template <class Code>
std::pair<std::uint32_t, std::uint32_t> RarestRun(const Code* codes, std::uint32_t count,
                                                  std::uint32_t least) {
    least = std::min(least, LongestRun(codes, count));
    const std::uint32_t window = KeyFilter::WindowFor(least);
    const std::uint32_t samples = KeyFilter::StrideFor(least);
    std::uint32_t bestStart = 0, bestLength = 0, bestScore = 0;
    std::uint64_t bestCost = ~std::uint64_t{0};
    for (std::uint32_t i = 0; i < count;) {
        if (!IsLiteral(codes[i])) {
            ++i;
            continue;
        }
        std::uint32_t end = i;
        while (end < count && IsLiteral(codes[end])) ++end;
        const std::uint32_t length = std::min<std::uint32_t>(end - i, kMaxKeyLength);
        for (std::uint32_t start = i; length >= least && start + length <= end; ++start) {
            std::uint32_t score = 0;
            for (std::uint32_t k = 0; k < length; ++k) score += kByteRarity[codes[start + k] & 0xFF];
            const std::uint64_t cost = FilterCost(codes + start, length, window, samples);
            if (cost < bestCost || (cost == bestCost && score > bestScore)) {
                bestCost = cost;
                bestScore = score;
                bestStart = start;
                bestLength = length;
            }
        }
        i = end;
    }
    return {bestStart, bestLength};
}

}  // namespace

const char* PatternErrorText(PatternError error) {
    switch (error) {
        case PatternError::InvalidToken:
            return "invalid pattern token";
        case PatternError::OddLength:
            return "pattern with an odd number of characters";
        case PatternError::MalformedGroup:
            return "malformed alternatives group";
        case PatternError::UnclosedGap:
            return "\"{\" without \"}\"";
        case PatternError::MalformedGap:
            return "malformed gap";
        case PatternError::ReversedGap:
            return "gap whose smallest length exceeds its largest";
        case PatternError::EmptySegment:
            return "gap without bytes after it";
        case PatternError::NoPlainByte:
            return "pattern or segment without a plain byte";
        case PatternError::PatternTooLong:
            return "pattern longer than 2621440 bytes";
        case PatternError::UnknownLocationPrefix:
            return "unknown location prefix";
        case PatternError::MalformedLocationNumber:
            return "location number is not a 64-bit decimal number";
        case PatternError::SectionOutOfRange:
            return "section number above 65535";
        case PatternError::TooManyDefinitions:
            return "more than 16777216 byte definitions";
    }
    return "unknown error";
}

std::string FormatByteDefinition(std::string_view name, std::string_view target, std::string_view location,
                                 std::string_view pattern, std::string_view category, std::string_view defid,
                                 int level) {
    std::string line;
    for (std::string_view field : {name, target, location, pattern, category, defid}) {
        line += EscapeField(field);
        line += ':';
    }
    line += std::to_string(level);
    line += '\n';
    return line;
}

std::string EscapeField(std::string_view field) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        if (c == '%' || c == ':' || c == '\r' || c == '\n' || c == '\0') {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::size_t UnescapeFieldInPlace(char* text, std::size_t length) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '%' && i + 2 < length && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            text[out++] = static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            text[out++] = text[i];
        }
    }
    return out;
}

std::uint16_t DecodePatternToken(char first, char second) {
    const int high = HexDigit(first);
    const int low = HexDigit(second);
    if (high >= 0 && low >= 0) return static_cast<std::uint16_t>(high * 16 + low);
    if (first == '?' && second == '?') return kAnyByteCode;
    if (first == '?' && low >= 0) return static_cast<std::uint16_t>(kLowNibbleCode | low);
    if (high >= 0 && second == '?') return static_cast<std::uint16_t>(kHighNibbleCode | (high << 4));
    if (first == '(' && second == ')') return kGroupCode;
    return kInvalidCode;
}

void PatternDatabase::ClearTables() {
    plainEntries_.clear();
    plainBytes_.clear();
    shortEntries_.clear();
    shortCodes_.clear();
    segments_.clear();
    segmentCodes_.clear();
    groups_.clear();
    groupBytes_.clear();
    rejections_.clear();
    shortest_ = ~std::uint64_t{0};
    longest_ = 0;
    longestEntry_ = 0;
    longestKeyEnd_ = 0;
    longestFindEnd_ = 0;
}

void PatternDatabase::ChooseFindRuns() {
    // Runs as long as the shortest longest run of an entry found anywhere (not at a
    // fixed location), so that the scan can sample the file as sparsely as its
    // shortest run allows (KeyFilter.h); among those, each entry's rarest.
    std::uint32_t least = kMaxKeyLength;
    const std::vector<DefinitionRecord>& records = Records();
    for (const PlainEntry& e : plainEntries_)
        if (records[e.record].anyOffset)
            least = std::min(least, LongestRun(plainBytes_.data() + e.byteStart, e.byteCount));
    for (const CodeEntry& e : shortEntries_)
        if (records[e.record].anyOffset)
            least = std::min(least, LongestRun(shortCodes_.data() + e.codeStart, e.codeCount));
    for (std::size_t s = 0; s < segments_.size(); ++s) {
        const CodeEntry& e = segments_[s];
        const bool first = s == 0 || segments_[s - 1].record != e.record;
        if (!first || records[e.record].anyOffset)
            least = std::min(least, LongestRun(segmentCodes_.data() + e.codeStart, e.codeCount));
    }
    for (PlainEntry& e : plainEntries_) {
        std::tie(e.findStart, e.findLength) = RarestRun(plainBytes_.data() + e.byteStart, e.byteCount, least);
        longestFindEnd_ = std::max(longestFindEnd_, e.findStart + e.findLength);
    }
    const auto choose = [&](std::vector<CodeEntry>& entries, const std::vector<std::uint16_t>& codes) {
        for (CodeEntry& e : entries) {
            std::tie(e.findStart, e.findLength) = RarestRun(codes.data() + e.codeStart, e.codeCount, least);
            longestFindEnd_ = std::max(longestFindEnd_, e.findStart + e.findLength);
        }
    };
    choose(shortEntries_, shortCodes_);
    choose(segments_, segmentCodes_);
}

void PatternDatabase::Reset() {
    ClearTables();
    LoadText(0, "");
}

bool PatternDatabase::ParseLocation(DefinitionRecord& record, PatternError& error) {
    // The target's first character decides: "1", "10" and "1 " all mean executable
    // images only; any other first character means every file.
    record.executableOnly = !record.target.empty() && record.target[0] == '1' ? 1 : 0;
    const std::string_view location = record.location;
    if (!location.empty() && location[0] == '*') {
        record.anyOffset = true;
        record.locationType = kLocationAbsolute;
        record.offset = 0;
        record.limit = ~std::uint64_t{0};
        return true;
    }
    std::size_t sign = location.find('-');
    if (sign == std::string_view::npos) sign = location.find('+');
    std::string_view prefix;
    std::string_view number = location;
    char signChar = '+';
    if (sign != std::string_view::npos) {
        prefix = location.substr(0, sign);
        signChar = location[sign];
        number = location.substr(sign + 1);
    }
    std::string_view limitText;
    const std::size_t comma = number.find(',');
    if (comma != std::string_view::npos) {
        limitText = number.substr(comma + 1);
        number = number.substr(0, comma);
    }
    if (!ReadDecimal(number, record.offset) || !ReadDecimal(limitText, record.limit)) {
        error = PatternError::MalformedLocationNumber;
        return false;
    }
    const bool plus = signChar == '+';
    if (prefix.empty()) {
        record.locationType = kLocationAbsolute;
    } else if (prefix == "SL") {
        record.section = kLastSection;
        record.locationType = plus ? kLocationSectionPlus : kLocationSectionMinus;
    } else if (prefix[0] == 'S') {
        std::uint64_t section = 0;
        if (prefix.size() < 2 || !ReadDecimal(prefix.substr(1), section)) {
            error = PatternError::UnknownLocationPrefix;
            return false;
        }
        if (section > kLastSection) {
            error = PatternError::SectionOutOfRange;
            return false;
        }
        record.section = static_cast<std::uint16_t>(section);
        record.locationType = plus ? kLocationSectionPlus : kLocationSectionMinus;
    } else if (prefix == "EP") {
        record.locationType = plus ? kLocationEntryPlus : kLocationEntryMinus;
    } else if (prefix == "EOF") {
        record.locationType = kLocationFromEnd;
    } else {
        error = PatternError::UnknownLocationPrefix;
        return false;
    }
    return true;
}

// Decodes one run of tokens (no gaps) with its groups into codes, filling the
// entry's code, group and key fields.
bool PatternDatabase::ParseCodeRun(std::string_view run, std::vector<std::uint16_t>& codes, CodeEntry& entry,
                                   PatternError& error) {
    entry.codeStart = static_cast<std::uint32_t>(codes.size());
    entry.groupStart = static_cast<std::uint32_t>(groups_.size());
    const std::size_t groupBytesBefore = groupBytes_.size();
    std::size_t i = 0;
    while (i < run.size()) {
        if (run[i] == '(') {
            AlternativesGroup group{static_cast<std::uint32_t>(groupBytes_.size()), 0, {}};
            ++i;
            bool closed = false;
            while (i + 2 < run.size()) {
                const int high = HexDigit(run[i]);
                const int low = HexDigit(run[i + 1]);
                if (high < 0 || low < 0) break;
                const auto b = static_cast<unsigned char>(high * 16 + low);
                groupBytes_.push_back(b);
                group.set[b >> 6] |= std::uint64_t{1} << (b & 63);
                ++group.byteCount;
                const char separator = run[i + 2];
                i += 3;
                if (separator == ')') {
                    closed = true;
                    break;
                }
                if (separator == '(') break;
            }
            if (!closed) {
                groups_.resize(entry.groupStart);
                groupBytes_.resize(groupBytesBefore);
                codes.resize(entry.codeStart);
                error = PatternError::MalformedGroup;
                return false;
            }
            groups_.push_back(group);
            codes.push_back(kGroupCode);
        } else {
            const std::uint16_t code = i + 1 < run.size() && run[i + 1] != '('
                                           ? DecodePatternToken(run[i], run[i + 1])
                                           : kInvalidCode;
            if (code == kInvalidCode || code == kGroupCode) {
                groups_.resize(entry.groupStart);
                groupBytes_.resize(groupBytesBefore);
                codes.resize(entry.codeStart);
                error = i + 1 >= run.size() ? PatternError::OddLength : PatternError::InvalidToken;
                return false;
            }
            codes.push_back(code);
            i += 2;
        }
        if (codes.size() - entry.codeStart > kMaxPatternLength) {
            groups_.resize(entry.groupStart);
            groupBytes_.resize(groupBytesBefore);
            codes.resize(entry.codeStart);
            error = PatternError::PatternTooLong;
            return false;
        }
    }
    entry.codeCount = static_cast<std::uint32_t>(codes.size() - entry.codeStart);
    entry.groupCount = static_cast<std::uint32_t>(groups_.size() - entry.groupStart);
    // The trie key: the leading plain bytes, or, when the run begins with a
    // wildcard, its first run of plain bytes; at most kMaxKeyLength of them.
    const std::uint16_t* c = codes.data() + entry.codeStart;
    std::uint32_t start = 0;
    while (start < entry.codeCount && !IsLiteral(c[start])) ++start;
    std::uint32_t length = 0;
    while (start + length < entry.codeCount && length < kMaxKeyLength && IsLiteral(c[start + length]))
        ++length;
    if (length == 0) {
        groups_.resize(entry.groupStart);
        groupBytes_.resize(groupBytesBefore);
        codes.resize(entry.codeStart);
        error = entry.codeCount == 0 ? PatternError::EmptySegment : PatternError::NoPlainByte;
        return false;
    }
    entry.keyStart = start;
    entry.keyLength = length;
    return true;
}

void PatternDatabase::ParsePatterns() {
    if (Records().empty())
        throw std::runtime_error(
            "PatternDatabase::ParsePatterns(): Unable to parse patterns with an empty database");
    ClearTables();
    std::vector<DefinitionRecord>& records = MutableRecords();
    for (std::size_t index = 0; index < records.size(); ++index) {
        DefinitionRecord& record = records[index];
        const auto reject = [&](PatternError error) {
            record.kind = PatternKind::Ignored;
            rejections_.push_back({static_cast<std::uint32_t>(index), error});
        };
        const std::string_view pattern = record.pattern;
        const std::size_t length = pattern.size();
        if (length <= 3) {
            record.kind = PatternKind::Ignored;
            continue;
        }
        if (index >= kMaxDefinitionRecords) {
            reject(PatternError::TooManyDefinitions);
            continue;
        }
        if (pattern.find_first_of("*{") != std::string_view::npos)
            record.kind = PatternKind::Gapped;
        else if (pattern.find_first_of("?(") != std::string_view::npos || length < 20)
            record.kind = PatternKind::Short;
        else
            record.kind = PatternKind::Plain;

        PatternError error{};
        if (!ParseLocation(record, error)) {
            reject(error);
            continue;
        }
        const auto recordIndex = static_cast<std::uint32_t>(index);
        if (record.kind == PatternKind::Plain) {
            if (length % 2 != 0) {
                reject(PatternError::OddLength);
                continue;
            }
            if (length / 2 > kMaxPatternLength) {
                reject(PatternError::PatternTooLong);
                continue;
            }
            const auto start = static_cast<std::uint32_t>(plainBytes_.size());
            bool valid = true;
            for (std::size_t i = 0; i < length && valid; i += 2) {
                const std::uint16_t code = DecodePatternToken(pattern[i], pattern[i + 1]);
                valid = IsLiteral(code);
                plainBytes_.push_back(static_cast<unsigned char>(code));
            }
            if (!valid) {
                plainBytes_.resize(start);
                reject(PatternError::InvalidToken);
                continue;
            }
            const auto count = static_cast<std::uint32_t>(length / 2);
            plainEntries_.push_back({recordIndex, start, count});
            record.matchLength = count;
            longestEntry_ = std::max(longestEntry_, count);
            longestKeyEnd_ = std::max<std::uint32_t>(longestKeyEnd_, kMaxKeyLength);
        } else if (record.kind == PatternKind::Short) {
            CodeEntry entry{};
            entry.record = recordIndex;
            if (!ParseCodeRun(pattern, shortCodes_, entry, error)) {
                reject(error);
                continue;
            }
            shortEntries_.push_back(entry);
            record.matchLength = entry.codeCount;
            longestEntry_ = std::max(longestEntry_, entry.codeCount);
            longestKeyEnd_ = std::max(longestKeyEnd_, entry.keyStart + entry.keyLength);
        } else {
            const std::size_t segmentsBefore = segments_.size();
            const std::size_t codesBefore = segmentCodes_.size();
            const std::size_t groupsBefore = groups_.size();
            const std::size_t groupBytesBefore = groupBytes_.size();
            std::uint64_t span = 0;
            bool valid = true;
            std::size_t i = 0;
            while (valid && i <= length) {
                CodeEntry segment{};
                segment.record = recordIndex;
                if (i < length && pattern[i] == '{') {
                    const std::size_t close = pattern.find('}', i);
                    if (close == std::string_view::npos) {
                        error = PatternError::UnclosedGap;
                        valid = false;
                        break;
                    }
                    if (!ReadGap(pattern.substr(i + 1, close - i - 1), segment.minGap, segment.maxGap,
                                 error)) {
                        valid = false;
                        break;
                    }
                    i = close + 1;
                } else if (i < length && pattern[i] == '*') {
                    segment.maxGap = kNoGapLimit;
                    ++i;
                }
                std::size_t next = pattern.find_first_of("*{}", i);
                if (next != std::string_view::npos && pattern[next] == '}') {
                    error = PatternError::MalformedGap;
                    valid = false;
                    break;
                }
                if (next == std::string_view::npos) next = length;
                if (!ParseCodeRun(pattern.substr(i, next - i), segmentCodes_, segment, error)) {
                    valid = false;
                    break;
                }
                if (segments_.size() == segmentsBefore) segment.minGap = segment.maxGap = 0;
                segments_.push_back(segment);
                span += segment.codeCount;
                span = span + segment.minGap < span ? kNoGapLimit : span + segment.minGap;
                longestEntry_ = std::max(longestEntry_, segment.codeCount);
                longestKeyEnd_ = std::max(longestKeyEnd_, segment.keyStart + segment.keyLength);
                i = next;
                if (i == length) break;
            }
            if (!valid) {
                segments_.resize(segmentsBefore);
                segmentCodes_.resize(codesBefore);
                groups_.resize(groupsBefore);
                groupBytes_.resize(groupBytesBefore);
                reject(error);
                continue;
            }
            record.matchLength = span;
        }
        shortest_ = std::min(shortest_, record.matchLength);
        longest_ = std::max(longest_, record.matchLength);
    }
    ChooseFindRuns();
}

std::size_t PatternDatabase::VariantCount(const CodeEntry& entry) const {
    std::size_t count = 1;
    for (std::uint32_t g = 0; g < entry.groupCount; ++g)
        count = std::max<std::size_t>(count, groups_[entry.groupStart + g].byteCount);
    return count;
}

std::vector<std::uint16_t> PatternDatabase::Variant(const CodeEntry& entry,
                                                    const std::vector<std::uint16_t>& codes,
                                                    std::size_t index) const {
    std::vector<std::uint16_t> variant(codes.begin() + entry.codeStart,
                                       codes.begin() + entry.codeStart + entry.codeCount);
    std::uint32_t group = entry.groupStart;
    for (std::uint16_t& code : variant) {
        if (code != kGroupCode) continue;
        const AlternativesGroup& g = groups_[group++];
        code = groupBytes_[g.byteStart + (index < g.byteCount ? index : 0)];
    }
    return variant;
}

bool LocationOffset(const PortableExecutable& image, const DefinitionRecord& record, std::uint64_t fileSize,
                    std::uint64_t& offset) {
    if (record.anyOffset) return false;
    switch (record.locationType) {
        case kLocationAbsolute:
            offset = record.offset;
            return true;
        case kLocationFromEnd:
            offset = fileSize - record.offset;
            return true;
        case kLocationSectionPlus:
        case kLocationSectionMinus: {
            const auto& sections = image.Sections();
            if (!image.Valid() || sections.empty()) return false;
            const std::size_t index = record.section < sections.size() ? record.section : sections.size() - 1;
            const std::uint64_t base = sections[index].pointerToRawData;
            offset =
                record.locationType == kLocationSectionPlus ? base + record.offset : base - record.offset;
            return true;
        }
        case kLocationEntryPlus:
        case kLocationEntryMinus: {
            if (!image.Valid() || !image.EntryPointKnown()) return false;
            const std::uint64_t base = image.EntryPointOffset();
            offset = record.locationType == kLocationEntryPlus ? base + record.offset : base - record.offset;
            return true;
        }
        default:
            return false;
    }
}

bool CheckLocation(const PortableExecutable& image, const DefinitionRecord& record, std::uint64_t matchOffset,
                   std::uint64_t fileSize) {
    if (record.anyOffset) return true;
    std::uint64_t offset = 0;
    return LocationOffset(image, record, fileSize, offset) && offset == matchOffset;
}

}  // namespace qv::scan
