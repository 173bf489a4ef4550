#include "engine/repair/driver/DriverProtocol.h"

#include <algorithm>
#include <cstring>

namespace qv::engine {

namespace {

struct CodeRow {
    const char* name;
    int words;  // -1: the code has no name look-up
    bool path;
};

// By code, 0 to 30.
const CodeRow kCodes[kDriverCodeCount] = {
    {"ACBadCommand", -1, false},
    {"ACSendProcessId", 3, false},
    {"ACSendCurrentVolume", 3, false},
    {"ACSendImmediateBlockFile", 3, true},
    {"ACSendBlockFile", 3, true},
    {"ACSendMonitorFile", 3, true},
    {"ACClearBlockFileList", 2, false},
    {"ACClearMonitorFileList", 2, false},
    {"ACBlockFileOpen", 1, true},
    {"ACMonitorFileOpenForWrite", 1, true},
    {"ACAllow", 0, false},
    {"ACDeny", 0, false},
    {"ACClearImmediateBlockFile", -1, false},
    {"ACClearMonitorFile", 3, true},
    {"ACQuarantineFile", 4, true},
    {"ACListMonitorFiles", 2, false},
    {"ACMonitorFileListItem", -1, false},
    {"ACListBlockFiles", 3, false},
    {"ACListImmediateBlockFiles", 2, false},
    {"ACBlockFileListItem", -1, false},
    {"ACListQuarantineFiles", 3, false},
    {"ACQuarantineFileListItem", -1, false},
    {"ACSendSpecialFile", 3, true},
    {"ACClearSpecialFile", 3, true},
    {"ACListSpecialFiles", 2, false},
    {"ACSpecialFileListItem", -1, false},
    {"ACSpecialFileOpen", -1, false},
    {"ACClearAllowedFile", 3, false},
    {"ACSendAllowedFile", 3, false},
    {"ACListAllowedFiles", 2, false},
    {"ACAllowedFileListItem", -1, false},
};

bool SameNoCase(const char* a, const std::string& b) {
    if (std::strlen(a) != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutU64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const uint8_t* data) {
    return data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
}

// Writes the text and its NUL at offset; answers the offset after them.
size_t PutText(std::vector<uint8_t>& bytes, size_t offset, const std::u16string& text) {
    for (char16_t unit : text) {
        bytes[offset++] = static_cast<uint8_t>(unit);
        bytes[offset++] = static_cast<uint8_t>(unit >> 8);
    }
    return offset + 2;  // the NUL: the buffer is zero already
}

}  // namespace

DriverCommandInfo DriverCommandFromName(const std::string& name) {
    for (uint32_t code = 0; code < kDriverCodeCount; ++code) {
        if (kCodes[code].words < 0 || !SameNoCase(kCodes[code].name, name)) continue;
        return DriverCommandInfo{code, kCodes[code].words, kCodes[code].path};
    }
    return DriverCommandInfo{};
}

std::string DriverCommandName(uint32_t code) {
    return code < kDriverCodeCount ? kCodes[code].name : std::string();
}

std::vector<uint8_t> BuildDriverCommand(uint32_t code, const std::vector<std::u16string>& arguments) {
    size_t length = 8;
    for (const std::u16string& argument : arguments) length += 2 * argument.size() + 3;
    std::vector<uint8_t> bytes(length, 0);
    PutU32(bytes, 0, code);
    size_t offset = 8;
    for (const std::u16string& argument : arguments) offset = PutText(bytes, offset, argument);
    return bytes;
}

std::vector<uint8_t> BuildVolumeAnnouncement(const std::u16string& volume) {
    std::vector<uint8_t> bytes(8 + 2 * volume.size() + 2, 0);
    PutU32(bytes, 0, kACSendCurrentVolume);
    PutText(bytes, 8, volume);
    return bytes;
}

std::vector<uint8_t> BuildProcessIdMessage(uint32_t processId) {
    std::vector<uint8_t> bytes(12, 0);
    PutU32(bytes, 0, kACSendProcessId);
    PutU32(bytes, 8, processId);
    return bytes;
}

bool ParseDriverNotification(const uint8_t* data, size_t length, DriverNotification& notification) {
    if (!data || length < kNotificationPathOffset) return false;
    DriverNotification parsed;
    parsed.messageId = GetU32(data + 8) | static_cast<uint64_t>(GetU32(data + 12)) << 32;
    parsed.code = GetU32(data + 16);
    parsed.processId = GetU32(data + 24);
    const size_t units = std::min((length - kNotificationPathOffset) / 2, kNotificationPathUnits);
    for (size_t i = 0; i < units; ++i) {
        const uint8_t* unit = data + kNotificationPathOffset + 2 * i;
        const char16_t value = static_cast<char16_t>(unit[0] | unit[1] << 8);
        if (value == 0) break;
        parsed.path.push_back(value);
    }
    notification = std::move(parsed);
    return true;
}

std::vector<uint8_t> BuildDriverReply(uint64_t messageId, uint32_t code) {
    std::vector<uint8_t> bytes(kReplyLength, 0);
    PutU64(bytes, 8, messageId);
    PutU32(bytes, 16, code);
    return bytes;
}

}  // namespace qv::engine
