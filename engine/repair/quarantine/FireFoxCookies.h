// The Firefox cookie files of the user's profiles, held in memory through a scan and a
// quarantine or restore run: the quarantine takes cookie lines out of them, the restore
// puts lines back, and the end of the run writes the changed files back.
#pragma once

#include <string>
#include <vector>

#include "engine/repair/quarantine/QuarantineStore.h"

namespace qv::engine {

// The cookie file's first five lines are its header; cookie lines follow.
inline constexpr size_t kFireFoxCookieHeaderLines = 5;

struct FireFoxCookieFile {
    std::string path;       // "...\Profiles\<profile>\cookies.txt"
    TextFileLines lines;    // the file's lines as read, edited in memory
    bool complete = false;  // the file was read whole; only then is it written back
    bool changed = false;   // lines were taken out or put back since it was read
    // Items whose lines were put back in memory: they leave the package once the file
    // has been written.
    std::vector<std::string> restoredItems;
};

using FireFoxCookieFiles = std::vector<FireFoxCookieFile>;

// Appends one record per profile folder directly under userAppData +
// "\Mozilla\Firefox\Profiles" that holds a "cookies.txt", with the file's lines.
void CollectFireFoxCookieFiles(const std::string& userAppData, FireFoxCookieFiles& files);

// Writes back every file that changed and was read whole, through a temporary file
// renamed over it; a file that cannot be written is logged and skipped (the items
// restored into it stay in their package). Then the items restored into a file that
// was written are deleted.
// Side effects: rewrites cookie files; deletes restored items; clears the changed flags.
void WriteFireFoxCookieFiles(FireFoxCookieFiles& files, CLogFile* log);

// Takes the first cookie line (after the header) whose key (FireFoxCookieKey) equals
// cookieName without regard to case out of the in-memory lines of cookieFile, after
// saving it as the next item with its "firefoxcookie" record and its origin (the
// line's place and line end).
// Side effects: writes the item and record, edits the in-memory file, writes the log.
// True when a line was quarantined.
bool QuarantineFireFoxCookie(QuarantineStore& store, FireFoxCookieFiles& files, const std::string& cookieFile,
                             const std::string& cookieName);

// Puts the saved line of itemPath back into the in-memory cookie file named by the
// origin's location (the cookie file path, a backslash and the cookie name): lines of
// that cookie written since are taken out, and the saved one goes back where it stood
// (at the end when the file is shorter now) with its own line end. True when a file
// read whole took the line; false (nothing changed) otherwise, and also for an item
// already put back in this run.
bool RestoreFireFoxCookie(FireFoxCookieFiles& files, const std::string& itemPath,
                          const QuarantineOrigin& origin);

}  // namespace qv::engine
