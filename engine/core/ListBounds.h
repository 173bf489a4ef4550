// How far a client may grow the engine's lists: each list holds a bounded number of
// items, each of a bounded length, so no script (the service's clients' included) makes
// a session hold more than count x length of them. A command that would go past a bound
// answers an error naming it and leaves the list as it was.
//
//   ignore list (IgnoreItem)               5,000 items of up to 2,048 characters
//   selected folders (SelectFolder)        1,000 items of up to 2,048 characters
//   one scan's ignore entries (_ign)      50,000 items of up to 1,024 characters
//                                         (each path form a definition expands to)
//   driver responses (AddDriverResponse)     256 pairs of up to 2,048 characters
//   MD5 definitions (md5h)             1,000,000 digests (each 32 digits)
//   byte definitions (byte)            64 MiB of text in all, lines of up to 16,384
//
//   one scan's remembered findings           100,000 (definition id and item each):
//                                         past it a finding is still reported, but
//                                         not remembered against a repeat
//
// What each definition keeps with it is bounded too: its id (at most 64 characters)
// and the current category and threat name (changecat, changespy: at most 256 each), so
// no definition copies a client's long text into every entry it makes.
#pragma once

#include <cstddef>
#include <string>

namespace qv::engine {

struct ListBound {
    const char* list;  // the list's name in an error
    std::size_t items;
    std::size_t itemLength;
};

inline constexpr ListBound kIgnoreListBound{"the ignore list", 5000, 2048};
inline constexpr ListBound kSelectedFoldersBound{"the selected folders", 1000, 2048};
inline constexpr ListBound kScanIgnoreBound{"the scan's ignore entries", 50000, 1024};
inline constexpr ListBound kDriverResponsesBound{"the driver responses", 256, 2048};
inline constexpr ListBound kMd5DefinitionsBound{"the MD5 definitions", 1000000, 32};
// The byte definitions are kept as one text: itemLength bounds a line, and the text
// holds at most kByteDefinitionsText characters in all.
inline constexpr ListBound kByteDefinitionsBound{"the byte definitions", 0, 16384};
inline constexpr std::size_t kByteDefinitionsText = std::size_t(64) << 20;
// How many findings one scan remembers, so as to report each item once a definition.
inline constexpr std::size_t kRememberedFindings = 100000;
// The longest category (changecat) or threat name (changespy) a definition is kept under.
inline constexpr std::size_t kDefinitionNameLength = 256;

// Empty when an item of `length` characters may join a list of `size` items under
// `bound`; else the error, which starts with `command`.
inline std::string ListRefusal(const char* command, const ListBound& bound, std::size_t size,
                               std::size_t length) {
    if (length > bound.itemLength)
        return std::string(command) + ": an item of " + bound.list + " is at most " +
               std::to_string(bound.itemLength) + " characters long (this one has " + std::to_string(length) +
               ")";
    if (size >= bound.items)
        return std::string(command) + ": " + bound.list + " holds at most " + std::to_string(bound.items) +
               " items";
    return {};
}

// Empty when `text` (of `length` characters) may be the current category or threat
// name; else the error, which starts with `command`.
inline std::string DefinitionNameRefusal(const char* command, std::size_t length) {
    if (length <= kDefinitionNameLength) return {};
    return std::string(command) + ": a category or threat name is at most " +
           std::to_string(kDefinitionNameLength) + " characters long (this one has " +
           std::to_string(length) + ")";
}

// Empty when a byte definition's line of `length` characters may join the text of
// `size` characters; else the error, which starts with `command`.
inline std::string ByteDefinitionRefusal(const char* command, std::size_t size, std::size_t length) {
    if (length > kByteDefinitionsBound.itemLength)
        return std::string(command) + ": a line of " + kByteDefinitionsBound.list + " is at most " +
               std::to_string(kByteDefinitionsBound.itemLength) + " characters long (this one has " +
               std::to_string(length) + ")";
    if (size + length > kByteDefinitionsText)
        return std::string(command) + ": " + kByteDefinitionsBound.list + " hold at most " +
               std::to_string(kByteDefinitionsText) + " characters";
    return {};
}

}  // namespace qv::engine
