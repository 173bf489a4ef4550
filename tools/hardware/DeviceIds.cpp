#include "tools/hardware/DeviceIds.h"

#include <algorithm>
#include <stdexcept>

#include "common/StringUtil.h"
#include "tools/hardware/VendorTables.h"

namespace Hardware {
namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

uint16_t Low16(uint32_t value) {
    return static_cast<uint16_t>(value & 0xFFFF);
}
int32_t Signed32(uint32_t value) {
    return static_cast<int32_t>(value);
}

std::string ToUpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Calls take(name, value) for every token of the key name that has a value part.
template <typename Take>
void ForEachToken(const std::string& keyName, Take take) {
    for (const std::string& token : SplitToList(keyName, '&')) {
        const std::vector<std::string> parts = SplitToList(ToUpperAscii(token), '_');
        if (parts.size() < 2) continue;
        take(parts[0], parts[1]);
    }
}

uint32_t Hex(const std::string& text) {
    return ReadUnsigned32(text, 16);
}

// Characters first .. first+count-1 (0-based) of a value that must hold them.
std::string Characters(const std::string& value, size_t first, size_t count, const char* token,
                       size_t needed) {
    if (value.size() < needed) throw std::invalid_argument(std::string(token) + " value is too short");
    return value.substr(first, count);
}

template <typename Row, typename NameOf>
const char* FindVendor(const Row* rows, std::size_t count, int32_t vendorId, NameOf nameOf) {
    if (vendorId < 0) return nullptr;
    const Row* end = rows + count;
    const Row* row = std::lower_bound(rows, end, static_cast<uint32_t>(vendorId),
                                      [](const Row& r, uint32_t id) { return r.id < id; });
    if (row == end || Low16(row->id) != Low16(static_cast<uint32_t>(vendorId))) return nullptr;
    return nameOf(*row);
}

}  // namespace

uint32_t ReadUnsigned32(const std::string& text, int base) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (base == 16 && i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        DigitValue(text[i + 2]) < 16)
        i += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
        value = value * base + DigitValue(text[i]);
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    const uint32_t result = static_cast<uint32_t>(value);
    return negative ? 0u - result : result;
}

PciIds ParsePciHardwareId(const std::string& keyName) {
    PciIds ids;
    ForEachToken(keyName, [&](const std::string& name, const std::string& value) {
        if (name == "VEN") {
            ids.vendor = Signed32(Hex(value));
        } else if (name == "DEV") {
            ids.device = Signed32(Hex(value));
        } else if (name == "REV") {
            ids.revision = Low16(Hex(value));
        } else if (name == "DT") {
            ids.dt = Signed32(Hex(value));
        } else if (name == "SUBSYS") {
            ids.subsystemFirst = Signed32(Hex(Characters(value, 0, 4, "SUBSYS", 8)));
            ids.subsystemSecond = Signed32(Hex(Characters(value, 4, 4, "SUBSYS", 8)));
        } else if (name == "CC") {
            ids.classCode = Low16(Hex(Characters(value, 0, 2, "CC", 4)));
            ids.subclass = Low16(Hex(Characters(value, 2, 2, "CC", 4)));
            ids.programmingInterface = value.size() == 6 ? Low16(Hex(value.substr(4, 2))) : kAbsentShortId;
        }
    });
    return ids;
}

UsbIds ParseUsbHardwareId(const std::string& keyName) {
    UsbIds ids;
    ForEachToken(keyName, [&](const std::string& name, const std::string& value) {
        if (name == "VID") {
            ids.vendor = Signed32(Hex(value));
        } else if (name == "PID") {
            ids.product = Signed32(Hex(value));
        } else if (name == "REV") {
            ids.revision = Signed32(Hex(value));
        } else if (name == "MI") {
            ids.interfaceNumber = Low16(Hex(value));
        } else if (name == "CLASS") {
            ids.usbClass = Low16(Hex(value));
        } else if (name == "SUBCLASS") {
            ids.subclass = Low16(Hex(value));
        } else if (name == "PROT") {
            ids.protocol = Low16(Hex(value));
        } else if (name == "DEVCLASS") {
            ids.deviceClass = Low16(Hex(value));
        }
    });
    return ids;
}

std::string LastSemicolonPart(const std::string& text) {
    const size_t semicolon = text.rfind(';');
    return semicolon == std::string::npos ? text : text.substr(semicolon + 1);
}

bool SubstituteInserts(const std::string& format, const std::vector<std::string>& inserts,
                       std::string* text) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const char next = format[i + 1];
        if (next == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (next < '1' || next > '9') {
            out += '%';
            continue;
        }
        size_t number = static_cast<size_t>(next - '0');
        i += 1;
        if (i + 1 < format.size() && format[i + 1] >= '0' && format[i + 1] <= '9') {
            number = number * 10 + static_cast<size_t>(format[i + 1] - '0');
            ++i;
        }
        // A printf format "!...!" after the number says how the formatter would
        // read its argument; the inserts are texts, so it is passed over.
        if (i + 1 < format.size() && format[i + 1] == '!') {
            const size_t close = format.find('!', i + 2);
            if (close != std::string::npos) i = close;
        }
        if (number > inserts.size()) {
            text->clear();
            return false;
        }
        out += inserts[number - 1];
    }
    *text = out;
    return true;
}

std::string WorkOutLocation(const std::string& value) {
    const std::vector<std::string> parts = SplitToList(value, ';');
    if (parts.size() == 1) return parts[0];
    const std::string& last = parts.back();
    if (last.size() < 2) return std::string();
    const std::vector<std::string> inserts = SplitToList(last.substr(1, last.size() - 2), ',');
    std::string location;
    SubstituteInserts(parts[parts.size() - 2], inserts, &location);
    return location;
}

bool ParseDriverVersion(const std::string& text, uint16_t numbers[4]) {
    const std::vector<std::string> parts = SplitToList(text, '.');
    if (parts.size() < 4) return false;
    for (int i = 0; i < 4; ++i) numbers[i] = Low16(ReadUnsigned32(parts[i], 10));
    return true;
}

const char* FindPciVendorName(int32_t vendorId) {
    return FindVendor(PciVendorTable, PciVendorCount, vendorId,
                      [](const PciVendor& r) { return r.fullName; });
}

const char* FindUsbVendorName(int32_t vendorId) {
    return FindVendor(UsbVendorTable, UsbVendorCount, vendorId, [](const UsbVendor& r) { return r.name; });
}

}  // namespace Hardware
