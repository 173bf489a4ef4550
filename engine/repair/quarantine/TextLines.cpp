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

void TextFileLines::Remove(size_t index) {
    const bool lastWithoutEnd = index + 1 == lines_.size() && lines_[index].end.empty();
    lines_.erase(lines_.begin() + static_cast<long>(index));
    if (!lastWithoutEnd) return;
    if (lines_.empty())
        endsWithoutLineEnd_ = true;
    else
        lines_.back().end.clear();
}

void TextFileLines::Insert(size_t index, const std::string& text) {
    if (index >= lines_.size()) {
        if (lines_.empty()) {
            lines_.push_back({text, endsWithoutLineEnd_ ? "" : FileLineEnd()});
            endsWithoutLineEnd_ = false;
        } else if (lines_.back().end.empty()) {
            lines_.back().end = FileLineEnd();
            lines_.push_back({text, ""});
        } else {
            lines_.push_back({text, FileLineEnd()});
        }
        return;
    }
    lines_.insert(lines_.begin() + static_cast<long>(index), Entry{text, FileLineEnd()});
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

std::string FormatLineItem(const std::string& removedLine, bool replaced, const std::string& replacement) {
    return replaced ? removedLine + "\n" + replacement : removedLine;
}

void ParseLineItem(const std::string& content, std::string& removedLine, bool& replaced,
                   std::string& replacement) {
    const size_t feed = content.find('\n');
    replaced = feed != std::string::npos;
    removedLine = content.substr(0, feed);
    replacement = replaced ? content.substr(feed + 1) : std::string();
}

}  // namespace qv::engine
