#include "engine/repair/quarantine/TextLines.h"

#include <algorithm>
#include <map>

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
    // An empty line before it keeps its end: without it, it would be no line at all
    // (a file ends in "\r\n", not in an empty line), and it would be lost.
    if (index + 1 == lines_.size() && entry.end.empty() && index > 0 && !lines_[index - 1].text.empty())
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

bool TextFileLines::PutBack(const std::vector<TakenLine>& taken, size_t which) {
    if (which >= taken.size() || !taken[which].waiting) return false;
    // Each line's place in the original: its index when taken, moved past every
    // place taken out before it at or below. A last line taken without a line end
    // tells the end the line before it (in the original) gave up.
    std::vector<size_t> places(taken.size());
    std::map<size_t, std::string> givenUpEnds;
    for (size_t i = 0; i < taken.size(); ++i) {
        // The places of the lines that were out of the file when this one was taken:
        // those its record names, else every line taken before it.
        std::vector<size_t> removedPlaces;
        const auto absent = [&](size_t j) { return j < i && !taken[j].replaced; };
        if (taken[i].absentKnown) {
            for (size_t j : taken[i].absentAtTake)
                if (absent(j)) removedPlaces.push_back(places[j]);
        } else {
            for (size_t j = 0; j < i; ++j)
                if (absent(j)) removedPlaces.push_back(places[j]);
        }
        std::sort(removedPlaces.begin(), removedPlaces.end());
        size_t place = taken[i].index;
        for (size_t removed : removedPlaces) {
            if (removed > place) break;
            ++place;
        }
        places[i] = place;
        if (taken[i].replaced) continue;
        if (!taken[i].line.previousEnd.empty()) {
            for (size_t before = place; before-- > 0;) {
                if (std::binary_search(removedPlaces.begin(), removedPlaces.end(), before)) continue;
                givenUpEnds.emplace(before, taken[i].line.previousEnd);
                break;
            }
        }
    }
    // Two lines out of the file at one place, or two still waiting: the records
    // contradict each other.
    {
        std::vector<size_t> waitingPlaces;
        for (size_t i = 0; i < taken.size(); ++i)
            if (taken[i].waiting && !taken[i].replaced) waitingPlaces.push_back(places[i]);
        std::sort(waitingPlaces.begin(), waitingPlaces.end());
        if (std::adjacent_find(waitingPlaces.begin(), waitingPlaces.end()) != waitingPlaces.end())
            return false;
    }
    // The original end of every line whose end is known: a taken line's own, else
    // the one it gave up to a line taken after it.
    std::map<size_t, std::string> endAt = givenUpEnds;
    for (size_t i = 0; i < taken.size(); ++i)
        if (!taken[i].replaced && !taken[i].line.end.empty()) endAt[places[i]] = taken[i].line.end;
    std::map<size_t, size_t> missing;  // place -> taken line, for the lines not in the file now
    for (size_t i = 0; i < taken.size(); ++i)
        if (taken[i].waiting && !taken[i].replaced) missing.emplace(places[i], i);
    const size_t total = lines_.size() + missing.size();
    for (size_t place : places)
        if (place >= total) return false;

    // The original, rebuilt from this file and the lines still waiting.
    std::vector<Entry> original;
    original.reserve(total);
    size_t next = 0, lastPresent = total;
    for (size_t place = 0; place < total; ++place) {
        const auto gone = missing.find(place);
        if (gone == missing.end()) {
            lastPresent = place;
            original.push_back(lines_[next++]);
            continue;
        }
        original.push_back(
            {taken[gone->second].line.text, endAt.count(place) ? endAt[place] : std::string()});
    }
    // The file's last line gave up its end to lines taken after it.
    if (lastPresent + 1 < total && original[lastPresent].end.empty())
        original[lastPresent].end = endAt.count(lastPresent) ? endAt[lastPresent] : FileLineEnd();
    for (size_t place = 0; place + 1 < total; ++place)
        if (original[place].end.empty()) original[place].end = FileLineEnd();

    // What is in the file must stand where it was taken from.
    for (size_t i = 0; i < taken.size(); ++i) {
        if (i != which && !taken[i].replaced && taken[i].waiting) continue;
        const std::string& expected =
            taken[i].replaced && taken[i].waiting ? taken[i].replacement : taken[i].line.text;
        if (original[places[i]].text != expected) return false;
    }
    for (size_t i = 0; i < taken.size(); ++i)
        if (taken[i].replaced) original[places[i]].text = taken[i].line.text;

    // The file as the takes leave it: the original with the lines still waiting but
    // this one taken out (or replaced) one by one in the order taken, exactly as
    // Remove took each out (which line ends go with it depends on what went before).
    TextFileLines result;
    result.lines_ = std::move(original);
    result.lineEnd_ = lineEnd_;
    std::vector<size_t> placeAt(total);  // the original place of each line of result
    for (size_t place = 0; place < total; ++place) placeAt[place] = place;
    for (size_t i = 0; i < taken.size(); ++i) {
        if (i == which || !taken[i].waiting) continue;
        const auto at = std::lower_bound(placeAt.begin(), placeAt.end(), places[i]);
        if (at == placeAt.end() || *at != places[i]) return false;
        const size_t index = static_cast<size_t>(at - placeAt.begin());
        if (taken[i].replaced) {
            result.Replace(index, taken[i].replacement);
            continue;
        }
        result.Remove(index);
        placeAt.erase(at);
    }
    lines_ = std::move(result.lines_);
    return true;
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
