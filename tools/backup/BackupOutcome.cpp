#include "tools/backup/BackupOutcome.h"

#include "common/Handle.h"

namespace qv::tools {

namespace {

constexpr int kTclOk = 0;

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string PartOf(int index) {
    return "\"" + std::string(kBackupParts[index]) + "\" (part " + std::to_string(index + 1) + " of " +
           std::to_string(kBackupPartCount) + ")";
}

// A sentence from a text that may lack its full stop.
std::string Sentence(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
    return text;
}

std::optional<uint64_t> FreeBytes(const std::string& folder) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExA((folder + "\\").c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

}  // namespace

int PartsDone(const std::string& folder, BackupMode mode) {
    const std::string suffix = mode == BackupMode::kRestore ? kRestoreCopySuffix : "";
    for (int i = 0; i < kBackupPartCount; ++i)
        if (!FileExists(folder + "\\" + kBackupParts[i] + suffix)) return i;
    return kBackupPartCount;
}

bool BackupSucceeded(const BackupFacts& facts) {
    return facts.engine && facts.code == kTclOk && facts.result == "1";
}

std::string BackupFailureReason(const BackupFacts& facts) {
    if (!facts.engine) return "The scan engine is not running.";
    if (facts.code != kTclOk)
        return "The scan engine refused it: " +
               Sentence(facts.result.empty() ? "it gave no reason" : facts.result);
    if (facts.result != "0" && facts.result != "1")
        return "The scan engine answered: " + Sentence(facts.result);
    if (facts.freeBytes && *facts.freeBytes < kLowDiskBytes)
        return "The disk it is written to is full (" + std::to_string(*facts.freeBytes / (1024 * 1024)) +
               " MB free).";
    const bool known = facts.stoppedAt >= 0 && facts.stoppedAt < kBackupPartCount;
    if (facts.mode == BackupMode::kMake) {
        if (!known)
            return "Windows did not let Quellivarno save the whole registry; this needs administrator "
                   "rights.";
        if (facts.registryPartMissing)
            return "This computer's registry has no part " + PartOf(facts.stoppedAt) +
                   ", so it could not be saved.";
        return "Windows did not let Quellivarno save the registry's part " + PartOf(facts.stoppedAt) +
               "; saving the registry needs administrator rights.";
    }
    if (known && facts.backupPartMissing)
        return "The backup is incomplete: its part " + PartOf(facts.stoppedAt) + " is missing.";
    if (known)
        return "The backup's part " + PartOf(facts.stoppedAt) + " could not be prepared for the restore.";
    return "Windows did not accept the registry's replacement at its next start; this needs administrator "
           "rights.";
}

std::string BackupFailureMessage(const BackupFacts& facts) {
    if (facts.mode == BackupMode::kMake)
        return "The registry backup could not be created. " + BackupFailureReason(facts) +
               "\n\nYour registry was not changed, and the incomplete backup is not offered for restore.";
    return "The registry backup could not be restored. " + BackupFailureReason(facts) +
           "\n\nWindows will not be restarted.";
}

BackupFacts GatherBackupFacts(BackupMode mode, const std::string& folder, bool engine, int code,
                              std::string result, bool progressKnown) {
    BackupFacts facts;
    facts.mode = mode;
    facts.engine = engine;
    facts.code = code;
    facts.result = std::move(result);
    facts.freeBytes = FreeBytes(folder);
    if (mode == BackupMode::kMake) {
        facts.stoppedAt = PartsDone(folder, mode);
        if (facts.stoppedAt < kMachineBackupParts) {
            RegKey key;
            facts.registryPartMissing = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBackupParts[facts.stoppedAt], 0,
                                                      READ_CONTROL, key.Receive()) == ERROR_FILE_NOT_FOUND;
        }
        return facts;
    }
    // A restore first makes sure that the backup has every part.
    const int present = PartsDone(folder, BackupMode::kMake);
    if (present < kBackupPartCount) {
        facts.stoppedAt = present;
        facts.backupPartMissing = true;
    } else {
        facts.stoppedAt = progressKnown ? PartsDone(folder, mode) : kBackupPartCount;
    }
    return facts;
}

}  // namespace qv::tools
