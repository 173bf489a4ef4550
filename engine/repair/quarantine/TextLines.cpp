#include "engine/repair/quarantine/TextLines.h"

#include "common/StringUtil.h"

namespace qv::engine {

TextFileLines TextFileLines::Parse(const std::string& text) {
    TextFileLines file;
    size_t start = 0;
    while (start < text.size()) {
        const size_t feed = text.find('\n', start);
        Entry entry;
        if (feed == std::string::npos) {
            entry.text = text.substr(start);
            start = text.size();
        } else {
            size_t end = feed;
            if (end > start && text[end - 1] == '\r') --end;
            entry.text = text.substr(start, end - start);
            entry.end = text.substr(end, feed + 1 - end);
            if (file.lineEnd_.empty()) file.lineEnd_ = entry.end;
            start = feed + 1;
        }
        file.lines_.push_back(std::move(entry));
    }
    return file;
}

std::string TextFileLines::Serialize() const {
    std::string text;
    for (const Entry& entry : lines_) text += entry.text + entry.end;
    return text;
}

std::string TextFileLines::FileLineEnd() const {
    return lineEnd_.empty() ? "\r\n" : lineEnd_;
}

long TextFileLines::FindNoCase(const std::string& text) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (EqualsNoCase(lines_[i].text, text)) return static_cast<long>(i);
    return -1;
}

void TextFileLines::Replace(size_t index, const std::string& text) {
    lines_.at(index).text = text;
}

RemovedLine TextFileLines::Take(size_t index) const {
    const Entry& entry = lines_.at(index);
    RemovedLine removed{entry.text, entry.end, std::string()};
    if (index + 1 == lines_.size() && entry.end.empty() && index > 0)
        removed.previousEnd = lines_[index - 1].end;
    return removed;
}

RemovedLine TextFileLines::Remove(size_t index) {
    RemovedLine removed = Take(index);
    lines_.erase(lines_.begin() + static_cast<long>(index));
    if (!removed.previousEnd.empty()) lines_.back().end.clear();
    return removed;
}

void TextFileLines::Insert(size_t index, const RemovedLine& line) {
    if (index < lines_.size()) {
        lines_.insert(lines_.begin() + static_cast<long>(index),
                      Entry{line.text, line.end.empty() ? FileLineEnd() : line.end});
        return;
    }
    if (!lines_.empty() && lines_.back().end.empty()) {
        lines_.back().end = !line.previousEnd.empty() ? line.previousEnd
                            : !line.end.empty()       ? line.end
                                                      : FileLineEnd();
        lines_.push_back({line.text, ""});
        return;
    }
    lines_.push_back({line.text, line.end});
}

std::vector<std::string> TextFileLines::Texts() const {
    std::vector<std::string> texts;
    texts.reserve(lines_.size());
    for (const Entry& entry : lines_) texts.push_back(entry.text);
    return texts;
}

bool FireFoxCookieKey(const std::string& line, std::string& key) {
    const std::vector<std::string> fields = SplitToList(line, '\t');
    if (fields.size() < 6) return false;
    std::string domain = fields[0];
    if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
    key = fields[5] + "@" + domain;
    return true;
}

}  // namespace qv::engine
