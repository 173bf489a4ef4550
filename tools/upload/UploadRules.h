// The text rules of the sample collection that need no machine: how an autostart entry
// becomes the text the file resolver looks at, which lines of win.ini and system.ini
// name programs and how their values split into words, and the sent list's file form.
//
//   PrepareEntryText("RUNDLL32.EXE shell32.dll,Control_RunDLL", EntryKind::RunValue)
//       -> "shell32.dll,control_rundll"
//   PrepareEntryText("System32\\drivers\\x.sys", EntryKind::Other)
//       -> "%systemroot%\\system32\\drivers\\x.sys"
//   IniLineValue("run=a.exe \"c:\\p q\\b.exe\"") -> "a.exe \"c:\\p q\\b.exe\""
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Where an entry was found: a Run or RunOnce value, or any other registry place.
enum class EntryKind { RunValue, Other };

// The entry text in lower case (ASCII). A Run value loses a leading "rundll32.exe " or,
// failing that, "rundll32 "; any other entry that begins with "system32" gets
// "%systemroot%\" in front.
std::string PrepareEntryText(const std::string& text, EntryKind kind);

// An ini entry without a backslash gets "%WINDIR%\" in front.
std::string PrepareIniEntry(const std::string& text);

// True when the line names programs: it holds "shell=", "run=", "load=" or "userinit="
// anywhere (case-sensitive; sections and comments are not looked at). value is the text
// after the first of them, trimmed of blanks and tabs.
bool IniLineValue(const std::string& line, std::string* value);

// Splits the values of selected ini lines into words: blanks outside double quotes
// separate words; a double quote opens a word that runs to the next double quote, blanks
// included, and the quotes stay in the word. A word ends at its closing quote, at the
// blank after it or at the value's last character. An open quote carries over to the
// next value. Empty words are never given.
class IniWordSplitter {
  public:
    void Split(const std::string& value, const std::function<void(const std::string&)>& word);

  private:
    bool quoted_ = false;
};

// The sent list in its file: one entry per line; lines end with "\n" or "\r\n", the line
// end is not part of the entry. Empty lines are not entries.
std::vector<std::string> ParseSentList(const std::string& text);
// The entries with "\r\n" between them and none after the last.
std::string FormatSentList(const std::vector<std::string>& entries);
