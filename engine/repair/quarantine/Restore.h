// Putting quarantined items back. Every restore first checks that the item file lies in
// a package directly inside the product's quarantine folder, that the item's record
// names the type and the place it is asked to go back to, and that the item's origin
// (written when the item was made) says the same as the record: a record edited to
// send an item elsewhere is refused, and so is an item without its origin. A file or
// folder goes back to the exact wide path its origin keeps, which the record must name
// (IsLocationOf: a name outside the code page or one ending in a dot comes back under
// its own name); items of older packages go back only to full, normalised paths
// (IsNormalisedPath). A restore that fails leaves
// the item and its record where they are; a restored item leaves the package, so a
// second restore of it answers false.
#pragma once

#include <string>
#include <vector>

#include "common/Handle.h"
#include "engine/repair/quarantine/FileMove.h"
#include "engine/repair/quarantine/FireFoxCookies.h"
#include "engine/repair/quarantine/TextLines.h"

class CLogFile;

namespace qv::engine {

// An item file held for its restore: opened once, read through that handle, and
// deleted through it once it has been put back. While it is held nobody else can
// change or delete it.
class HeldItem {
  public:
    // Win32 code; ERROR_FILE_NOT_FOUND when the item is gone (restored before).
    DWORD Open(const std::string& path);
    // The whole content, when it is at most maxLength bytes.
    bool Read(std::string& content, size_t maxLength);
    // Marks the item to be deleted when it is closed, or unmarks it.
    bool MarkDeleted(bool deleted);
    void Close() { handle_.reset(); }

  private:
    FileHandle handle_;
};

// An item found in the quarantine with its record and origin.
struct QuarantineItemFound {
    std::string path;  // the item file's full path
    QuarantineRecord record;
    QuarantineOrigin origin;
    // Where a file or folder goes back: the exact path of the origin, or the record's.
    std::wstring Place() const;
};

class QuarantineRestorer {
  public:
    // quarantineFolder: the product's "...\Quarantine" folder that holds the packages.
    // cookies: the in-memory Firefox cookie files of the run. log may be null.
    QuarantineRestorer(std::string quarantineFolder, FireFoxCookieFiles& cookies, CLogFile* log);

    // "file", "folder", "cookie" and "firefoxcookie" (type compared without regard to
    // case): moves the item back to location by handle (FileMove.h; files and folders
    // get their missing parent folders first; a file or folder that exists there again
    // is not replaced; a file whose size is not what was saved is not put back), or puts
    // the cookie line back into the in-memory cookie file. Any other type word restores
    // nothing and answers true.
    // Side effects: moves the item out of the package; creates folders; edits the cookie
    // files in memory.
    bool Restore(const std::string& type, const std::string& itemPath, const std::string& location);

    // "lineinfile": puts line back where it stood in the text file, with its own line
    // end: the place its index gives, counted with the other lines its package took
    // from the file (in whatever order they are put back); in a file that changed
    // since, at lineIndex (at the end when the file is shorter) or, when the line had
    // been replaced, in place of its replacement. The file is written through a temporary file renamed
    // over it, keeping its attributes; then the item is deleted.
    // Side effects: rewrites the text file; deletes the item; writes the log.
    bool RestoreLine(const std::string& itemPath, const std::string& filePath, const std::string& lineIndex,
                     const std::string& line);

    // The item, when itemPath is an item file of a package in the quarantine folder whose
    // record reads and whose origin says the same.
    bool FindItem(const std::string& itemPath, QuarantineItemFound& item) const;

    // A line a package of the quarantine took from a text file.
    struct LineTake {
        std::string package;  // the package folder's name
        FILETIME packageMade{};
        QuarantineItemFound item;
        bool waiting = false;  // its item file is there: not put back yet
        std::string Name() const { return package + "|" + std::to_string(item.record.number); }
    };
    // Every line the packages took from `location` (without regard to case), in the
    // order they were taken: by their sequence, those of packages made before it was
    // kept first (by the package's making, then the item number).
    std::vector<LineTake> LinesTakenFrom(const std::string& location) const;

    // Asked before each block of a copy to another volume (tests).
    void SetCopyHook(CopyBlockHook hook) { copyHook_ = std::move(hook); }

  private:
    // The item numbered `number` of `package` with its record and origin (refusals are
    // logged under `itemPath` when it is given).
    bool FindItemRecord(const std::string& package, int number, QuarantineItemFound& item,
                        const std::string& itemPath = std::string()) const;
    // The lines the packages took from the file of `self`, in the order taken;
    // `which` is the place of `self` among them. `known` false when the place of a
    // line cannot be known (a package made before the order of takes was kept took
    // it after a line of another package that has been put back since).
    std::vector<TakenLine> FileLines(const QuarantineItemFound& self, size_t& which, bool& known) const;
    bool CheckItem(const std::string& type, const std::string& itemPath, const std::string& location,
                   QuarantineItemFound& item) const;

    std::string folder_;
    FireFoxCookieFiles& cookies_;
    CLogFile* log_;
    CopyBlockHook copyHook_;
};

}  // namespace qv::engine
