#include "common/AnsiText.h"

#include <windows.h>

namespace qv {

std::wstring WideFromAnsi(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

namespace {

// No look-alike letters ("O" for an omega, "." for a full-width full stop): only a
// character of the code page itself gives a byte. UTF-8 takes no flags.
DWORD NoBestFit() {
    return GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
}

std::string FromWide(UINT codePage, DWORD flags, const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(codePage, flags, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

}  // namespace

bool WideFromAnsiExact(const std::string& text, std::wstring& wide) {
    if (text.empty()) {
        wide.clear();
        return true;
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return false;
    std::wstring converted(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, converted.data(), length) !=
        length)
        return false;
    wide = std::move(converted);
    return true;
}

std::string AnsiFromWide(const std::wstring& text) {
    return FromWide(CP_ACP, NoBestFit(), text);
}

std::string Utf8FromWide(const std::wstring& text) {
    return FromWide(CP_UTF8, 0, text);
}

bool AnsiFromWideExact(const std::wstring& text, std::string& ansi) {
    if (text.empty()) {
        ansi.clear();
        return true;
    }
    // Only a character of the code page itself gives a byte; the way back then shows
    // whether every one did.
    std::string converted = FromWide(CP_ACP, NoBestFit(), text);
    if (converted.empty() || WideFromAnsi(converted) != text) return false;
    ansi = std::move(converted);
    return true;
}

std::wstring WideFromBytes(const std::string& bytes) {
    std::wstring text(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return text;
}

std::string BytesFromWide(const std::wstring& text) {
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>((text[i] >> 8) & 0xFF);
    }
    return bytes;
}

}  // namespace qv
