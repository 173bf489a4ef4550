#include "engine/xml/RegistryData.h"

#include <array>
#include <cstdio>
#include <initializer_list>

namespace qv::xml {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte of the two hex digits at text[at], or -1.
int HexPair(std::string_view text, std::size_t at) {
    if (at + 2 > text.size()) return -1;
    const int high = HexDigitValue(text[at]);
    const int low = HexDigitValue(text[at + 1]);
    if (high < 0 || low < 0) return -1;
    return high * 16 + low;
}

void AppendHexByte(unsigned char byte, std::string& out) {
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The data's first `count` bytes, padded with zero bytes when it is shorter.
std::array<unsigned char, 8> FixedBytes(std::string_view data, std::size_t count) {
    std::array<unsigned char, 8> bytes{};
    for (std::size_t i = 0; i < count && i < data.size(); ++i) bytes[i] = static_cast<unsigned char>(data[i]);
    return bytes;
}

// "0x" and the bytes at the given indexes as hex pairs, then, when a value is
// given, a blank and the value in decimal in parentheses.
std::string FormatHexNumber(const std::array<unsigned char, 8>& bytes, std::initializer_list<int> order,
                            std::optional<std::uint32_t> decimal) {
    std::string text = "0x";
    for (int index : order) AppendHexByte(bytes[static_cast<std::size_t>(index)], text);
    if (decimal) text += " (" + std::to_string(*decimal) + ")";
    return text;
}

// Reads "0x" and one hex pair per index into those bytes of data (of the list's
// size). False when the text does not start that way.
bool ParseHexNumber(std::string_view text, std::initializer_list<int> order, std::string& data) {
    const std::size_t digits = 2 * order.size();
    if (text.size() < 2 + digits || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    std::string bytes(order.size(), '\0');
    std::size_t at = 2;
    for (int index : order) {
        const int byte = HexPair(text, at);
        if (byte < 0) return false;
        bytes[static_cast<std::size_t>(index)] = static_cast<char>(byte);
        at += 2;
    }
    data = std::move(bytes);
    return true;
}

struct TypeName {
    std::uint32_t type;
    std::string_view name;
};

constexpr std::array<TypeName, 12> kTypeNames{{
    {kRegNone, "REG_NONE"},
    {kRegSz, "REG_SZ"},
    {kRegExpandSz, "REG_EXPAND_SZ"},
    {kRegBinary, "REG_BINARY"},
    {kRegDword, "REG_DWORD"},
    {kRegDwordBigEndian, "REG_DWORD_BIG_ENDIAN"},
    {kRegLink, "REG_LINK"},
    {kRegMultiSz, "REG_MULTI_SZ"},
    {kRegResourceList, "REG_RESOURCE_LIST"},
    {kRegFullResourceDescriptor, "REG_FULL_RESOURCE_DESCRIPTOR"},
    {kRegResourceRequirementsList, "REG_RESOURCE_REQUIREMENTS_LIST"},
    {kRegQword, "REG_QWORD"},
}};

struct RootName {
    PredefinedKey key;
    std::string_view longName;
    std::string_view shortName;
};

constexpr std::array<RootName, 9> kRootNames{{
    {PredefinedKey::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {PredefinedKey::CurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC"},
    {PredefinedKey::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {PredefinedKey::DynData, "HKEY_DYN_DATA", "HKDD"},
    {PredefinedKey::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {PredefinedKey::PerformanceData, "HKEY_PERFORMANCE_DATA", "HKPD"},
    {PredefinedKey::PerformanceNlsText, "HKEY_PERFORMANCE_NLSTEXT", "HKPN"},
    {PredefinedKey::PerformanceText, "HKEY_PERFORMANCE_TEXT", "HKPT"},
    {PredefinedKey::Users, "HKEY_USERS", "HKU"},
}};

}  // namespace

std::string FormatRegistryHex(std::string_view data) {
    std::string text;
    text.reserve(data.size() * 3);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i != 0) text.push_back(' ');
        AppendHexByte(static_cast<unsigned char>(data[i]), text);
    }
    return text;
}

bool ParseRegistryHex(std::string_view text, std::string& data) {
    if (text.empty()) {
        data.clear();
        return true;
    }
    if ((text.size() + 1) % 3 != 0) return false;
    std::string bytes;
    bytes.reserve((text.size() + 1) / 3);
    for (std::size_t at = 0; at < text.size(); at += 3) {
        const int byte = HexPair(text, at);
        if (byte < 0) return false;
        if (at + 2 < text.size() && text[at + 2] != ' ') return false;
        bytes.push_back(static_cast<char>(byte));
    }
    data = std::move(bytes);
    return true;
}

std::string FormatRegistryData(std::uint32_t type, std::string_view data) {
    switch (type) {
        case kRegSz:
        case kRegExpandSz:
            return std::string(data.substr(0, data.find('\0')));
        case kRegDword: {
            const auto b = FixedBytes(data, 4);
            const std::uint32_t value = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24);
            return FormatHexNumber(b, {3, 2, 1, 0}, value);
        }
        case kRegDwordBigEndian: {
            const auto b = FixedBytes(data, 4);
            const std::uint32_t value = (std::uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
            return FormatHexNumber(b, {0, 1, 2, 3}, value);
        }
        case kRegQword:
            return FormatHexNumber(FixedBytes(data, 8), {7, 6, 5, 4, 3, 2, 1, 0}, std::nullopt);
        case kRegLink: {
            // UTF-16 units up to the first NUL unit; one byte per unit.
            std::string text;
            for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
                const unsigned unit =
                    static_cast<unsigned char>(data[i]) | (static_cast<unsigned char>(data[i + 1]) << 8);
                if (unit == 0) break;
                text.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
            }
            return text;
        }
        case kRegMultiSz: {
            std::string text;
            text.reserve(data.size() + data.size() / 4);
            for (char c : data) {
                if (c == '\0') {
                    text.append("\r\n");
                } else {
                    text.push_back(c);
                }
            }
            return text;
        }
        default:
            return FormatRegistryHex(data);
    }
}

bool ParseRegistryData(std::uint32_t type, std::string_view text, std::string& data) {
    switch (type) {
        case kRegSz:
        case kRegExpandSz:
            data.assign(text);
            data.push_back('\0');
            return true;
        case kRegDword:
        case kRegDwordBigEndian: {
            // "0x" and eight hex digits; the decimal in parentheses after a blank
            // only repeats the number.
            if (text.size() > 10 && text[10] != ' ') return false;
            if (type == kRegDword) return ParseHexNumber(text, {3, 2, 1, 0}, data);
            return ParseHexNumber(text, {0, 1, 2, 3}, data);
        }
        case kRegQword:
            if (text.size() != 18) return false;
            return ParseHexNumber(text, {7, 6, 5, 4, 3, 2, 1, 0}, data);
        case kRegLink: {
            std::string bytes;
            bytes.reserve(2 * text.size() + 2);
            for (char c : text) {
                bytes.push_back(c);
                bytes.push_back('\0');
            }
            bytes.append(2, '\0');
            data = std::move(bytes);
            return true;
        }
        case kRegMultiSz: {
            std::string bytes;
            bytes.reserve(text.size());
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                    bytes.push_back('\0');
                    ++i;
                } else {
                    bytes.push_back(text[i]);
                }
            }
            data = std::move(bytes);
            return true;
        }
        default:
            return ParseRegistryHex(text, data);
    }
}

bool HasExactTextForm(std::uint32_t type, std::string_view data) {
    std::string back;
    return ParseRegistryData(type, FormatRegistryData(type, data), back) && back == data;
}

std::string RegistryTypeName(std::uint32_t type) {
    for (const TypeName& entry : kTypeNames) {
        if (entry.type == type) return std::string(entry.name);
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(type));
    return text;
}

std::uint32_t RegistryTypeFromName(std::string_view name) {
    for (const TypeName& entry : kTypeNames) {
        if (EqualsNoCase(entry.name, name)) return entry.type;
    }
    if (name.size() > 2 && name.size() <= 10 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        std::uint32_t type = 0;
        for (std::size_t i = 2; i < name.size(); ++i) {
            const int digit = HexDigitValue(name[i]);
            if (digit < 0) return kRegNone;
            type = type * 16 + static_cast<std::uint32_t>(digit);
        }
        return type;
    }
    return kRegNone;
}

std::optional<PredefinedKey> PredefinedKeyFromName(std::string_view name) {
    for (const RootName& entry : kRootNames) {
        if (EqualsNoCase(entry.longName, name) || EqualsNoCase(entry.shortName, name)) return entry.key;
    }
    return std::nullopt;
}

std::string_view PredefinedKeyName(PredefinedKey key) {
    for (const RootName& entry : kRootNames) {
        if (entry.key == key) return entry.longName;
    }
    return {};
}

}  // namespace qv::xml
