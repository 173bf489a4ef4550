// Where the home page of the user's default browser lives, and how it is read and
// changed. Two browsers are known: when the machine's default browser is Firefox, the
// home page is the "browser.startup.homepage" line of the user's Firefox preferences
// (prefs.js of the first profile that profiles.ini names); otherwise it is the user's
// Internet Explorer start page in the registry.
//
// prefs.js holds JavaScript strings: the address is written with its backslashes and
// double quotes escaped, and read back unescaped. An address with a control character
// (a line break would end the preference's line) is refused, for either browser.
#pragma once

#include <string>

namespace qv::tools {

// The line of prefs.js that holds the home page begins with these 38 characters; the
// address follows between double quotes.
constexpr char kHomePagePrefix[] = "user_pref(\"browser.startup.homepage\", ";

// The outcome of a change: success, or what went wrong, for the user.
struct HomePageResult {
    bool ok = false;
    std::string error;
};

// --- the default browser ---
// The default value of HKEY_LOCAL_MACHINE "SOFTWARE\Clients\StartMenuInternet" ("" when
// it cannot be read).
std::string GetDefaultBrowser();
// True when that value, lower-cased, is exactly "firefox.exe".
bool IsFirefoxDefault();

// --- Internet Explorer ---
// "Start Page" of HKEY_CURRENT_USER "Software\Microsoft\Internet Explorer\Main" ("" when
// missing); the key is opened for reading only.
std::string GetIeStartPage();
// Writes "Start Page" (REG_SZ, with its terminating NUL), creating the key when it is
// missing. Side effects: creates the key, sets the value.
HomePageResult SetIeStartPage(const std::string& address);

// --- Firefox ---
// The folder that holds the users' profiles: "ProfilesDirectory" of HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList" (opened for query only),
// with a leading "%SystemDrive%" replaced by that environment variable. "" when the key
// or the value cannot be read, or the variable is needed and not set: then there is no
// Firefox profile to read or write.
std::string ReadProfilesRoot();
// The prefs.js of the calling user's first Firefox profile below `profilesRoot`:
// root\<user name>\Application Data\Mozilla\Firefox\<Path= of profiles.ini>\prefs.js.
// "" when the root is empty or profiles.ini names no profile.
std::string FindPrefsFile(const std::string& profilesRoot);

// The address of the first home page line of prefs.js `content` (lines trimmed), "" when
// it has none or its quotes are missing.
std::string HomePageOfPrefs(const std::string& content);
// `content` with every home page line (blanks before it allowed) replaced by one with
// `address`, or, when it has none, with one appended; every line ends with CR LF.
std::string PrefsWithHomePage(const std::string& content, const std::string& address);

// The address in the user's Firefox preferences below `profilesRoot` ("" without one).
std::string GetFirefoxHomePage(const std::string& profilesRoot);
// Writes the address into the preferences: prefs.js is replaced through a temporary
// file beside it (created when the profile folder has none). Nothing is written
// without a profile. Side effects: replaces prefs.js.
HomePageResult SetFirefoxHomePage(const std::string& profilesRoot, const std::string& address);

// True when `address` holds no control character (bytes 0 to 31 and 127).
bool IsAcceptableAddress(const std::string& address);

}  // namespace qv::tools
