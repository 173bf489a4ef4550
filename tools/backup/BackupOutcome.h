// What the user is told about a full registry backup or restore: how far the
// engine has got (read from the files it writes, in the order it writes them),
// and, when it failed, why, in plain words.
//
//   make:    the backup folder gains "SAM", "SECURITY", "SOFTWARE", "SYSTEM",
//            "DEFAULT" and "CURRENT_USER" one after the other; the first part
//            whose file is missing is the one being saved, or the one that failed.
//   restore: each part of the backup gets its copy "<part>.res" first; the
//            replacement is asked for only when every copy is there.
//
// The reason for a failure comes from what is known afterwards: no engine, the
// engine's own message, a full disk, a registry part this machine lacks, the
// part where the work stopped.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qv::tools {

// The parts of a backup, in the order the engine saves them.
inline constexpr const char* kBackupParts[] = {"SAM",    "SECURITY", "SOFTWARE",
                                               "SYSTEM", "DEFAULT",  "CURRENT_USER"};
constexpr int kBackupPartCount = 6;
// The first parts are keys of HKEY_LOCAL_MACHINE of the same name.
constexpr int kMachineBackupParts = 4;
// The copy a restore prepares of each part.
inline constexpr char kRestoreCopySuffix[] = ".res";
// Less free space than this on the folder's disk counts as a full disk.
constexpr uint64_t kLowDiskBytes = 64ull * 1024 * 1024;

enum class BackupMode { kMake, kRestore };

// The index of the first part whose file (make) or copy (restore) is not in
// `folder`; kBackupPartCount when all are.
int PartsDone(const std::string& folder, BackupMode mode);

// What is known once the engine has answered.
struct BackupFacts {
    BackupMode mode = BackupMode::kMake;
    bool engine = true;  // there was an engine client to ask
    int code = 0;        // the Tcl code of the command (0: TCL_OK)
    std::string result;  // the command's result
    // The part where the work stopped (kBackupPartCount: none known).
    int stoppedAt = kBackupPartCount;
    bool backupPartMissing = false;     // restore: the backup lacks that part's file
    bool registryPartMissing = false;   // make: this machine's registry has no such part
    std::optional<uint64_t> freeBytes;  // free space on the folder's disk
};

// The engine answered "1".
bool BackupSucceeded(const BackupFacts& facts);
// Why it failed: one or two sentences.
std::string BackupFailureReason(const BackupFacts& facts);
// The whole message: what failed, why, and what it means for the user.
std::string BackupFailureMessage(const BackupFacts& facts);

// The facts of a failure of the command on `folder`: reads the folder, the disk
// and, for a backup, whether the machine has the part that was not saved.
// `progressKnown` says whether the restore copies tell this run's progress
// (none existed when it began).
BackupFacts GatherBackupFacts(BackupMode mode, const std::string& folder, bool engine, int code,
                              std::string result, bool progressKnown = true);

}  // namespace qv::tools
