// The folder walker of every part of the system: lists folders through the wide
// search, so that no name hides from it, and gives every entry two names.
//
//   path  the exact wide path in the \\?\ form, for every W function (open, read,
//         digest, move) whatever the entry's length or characters;
//   item  the 8-bit name that the rest of the system uses (FoundResult lines,
//         the ignore test, removal scripts, the status line), chosen so that an
//         8-bit file function reaches the same entry again:
//
//           c:\dir\plain.txt        the long name, when the code page carries it
//                                   and the whole stays below MAX_PATH
//           \\?\c:\dir\dot.         a name that the plain form would lose to path
//                                   normalisation (a trailing dot or blank) or
//                                   turn into a device (con, nul.txt, lpt1)
//           c:\dir\____~Y3L.TXT     the short (8.3) name, for a name outside the
//                                   code page (Cyrillic in a Western code page),
//                                   a path that would pass MAX_PATH, or a name
//                                   that does not open: under Wine a Linux name
//                                   may hold "\"*<>?|" or a control character
//                                   (a"b.txt is listed so and opened as A_B~~Q03.TXT)
//
//           c:\PROGRA~1\LONGFO~1\x.txt
//                                   the path by short names wherever there are
//                                   any, when the folder's own item leaves too
//                                   little room even for the entry's short name
//
//         or empty when no 8-bit name reaches the entry (no short name, one that
//         does not open either, as for a Linux name holding "\" under Wine, or
//         even the short forms too long). Such an entry is still listed: the caller
//         logs and counts it, it never vanishes without a word.
//
// A child's item is built on its folder's item, so a folder reached through its
// short name passes that name on to everything inside it; beside it every folder
// keeps its short item (short names wherever there are any), the last resort of
// the entries deep inside a tree of long names. The attributes and the
// size are those the search returned: nothing is asked again by a rebuilt name.
//
// Three ways to use it:
//
//   FolderSearch   one folder's entries matching a pattern ("*.tmp", "*"), in
//                  listing order, "." and ".." never among them;
//   CollectFiles   the names of the files matching a pattern in a folder and,
//                  when asked, in every folder below it (links never entered),
//                  relative to the folder;
//   WalkTree       a whole tree, bottom-up, through a WalkVisitor that decides per
//                  entry whether to skip it, keep it or enter it. The walker tests
//                  the stop request before every entry and never enters a link (a
//                  junction, a symbolic link, any reparse point), which may lead
//                  anywhere, also back up the tree. It keeps one open search and
//                  one entry per level and shares one path buffer between levels,
//                  so a deep tree costs memory in proportion to its depth only.
//
//   struct Printer : WalkVisitor {
//       bool StopRequested() override { return false; }
//       Step Visit(const WalkEntry&) override { return Step::Enter; }
//       void Leave(const WalkEntry& e) override { puts(e.item.c_str()); }
//   };
//   WalkTree(FolderFromItem("c:\\x"), printer, false);
//
// on c:\x holding a.txt and sub\b.txt prints c:\x\a.txt, c:\x\sub\b.txt, c:\x\sub
// (contents before their folder; siblings in listing order).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Handle.h"

namespace qv::walk {

// A folder to list: its exact wide path (\\?\ form) and its 8-bit item.
struct WalkFolder {
    std::wstring path;
    std::string item;
    std::string shortItem;  // by short names wherever there are any; empty: as item
};

struct WalkEntry {
    std::wstring name;       // the long name, as listed
    std::wstring shortName;  // the 8.3 name; empty when the system keeps none
    std::wstring path;       // \\?\ form (by the short name when the long one does not open)
    std::string item;        // empty: no 8-bit name reaches the entry
    std::string shortItem;   // by short names wherever there are any (empty: none)
    DWORD attributes = 0;
    std::uint64_t size = 0;
    FILETIME created{};

    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsLink() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
    bool CanEnter() const { return IsFolder() && !IsLink(); }
    bool Reachable() const { return !item.empty(); }
    // The full path in the code page, unknown characters as "?": for log lines.
    std::string DisplayPath() const;
    // The entry's 8-bit name within its folder: the last name of its item, else (no
    // 8-bit name reaches it) its long name with unknown characters as "?".
    std::string Name() const;
    WalkFolder AsFolder() const { return {path, item, shortItem}; }
};

// The folder named by an 8-bit path (from a definition or a setting): the item is
// the text as given, the wide path its full \\?\ form.
WalkFolder FolderFromItem(const std::string& item);

// The 8-bit item of the entry `name` (short name `shortName`, may be empty) in the
// folder whose item is `folderItem` (and short item `folderShortItem`, empty when
// the same), by the rules above; empty when none reaches it.
std::string ChildItem(const std::string& folderItem, const std::wstring& name, const std::wstring& shortName,
                      const std::string& folderShortItem = std::string());
// The entry's short item: the folder's short item and the entry's short name (its
// long name when it has none); empty when the code page carries neither.
std::string ChildShortItem(const std::string& folderShortItem, const std::wstring& name,
                           const std::wstring& shortName);

// True when the system opens an entry by this name: it holds no character a name
// cannot hold ("\"*/<>?\\|" or a control character). Under Wine a Linux name may; such
// an entry is reached by its short name when that one opens, and is unreachable
// otherwise. (A colon is left alone: a Linux name holding one opens under Wine.)
bool NameOpens(const std::wstring& name);

// True when the plain form of a path ending in `name` names something else: the
// plain form drops a trailing dot or blank, and a device name ("con", "nul.txt",
// "lpt1") wins over a file. Such a name is reached through the \\?\ form only.
bool PlainFormLoses(const std::wstring& name);

// The entry that a full path names (its long and short names, its attributes), as
// the search finds it; false when there is none. A pattern in the last name finds
// the first entry it matches.
bool FindEntry(const std::wstring& path, WIN32_FIND_DATAW& found);

// The position of one search, shared by FolderSearch and WalkTree.
struct FindCursor {
    FindHandle find;
    WIN32_FIND_DATAW found{};
    bool pending = false;  // `found` holds an entry not yet handed out
    DWORD error = ERROR_SUCCESS;

    void Open(const std::wstring& search);
    // Moves to the next entry other than "." and ".."; false at the end or on an error.
    bool Next();
};

// One folder's entries whose names match `pattern` (the file system's wildcards,
// 8-bit), in listing order; "." and ".." are never listed.
class FolderSearch {
  public:
    FolderSearch(const WalkFolder& folder, const std::string& pattern);
    // The folder named by an 8-bit path (FolderFromItem).
    FolderSearch(const std::string& folder, const std::string& pattern);
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    // The next entry; false at the end of the listing or on an error.
    bool Next(WalkEntry& entry);
    // Why the listing ended: ERROR_NO_MORE_FILES at its normal end,
    // ERROR_FILE_NOT_FOUND when nothing matched, else the search's error.
    DWORD Error() const { return cursor_.error; }
    // False when the search did not start (no folder, or nothing matched).
    bool Opened() const { return static_cast<bool>(cursor_.find); }

  private:
    WalkFolder folder_;
    FindCursor cursor_;
};

class WalkVisitor {
  public:
    enum class Step {
        Skip,   // nothing more for this entry
        Keep,   // Leave follows (at once for files and links)
        Enter,  // a folder that is no link is walked first, then Leave
    };
    virtual ~WalkVisitor() = default;
    // Tested before every entry and after every folder walked; true ends the walk.
    virtual bool StopRequested() = 0;
    // Every entry, in listing order, unreachable ones included (empty item).
    virtual Step Visit(const WalkEntry& entry) = 0;
    // After the entry's contents (when entered); not called once a stop was requested.
    virtual void Leave(const WalkEntry& entry) = 0;
};

// Walks every entry of `folder` and, where the visitor asks, the folders below it.
// With `lowerFolders` the item of every folder walked (the root's too) is
// lower-cased by the code page's rules before its entries are named from it (the
// file matchers report contents under the lower-cased folder text). False when a
// stop ended the walk.
bool WalkTree(const WalkFolder& folder, WalkVisitor& visitor, bool lowerFolders);

// WalkTree for a walk that is never stopped, its visitor given as two functions
// (`leave` may be empty).
void WalkTree(const WalkFolder& folder, const std::function<WalkVisitor::Step(const WalkEntry&)>& visit,
              const std::function<void(const WalkEntry&)>& leave);

// Appends the files of `folder` whose names match `pattern` (folders that match are
// no files) and, with `recurse`, then those of each folder below it that is no
// link, folder by folder: a folder's own files first, then its folders in listing
// order. Each name is its path below `folder` behind `prefix`, joined by "\" and
// without a backslash at either end ("pre\sub\a.txt"). A listing that ends in an
// error keeps the names found so far and ends the walk of that folder, the folders
// below it included; false then.
bool CollectFiles(const WalkFolder& folder, const std::string& pattern, bool recurse,
                  const std::string& prefix, std::vector<std::string>& names);

}  // namespace qv::walk
