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

}  // namespace qv::engine
