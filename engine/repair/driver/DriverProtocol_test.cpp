// The driver's messages byte for byte: what a command declares is what it holds.
#include "engine/repair/driver/DriverProtocol.h"

#include <gtest/gtest.h>

namespace qv::engine {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int value : values) bytes.push_back(static_cast<uint8_t>(value));
    return bytes;
}

TEST(DriverProtocol, NamesLookUpAsTheirTableSays) {
    struct Case {
        const char* name;
        uint32_t code;
        int words;
        bool path;
    } cases[] = {
        {"ACSendBlockFile", 4, 3, true},
        {"acsendblockfile", 4, 3, true},
        {"ACQuarantineFile", 14, 4, true},
        {"ACAllow", 10, 0, false},
        {"acdeny", 11, 0, false},
        {"ACListBlockFiles", 17, 3, false},
        {"ACBlockFileOpen", 8, 1, true},
        {"ACBadCommand", 0, 0, false},
        {"ACClearImmediateBlockFile", 0, 0, false},
        {"ACMonitorFileListItem", 0, 0, false},
        {"ACSpecialFileOpen", 0, 0, false},
        {"", 0, 0, false},
        {"ACAllowX", 0, 0, false},
    };
    for (const Case& c : cases) {
        const DriverCommandInfo info = DriverCommandFromName(c.name);
        EXPECT_EQ(c.code, info.code) << c.name;
        EXPECT_EQ(c.words, info.words) << c.name;
        EXPECT_EQ(c.path, info.path) << c.name;
    }
    EXPECT_EQ("ACBadCommand", DriverCommandName(0));
    EXPECT_EQ("ACAllowedFileListItem", DriverCommandName(30));
    EXPECT_EQ("", DriverCommandName(31));
    EXPECT_EQ("", DriverCommandName(0xFFFFFFFFu));
}

TEST(DriverProtocol, CommandsHoldExactlyTheLengthTheyDeclareWithAZeroTail) {
    // Two arguments "ab" and "c": 8 + (2*2+3) + (2*1+3) = 20 bytes, the last two zero.
    EXPECT_EQ(Bytes({14, 0, 0, 0, 0, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 'c', 0, 0, 0, 0, 0}),
              BuildDriverCommand(14, {u"ab", u"c"}));
    EXPECT_EQ(Bytes({6, 0, 0, 0, 0, 0, 0, 0}), BuildDriverCommand(6, {}));
    EXPECT_EQ(Bytes({17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), BuildDriverCommand(17, {u""}));
    // A character beyond one byte keeps both of its bytes.
    EXPECT_EQ(Bytes({5, 0, 0, 0, 0, 0, 0, 0, 0xE9, 0x00, 0x2C, 0x20, 0, 0, 0}),
              BuildDriverCommand(5, {u"\u00E9\u202C"}));
}

TEST(DriverProtocol, AnnouncementAndProcessIdAreExact) {
    EXPECT_EQ(Bytes({2, 0, 0, 0, 0, 0, 0, 0, 'V', 0, '1', 0, 0, 0}), BuildVolumeAnnouncement(u"V1"));
    EXPECT_EQ(Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}), BuildProcessIdMessage(0x12345678));
}

// A whole notification buffer; the path fills what it can, the rest stays zero.
std::vector<uint8_t> Notification(uint64_t id, uint32_t code, uint32_t pid, const std::u16string& path) {
    std::vector<uint8_t> bytes(kNotificationLength, 0);
    for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<uint8_t>(id >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<uint8_t>(code >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<uint8_t>(pid >> (8 * i));
    size_t offset = kNotificationPathOffset;
    for (char16_t unit : path) {
        if (offset + 2 > bytes.size()) break;
        bytes[offset++] = static_cast<uint8_t>(unit);
        bytes[offset++] = static_cast<uint8_t>(unit >> 8);
    }
    return bytes;
}

TEST(DriverProtocol, NotificationPathsStopAtTheirNulOrTheBuffer) {
    DriverNotification n;
    std::vector<uint8_t> bytes = Notification(0x1122334455667788ull, 9, 4242, u"C:\\a [b] $c");
    ASSERT_TRUE(ParseDriverNotification(bytes.data(), bytes.size(), n));
    EXPECT_EQ(0x1122334455667788ull, n.messageId);
    EXPECT_EQ(9u, n.code);
    EXPECT_EQ(4242u, n.processId);
    EXPECT_EQ(u"C:\\a [b] $c", n.path);

    // 300 characters and no NUL anywhere: the path is what the buffer holds.
    bytes = Notification(1, 8, 1, std::u16string(300, u'x'));
    ASSERT_TRUE(ParseDriverNotification(bytes.data(), bytes.size(), n));
    EXPECT_EQ(std::u16string(kNotificationPathUnits, u'x'), n.path);

    // A short message has a shorter path, never a read past its end.
    ASSERT_TRUE(ParseDriverNotification(bytes.data(), kNotificationPathOffset + 5, n));
    EXPECT_EQ(u"xx", n.path);
    EXPECT_FALSE(ParseDriverNotification(bytes.data(), kNotificationPathOffset - 1, n));
    EXPECT_FALSE(ParseDriverNotification(nullptr, 100, n));
}

TEST(DriverProtocol, ReplyCarriesTheMessageIdAndAnswer) {
    std::vector<uint8_t> expected(kReplyLength, 0);
    expected[8] = 0x88, expected[9] = 0x77, expected[15] = 0x11, expected[16] = 11;
    EXPECT_EQ(expected, BuildDriverReply(0x1100000000007788ull, kACDeny));
}

}  // namespace
}  // namespace qv::engine
