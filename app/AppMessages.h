// The window messages of the windowed program: those other programs and the
// installer rely on (their numbers never change), and those the program posts
// to its own main window from worker threads.
#pragma once

#include <windows.h>

namespace qv::app {

// Sent by a second start of the program: show yourself.
constexpr UINT kShowYourselfMessage = 0x2261;
// Sent by a second start with "scan", and by the scheduled relaunch: start the
// scheduled scan.
constexpr UINT kStartScheduledScanMessage = 0x401;
// Sent by the installer's actions: quit.
constexpr UINT kQuitMessage = 0x405;
// The notification icon's callback.
constexpr UINT kTrayIconMessage = 0x709;
constexpr UINT kTrayIconId = 211;
// Posted by the quarantine run and the quarantine page: refresh the home page.
constexpr UINT kRefreshHomeMessage = 0x9dc;
// Posted by the log-analysis download when it has finished.
constexpr UINT kLogAnalysisDoneMessage = 0x8104;
// Posted by the scan worker to the scan page when the scan has finished.
constexpr UINT kScanFinishedMessage = 0x2254;

// Posted by the engine's callbacks on the scan worker's thread; the main
// window does the window work they stand for.
// New rows wait for the scan page's live list.
constexpr UINT kResultRowsMessage = WM_APP + 0x300;
// wParam 1: the scan started (play the progress animation); 0: it ended.
constexpr UINT kScanAnimationMessage = WM_APP + 0x301;
// The threat level changed: show its picture.
constexpr UINT kThreatPictureMessage = WM_APP + 0x302;
// The saved scan results have been read off the window's thread (MainWindowServices).
constexpr UINT kSavedResultsReadMessage = WM_APP + 0x303;

// The window property that marks the program's main window, so that a second
// start wakes that window and no other window of the same title.
constexpr char kMainWindowProperty[] = "QuellivarnoMainWindow";

}  // namespace qv::app
