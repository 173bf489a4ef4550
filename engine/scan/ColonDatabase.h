// A text of records, one a line, each made of a fixed number of fields joined by ":".
//
// The loader keeps one copy of the text and splits it in place, so a record's fields
// are views into that copy and live until the next load. The last field keeps any
// further colons of its line: in "a:b:c:d" read as three fields the third is "c:d".
//
// Lines end at line feeds, or at carriage returns when the text uses them before its
// line feeds (so "\r\n" and "\n" texts give the same records); empty lines are
// skipped, a line with too few colons is dropped, and the text after the last line
// end is a line too.
//
// A field can hold any byte: EscapeField turns "%", ":", carriage return, line feed
// and NUL into "%25", "%3A", "%0D", "%0A" and "%00", and the loader turns every "%"
// followed by two hexadecimal digits back into its byte. So a name holding ":" or a
// line break cannot shift the fields of its record.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::scan {

// The field text with the five bytes that would break a record escaped.
std::string EscapeField(std::string_view field);

// Turns every "%" and two hexadecimal digits in [text, text + length) back into its
// byte, in place; returns the new length.
std::size_t UnescapeFieldInPlace(char* text, std::size_t length);

// Record must be constructible from std::array<std::string_view, FieldCount>.
// Flags is reserved and must be 0.
template <class Record, std::size_t FieldCount, int Flags>
class ColonDatabase {
    static_assert(FieldCount >= 1 && Flags == 0);

  public:
    ColonDatabase() = default;
    ColonDatabase(ColonDatabase&&) noexcept = default;
    ColonDatabase& operator=(ColonDatabase&&) noexcept = default;
    virtual ~ColonDatabase() = default;

    // Loads [text, text + length); a length of -1 means up to the NUL. An absent
    // text does nothing. Otherwise the previous text and every record made from it
    // are dropped (the records point into that text), and the new text's records
    // are appended in line order.
    void LoadText(std::ptrdiff_t length, const char* text) {
        if (text == nullptr) return;
        records_.clear();
        text_.reset();
        length_ = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
        if (length_ == 0) return;
        text_ = std::make_unique<char[]>(length_ + 1);
        std::memcpy(text_.get(), text, length_);
        text_[length_] = '\0';
        SplitRecords();
    }

    const std::vector<Record>& Records() const { return records_; }
    std::size_t TextLength() const { return length_; }

  protected:
    std::vector<Record>& MutableRecords() { return records_; }

  private:
    void SplitRecords() {
        char* const text = text_.get();
        char* const end = text + length_;
        const char* cr = static_cast<const char*>(std::memchr(text, '\r', length_));
        const char lineEnd =
            cr != nullptr && std::memchr(cr, '\n', static_cast<std::size_t>(end - cr)) != nullptr ? '\r'
                                                                                                  : '\n';
        std::vector<std::string_view> lines;
        lines.reserve(length_ / 230);
        char* start = text;
        for (char* p = text; p < end;) {
            if (*p != lineEnd) {
                ++p;
                continue;
            }
            if (p > start) lines.emplace_back(start, static_cast<std::size_t>(p - start));
            while (p < end && (*p == '\0' || *p == '\r' || *p == '\n')) *p++ = '\0';
            start = p;
        }
        if (end > start) lines.emplace_back(start, static_cast<std::size_t>(end - start));

        records_.reserve(records_.size() + lines.size());
        for (std::string_view line : lines) {
            std::array<std::string_view, FieldCount> fields;
            std::size_t field = 0;
            std::size_t from = 0;
            for (std::size_t i = 0; i < line.size() && field + 1 < FieldCount; ++i) {
                if (line[i] != ':') continue;
                fields[field++] = line.substr(from, i - from);
                from = i + 1;
            }
            if (field + 1 < FieldCount) continue;
            fields[field] = line.substr(from);
            for (std::string_view& f : fields) {
                char* at = const_cast<char*>(f.data());
                f = std::string_view(at, UnescapeFieldInPlace(at, f.size()));
            }
            records_.emplace_back(fields);
        }
    }

    std::unique_ptr<char[]> text_;
    std::size_t length_ = 0;
    std::vector<Record> records_;
};

}  // namespace qv::scan
