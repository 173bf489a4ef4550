// The services every matcher of a scan uses: the current item, the stop request, the
// path macros, the ignore test, the report of a finding and the single-file digest
// check. They work on the engine object's scan state (ScanSession.h).
#pragma once

#include <string>
#include <vector>

#include "engine/scan/session/ScanFamily.h"
#include "tcl/TclAnswer.h"
#include "tcl/TclApi.h"

namespace qv::walk {
struct WalkEntry;
}

namespace qv::engine {

// Replaces StatsCurrentItem under the engine's critical section (null counts as empty).
void SetCurrentItem(ScanFamily& engine, const char* text);
inline void SetCurrentItem(ScanFamily& engine, const std::string& text) {
    SetCurrentItem(engine, text.c_str());
}

// True once StopScan asked the running scan to end.
bool ScanStopRequested(ScanFamily& engine);

// The text lower-cased by the system's code page rules, trimmed, and its macros
// replaced by the engine's folder variables: one path, or two for "%desktop%".
std::vector<std::string> ExpandPathMacros(ScanFamily& engine, const std::string& text);

// True when the item is covered by an entry of the user's ignore list or of the
// scan's volatile list (the item pattern part, both ways, both sides lower-cased).
// Macros count in the entries (as written and expanded), never in the item: a
// found file named "%windir%.exe" is that name.
bool IsIgnored(ScanFamily& engine, const std::string& item);

// The name a scan checks and reports an entry by: the walker's 8-bit item
// (walk/FileWalk.h) and, for an entry deeper than any 8-bit name below MAX_PATH
// reaches, the "\\?\" form of its exact path in the code page ("\\?\C:\d\d\...\x"),
// which the quarantine and the wide file functions take. Empty when neither
// carries it (a name outside the code page without a short name, or one that does
// not open).
std::string ScanName(const walk::WalkEntry& entry);

// An entry a walk found that no name of ScanName reaches: logged and counted
// (PostScan logs the count), never reported.
void NoteUnreachable(ScanFamily& engine, const walk::WalkEntry& entry);

// A definition id must travel unescaped in the FoundResult line: one that is not a
// plain token (ScanText.h) is logged, the command answers "0" and the definition
// is passed over, the rest of the database goes on. True when refused.
bool RefuseDefinitionId(ScanFamily& engine, Tcl_Interp* interp, const char* command, const char* id);

// The removal command stored with a finding, the one way to build one: the command's
// name as it stands (a plain token; the program reads the name back from the stored
// text), then each word escaped between double quotes, then ";":
//   FixCommand("QuarantineFile", {"C:\\x.exe"})    QuarantineFile "C:\\\\x.exe";
std::string FixCommand(const std::string& command, const std::vector<std::string>& words);

// Reports a finding by evaluating in `interp`
//   FoundResult <id> {<removal>} "<category>" "<threat name>" "<item>" "<level>";
// with the item, category and threat name escaped. The definition id travels as it
// is (the definition commands accept only plain tokens) and so does the removal
// command (built by the matcher, its words escaped). Nothing is reported once
// StopScan has answered (until the next scan starts), nor, during a scan, an item
// this scan has reported under the same definition (items compared by lower
// case). `counter`, when given, counts each report made. True when reported; the
// result of the host's command is ignored.
bool ReportFoundResult(Tcl_Interp* interp, ScanFamily& engine, const std::string& definitionId,
                       const std::string& removal, const std::string& item, const std::string& category,
                       const std::string& threatName, int threatLevel, std::atomic<int>* counter);

// StopScan's request: set while no report runs, so none follows once it is set.
void RequestScanStop(ScanFamily& engine);
// A new scan: the stop request cleared and nothing reported yet.
void ResetScanReports(ScanFamily& engine);

// The MD5 digest of a file as a scan takes it, by the deep scan's rules: only a file
// on a disk of at most kLargestDeepCandidate bytes is read (a larger one, a device
// or a pipe is not), no further than the size it had when it was opened, and a
// StopScan ends the read between two blocks. Empty when not read whole.
std::string DigestForScan(ScanFamily& engine, const std::string& path);

// Reports the file (QuarantineFile, with the definition's own id and context, adding
// 1 to StatsInfectedFiles) when its MD5 digest is a stored definition and the path is
// not ignored. True when the digest matched on a path not ignored (reported now, or
// by this scan before); false otherwise, also when the file cannot be read.
bool CheckFileMd5(Tcl_Interp* interp, ScanFamily& engine, const std::string& path);
// The same for a digest already taken (32 lower-case hexadecimal digits).
bool ReportDigestMatch(Tcl_Interp* interp, ScanFamily& engine, const std::string& path,
                       const std::string& digest);

// Evaluates a script through the host bridge in the calling thread's interpreter
// (straight in `interp` when the engine has no host); the result, or the empty text
// when it fails.
std::string EvalThroughHost(ScanFamily& engine, Tcl_Interp* interp, const std::string& script);

}  // namespace qv::engine
