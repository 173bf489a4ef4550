#include "common/StringUtil.h"

#include <cstdio>
#include <cstdlib>

std::string StringFormatV(const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < sizeof small) return std::string(small, length);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    va_copy(copy, args);
    vsnprintf(text.data(), text.size(), format, copy);
    va_end(copy);
    text.resize(length);
    return text;
}

std::string StringFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = StringFormatV(format, args);
    va_end(args);
    return text;
}

std::vector<std::string> SplitToList(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

static char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ToLowerAscii(std::string text) {
    for (char& c : text) c = LowerAscii(c);
    return text;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::string ReplaceAllNoCase(const std::string& find, const std::string& text,
                             const std::string& replacement) {
    if (find.empty()) return text;
    const std::string lowerText = ToLowerAscii(text);
    const std::string lowerFind = ToLowerAscii(find);
    std::string result;
    size_t start = 0;
    for (;;) {
        size_t hit = lowerText.find(lowerFind, start);
        if (hit == std::string::npos) break;
        result.append(text, start, hit - start);
        result += replacement;
        start = hit + find.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

bool ParseVersionNumbers(const std::string& text, uint16_t numbers[4]) {
    for (int i = 0; i < 4; ++i) numbers[i] = 0;
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        size_t end = text.find_first_of(".,", start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // strtol reads like atoi but has a defined result for out-of-range numbers.
        numbers[part] = static_cast<uint16_t>(strtol(piece.c_str(), nullptr, 10));
        if (end == std::string::npos) return part == 3;
        start = end + 1;
    }
    return true;
}
