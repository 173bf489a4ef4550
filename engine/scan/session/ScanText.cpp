#include "engine/scan/session/ScanText.h"

#include "bridge/TclEscape.h"

namespace qv::engine {

bool WildcardMatch(std::string_view pattern, std::string_view text) {
    std::size_t i = 0, t = 0;
    bool star = false, optional = false;
    while (t < text.size()) {
        if (i >= pattern.size()) return false;
        const char p = pattern[i];
        if (p == '*') {
            ++i;
            if (i == pattern.size()) return true;  // a final "*" takes the rest of the text
            star = true;
            optional = false;
        } else if (p == '^') {
            ++i;
            optional = true;
        } else if (p == text[t] || p == '?') {
            if (p == text[t]) star = false;
            ++t;
            ++i;
            optional = false;
        } else if (optional && !star) {
            ++i;  // the optional byte is skipped without using text
            optional = false;
        } else if (star) {
            ++t;  // the last "*" takes one more byte
        } else {
            // Back to just after the first "*"; without one, to the start in star mode.
            const std::size_t k = pattern.find('*');
            const std::size_t restart = k == std::string_view::npos ? 0 : k + 1;
            if (k != std::string_view::npos && k >= i) return false;
            i = restart;
            star = true;
            optional = false;
        }
    }
    // The text is used up: what is left of the pattern must be stars and optional bytes.
    while (i < pattern.size()) {
        if (pattern[i] == '*') {
            ++i;
        } else if (pattern[i] == '^') {
            ++i;
            optional = true;
        } else if (optional) {
            ++i;
            optional = false;
        } else {
            return false;
        }
    }
    return true;
}

void SplitString(std::string_view text, std::string_view separator, std::vector<std::string>& parts) {
    parts.clear();
    if (separator.empty()) {
        if (!text.empty()) parts.emplace_back(text);
        return;
    }
    std::size_t at;
    while ((at = text.find(separator)) != std::string_view::npos) {
        parts.emplace_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    if (!text.empty()) parts.emplace_back(text);
}

std::string TrimWhiteSpace(std::string_view text) {
    const char* const kWhite = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kWhite);
    if (first == std::string_view::npos) return std::string();
    const std::size_t last = text.find_last_not_of(kWhite);
    return std::string(text.substr(first, last - first + 1));
}

namespace {

// Every occurrence of `macro` replaced; the search goes on after each inserted value.
bool ReplaceAll(std::string& text, std::string_view macro, const std::string& value) {
    bool found = false;
    std::size_t at = 0;
    while ((at = text.find(macro, at)) != std::string::npos) {
        text.replace(at, macro.size(), value);
        at += value.size();
        found = true;
    }
    return found;
}

}  // namespace

std::vector<std::string> ExpandLoweredPathMacros(std::string_view lowered, const PathMacroValues& v) {
    const std::pair<std::string_view, const std::string*> before[] = {
        {"%appdata%", &v.userAppData},
        {"%programsdir%", &v.programFiles},
        {"%tempdir%", &v.userTemp},
        {"%windir%", &v.windows},
        {"%systemdir%", &v.system},
        {"%profile%", &v.userProfile},
        {"%common_profile%", &v.commonProfile},
        {"%systemdrive%", &v.systemDrive},
    };
    std::string first(lowered), second(lowered);
    for (const auto& [macro, value] : before) {
        ReplaceAll(first, macro, *value);
        ReplaceAll(second, macro, *value);
    }
    const bool desktop = ReplaceAll(first, "%desktop%", v.userDesktop);
    ReplaceAll(first, "%usersid%", v.userSid);
    std::vector<std::string> paths{std::move(first)};
    if (desktop) {
        ReplaceAll(second, "%desktop%", v.commonDesktop);
        paths.push_back(std::move(second));
    }
    return paths;
}

bool IsPlainToken(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '_' && c != '-' && c != '.' && c != ':') return false;
    }
    return true;
}

bool IsMd5Digest(std::string_view digest) {
    if (digest.size() != 32) return false;
    for (const char c : digest) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

std::string TclListElement(std::string_view text) {
    if (text.empty()) return "{}";
    std::string element;
    element.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == ' ' || c == ';') {
            element += '\\';
            element += c;
        } else if (c == '\0') {
            element += "\\000";
        } else {
            const char single[2] = {c, '\0'};
            element += bridge::TclEscape(single);
        }
    }
    return element;
}

}  // namespace qv::engine
