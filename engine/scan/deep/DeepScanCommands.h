// The byte-pattern definitions and the deep scan as engine commands:
//
//   byte defid target location pattern   appends one definition line to the engine's
//                                        byte definition text (built into the pattern
//                                        engine by PostLoadDatabase)
//   bytescan path                        "1" when a byte pattern was found in the file
//   PostDbScan                           walks the deep scan's roots
//
// A deep scan walks each root folder, and every folder below it, and hands each
// likely file (DeepScanRules.h) to the digest and byte-pattern checks. The walk is the
// scan's folder walker (walk/FileWalk.h): names, attributes and sizes come from the
// directory search itself, and each file is reported by the name the walker gives
// it, one that reaches it again. A likely file is
// opened once and read once: the pattern engine hands every byte it reads to the
// digest, and whether it is a program is read from its first bytes through the same
// handle (ExecutableType.h). Several files are checked at a time (CheckPipeline.h);
// the reports come in the order of the walk. A digest match is reported (and the
// patterns' answer dropped); otherwise a pattern match is. A file is read no further
// than the size the directory search gave, only when it is a file on a disk, and a
// stop ends the reads of the files being checked.
#pragma once

#include <string>

#include "engine/scan/session/ScanFamily.h"
#include "tcl/TclAnswer.h"
#include "tcl/TclApi.h"

namespace qv::engine {

int byteCommand(ScanFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int bytescanCommand(ScanFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int PostDbScanCommand(ScanFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);

// The byte-pattern check of one file: true when a definition was found (reported,
// or passed over because the path is ignored). A file that cannot be read, or that
// is a device or pipe rather than a file on a disk, is logged ("\t\t<path> scan
// aborted ... Reason: <why>") and answers false. A stop ends the read and answers
// false.
bool CheckFileBytes(Tcl_Interp* interp, ScanFamily& engine, const std::string& path);

// The listing pass over one root: one more StatsTotalScanned per entry.
void CountFolderFiles(ScanFamily& engine, const std::string& folder);
// Walks one folder (and, when recursive, the folders below it; folders that are
// reparse points are not entered), checks the likely files and reports what they
// hold, each by the walker's name for it. A likely file no 8-bit name reaches is
// noted (logged and counted for the scan's summary) and not checked.
void DeepScanFolder(Tcl_Interp* interp, ScanFamily& engine, const std::string& folder, bool recursive);

}  // namespace qv::engine
