#include "engine/repair/quarantine/QuarantineRecord.h"

#include <climits>

#include "common/StringUtil.h"

namespace qv::engine {

std::string FormatQuarantineRecord(const QuarantineRecord& record) {
    std::string text = record.type + "|" + std::to_string(record.number) + "|" + record.location;
    if (record.type == kRecordLineInFile)
        text += "|" + std::to_string(record.lineIndex) + "|" + record.lineText;
    return text;
}

bool ParseDecimal(const std::string& text, int& value) {
    if (text.empty() || text.size() > 10) return false;
    long long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
    }
    if (result > INT_MAX) return false;
    value = static_cast<int>(result);
    return true;
}

bool ParseQuarantineRecord(const std::string& text, QuarantineRecord& record) {
    // type|number|location, and for lines |index|text (the text keeps any "|").
    const size_t typeEnd = text.find('|');
    if (typeEnd == std::string::npos) return false;
    const size_t numberEnd = text.find('|', typeEnd + 1);
    if (numberEnd == std::string::npos) return false;
    QuarantineRecord parsed;
    parsed.type = text.substr(0, typeEnd);
    if (!ParseDecimal(text.substr(typeEnd + 1, numberEnd - typeEnd - 1), parsed.number)) return false;
    const std::string rest = text.substr(numberEnd + 1);
    if (parsed.type != kRecordLineInFile) {
        parsed.location = rest;
    } else {
        const size_t locationEnd = rest.find('|');
        if (locationEnd == std::string::npos) return false;
        const size_t indexEnd = rest.find('|', locationEnd + 1);
        if (indexEnd == std::string::npos) return false;
        parsed.location = rest.substr(0, locationEnd);
        if (!ParseDecimal(rest.substr(locationEnd + 1, indexEnd - locationEnd - 1), parsed.lineIndex))
            return false;
        parsed.lineText = rest.substr(indexEnd + 1);
    }
    if (parsed.type.empty() || parsed.location.empty()) return false;
    record = std::move(parsed);
    return true;
}

std::string QuarantineItemName(int number) {
    return std::to_string(number) + ".qit";
}
std::string QuarantineRecordName(int number) {
    return std::to_string(number) + ".qnf";
}

bool ParseQuarantineItemName(const std::string& name, int& number) {
    if (name.size() < 5 || !EqualsNoCase(name.substr(name.size() - 4), ".qit")) return false;
    const std::string digits = name.substr(0, name.size() - 4);
    // Only the form the store writes: no leading zeros (so one item has one name).
    if (digits.size() > 1 && digits[0] == '0') return false;
    return ParseDecimal(digits, number);
}

bool FindFreeQuarantineNumber(int start, const std::function<bool(int)>& isTaken, int& number) {
    for (int n = start < 0 ? 0 : start; n <= kMaxQuarantineItemNumber; ++n) {
        if (!isTaken(n)) {
            number = n;
            return true;
        }
    }
    return false;
}

}  // namespace qv::engine
