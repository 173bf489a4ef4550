// Lines of a text file, kept so that the file can be written back byte for byte: each
// line remembers its own line end ("\r\n", "\n" or none for a last line without one).
// Removing a line and inserting it again at the same index gives the original bytes:
//
//   "a\r\nb\r\nc"  remove 2  ->  "a\r\nb"  insert "c" at 2  ->  "a\r\nb\r\nc"
//   "a\nb\nc\n"    remove 1  ->  "a\nc\n"  insert "b" at 1  ->  "a\nb\nc\n"
//
// Empty lines are lines like any other: they keep their place and count in indexes.
// A line is the text between line feeds without its line end; a carriage return that
// does not stand before a line feed belongs to the line's text.
//
// Also here: the key of a Firefox cookie line and the content of a line item file.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <string>
#include <vector>

namespace qv::engine {

class TextFileLines {
  public:
    // Splits text into lines. The empty text has no lines.
    static TextFileLines Parse(const std::string& text);

    // The lines joined with their own line ends.
    std::string Serialize() const;

    size_t Count() const { return lines_.size(); }
    const std::string& Line(size_t index) const { return lines_[index].text; }

    // The index of the first line equal to text without regard to ASCII case, or -1.
    long FindNoCase(const std::string& text) const;

    // Replaces a line's text; its line end stays.
    void Replace(size_t index, const std::string& text);
    // Removes a line with its line end. When the last line had no line end, the line
    // before it (now the last) loses its own, so the file again ends without one.
    void Remove(size_t index);
    // Inserts a line before index (index >= Count() appends). It takes the file's line
    // end (the first one found, "\r\n" for a file without any); appended after a last
    // line without line end, that line gets the file's line end and the new one none.
    void Insert(size_t index, const std::string& text);
    std::vector<std::string> Texts() const;

  private:
    struct Entry {
        std::string text;
        std::string end;
    };
    std::string FileLineEnd() const;

    std::vector<Entry> lines_;
    std::string lineEnd_;  // the first line end of the text as parsed
    // The last line removed was the only one and had no line end: a line inserted into
    // the empty file gets none either.
    bool endsWithoutLineEnd_ = false;
};

// The key of a Firefox cookie line: its sixth tab-separated field (the cookie's name),
// "@" and its first field (the domain) without one leading dot. False for a line with
// fewer than six fields.
bool FireFoxCookieKey(const std::string& line, std::string& key);

// The content of a line item file: the removed line, and when the line was replaced
// rather than removed, a line feed and the text that replaced it. A line never holds a
// line feed, so the first line of the item is always the removed line.
std::string FormatLineItem(const std::string& removedLine, bool replaced, const std::string& replacement);
// Reads an item's content back; replaced is false for an item of one line.
void ParseLineItem(const std::string& content, std::string& removedLine, bool& replaced,
                   std::string& replacement);

}  // namespace qv::engine
