// A replacement definitions database on its way into the engine's folder.
//
// The engine never renames a file its caller made: a caller may name any path, and
// the engine may run with more rights than the caller (in the service). So the
// caller's file is opened once, a link (any reparse point) refused, read whole
// through that handle and checked to carry the publisher's signature in the file
// beside it ("<name>.sig", DatabaseSignature.h; read the same way), and only then to
// be a whole sealed script; a database without one is never unpacked nor evaluated. The engine then
// writes its own copy beside the database, in its own folder, with that folder's
// access, and holds it open so that no one else writes, renames or deletes it:
//
//   Stage("C:\...\DataBaseNew.ref", "C:\Program Files\X")
//        -> C:\Program Files\X\DataBase.ref.<process>-<n>.new   (the engine's copy)
//   ... Script() is evaluated: the very text whose bytes were checked, never the
//       file read again; only when that succeeded:
//   Install("C:\Program Files\X\DataBase.ref")
//        -> the copy renamed over the database in one step through the handle it
//           was written by, its signature written beside it ("DataBase.ref.sig"),
//           then the caller's files deleted through the handles they were read by
//           (only where the host lets the engine delete what a caller named: not in
//           the engine service, which has more rights than its clients)
//
// A copy that is not installed is deleted when the object goes; the caller's file
// then stays as it was.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Handle.h"

namespace qv::engine {

// The failure of a database without the publisher's signature: the system's
// ERROR_INVALID_IMAGE_HASH ("cannot verify the digital signature").
inline constexpr DWORD kErrorNotSigned = 577;

// The failure of a signed database older than the one in place: the system's
// ERROR_INSTALL_PACKAGE_DOWNGRADE ("a higher version ... is already installed").
inline constexpr DWORD kErrorOlderDatabase = 15622;

class StagedDatabase {
  public:
    StagedDatabase() = default;
    StagedDatabase(const StagedDatabase&) = delete;
    StagedDatabase& operator=(const StagedDatabase&) = delete;
    ~StagedDatabase();

    // Reads `newFile` and writes the engine's copy into `folder`. ERROR_SUCCESS, or
    // the failure's code: the file's own open error, ERROR_CANT_ACCESS_FILE for a
    // reparse point or no file on a disk, kErrorNotSigned without the publisher's
    // signature (Refusal says why; checked first), ERROR_INVALID_DATA for anything
    // but a whole sealed script (also one larger than the largest), or the copy's
    // write error. Side effects: creates the copy in `folder`.
    // With `deleteTaken` false, Install leaves the caller's files as they are.
    DWORD Stage(const std::string& newFile, const std::string& folder, bool deleteTaken = true);

    // Why the signature did not check ("it carries no signature", ...); empty otherwise.
    const std::string& Refusal() const { return refusal_; }

    // The engine's copy; empty before a successful Stage.
    const std::string& Path() const { return copy_; }

    // The script of the checked bytes (what the copy holds); evaluate this, not the copy.
    const std::string& Script() const { return script_; }

    // Gives up the copy: it is deleted, and Path() is empty again.
    void Discard();

    // Renames the copy over `databasePath` and deletes the caller's file. The rename's
    // error code when it fails (the copy is deleted, the database stays).
    DWORD Install(const std::string& databasePath);

  private:
    FileHandle source_;           // the caller's file, open from Stage to Install
    FileHandle signatureSource_;  // the caller's signature file, likewise
    bool mayDelete_ = false;
    bool mayDeleteSignature_ = false;
    FileHandle copyFile_;  // the engine's copy, held from its write to its rename
    std::vector<std::uint8_t> signature_;
    std::string script_;
    std::string refusal_;
    std::string copy_;
};

}  // namespace qv::engine
