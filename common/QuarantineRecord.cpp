#include "common/QuarantineRecord.h"

#include <climits>

#include "common/StringUtil.h"

namespace qv {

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

bool IsEmptyQuarantineRecord(const std::string& text) {
    return text.find_first_not_of(std::string(" \t\r\n\0", 5)) == std::string::npos;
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

namespace {

constexpr char kOriginHeading[] = "quarantine-origin 1";
constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string Hex(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        text.push_back(kHexDigits[c >> 4]);
        text.push_back(kHexDigits[c & 0x0F]);
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool FromHex(const std::string& text, std::string& bytes) {
    if (text.size() % 2 != 0) return false;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    bytes = std::move(out);
    return true;
}

// UTF-16 units as their little-endian bytes, and back (an odd count of bytes does not
// read).
std::string BytesOfUnits(const std::u16string& units) {
    std::string bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

bool UnitsOfBytes(const std::string& bytes, std::u16string& units) {
    if (bytes.size() % 2 != 0) return false;
    std::u16string out;
    for (size_t i = 0; i < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    units = std::move(out);
    return true;
}

}  // namespace

std::string FormatQuarantineOrigin(const QuarantineOrigin& origin) {
    std::string text = std::string(kOriginHeading) + "\r\n";
    text += "record " + FormatQuarantineRecord(origin.record) + "\r\n";
    if (origin.record.type == kRecordLineInFile || origin.record.type == kRecordFireFoxCookie) {
        text += "line-end " + Hex(origin.lineEnd) + "\r\n";
        text += "previous-line-end " + Hex(origin.previousLineEnd) + "\r\n";
    }
    if (origin.replaced) text += "replacement " + Hex(origin.replacement) + "\r\n";
    if (origin.lineIndex >= 0) text += "line-index " + std::to_string(origin.lineIndex) + "\r\n";
    if (origin.size >= 0) text += "size " + std::to_string(origin.size) + "\r\n";
    if (!origin.widePath.empty()) text += "wide-location " + Hex(BytesOfUnits(origin.widePath)) + "\r\n";
    if (origin.takenSequence > 0) {
        text += "taken-sequence " + std::to_string(origin.takenSequence) + "\r\n";
        for (const std::string& absent : origin.absentLines) text += "absent-line " + absent + "\r\n";
    }
    return text;
}

bool ParseQuarantineOrigin(const std::string& text, QuarantineOrigin& origin) {
    QuarantineOrigin parsed;
    bool heading = false, record = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t feed = text.find('\n', start);
        if (feed == std::string::npos) feed = text.size();
        std::string line = text.substr(start, feed - start);
        start = feed + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!heading) {
            if (line != kOriginHeading) return false;
            heading = true;
            continue;
        }
        const size_t blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        bool ok = true;
        if (word == "record") {
            ok = ParseQuarantineRecord(value, parsed.record);
            record = ok;
        } else if (word == "line-end") {
            ok = FromHex(value, parsed.lineEnd);
        } else if (word == "previous-line-end") {
            ok = FromHex(value, parsed.previousLineEnd);
        } else if (word == "replacement") {
            ok = FromHex(value, parsed.replacement);
            parsed.replaced = true;
        } else if (word == "line-index") {
            ok = ParseDecimal(value, parsed.lineIndex);
        } else if (word == "size") {
            long long size = 0;
            ok = !value.empty() && value.size() <= 18 &&
                 value.find_first_not_of("0123456789") == std::string::npos;
            for (char c : value) size = size * 10 + (c - '0');
            parsed.size = size;
        } else if (word == "taken-sequence") {
            ok = !value.empty() && value.size() <= 18 &&
                 value.find_first_not_of("0123456789") == std::string::npos;
            long long sequence = 0;
            for (char c : value) sequence = sequence * 10 + (c - '0');
            parsed.takenSequence = sequence;
        } else if (word == "absent-line") {
            parsed.absentLines.push_back(value);
        } else if (word == "wide-location") {
            std::string bytes;
            ok = FromHex(value, bytes) && UnitsOfBytes(bytes, parsed.widePath);
        }
        if (!ok) return false;
    }
    if (!heading || !record) return false;
    origin = std::move(parsed);
    return true;
}

bool SameQuarantineRecord(const QuarantineRecord& a, const QuarantineRecord& b) {
    return a.type == b.type && a.number == b.number && a.location == b.location &&
           a.lineIndex == b.lineIndex && a.lineText == b.lineText;
}

std::string QuarantineItemName(int number) {
    return std::to_string(number) + ".qit";
}
std::string QuarantineRecordName(int number) {
    return std::to_string(number) + ".qnf";
}
std::string QuarantineOriginName(int number) {
    return std::to_string(number) + ".qor";
}
std::string QuarantineRestoredName(int number) {
    return std::to_string(number) + ".qrs";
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

}  // namespace qv
