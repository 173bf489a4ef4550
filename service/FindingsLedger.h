// What the service's own scans found, per user: the only objects its removal commands
// act on.
//
// The engine tells its host of every finding it reports (IKYR::NoteFinding) with the
// words of the removal command it built. The service keeps each one under the removal's
// key: the command's name and its words, the object's own word in a canonical form
// (a path by its full long form in lower case, a registry key by its full root name in
// upper case), and beside it what the object is:
//
//   QuarantineFile "C:\\Bad\\x.exe"        file: volume serial, file id; size and last
//                                          write time (a folder: serial and id only)
//   QuarantineFile "bad.exe"               a process image the process scan found, by its
//                                          name (the engine's own identity for it)
//   QuarantineLineInFile "C:\\f" s r       the file's volume serial and id
//   QuarantineFireFoxCookie "C:\\c" key    the cookie file's volume serial and id
//   RegKeyQuarantine "HKLM\\Software\\X"   its canonical name (the key); a key of
//                                          HKEY_CURRENT_USER also whose hive that was
//   RegValueQuarantine key name s r        its canonical key and the value's words
//   QuarantineCookie name                  its name (lower case); the file of that name in
//                                          the cookie folder: volume serial and file id
//                                          (another folder set since is another file)
//   DeRegisterLsp id path                  the catalog id and path the engine gave
//
// A removal a client asks for passes only when its key is kept for the client's user and
// its object is still what was found (the same file by id; a file unchanged in size and
// time). A removal that succeeded is forgotten; one that failed stays, to be tried again.
//
// The findings of a user live in "<Data>\Findings\<user's SID>.txt" (written by the
// service only, when a scan ends, a removal succeeds or a session ends), so results the program saved and
// shows again after a restart can still be removed. A user keeps at most kMaxFindingsPerUser findings (the
// oldest go first), each of at most kMaxFindingText bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "common/Handle.h"

namespace qv::service {

inline constexpr std::size_t kMaxFindingsPerUser = 10000;
inline constexpr std::size_t kMaxFindingText = 4096;

// The key of a removal command and what its object is now. `known` false: the command
// is not a removal this module knows, or its words are malformed (why says which).
struct RemovalTarget {
    bool known = false;
    std::string key;       // command and words, the object's word canonical
    std::string identity;  // what the object is now; empty when it cannot be learned
    std::string why;       // why the command cannot be keyed
};

// Where the engine's user-relative names point when a finding is made or removed.
struct EnginePlace {
    std::string cookieFolder;  // DirUserCookies: a cookie is the file of its name there,
                               // known by its volume serial and file id
    std::string hiveUser;      // MiscUserSID: whose hive HKEY_CURRENT_USER is
};

// A file or folder as the service identified it: the handle through which it was
// identified (sharing every access, so the removal can act on it) and handles of every
// folder above it, from the top down, that share no delete access, so none of them
// can be renamed or removed, and the path the engine opens again reaches the same
// object, until these are closed.
struct HeldObject {
    std::vector<FileHandle> folders;
    FileHandle object;
    explicit operator bool() const { return static_cast<bool>(object); }
};

// The removal command's key and its object's identity (reads the file system). `held`,
// when given, receives the handles through which a file or folder was identified; the
// folders above it are held before it is opened (a folder that cannot be held leaves
// the identity empty). `place`: the engine's places as they are now.
RemovalTarget IdentifyRemoval(const std::vector<std::string>& words, HeldObject* held = nullptr,
                              const EnginePlace& place = EnginePlace());

// The canonical form of a registry key's full name: the root's full name, every part
// in upper case, separated by single backslashes; empty for no known root.
std::string CanonicalRegistryKey(const std::string& name);

// Records a finding the engine reported for `user` (a SID's text). Side effects: writes
// the user's findings file.
void RecordFinding(const std::string& user, const std::vector<std::string>& removal,
                   const EnginePlace& place = EnginePlace());

// 0 when the removal is one the user's findings hold and its object is still as found;
// else an error and why. `held`, when given, receives the handles through which a file
// or folder was found to be what the scan found (HeldObject): while they stay open, no
// folder above it can be renamed, so the path cannot be sent elsewhere before the
// removal acts on it.
DWORD CheckRemoval(const std::string& user, const std::vector<std::string>& words, std::string& why,
                   HeldObject* held = nullptr, const EnginePlace& place = EnginePlace());

// Forgets the finding behind a removal that succeeded. Side effects: writes the file.
void ForgetRemoval(const std::string& user, const std::vector<std::string>& words);

// Writes what is pending of every user's findings.
void FlushFindings();

// The SID text of the process's user; empty when it cannot be learned.
std::string ProcessUser(HANDLE process);

// The folder of the findings files ("<Data>\Findings").
std::string FindingsFolder();

}  // namespace qv::service
