// CApp: the program's application object, and CCommandLine, the receiver of
// the parsed command line.
//
// One application object exists per program, constructed before the entry
// point runs. The entry point calls `Run`: `InitInstance` runs; when it returns
// false the program ends at once (a program whose whole life happens inside
// InitInstance, such as one that runs its main window modally, returns false);
// otherwise the thread's message loop runs until WM_QUIT. Either way
// `ExitInstance` gives the exit code.
//
//   CMyApp theApp;   // constructed before the entry point
//   int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
//       return theApp.Run(instance, show);
//   }
//
// Settings live in the registry once `SetRegistryKey` has named the key:
// HKEY_CURRENT_USER\Software\<key>\<profile name>\<section>, where the profile
// name is the executable's file name without its extension.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CCommandLine {
  public:
    virtual ~CCommandLine() = default;
    // One word of the command line, in order. A word that starts with "/" or
    // "-" is a flag and arrives without that character; `last` marks the final word.
    virtual void ParseParam(const char* word, BOOL flag, BOOL last) {}
};

class CApp {
  public:
    CApp();
    CApp(const CApp&) = delete;
    CApp& operator=(const CApp&) = delete;
    virtual ~CApp();

    // The application object of the process (null before it is constructed).
    static CApp* Current();

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return 0; }
    int Run(HINSTANCE instance, int showCommand);

    // Hands every word of the program's command line (or of `commandLine`, the
    // words after the program name) to `info.ParseParam`.
    void ParseCommandLine(CCommandLine& info);
    static void ParseCommandLine(CCommandLine& info, const char* commandLine);
    // Splits a command line into words by the C run time's rules (blanks
    // separate, double quotes group, backslashes escape a quote).
    static std::vector<std::string> SplitCommandLine(const char* commandLine);

    // Registry profile.
    void SetRegistryKey(const char* key);
    void SetProfileName(const char* name) { m_profileName = name ? name : ""; }
    // "Software\<key>\<profile name>\<section>" (empty without a registry key).
    std::string GetSectionKeyPath(const char* section) const;
    // A REG_DWORD value of 4 bytes; anything else (missing, other type or
    // size) gives `defaultValue`.
    UINT GetProfileInt(const char* section, const char* entry, int defaultValue) const;
    bool WriteProfileInt(const char* section, const char* entry, int value);
    // A REG_SZ or REG_EXPAND_SZ value (not expanded); anything else gives `defaultValue`.
    std::string GetProfileString(const char* section, const char* entry, const char* defaultValue = "") const;
    // Writes a REG_SZ value; a null `value` deletes the entry.
    bool WriteProfileString(const char* section, const char* entry, const char* value);

    HINSTANCE GetInstance() const { return m_instance; }
    int GetShowCommand() const { return m_showCommand; }

  private:
    HINSTANCE m_instance = nullptr;
    int m_showCommand = SW_SHOWNORMAL;
    std::string m_registryKey;
    std::string m_profileName;
};

namespace qv::framework {
// Loads the rich edit libraries "RICHED32.DLL" and "RICHED20.DLL" once, so that
// dialog templates can use both classes. Returns true when both loaded.
bool InitRichEdit();
}  // namespace qv::framework
