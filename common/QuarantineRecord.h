// The quarantine store's file names and record text. A quarantine package is a folder
// that holds, for each item number n (decimal, from 0), the saved object "n.qit" and its
// record "n.qnf". A record is one line of text without line end: the type word and its
// fields joined by "|":
//
//   file|0|C:\Program Files\Bad\bad.exe
//   folder|1|C:\Program Files\Bad
//   cookie|2|C:\Users\me\Cookies\me@bad.example.txt
//   firefoxcookie|3|C:\...\Profiles\x.default\cookies.txt\id@bad.example
//   lineinfile|4|C:\Windows\hosts|7|127.0.0.1 bad.example
//   registry|5|HKEY_CURRENT_USER\Software\Bad
//
// Fields are not escaped. Paths cannot hold "|", but the text of a removed line can:
// the parser gives a "lineinfile" record's last field everything after the index.
//
// Beside them each item has its origin "n.qor": what the item was taken from, written
// before the item is made and never changed. A restore follows a record only when the
// origin says the same, so a record edited to send an item elsewhere is refused. The
// origin also keeps what the record has no field for: a removed line's own line end,
// the line end the line before it gave up (when the removed line was the last of a file
// without a final line end), a replaced line's replacement, the item's size, and for
// a removed line its order among the takes from its file and the lines of that file
// out of it when it was taken (the restore puts each line back at its own place
// whatever packages took the others, TextLines.h):
//
//   quarantine-origin 1
//   record lineinfile|4|C:\Windows\hosts|7|127.0.0.1 bad.example
//   line-end 0D0A
//   previous-line-end
//   size 21
//   taken-sequence 3
//   absent-line 12-12-2026-10-00-00|2
//
// Each line is a word, a blank and its value; line ends and replacements are hex pairs
// (a line's text has no line feed, but may end in a carriage return, so the record
// line gives up exactly one carriage return before its line feed). Words that are not
// known are passed over, so later fields can be added.
//
// A file or folder item also keeps its place exactly as the system names it, in wide
// text: a name the 8-bit text cannot carry (Cyrillic in a Western code page), one that
// ends in a dot or a blank, or a path longer than the 8-bit functions reach is
// recorded by a name that reaches it ("\\?\C:\dir\dot." or its short name), and put
// back under its own. The value is the UTF-16 path, each unit as two hex pairs, low
// byte first ("C:\a" is 43003A005C006100):
//
//   quarantine-origin 1
//   record file|5|C:\Users\me\8F3A~1.TXT
//   size 1024
//   wide-location 43003A005C00...1F0440043804320435044204...
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {

// The type words of records.
inline constexpr const char kRecordFile[] = "file";
inline constexpr const char kRecordFolder[] = "folder";
inline constexpr const char kRecordCookie[] = "cookie";
inline constexpr const char kRecordFireFoxCookie[] = "firefoxcookie";
inline constexpr const char kRecordLineInFile[] = "lineinfile";
inline constexpr const char kRecordRegistry[] = "registry";

// The largest item number a package gives out.
inline constexpr int kMaxQuarantineItemNumber = 0x7FFFFFFE;
// The longest record or line item a reader of a package takes in.
inline constexpr std::size_t kMaxQuarantineRecordLength = 1u << 20;

struct QuarantineRecord {
    std::string type;      // one of the type words above, as written
    int number = 0;        // the item number
    std::string location;  // the former path (or key path, or cookie file "\" cookie name)
    // "lineinfile" only: the line's 0-based index and its text.
    int lineIndex = 0;
    std::string lineText;
};

// A record of a type without line fields; its number is set when it is written.
inline QuarantineRecord MakeQuarantineRecord(const char* type, std::string location) {
    QuarantineRecord record;
    record.type = type;
    record.location = std::move(location);
    return record;
}

// The record's text: type, number and location joined by "|", and for "lineinfile"
// also the index and the line text.
std::string FormatQuarantineRecord(const QuarantineRecord& record);

// True for the text of a record file that holds no field at all: empty, or nothing
// but NULs, blanks and line ends. A quarantine ended part way (its process killed
// between making the record file and writing it, or while the file only held its
// number) leaves one. Every reader passes over such a record, names it in its log, and
// never shows it as an item.
bool IsEmptyQuarantineRecord(const std::string& text);

// Reads a record's text. False (and record untouched) when the text lacks the fields its
// type needs, or the number or index is not a decimal number in range; a type word
// other than the six above is read with its number and location.
bool ParseQuarantineRecord(const std::string& text, QuarantineRecord& record);

// What an item was taken from (see the top of this file).
struct QuarantineOrigin {
    QuarantineRecord record;
    // "lineinfile" and "firefoxcookie": the removed line's own line end ("\r\n", "\n"
    // or none) and the one the line before it lost with it (none when it lost none).
    std::string lineEnd;
    std::string previousLineEnd;
    // "lineinfile" replaced rather than removed: the text now standing in its place.
    bool replaced = false;
    std::string replacement;
    // "firefoxcookie": the line's index in the cookie file (-1: not known).
    int lineIndex = -1;
    // The item file's size in bytes, when the item is a file (-1: not a file).
    long long size = -1;
    // "file", "folder" and "cookie": the exact wide path the item was taken from, full
    // and long ("C:\dir\dot.", no prefix); empty in packages made before it was kept.
    std::u16string widePath;
    // "lineinfile": the take's place in the order of the takes from the same file, by
    // any package (1, 2, ...; 0 in packages made before it was kept), and the takes
    // from that file whose lines were out of it at the time, each as
    // "<package folder name>|<item number>". Kept only when takenSequence is not 0.
    long long takenSequence = 0;
    std::vector<std::string> absentLines;
};

std::string FormatQuarantineOrigin(const QuarantineOrigin& origin);
// False (origin untouched) for text without the heading, without a readable record, or
// with a value that does not read (a hex text, a size).
bool ParseQuarantineOrigin(const std::string& text, QuarantineOrigin& origin);

// True when two records name the same item: every field equal, exactly.
bool SameQuarantineRecord(const QuarantineRecord& a, const QuarantineRecord& b);

// "n.qit", "n.qnf" and "n.qor".
std::string QuarantineItemName(int number);
std::string QuarantineRecordName(int number);
std::string QuarantineOriginName(int number);
// "n.qrs": the engine service's mark that item n went back through it, holding the
// record's text (a mark whose text is not the record's marks nothing). The record stays
// beside it (a removed line's record places the lines other packages took from its file)
// until the service removes the package as a whole; readers pass over a marked record.
std::string QuarantineRestoredName(int number);

// The number of an item file name "n.qit" (any letter case of the extension, no folder);
// false for any other name.
bool ParseQuarantineItemName(const std::string& name, int& number);

// The first number from `start` on that `isTaken` says is free. An item number is taken
// while its item file or its record exists, so a record whose item waits for a restart
// keeps its number. False when no number up to kMaxQuarantineItemNumber is free.
bool FindFreeQuarantineNumber(int start, const std::function<bool(int)>& isTaken, int& number);

// Reads a non-negative decimal number of at most 10 digits that fits an int.
bool ParseDecimal(const std::string& text, int& value);

}  // namespace qv
