// The engine's scan state: what a scan reads and what it leaves behind, one per engine
// object (its member `scan`). The scan commands, the definition commands and the
// matchers of every kind work on it.
//
// Threads. A scan runs on the scan worker's thread; the windowed program's main thread
// meanwhile polls GetStatus, asks StopScan and may edit the ignore list. So:
//   - the lists that both threads reach (the two ignore lists, the selected folders,
//     the deep scan's roots, the digest and byte definitions) are read and written
//     only under `listsLock`;
//   - the stop request and the scan flag are atomic; a report and StopScan never
//     overlap (`reportLock`), so nothing is reported once StopScan has answered;
//   - the definition context, the cookie files and the process images are written
//     and read by the scanning thread alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qv::scan {
class PatternEngine;
}

namespace qv::engine {

// An MD5 definition: the context current when "md5h" stored it.
struct Md5Definition {
    std::string category;
    std::string threatName;
    std::string definitionId;
    std::string digest;  // 32 lower-case hexadecimal digits
    std::int32_t threatLevel = 0;
};

// An executable module of a running process.
struct ProcessImage {
    std::string name;  // the text after the path's last backslash
    std::string path;
    // Both lower-cased by the code page's rules, as definitions are: "path" compares
    // a bare image name by one case rule on both sides (É matches é).
    std::string lowerName;
    std::string lowerPath;
};

struct ScanSession {
    // Progress ticks the database script announced (AddTotalProgressTicks).
    std::atomic<std::uint32_t> totalTicks{0};
    // Set by StopScan; every matcher and walker tests it and stops.
    std::atomic<int> stopRequested{0};
    // Set by a StopScan that came while no scan ran: the next PreScan keeps the stop,
    // so that scan ends at once (a stop asked just before a scan began is not lost).
    std::atomic<int> stopBeforeStart{0};
    // From PreScan to PostScan (StatsScanNow drops to 0 at once on StopScan; this does not).
    std::atomic<int> active{0};
    // Entries the walks found but no 8-bit name reaches (each logged); PostScan logs the sum.
    std::atomic<int> unreachableEntries{0};

    // Held by each report (while FoundResult runs) and by StopScan while it sets the
    // stop request. Recursive: a host's FoundResult may itself ask StopScan.
    std::recursive_mutex reportLock;
    // What this scan has reported: definition id, a line feed, the item lower-cased.
    // One report per item and definition, whichever matcher finds it again.
    std::set<std::string> reported;

    // The definition context.
    std::string currentCategory;
    std::string currentThreatName;
    std::uint32_t currentThreatLevel = 0;

    // Guards the lists below.
    std::mutex listsLock;
    std::vector<std::string> ignoreList;                  // "category|threat name|item pattern"
    std::vector<std::string> volatileIgnoreList;          // entries added by "_ign" during one scan
    std::vector<std::string> selectedFolders;             // roots of a deep scan over chosen folders
    std::vector<std::string> deepScanRoots;               // roots of the running deep scan
    std::map<std::string, Md5Definition> md5Definitions;  // by lower-case digest
    std::string byteDefinitionText;                       // the "byte" records, one a line

    // The byte-pattern engine built from byteDefinitionText after a database load
    // (none when it holds no usable record); replaced whole, scans keep their copy.
    std::shared_ptr<const qv::scan::PatternEngine> patterns;

    // Written and read by the scanning thread.
    std::vector<std::string> cookieFiles;  // below DirUserCookies, relative, no outer backslashes
    std::vector<ProcessImage> processImages;
};

}  // namespace qv::engine
