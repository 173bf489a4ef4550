// The questions and messages of the scan page, each over `owner` (the main
// window) with the product's name as caption unless said otherwise.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace qv::bridge {
class IKYR;
}

namespace qv::app {

class SettingsStore;

// "This operation will stop scanning. Do you want to continue?" (caption
// "<product>: Warning"); true for Yes.
bool AskToStopScan(HWND owner, const std::string& productName);
// A finished scan found nothing. Without the deep scan the message also says
// which files the scan read (programs of 5 KB to 5 MB) and where the deep scan
// is switched on, so an empty result is not taken for a clean disk.
void TellNothingFound(HWND owner, const std::string& productName, bool deepScan);
// The text of that message.
std::string NothingFoundText(bool deepScan);
// Whether the scan that just ran read every file: the engine's deep scan
// option, or a scheduled scan with the deep scan of scheduled scans.
bool ScanWasDeep(qv::bridge::IKYR& engine);
// The scan's worker could not start.
void TellScanNotStarted(HWND owner, const std::string& productName);
// The question before the `checked` results go to the ignore list; true for "Yes".
bool ConfirmIgnore(HWND owner, const std::string& productName, std::size_t checked);
// The question before the quarantine run, naming how many checked items it
// removes; true for "Yes". With none checked it says so and answers false.
bool ConfirmQuarantine(HWND owner, const std::string& productName, std::size_t checked);
// The text of that question (or notice, for none).
std::string QuarantineQuestionText(std::size_t checked);

// The Automatic Updates question after a scheduled scan (the engine's
// OptScheduleScan): asked on Windows 2000 SP3 and later, unless its "do not
// show" setting is set, only when the engine could read the level and it is
// "0" (off). Yes evaluates "SetAutoUpdateLevel 1"; the check box is kept in
// the setting "WindowsUpdate" whatever the answer.
void OfferAutomaticUpdates(qv::bridge::IKYR& engine, SettingsStore& settings, HWND owner);

}  // namespace qv::app
