// Putting quarantined items back. Every restore first checks that the item file lies in
// a package directly inside the product's quarantine folder and that the item's own
// record names the type and the place it is asked to go back to; anything else is
// refused. A restore that fails leaves the item and its record where they are.
#pragma once

#include <string>

#include "engine/repair/quarantine/FireFoxCookies.h"

class CLogFile;

namespace qv::engine {

class QuarantineRestorer {
  public:
    // quarantineFolder: the product's "...\Quarantine" folder that holds the packages.
    // cookies: the in-memory Firefox cookie files of the run. log may be null.
    QuarantineRestorer(std::string quarantineFolder, FireFoxCookieFiles& cookies, CLogFile* log);

    // "file", "folder", "cookie" and "firefoxcookie" (type compared without regard to
    // case): moves the item back to location (files and folders get their missing
    // parent folders first; a file or folder that exists there again is not replaced),
    // or puts the cookie line back into the in-memory cookie file. Any other type word
    // restores nothing and answers true.
    // Side effects: moves the item out of the package; creates folders; edits the cookie
    // files in memory.
    bool Restore(const std::string& type, const std::string& itemPath, const std::string& location);

    // "lineinfile": inserts line at lineIndex of the text file (at the end when the file
    // is shorter), or, when the line had been replaced, puts it back in place of its
    // replacement. The file is written through a temporary file renamed over it.
    // Side effects: rewrites the text file; writes the log.
    bool RestoreLine(const std::string& itemPath, const std::string& filePath, const std::string& lineIndex,
                     const std::string& line);

    // The item's record, when itemPath is an item file of a package in the quarantine
    // folder and its record can be read.
    bool ReadItemRecord(const std::string& itemPath, QuarantineRecord& record) const;

  private:
    bool CheckRecord(const std::string& type, const std::string& itemPath, const std::string& location,
                     QuarantineRecord& record) const;

    std::string folder_;
    FireFoxCookieFiles& cookies_;
    CLogFile* log_;
};

}  // namespace qv::engine
