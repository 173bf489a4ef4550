// Lines of a text file, kept so that the file can be written back byte for byte: each
// line remembers its own line end ("\r\n", "\n" or none for a last line without one).
// Removing a line gives what the file lost (the line, its own line end and, for a last
// line without one, the line end the line before it gave up); inserting that at the
// same index gives the original bytes, whatever line ends the file mixes:
//
//   "a\r\nb\nc"  remove 2  ->  "a\r\nb"  {"c", "", "\n"}     insert at 2  ->  "a\r\nb\nc"
//   "a\nb\r\nc\n" remove 1  ->  "a\nc\n"  {"b", "\r\n", ""}   insert at 1  ->  "a\nb\r\nc\n"
//
// Empty lines are lines like any other: they keep their place and count in indexes.
// A line is the text between line feeds without its line end; a carriage return that
// does not stand before a line feed belongs to the line's text.
//
// Also here: the key of a Firefox cookie line.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <string>
#include <vector>

namespace qv::engine {

// A line taken out of a file, with what it takes along.
struct RemovedLine {
    std::string text;
    std::string end;          // its own line end; none for a last line without one
    std::string previousEnd;  // the line end the line before it gave up, when it was such a last line

    bool operator==(const RemovedLine&) const = default;
};

// A line a quarantine took out of a file (or replaced in it): its index when it
// was taken, what went with it, and whether it is still in the quarantine.
struct TakenLine {
    size_t index = 0;
    RemovedLine line;
    bool replaced = false;  // replaced in place by `replacement` rather than removed
    std::string replacement;
    bool waiting = true;  // not put back yet
    // The lines taken before it (their places in the list of taken lines) that were
    // out of the file when it was taken; when not known, every line taken before it.
    bool absentKnown = false;
    std::vector<size_t> absentAtTake;
};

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
    // The line at index as Remove would give it, without removing it.
    RemovedLine Take(size_t index) const;
    // Removes a line with its line end. When the last line had no line end, the line
    // before it (now the last) gives up its own, so the file again ends without one.
    RemovedLine Remove(size_t index);
    // Puts a removed line back before index (index >= Count() appends): the exact
    // inverse of Remove at that index. A line that goes before others but has no line
    // end of its own (the file changed since) takes the file's first line end ("\r\n"
    // for a file without any). Appended after a last line without line end, that line
    // gets back the end it gave up (else the new line's, else the file's) and the new
    // line becomes the last, without one.
    void Insert(size_t index, const RemovedLine& line);
    // Puts taken[which] back where it stood, whichever of the lines taken (all of
    // one file, in the order they were taken, by any package) have been put back
    // before: this file is taken to be the original without the lines still
    // waiting, so their indexes, each counted in the file as it was when that line
    // was taken (without the lines out of it then: absentAtTake), give every line's
    // place in the original. The file then becomes the original
    // without the lines still waiting but this one, byte for byte:
    //
    //   "a dup b dup c" took "dup" at 1, then "dup" at 2 (of "a b dup c"): places 1, 3
    //   "a b c"  put back the first  ->  "a dup b c"  then the second  ->  "a dup b dup c"
    //
    // False (the file unchanged) when the file does not agree: a line put back is
    // not at its place, a replacement not at its, a place lies beyond the file, or
    // two lines still waiting would share one place.
    bool PutBack(const std::vector<TakenLine>& taken, size_t which);
    std::vector<std::string> Texts() const;

  private:
    struct Entry {
        std::string text;
        std::string end;
    };
    std::string FileLineEnd() const;

    std::vector<Entry> lines_;
    std::string lineEnd_;  // the first line end of the text as parsed
};

// The key of a Firefox cookie line: its sixth tab-separated field (the cookie's name),
// "@" and its first field (the domain) without one leading dot. False for a line with
// fewer than six fields.
bool FireFoxCookieKey(const std::string& line, std::string& key);

}  // namespace qv::engine
