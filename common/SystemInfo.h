// What every deliverable asks about the machine and the user: which Windows runs,
// whether the process is a 32-bit process on 64-bit Windows, the program's and the
// user's folders, the process token's user and groups, and environment variables.
// All texts are 8-bit ANSI.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/WindowsName.h"

// ---- Windows and process ----

// Which branch of the code the process takes: the NT family or Windows 9x. Detect asks
// the system; tests set Win9x or NT to walk the other branches.
enum class OsFamily { Detect, Win9x, NT };
void SetOsFamilyOverride(OsFamily family);

// True when the system reports platform 1 (Windows 95, 98, Me), or when the override says so.
bool IsWin9x();

// True when IsWow64Process exists in kernel32, succeeds and reports a 32-bit process on
// 64-bit Windows.
bool IsWow64();

// True when the operating system is 64-bit: a 64-bit process, or a WOW64 one.
bool IsWindows64Bit();

// The version record of the running Windows (the extended one when the system offers
// it); false when neither the extended nor the plain record can be read.
bool ReadWindowsVersion(WindowsVersionRecord& record);

// The processor architecture of the machine (GetNativeSystemInfo when kernel32 has it,
// else GetSystemInfo) and the edition metrics.
ProcessorArch ReadProcessorArch();
EditionMetrics ReadEditionMetrics();

// The names of the running Windows (see WindowsName.h); empty when the version record
// cannot be read.
std::string GetWindowsDisplayName();
std::string GetWindowsVersionString();

// ---- Folders ----

// The module's path up to, not including, its last backslash; the running executable's
// when module is null. Empty on failure.
std::string GetModuleFolder(HMODULE module = nullptr);
// The same into folder; false (and folder untouched) on failure.
bool GetModuleFolder(HMODULE module, std::string& folder);
// The module's full path; empty on failure.
std::string GetModuleFilePath(HMODULE module = nullptr);
// The running executable's folder, without a trailing backslash.
std::string GetExeFolder();

// The user's application data folder, a backslash and name (the folder is created when
// missing); on Windows 9x the running executable's folder. GetAppDataFolder is the same.
std::string GetAppDataPath(const std::string& name);
std::string GetAppDataFolder(const std::string& name);

// SHGetFolderPathA of the CSIDL folder id with the create flag added; empty on failure.
std::string GetShellFolder(int folderId);

// On Windows 9x the fallback text; else the All Users profile folder (which == 0) or
// the Default User profile folder (which != 0). Where the profile service gives no
// answer, the folders the environment names stand in: ALLUSERSPROFILE, and the
// "Default User" (or "Default") folder under the profiles folder.
std::string GetProfileFolder(const std::string& fallback, int which);

// True and the variable's value; false and the empty text when it is not set.
bool GetEnvVar(const std::string& name, std::string& value);

// ---- User and token ----

// The account name (without domain) of the process token's user; empty on failure.
std::string GetCurrentUserName();
// The account names of the groups of the process token, in the token's order; groups
// whose SID has no account name are left out. False when the token cannot be read.
bool GetTokenGroupNames(std::vector<std::string>& names);
// The token user's SID as "S-1-5-..."; empty on failure.
std::string GetCurrentUserSid();
