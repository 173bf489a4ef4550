// The saved scan results ("Settings\ScanResults.kyr") and the clean script of a
// log analysis ("cs.ref") share one form: a Tcl text of FoundResult records,
// one a line, enciphered as it stands.
//
//   FoundResult "SPY-12" {QuarantineFile "C:\\bad\\x.exe";} "adware" "Bad \"One\"" "C:\\bad\\x.exe" "2"
//   1;\r\n
//
// Words: the definition id, the removal command, the category, the threat name,
// the location, the threat level and (optional) the restored flag. The writer
// quotes every word with TclEscape; it writes the removal command in braces when
// Tcl's brace rules give it back unchanged (balanced braces, no line end, no
// backslash before the closing brace), and escaped in double quotes otherwise.
// Files of earlier versions, with a bare id, read the same.
//
// The file: the text and one NUL byte; every whole 16-byte block of that buffer
// is enciphered with Twofish in CBC mode with the key and vector of the
// definitions database, a shorter tail stays plain; no header, no padding.
//
// The text is never evaluated. The file lies where the user (or anything
// running as the user) can write, and the key is no secret, so a planted
// "[exec ...]" would run wherever the text is evaluated. The reader splits the
// text by Tcl's word rules (braces, double quotes, backslash sequences, "\"
// line continuations) without any substitution, and keeps a record only when:
//   - its first word is FoundResult and it has 7 or 8 words;
//   - no word outside braces holds a bare "$" or "[" (variable and command
//     substitution), no word uses "{*}", and no command starts with "#";
//   - the threat level (and the restored flag) are decimal numbers;
//   - the removal command, split the same way, is exactly one command whose
//     first word is one of kRemovalCommands, with no substitution either.
// Every other record is reported (its first line and the reason) and skipped;
// reading goes on at the line after the one where the record broke. A record is
// one line: a brace or a double quote left open at a line end breaks the record
// there (Tcl would read on to the end of the text), so the reader's work is
// linear in the text whatever it holds.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ScanResult.h"

namespace qv::app::savedresults {

// The largest file the readers take (a scan with a hundred thousand results
// writes a few megabytes); a longer text is read up to its last whole line within.
inline constexpr std::size_t kMaxSavedResultsLength = 32u * 1024u * 1024u;
// The longest record (five fields of the longest paths, each escaped, fit
// several times over); a longer one is refused where it passes this length.
inline constexpr std::size_t kMaxRecordLength = 1024u * 1024u;

// The engine's removal commands, the only first words a removal command may have.
inline constexpr const char* kRemovalCommands[] = {
    "QuarantineFile",     "QuarantineCookie", "QuarantineFireFoxCookie", "QuarantineLineInFile",
    "RegValueQuarantine", "RegKeyQuarantine", "DeRegisterLsp",
};

// --- writing ---

// One record, ended by "\r\n".
std::string FormatSavedResult(const ScanResult& result);
// The records of `results`, in order.
std::string FormatSavedResults(const std::vector<ScanResult>& results);
// True when `text` between braces is one Tcl word whose value is exactly `text`.
bool IsBraceSafe(std::string_view text);
// The file form of `text`: its bytes, a NUL, whole blocks enciphered. False when
// the cipher cannot be set up.
bool SealSavedResults(const std::string& text, std::vector<unsigned char>& file);

// --- reading ---

enum class OpenError {
    None,
    TooLarge,      // more than kMaxSavedResultsLength bytes
    CipherFailed,  // the Twofish module could not be set up
};

// Deciphers a file: `text` is its text up to the first NUL byte (all of it when
// none). `text` is only changed on success.
OpenError OpenSavedResults(const unsigned char* data, std::size_t length, std::string& text);

// Hands every good record of `text` (up to its first NUL) to `accept` (in
// order) and every bad one to `reject` (its first line, counted from 1, and
// why). Returns the number accepted. `steps`, when given, receives the number of
// characters looked at: at most a small multiple of the text's length.
std::size_t ReadSavedResults(std::string_view text, const std::function<void(ScanResult&&)>& accept,
                             const std::function<void(std::size_t line, const std::string& reason)>& reject,
                             std::size_t* steps = nullptr);

// True when `command` is one engine removal command without substitution.
bool IsAcceptedRemovalCommand(std::string_view command);

// The refused records a reader lists one by one in the log; the rest are only
// counted. A hostile file may hold millions of refused lines, and a log line each
// would take longer, and more disk, than reading the whole file.
inline constexpr std::size_t kListedRefusals = 10;

// The reject handler of ReadSavedResults with that bound: the first
// kListedRefusals refusals go to `list`, the others are counted. After the
// reading, Unlisted() says how many were not listed (for one closing log line).
class RefusalTally {
  public:
    explicit RefusalTally(std::function<void(std::size_t line, const std::string& reason)> list)
        : list_(std::move(list)) {}
    void operator()(std::size_t line, const std::string& reason) {
        if (++count_ <= kListedRefusals && list_) list_(line, reason);
    }
    std::size_t Count() const { return count_; }
    std::size_t Unlisted() const { return count_ > kListedRefusals ? count_ - kListedRefusals : 0; }

  private:
    std::function<void(std::size_t line, const std::string& reason)> list_;
    std::size_t count_ = 0;
};

}  // namespace qv::app::savedresults
