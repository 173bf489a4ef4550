// The quarantine packages a session restored from, and their removal once wholly
// restored. The program writes nothing in the service's data folder, so the service
// keeps the quarantine tidy itself:
//
//   UnQuarantine file ...\Quarantine\P\3.qit C:\x.exe   -> "1": the item went back; the
//        service writes the mark "3.qrs" (the record's text) beside the record, which
//        stays (a removed line's record places the lines other packages took from its
//        file), and notes P
//   PostUnQuarantine                                    -> every package noted (and every
//        package whose marked lines are of a file whose lines this session put back) that
//        is wholly restored is removed
//
// Wholly restored: every record of the package is marked (an item waiting for a
// restart, one a concurrent quarantine is adding, or one that could not go back has an
// unmarked record), no item file is left but a Firefox cookie's (whose line went back
// into its cookie file), nothing else lies in it, and no other package has a line of
// one of its lines' files still out. The package is removed while it is held open
// against writing, so an engine adding to it at that moment (the engine holds a package
// open for writing while it adds an item) keeps it; a file that gets in meanwhile keeps
// the folder.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qv::service {

class RestoredPackages {
  public:
    // Before the engine restores `item` (a canonical item path of a package directly in
    // the service's quarantine folder): what the service must know of it to mark it.
    struct Item {
        std::string package;  // the package folder's name
        std::string folder;   // the package's full path
        int number = -1;      // -1: no item file name
        std::string record;   // the record's text as it was before the restore
    };
    static Item Before(const std::string& item);

    // The engine answered "1" to UnQuarantine `type` for `item`: when the record is of
    // that type (one the engine really restores), unchanged, and its item has left the
    // package, the item is marked restored and its package noted. Side effects: writes
    // the mark.
    void Restored(const Item& item, const std::string& type);

    // PostUnQuarantine: removes the packages of `quarantine` this session noted that are
    // wholly restored and forgets what it noted. The names of the removed packages and,
    // in `kept`, of those that stay with why. Side effects: deletes packages.
    std::vector<std::string> RemoveWhollyRestored(const std::string& quarantine,
                                                  std::vector<std::string>* kept = nullptr);

    // The packages this session chose for its user (ServiceData.h ClaimPackage), at most
    // kMaxClaims at once: false beyond. A name stays claimed while any session of the
    // service holds it: at a session's end the claims no other session holds whose
    // package was never made go (TakeUnusedClaims), so no name stays claimed that no
    // package has, and none is let go that another session of the user may still make.
    static constexpr std::size_t kMaxClaims = 64;
    bool NoteClaim(const std::string& name);
    // Lets go of this session's claims: `forget` is called for each name no other
    // session holds whose package does not exist in `quarantine` (while no session can
    // note that name).
    void TakeUnusedClaims(const std::string& quarantine,
                          const std::function<void(const std::string&)>& forget);
    // Calls `forget` for the package `name` unless a session holds a claim of it (one
    // that chose it may make it again).
    static void ForgetUnclaimed(const std::string& name,
                                const std::function<void(const std::string&)>& forget);

  private:
    std::mutex lock_;
    std::set<std::string> packages_;   // names, upper case
    std::set<std::string> lineFiles_;  // the files of the lines put back, upper case
    std::set<std::string> claims_;     // names as claimed
};

}  // namespace qv::service
