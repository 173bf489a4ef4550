// Byte-pattern definitions: the records the database's `byte` command writes, and
// the tables the pattern scanners are built from.
//
// One definition is one line of seven fields joined by ":":
//
//     name:target:location:pattern:category:defid:level
//     Trojan.Example:1:EP+0:E8(00|01)????5D:trojan:4711:3
//
// target "1" means the pattern applies to executable images only. The pattern is a
// run of two-character tokens:
//
//     4D      the byte 0x4D                          code 0x04D
//     ??      any byte                               code 0x100
//     ?A      any byte whose low nibble is A         code 0x20A
//     A?      any byte whose high nibble is A        code 0x3A0
//     (4d|5a) one of the bytes 4D, 5A                code 0x400
//
// and patterns may be cut into segments by gaps: "*" (any number of bytes), "{n}"
// (exactly n), "{-m}" (0 to m), "{n-}" (at least n), "{n-m}" (n to m). A gap is
// measured from the end of the previous segment to the start of the next.
//
// Records are sorted into kinds by their pattern text: 3 characters or fewer is
// kind 3 (never scanned); a "*" or "{" makes kind 2 (segments with gaps); a "?" or
// "(", or fewer than 20 characters, makes kind 1 (short or wildcard patterns);
// anything else is kind 0 (plain bytes, 10 or more). A record whose pattern or
// location cannot be read is also kind 3, and is listed in Rejections() with the
// reason, so that the caller can log it.
//
// The location says where the first byte of a match must lie:
//
//     *        anywhere                   100      at offset 100
//     EOF-16   16 bytes before the end    100,200  at 100 (200 is a limit, kept)
//     SL+0     at the last section's raw data      S1-4  4 bytes before section 1's
//     EP+0     at the entry point's file offset    EP-2  2 bytes before it
//
// Example: "4D5A*5045" gives two segments, 4D 5A (gap 0 to 0) and 50 45 (gap 0 to
// no limit); "4D{2-4}5A" gives 4D and 5A with the gap 2 to 4.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ColonDatabase.h"

namespace qv::scan {

class PortableExecutable;

// Pattern codes.
constexpr std::uint16_t kAnyByteCode = 0x100;
constexpr std::uint16_t kLowNibbleCode = 0x200;   // | nibble
constexpr std::uint16_t kHighNibbleCode = 0x300;  // | nibble << 4
constexpr std::uint16_t kGroupCode = 0x400;
constexpr std::uint16_t kInvalidCode = 0xFFFF;

// Limits; each has its own error below.
constexpr std::size_t kMaxPatternLength = 0x280000;       // codes of one pattern or segment
constexpr std::size_t kMaxDefinitionRecords = 0x1000000;  // records of one load
constexpr std::size_t kMaxKeyLength = 10;                 // bytes of a trie key
constexpr std::uint64_t kNoGapLimit = ~std::uint64_t{0};

enum class PatternKind : std::int32_t { Plain = 0, Short = 1, Gapped = 2, Ignored = 3 };

enum LocationType : std::uint8_t {
    kLocationAbsolute = 0,
    kLocationFromEnd = 1,
    kLocationSectionPlus = 2,
    kLocationSectionMinus = 4,
    kLocationEntryPlus = 8,
    kLocationEntryMinus = 16,
};
constexpr std::uint16_t kLastSection = 65535;

// Why a record was set aside as kind 3.
enum class PatternError {
    InvalidToken,
    OddLength,
    MalformedGroup,
    UnclosedGap,
    MalformedGap,
    ReversedGap,
    EmptySegment,
    NoPlainByte,
    PatternTooLong,
    UnknownLocationPrefix,
    MalformedLocationNumber,
    SectionOutOfRange,
    TooManyDefinitions,
};
const char* PatternErrorText(PatternError error);

struct DefinitionRecord {
    explicit DefinitionRecord(const std::array<std::string_view, 7>& fields)
        : name(fields[0]),
          target(fields[1]),
          location(fields[2]),
          pattern(fields[3]),
          category(fields[4]),
          defid(fields[5]),
          level(fields[6]) {}

    std::string_view name, target, location, pattern, category, defid, level;
    PatternKind kind = PatternKind::Plain;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    std::uint16_t section = 0;
    std::uint8_t executableOnly = 0;
    std::uint8_t locationType = kLocationAbsolute;
    bool anyOffset = false;  // the location "*"
    // The fewest bytes a match spans (codes, plus the smallest gaps).
    std::uint64_t matchLength = 0;
};

// One line as `byte` appends it: the seven fields escaped and joined, ended by "\n".
std::string FormatByteDefinition(std::string_view name, std::string_view target, std::string_view location,
                                 std::string_view pattern, std::string_view category, std::string_view defid,
                                 int level);

// The code of one two-character token of the table above (kInvalidCode otherwise).
std::uint16_t DecodePatternToken(char first, char second);

// A kind-0 entry: bytes [byteStart, byteStart + byteCount) of PlainBytes(). The scan
// finds it through the run [findStart, findStart + findLength) of its bytes (its
// rarest ten, see CodeEntry).
struct PlainEntry {
    std::uint32_t record;
    std::uint32_t byteStart;
    std::uint32_t byteCount;
    std::uint32_t findStart = 0;
    std::uint32_t findLength = 0;
};

// An alternatives group: its bytes in text order, and the same as a set.
struct AlternativesGroup {
    std::uint32_t byteStart;
    std::uint32_t byteCount;
    std::array<std::uint64_t, 4> set;
    bool Contains(unsigned char c) const { return (set[c >> 6] >> (c & 63)) & 1; }
};

// A kind-1 entry or a gap segment: codes [codeStart, codeStart + codeCount) of its
// table's code buffer; its groups, in the order of its 0x400 codes; its key, the
// literal bytes [keyStart, keyStart + keyLength) of its codes (its leading plain
// bytes, or its first run of them when it begins with a wildcard), whose end orders
// kind-1 matches; and, for a segment, the gap allowed between the end of the
// previous segment and its start.
//
// The scan finds an entry through another run of its plain bytes: the rarest run
// of at most kMaxKeyLength bytes, by how often each byte value occurs in programs
// and in ordinary data, [findStart, findStart + findLength). A key that occurs
// everywhere would make the scan test the entry everywhere. Example: in
// "00 00 00 ?? E8 4F 9A 17" the key is 00 00 00 and the run found is E8 4F 9A 17.
// Rarest means: the run whose windows the key filter samples (KeyFilter.h) occur
// least often, repeated bytes counted as the runs they usually are; so of a cut of
// code "48 8B 05 00 00 00 00 E8 4F 9A 17 C3", a run without the four zeros.
struct CodeEntry {
    std::uint32_t record;
    std::uint32_t codeStart;
    std::uint32_t codeCount;
    std::uint32_t groupStart;
    std::uint32_t groupCount;
    std::uint32_t keyStart;
    std::uint32_t keyLength;
    std::uint64_t minGap = 0;
    std::uint64_t maxGap = 0;
    std::uint32_t findStart = 0;
    std::uint32_t findLength = 0;
};

struct Rejection {
    std::uint32_t record;
    PatternError error;
};

class PatternDatabase : public ColonDatabase<DefinitionRecord, 7, 0> {
  public:
    PatternDatabase() = default;
    PatternDatabase(PatternDatabase&&) noexcept = default;
    PatternDatabase& operator=(PatternDatabase&&) noexcept = default;
    ~PatternDatabase() override = default;

    // Drops the code buffers, the records and the three tables.
    void Reset();

    // Classifies every record, reads its location and builds the three tables.
    // Throws std::runtime_error when there are no records.
    void ParsePatterns();

    const std::vector<PlainEntry>& PlainEntries() const { return plainEntries_; }
    const std::vector<unsigned char>& PlainBytes() const { return plainBytes_; }
    const std::vector<CodeEntry>& ShortEntries() const { return shortEntries_; }
    const std::vector<std::uint16_t>& ShortCodes() const { return shortCodes_; }
    const std::vector<CodeEntry>& Segments() const { return segments_; }
    const std::vector<std::uint16_t>& SegmentCodes() const { return segmentCodes_; }
    const std::vector<AlternativesGroup>& Groups() const { return groups_; }
    const std::vector<unsigned char>& GroupBytes() const { return groupBytes_; }
    const std::vector<Rejection>& Rejections() const { return rejections_; }

    // Shortest and longest match length over the records of kinds 0 to 2; the
    // shortest starts at all ones, the longest at 0.
    std::uint64_t ShortestPattern() const { return shortest_; }
    std::uint64_t LongestPattern() const { return longest_; }
    // The most codes of any one plain entry, kind-1 entry or segment.
    std::uint32_t LongestEntry() const { return longestEntry_; }
    // The most bytes from an entry's first byte to the end of its key.
    std::uint32_t LongestKeyEnd() const { return longestKeyEnd_; }
    // The most bytes from an entry's first byte to the end of the run it is found by.
    std::uint32_t LongestFindEnd() const { return longestFindEnd_; }

    // Variants of a kind-1 entry or segment: as many as its largest group has
    // alternatives (1 without groups); variant i takes alternative i of each group,
    // or the group's first when it has fewer.
    std::size_t VariantCount(const CodeEntry& entry) const;
    std::vector<std::uint16_t> Variant(const CodeEntry& entry, const std::vector<std::uint16_t>& codes,
                                       std::size_t index) const;

  private:
    void ClearTables();
    void ChooseFindRuns();
    bool ParseLocation(DefinitionRecord& record, PatternError& error);
    bool ParseCodeRun(std::string_view run, std::vector<std::uint16_t>& codes, CodeEntry& entry,
                      PatternError& error);

    std::vector<PlainEntry> plainEntries_;
    std::vector<unsigned char> plainBytes_;
    std::vector<CodeEntry> shortEntries_;
    std::vector<std::uint16_t> shortCodes_;
    std::vector<CodeEntry> segments_;
    std::vector<std::uint16_t> segmentCodes_;
    std::vector<AlternativesGroup> groups_;
    std::vector<unsigned char> groupBytes_;
    std::vector<Rejection> rejections_;
    std::uint64_t shortest_ = ~std::uint64_t{0};
    std::uint64_t longest_ = 0;
    std::uint32_t longestEntry_ = 0;
    std::uint32_t longestKeyEnd_ = 0;
    std::uint32_t longestFindEnd_ = 0;
};

// True when a match whose first byte lies at matchOffset of a file of fileSize bytes
// satisfies the record's location. Section and entry-point locations need a valid
// image; an entry point that lies in no section fails them.
bool CheckLocation(const PortableExecutable& image, const DefinitionRecord& record, std::uint64_t matchOffset,
                   std::uint64_t fileSize);

// The one file offset where the record's location lets a match start (the sums wrap
// at 64 bits); false for the location "*" and when no offset can pass.
bool LocationOffset(const PortableExecutable& image, const DefinitionRecord& record, std::uint64_t fileSize,
                    std::uint64_t& offset);

}  // namespace qv::scan
