// The engine's scan commands (rows of the engine command table; client data: the
// engine object). Three families:
//
//   session      PreLoadDatabase LoadDatabase PostLoadDatabase PreScan PostScan StopScan
//                PreDbScan GetStatus DefCount ClearSelectedFolders SelectFolder
//                ClearIgnoreItems IgnoreItem GetNumberIgnoreItems GetIgnoreItem
//                DeleteIgnoreItem findmd5 SetScanText AddTotalProgressTicks AddTicks AddScanned
//   definitions  scancat changecat changespy changethreat _ign patt rpatt md5h path lspp
//                fold lspf
//   processes    EnumProcesses EnumModules Escape
//
// A scan, as the windowed program runs it on its worker thread:
//
//   PreScan; StartScan; PostScan;      (StartScan is a procedure of the database)
//
// while its main thread polls "GetStatus;" and may send "StopScan;". After StopScan
// every definition command and the enumerations answer TCL_RETURN at once, so the
// database's procedures end quickly.
#pragma once

#include "engine/scan/session/ScanFamily.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

#define QV_SCAN_COMMAND(name) \
    int name##Command(ScanFamily& engine, Tcl_Interp* interp, int argc, const char* argv[])

QV_SCAN_COMMAND(PreLoadDatabase);
QV_SCAN_COMMAND(LoadDatabase);
QV_SCAN_COMMAND(PostLoadDatabase);
QV_SCAN_COMMAND(PreScan);
QV_SCAN_COMMAND(PostScan);
QV_SCAN_COMMAND(StopScan);
QV_SCAN_COMMAND(PreDbScan);
QV_SCAN_COMMAND(GetStatus);
QV_SCAN_COMMAND(DefCount);
QV_SCAN_COMMAND(ClearSelectedFolders);
QV_SCAN_COMMAND(SelectFolder);
QV_SCAN_COMMAND(ClearIgnoreItems);
QV_SCAN_COMMAND(IgnoreItem);
QV_SCAN_COMMAND(GetNumberIgnoreItems);
QV_SCAN_COMMAND(GetIgnoreItem);
QV_SCAN_COMMAND(DeleteIgnoreItem);
QV_SCAN_COMMAND(findmd5);
QV_SCAN_COMMAND(SetScanText);
QV_SCAN_COMMAND(AddTotalProgressTicks);
QV_SCAN_COMMAND(AddTicks);
QV_SCAN_COMMAND(AddScanned);

QV_SCAN_COMMAND(scancat);
QV_SCAN_COMMAND(changecat);
QV_SCAN_COMMAND(changespy);
QV_SCAN_COMMAND(changethreat);
QV_SCAN_COMMAND(_ign);
QV_SCAN_COMMAND(patt);
QV_SCAN_COMMAND(rpatt);
QV_SCAN_COMMAND(md5h);
QV_SCAN_COMMAND(path);
QV_SCAN_COMMAND(lspp);
QV_SCAN_COMMAND(fold);
QV_SCAN_COMMAND(lspf);

QV_SCAN_COMMAND(EnumProcesses);
QV_SCAN_COMMAND(EnumModules);
QV_SCAN_COMMAND(Escape);

#undef QV_SCAN_COMMAND

// Rebuilds the scan's process images: the ".exe" modules of every running process
// (through EnumProcesses and EnumModules in `interp`).
void CollectProcessImages(Tcl_Interp* interp, ScanFamily& engine);

// Appends to `files` the files matching `pattern` in `folder` (and, when recursive,
// in every folder below it, reparse points not entered), each as `prefix`, a
// backslash and the relative path, outer backslashes stripped.
void CollectCookieFiles(const std::string& folder, const std::string& pattern,
                        std::vector<std::string>& files, bool recursive, std::string prefix);

}  // namespace qv::engine
