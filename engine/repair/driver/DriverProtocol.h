// The messages between the engine and the filter driver TolmiraFilter, over its
// communication port. Every integer is little-endian.
//
//   command (engine -> driver)   u32 code, u32 reserved, then each argument as UTF-16
//                                text with its NUL, one after the other, then one zero
//                                byte per argument: 8 + sum(2 * chars + 3) bytes.
//   volume announcement          code 2 and one argument, exact: 8 + 2 * chars + 2.
//   process id                   u32 1, u32 reserved, u32 process id: 12 bytes.
//   notification (driver ->)     filter header (u32 reply length, 4 spare, u64 message
//                                id), u32 code at 16, u32 reserved, u32 process id at
//                                24, the path from 28 (UTF-16, NUL-ended when shorter
//                                than the buffer): kNotificationLength bytes.
//   reply (engine -> driver)     i32 status 0, 4 spare, u64 message id, u32 code at 16,
//                                12 reserved: kReplyLength bytes.
//
// Every message is built at exactly the length it declares; what no text fills is zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::engine {

// The AC codes: names are the vocabulary of scripts and of response procedures.
enum DriverCode : uint32_t {
    kACBadCommand = 0,
    kACSendProcessId = 1,
    kACSendCurrentVolume = 2,
    kACMonitorFileOpenForWrite = 9,
    kACAllow = 10,
    kACDeny = 11,
    kACQuarantineFile = 14,
    kDriverCodeCount = 31,
};

inline constexpr size_t kNotificationLength = 552;
inline constexpr size_t kNotificationPathOffset = 28;
// The path of a notification holds at most this many UTF-16 units.
inline constexpr size_t kNotificationPathUnits = (kNotificationLength - kNotificationPathOffset) / 2;
inline constexpr size_t kReplyLength = 32;
// The buffer for what the driver answers to a command.
inline constexpr size_t kDriverAnswerLength = 260;

struct DriverCommandInfo {
    uint32_t code = kACBadCommand;
    int words = 0;      // words of a SendDriver line (command and name included)
    bool path = false;  // arguments are sent as device paths
};

// The code of a name (any letter case); code 0 for unknown names and for the codes
// that exist only as notifications without a name look-up.
DriverCommandInfo DriverCommandFromName(const std::string& name);
// The name of codes 0 to 30; empty above.
std::string DriverCommandName(uint32_t code);

// A command with its arguments (already in UTF-16), at its declared length.
std::vector<uint8_t> BuildDriverCommand(uint32_t code, const std::vector<std::u16string>& arguments);
std::vector<uint8_t> BuildVolumeAnnouncement(const std::u16string& volume);
std::vector<uint8_t> BuildProcessIdMessage(uint32_t processId);

struct DriverNotification {
    uint64_t messageId = 0;
    uint32_t code = 0;
    uint32_t processId = 0;
    std::u16string path;  // at most kNotificationPathUnits units
};

// Reads a notification of `length` bytes; false when it is shorter than its path offset.
bool ParseDriverNotification(const uint8_t* data, size_t length, DriverNotification& notification);
std::vector<uint8_t> BuildDriverReply(uint64_t messageId, uint32_t code);

}  // namespace qv::engine
