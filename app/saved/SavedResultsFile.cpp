#include "app/saved/SavedResultsFile.h"

#include <algorithm>
#include <optional>

#include "bridge/TclEscape.h"
#include "database/ScriptFile.h"

namespace qv::app::savedresults {

namespace {

using scriptfile::kBlockLength;

// --- Tcl's word rules, without substitution ---

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits a script into commands and words as Tcl's parser does, refusing every
// construct that would substitute anything other than a backslash sequence.
//
// Unlike Tcl, a brace or a double quote never stays open across a line end: a
// record is one line (with its "\" line continuations), so a word that does not
// close on its line ends the command there with an error, and reading goes on at
// the next line. Every character is thus looked at a bounded number of times,
// whatever the text: an unclosed brace costs its own line, never the rest of the
// text (which Tcl would read to the end for every such line).
class ScriptSplitter {
  public:
    // `steps`, when given, counts the characters looked at (for the tests' bound).
    explicit ScriptSplitter(std::string_view text, std::size_t* steps = nullptr)
        : text_(text), steps_(steps ? steps : &ownSteps_) {}

    enum class Step { Command, End, Bad };

    // The next command's words. On Bad, `error` says why and reading goes on at
    // the line after the one where the command broke.
    Step Next(std::vector<std::string>& words, std::size_t& line, std::string& error) {
        words.clear();
        SkipBetweenCommands();
        if (pos_ >= text_.size()) return Step::End;
        line = line_;
        recordStart_ = pos_;
        if (Parse(words, error)) return Step::Command;
        words.clear();
        SkipRestOfLine();
        return Step::Bad;
    }

  private:
    char At(std::size_t index) const { return index < text_.size() ? text_[index] : '\0'; }
    bool AtEnd() const { return pos_ >= text_.size(); }
    void Tick() { ++*steps_; }

    // True (with the error) once the command has grown beyond kMaxRecordLength.
    bool TooLong(std::string& error) const {
        if (pos_ - recordStart_ <= kMaxRecordLength) return false;
        error = "a record longer than " + std::to_string(kMaxRecordLength) + " bytes";
        return true;
    }

    // A word ends at a blank, a line end, a ";" or the end of the text.
    bool AtSeparator() const {
        if (AtEnd()) return true;
        const char c = text_[pos_];
        return IsSpace(c) || c == '\n' || c == ';' || IsLineContinuation();
    }
    bool IsLineContinuation() const { return At(pos_) == '\\' && At(pos_ + 1) == '\n'; }

    // "\" newline and the blanks after it.
    void SkipLineContinuation() {
        pos_ += 2;
        ++line_;
        while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }

    void SkipBetweenCommands() {
        while (!AtEnd()) {
            Tick();
            const char c = text_[pos_];
            if (IsSpace(c) || c == ';') {
                ++pos_;
            } else if (c == '\n') {
                ++pos_;
                ++line_;
            } else if (IsLineContinuation()) {
                SkipLineContinuation();
            } else {
                break;
            }
        }
    }

    // Blanks between words; false at the end of the command.
    bool SkipBetweenWords() {
        while (!AtEnd()) {
            Tick();
            const char c = text_[pos_];
            if (IsSpace(c)) {
                ++pos_;
            } else if (IsLineContinuation()) {
                SkipLineContinuation();
            } else {
                return c != '\n' && c != ';';
            }
        }
        return false;
    }

    bool Parse(std::vector<std::string>& words, std::string& error) {
        if (text_[pos_] == '#') {
            error = "a comment";
            return false;
        }
        do {
            std::string word;
            if (!ParseWord(word, error)) return false;
            words.push_back(std::move(word));
        } while (SkipBetweenWords());
        if (!AtEnd() && text_[pos_] == ';') ++pos_;
        return true;
    }

    bool ParseWord(std::string& word, std::string& error) {
        const char first = text_[pos_];
        if (first == '{') {
            if (text_.substr(pos_, 3) == "{*}") {
                const std::size_t save = pos_;
                pos_ += 3;
                const bool expansion = !AtSeparator();
                pos_ = save;
                if (expansion) {
                    error = "argument expansion {*}";
                    return false;
                }
            }
            return ParseBraced(word, error);
        }
        if (first == '"') return ParseQuoted(word, error);
        return ParseBare(word, error);
    }

    bool ParseBraced(std::string& word, std::string& error) {
        ++pos_;
        int depth = 1;
        while (!AtEnd()) {
            Tick();
            if (TooLong(error)) return false;
            const char c = text_[pos_];
            if (c == '\\') {
                if (IsLineContinuation()) {
                    SkipLineContinuation();
                    word += ' ';
                    continue;
                }
                word += c;
                ++pos_;
                if (AtEnd()) break;
                word += text_[pos_++];
                continue;
            }
            if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                ++pos_;
                if (!AtSeparator()) {
                    error = "extra characters after close-brace";
                    return false;
                }
                return true;
            } else if (c == '\n') {
                break;  // braces do not stay open across a line end
            }
            word += c;
            ++pos_;
        }
        error = "missing close-brace";
        return false;
    }

    bool ParseQuoted(std::string& word, std::string& error) {
        ++pos_;
        while (!AtEnd()) {
            Tick();
            if (TooLong(error)) return false;
            const char c = text_[pos_];
            if (c == '\n') break;  // nor do double quotes
            if (c == '"') {
                ++pos_;
                if (!AtSeparator()) {
                    error = "extra characters after close-quote";
                    return false;
                }
                return true;
            }
            if (!TakeCharacter(word, error)) return false;
        }
        error = "missing close-quote";
        return false;
    }

    bool ParseBare(std::string& word, std::string& error) {
        while (!AtSeparator()) {
            Tick();
            if (TooLong(error)) return false;
            if (!TakeCharacter(word, error)) return false;
        }
        return true;
    }

    // One character of a quoted or bare word: a backslash sequence is replaced;
    // "$" and "[" would substitute and refuse the record.
    bool TakeCharacter(std::string& word, std::string& error) {
        const char c = text_[pos_];
        if (c == '$') {
            error = "variable substitution \"$\"";
            return false;
        }
        if (c == '[') {
            error = "command substitution \"[\"";
            return false;
        }
        if (c == '\\') return TakeBackslash(word, error);
        word += c;
        ++pos_;
        return true;
    }

    bool TakeBackslash(std::string& word, std::string& error) {
        if (IsLineContinuation()) {
            SkipLineContinuation();
            word += ' ';
            return true;
        }
        ++pos_;
        if (AtEnd()) {  // a backslash at the very end stands for itself
            word += '\\';
            return true;
        }
        const char c = text_[pos_++];
        switch (c) {
            case 'a':
                word += '\a';
                return true;
            case 'b':
                word += '\b';
                return true;
            case 'f':
                word += '\f';
                return true;
            case 'n':
                word += '\n';
                return true;
            case 'r':
                word += '\r';
                return true;
            case 't':
                word += '\t';
                return true;
            case 'v':
                word += '\v';
                return true;
            case 'x':
                return TakeHex(word, 2, 'x', error);
            case 'u':
                return TakeHex(word, 4, 'u', error);
            case 'U':
                return TakeHex(word, 8, 'U', error);
            default:
                break;
        }
        if (IsOctal(c)) {
            unsigned value = static_cast<unsigned>(c - '0');
            for (int digits = 1; digits < 3 && IsOctal(At(pos_)); ++digits)
                value = value * 8 + static_cast<unsigned>(text_[pos_++] - '0');
            return TakeCode(word, value, error);
        }
        word += c;
        return true;
    }

    // \x, \u and \U with up to `most` hex digits; without one the letter stands for itself.
    bool TakeHex(std::string& word, int most, char letter, std::string& error) {
        unsigned long value = 0;
        int digits = 0;
        while (digits < most && HexValue(At(pos_)) >= 0) {
            value = value * 16 + static_cast<unsigned long>(HexValue(text_[pos_++]));
            ++digits;
        }
        if (digits == 0) {
            word += letter;
            return true;
        }
        return TakeCode(word, value, error);
    }

    // A character code: the program's texts are bytes, one per code up to 0xFF.
    bool TakeCode(std::string& word, unsigned long value, std::string& error) {
        if (value > 0xFF) {
            error = "a character beyond one byte";
            return false;
        }
        word += static_cast<char>(value);
        return true;
    }

    // Goes on at the line after the one where a command broke.
    void SkipRestOfLine() {
        const std::size_t end = text_.find('\n', pos_);
        const std::size_t next = end == std::string_view::npos ? text_.size() : end + 1;
        *steps_ += next - pos_;
        pos_ = next;
        ++line_;
    }

    std::string_view text_;
    std::size_t ownSteps_ = 0;
    std::size_t* steps_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t recordStart_ = 0;
};

// A decimal number of 1 to 10 digits that fits an int.
std::optional<int> ParseLevel(const std::string& text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 0x7FFFFFFF) return std::nullopt;
    return static_cast<int>(value);
}

bool HasNul(const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (word.find('\0') != std::string::npos) return true;
    return false;
}

}  // namespace

// --- writing ---

bool IsBraceSafe(std::string_view text) {
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == '\0') return false;
        if (c == '\\') {
            if (++i >= text.size()) return false;  // it would quote the closing brace
            if (text[i] == '\n' || text[i] == '\r' || text[i] == '\0') return false;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

std::string FormatSavedResult(const ScanResult& result) {
    auto quoted = [](const std::string& text) { return "\"" + bridge::TclEscape(text) + "\""; };
    const std::string removal =
        IsBraceSafe(result.removal) ? "{" + result.removal + "}" : quoted(result.removal);
    return "FoundResult " + quoted(result.definitionId) + " " + removal + " " + quoted(result.category) +
           " " + quoted(result.threatName) + " " + quoted(result.location) + " \"" +
           std::to_string(result.threatLevel) + "\" 1;\r\n";
}

std::string FormatSavedResults(const std::vector<ScanResult>& results) {
    std::string text;
    for (const ScanResult& result : results) text += FormatSavedResult(result);
    return text;
}

bool SealSavedResults(const std::string& text, std::vector<unsigned char>& file) {
    std::vector<unsigned char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    const std::size_t whole = buffer.size() / kBlockLength * kBlockLength;
    if (!scriptfile::EncryptCbc(buffer.data(), whole)) return false;
    file.swap(buffer);
    return true;
}

// --- reading ---

OpenError OpenSavedResults(const unsigned char* data, std::size_t length, std::string& text) {
    if (length > kMaxSavedResultsLength) return OpenError::TooLarge;
    std::vector<unsigned char> buffer(data, data + length);
    const std::size_t whole = length / kBlockLength * kBlockLength;
    if (!scriptfile::DecryptCbc(buffer.data(), whole)) return OpenError::CipherFailed;
    const auto end = std::find(buffer.begin(), buffer.end(), 0);
    text.assign(buffer.begin(), end);
    return OpenError::None;
}

namespace {

bool IsAcceptedRemovalCommand(std::string_view command, std::size_t* steps) {
    ScriptSplitter splitter(command, steps);
    std::vector<std::string> words;
    std::size_t line = 0;
    std::string error;
    if (splitter.Next(words, line, error) != ScriptSplitter::Step::Command) return false;
    if (HasNul(words)) return false;
    bool known = false;
    for (const char* name : kRemovalCommands) known = known || words[0] == name;
    if (!known) return false;
    std::vector<std::string> more;
    return splitter.Next(more, line, error) == ScriptSplitter::Step::End;
}

// Why the words of a command are not a record, or empty when they are one.
std::string CheckRecord(const std::vector<std::string>& words, std::size_t* steps) {
    if (words.empty() || words[0] != "FoundResult") return "not a FoundResult record";
    if (words.size() != 7 && words.size() != 8)
        return "FoundResult with " + std::to_string(words.size()) + " words";
    if (HasNul(words)) return "a NUL character";
    if (!ParseLevel(words[6])) return "the threat level is not a decimal number";
    if (words.size() == 8 && !ParseLevel(words[7])) return "the restored flag is not a decimal number";
    if (!IsAcceptedRemovalCommand(words[2], steps))
        return "the removal command is not one engine removal command";
    return std::string();
}

}  // namespace

bool IsAcceptedRemovalCommand(std::string_view command) {
    return IsAcceptedRemovalCommand(command, nullptr);
}

std::size_t ReadSavedResults(std::string_view text, const std::function<void(ScanResult&&)>& accept,
                             const std::function<void(std::size_t line, const std::string& reason)>& reject,
                             std::size_t* steps) {
    std::size_t ownSteps = 0;
    if (!steps) steps = &ownSteps;
    text = text.substr(0, text.find('\0'));
    // Only whole lines within the cap are read; what lies beyond is refused as one.
    std::string_view beyond;
    if (text.size() > kMaxSavedResultsLength) {
        const std::size_t cut = text.rfind('\n', kMaxSavedResultsLength - 1);
        const std::size_t keep = cut == std::string_view::npos ? 0 : cut + 1;
        beyond = text.substr(keep);
        text = text.substr(0, keep);
    }
    ScriptSplitter splitter(text, steps);
    std::vector<std::string> words;
    std::size_t accepted = 0, lines = 1;
    for (;;) {
        std::size_t line = 0;
        std::string error;
        const ScriptSplitter::Step step = splitter.Next(words, line, error);
        if (step == ScriptSplitter::Step::End) break;
        if (step == ScriptSplitter::Step::Command) error = CheckRecord(words, steps);
        if (!error.empty()) {
            if (reject) reject(line, error);
            continue;
        }
        ScanResult result;
        result.definitionId = std::move(words[1]);
        result.removal = std::move(words[2]);
        result.category = std::move(words[3]);
        result.threatName = std::move(words[4]);
        result.location = std::move(words[5]);
        result.threatLevel = *ParseLevel(words[6]);
        ++accepted;
        if (accept) accept(std::move(result));
    }
    if (!beyond.empty() && reject) {
        for (char c : text) lines += c == '\n';
        *steps += text.size();
        reject(lines, "the text beyond " + std::to_string(kMaxSavedResultsLength) + " bytes is not read");
    }
    return accepted;
}

}  // namespace qv::app::savedresults
