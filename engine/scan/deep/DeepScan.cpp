#include <windows.h>

#include <io.h>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/LogFile.h"
#include "engine/MD5Checksum.h"
#include "engine/scan/DeepScanRules.h"
#include "engine/scan/PatternEngine.h"
#include "engine/scan/deep/DeepScanCommands.h"
#include "engine/scan/deep/WinFile.h"
#include "engine/scan/session/ScanCommandSupport.h"
#include "engine/scan/session/ScanServices.h"

namespace qv::engine {

using scancommand::Answer;
using scancommand::Usage;

namespace {

// Hands every byte the pattern engine reads to the digest.
class DigestSink final : public qv::scan::IByteSink {
  public:
    void Consume(const unsigned char* data, std::size_t length) override { md5_.Update(data, length); }
    std::string Final() { return md5_.Final(); }

  private:
    CMD5Checksum md5_;
};

std::shared_ptr<const qv::scan::PatternEngine> Patterns(_DunmarelEngine& engine) {
    std::lock_guard<std::mutex> lock(engine.scan.listsLock);
    return engine.scan.patterns;
}

std::string Lower(std::string text) {
    if (!text.empty()) CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

void LogAborted(_DunmarelEngine& engine, const std::string& path, const char* why) {
    LogMessage(&engine.log, "\t\t%s scan aborted ... Reason: %s", path.c_str(), why);
}

// Reports the record found in the file unless the path is ignored.
void ReportPattern(Tcl_Interp* interp, _DunmarelEngine& engine, const std::string& path,
                   const qv::scan::PatternEngine& patterns, std::int64_t index) {
    if (IsIgnored(engine, path)) return;
    const qv::scan::DefinitionRecord& record = patterns.Database().Records()[static_cast<std::size_t>(index)];
    const std::string level(record.level);
    engine.vars.StatsInfectedFiles.fetch_add(1);
    ReportFoundResult(interp, std::string(record.defid), "QuarantineFile", path, std::string(record.category),
                      std::string(record.name), static_cast<int>(std::strtoul(level.c_str(), nullptr, 10)));
}

// Both checks on one read of the open file: the digest first, then the patterns.
void CheckDigestAndBytes(Tcl_Interp* interp, _DunmarelEngine& engine, const std::string& path,
                         qv::scan::IFile& file) {
    const auto patterns = Patterns(engine);
    DigestSink digest;
    std::int64_t found = -1;
    try {
        if (patterns) {
            found = patterns->ScanFile(file, &digest);
        } else {
            file.Seek(0, 0);
            std::vector<unsigned char> block(CMD5Checksum::kReadBlockLength * 16);
            while (std::size_t read = file.Read(block.data(), block.size()))
                digest.Consume(block.data(), read);
        }
    } catch (const std::exception& error) {
        LogAborted(engine, path, error.what());
        return;
    }
    if (ReportDigestMatch(interp, engine, path, digest.Final())) return;
    if (found >= 0) ReportPattern(interp, engine, path, *patterns, found);
}

}  // namespace

bool CheckFileBytes(Tcl_Interp* interp, _DunmarelEngine& engine, const std::string& path) {
    const auto patterns = Patterns(engine);
    if (!patterns) return false;
    std::int64_t found = -1;
    try {
        auto file = OpenWinFile(path);
        found = patterns->ScanFile(*file);
    } catch (const std::exception& error) {
        LogAborted(engine, path, error.what());
        return false;
    }
    if (found < 0) return false;
    ReportPattern(interp, engine, path, *patterns, found);
    return true;
}

void ScanCandidateFile(_DunmarelEngine& engine, const std::string& path, Tcl_Interp* interp) {
    std::unique_ptr<WinFile> file;
    std::uint64_t size = 0;
    try {
        file = OpenWinFile(path);
        size = file->Size();
    } catch (const std::exception&) {
        return;  // not opened, or no size: passed over without a word
    }
    const bool deep = engine.vars.OptDeepScan.load() != 0;
    if (!qv::scan::IsCandidateSize(deep, size)) return;
    DWORD binaryType = 0;
    const bool executable = GetBinaryTypeA(path.c_str(), &binaryType) != FALSE;
    if (!qv::scan::IsCandidate(deep, size, executable)) return;
    CheckDigestAndBytes(interp, engine, path, *file);
}

void CountFolderFiles(_DunmarelEngine& engine, const std::string& folder) {
    const std::string search = qv::scan::FolderWithBackslash(folder) + "*";
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(search.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        engine.vars.StatsTotalScanned.fetch_add(1);
        if (ScanStopRequested(engine)) break;
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

void DeepScanFolder(Tcl_Interp* interp, _DunmarelEngine& engine, const std::string& folder, bool recursive) {
    const std::string given = qv::scan::FolderWithBackslash(folder);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((given + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    const std::string lowerFolder = Lower(given);
    const std::string quarantine = Lower(engine.vars.DirCleanerAppData + "\\quarantine");
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        engine.vars.StatsTotalScanned.fetch_add(1);
        if (ScanStopRequested(engine)) break;
        const std::string path = lowerFolder + name;
        if (qv::scan::IsSkippedEntry(name, Lower(path), quarantine)) continue;
        SetCurrentItem(engine, "(Deep Scan) " + path);
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // Unreadable attributes count as a folder; its search finds nothing.
            if (recursive) DeepScanFolder(interp, engine, path + "\\", true);
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A folder that is a junction or link is not entered: it may lead anywhere,
            // also back up the tree.
            if (recursive && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                DeepScanFolder(interp, engine, path + "\\", true);
        } else {
            ScanCandidateFile(engine, path, interp);
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

int byteCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 5) return Usage(interp, "Should be: byte {defid} {target} {offset} {pattern}");
    if (RefuseDefinitionId(engine, interp, "byte", argv[1])) return TCL_OK;
    ScanSession& scan = engine.scan;
    const std::string line = qv::scan::FormatByteDefinition(scan.currentThreatName, argv[2], argv[3], argv[4],
                                                            scan.currentCategory, argv[1],
                                                            static_cast<int>(scan.currentThreatLevel));
    std::lock_guard<std::mutex> lock(scan.listsLock);
    scan.byteDefinitionText += line;
    return Answer(interp, true);
}

int bytescanCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return Usage(interp, "Should be: bytescan {filePath}");
    return Answer(interp, CheckFileBytes(interp, engine, argv[1]));
}

int PostDbScanCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char*[]) {
    if (argc != 1) return Usage(interp, "Should be: DeepScan");
    EngineVariables& v = engine.vars;
    engine.log.Write("\tDeepScan");
    SetCurrentItem(engine, "Listing files...");
    engine.log.Write("\t\tIsBadEnough calculation: ");
    LogMessage(&engine.log, "\t\t\tIsBadEnough: %d", v.IsBadEnough.load());
    LogMessage(&engine.log, "\t\t\tOptDeepScan: %d", v.OptDeepScan.load());
    LogMessage(&engine.log, "\t\t\tOptDeepScanScheduleScan: %d", v.OptDeepScanScheduleScan.load());
    LogMessage(&engine.log, "\t\t\tOptScheduleScan: %d", v.OptScheduleScan.load());

    std::vector<std::string> roots;
    {
        std::lock_guard<std::mutex> lock(engine.scan.listsLock);
        std::vector<std::string>& list = engine.scan.deepScanRoots;
        if (v.OptDeepScan.load() || (v.OptDeepScanScheduleScan.load() && v.OptScheduleScan.load()))
            list.push_back(v.DirWindows.substr(0, 3));
        if (v.OptDeepScan.load() && v.OptAllDrives.load() && engine.scan.selectedFolders.empty()) {
            list.clear();
            const DWORD drives = GetLogicalDrives();
            for (int bit = 0; bit < 32; ++bit) {
                if (!(drives & (1u << bit))) continue;
                char root[3] = {static_cast<char>('A' + bit), ':', '\0'};
                const UINT type = GetDriveTypeA(root);
                if (type != DRIVE_FIXED && !(type == DRIVE_REMOTE && _access(root, 0) == 0)) continue;
                list.push_back(Lower(root));
            }
        }
        if (!engine.scan.selectedFolders.empty()) list = engine.scan.selectedFolders;
        roots = list;
    }
    for (const std::string& root : roots) {
        engine.log.Write(("\t\tStart Deep Scanning - " + root).c_str());
        CountFolderFiles(engine, root);
        DeepScanFolder(interp, engine, root, true);
    }
    return Answer(interp, true);
}

}  // namespace qv::engine
