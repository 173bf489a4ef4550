#include "tools/upload/HardwareXml.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(HardwareXml, EscapesAttributesInOnePass) {
    struct Case {
        const char* text;
        const char* escaped;
    };
    const Case cases[] = {
        {"Bob's & Co", "Bob&apos;s &amp; Co"},
        {"<\"x\">", "&lt;&quot;x&quot;&gt;"},
        {"&amp;", "&amp;amp;"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeXmlAttribute(c.text), c.escaped) << c.text;
}

TEST(HardwareXml, KeepsOnlyWhatXmlCarries) {
    struct Case {
        std::string text;
        std::string kept;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},            // UTF-8 stays
        {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},      // three bytes
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four bytes
        {"a\x01\x02\x1F"
         "b",
         "ab"},                      // controls dropped
        {"t\tl\nr\r", "t\tl\nr\r"},  // these three are allowed
        {std::string("a\0b", 3), "ab"},
        {"caf\xE9", "caf"},                  // a lone ANSI byte is no UTF-8
        {"\xC0\xAF", ""},                    // overlong
        {"\xED\xA0\x80x", "x"},              // a surrogate
        {"\xEF\xBF\xBE\xEF\xBF\xBF.", "."},  // U+FFFE and U+FFFF
        {"\xE2\x82", ""},                    // cut short
        {"\x80\xBF"
         "ok",
         "ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(DropNonXmlCharacters(c.text), c.kept) << c.text;
}

TEST(HardwareXml, WritesOneLinePerDevice) {
    const std::vector<HardwareReportDevice> devices = {
        {"PCI", 0x8086, 0x2448, 0xD3, "Intel PCI Bridge"},
        {"PCI", 0x10DE, 0x421, 0xA1, "GeForce 8500 GT"},
        {"USB", 0x46D, 0xC52B, -1, "Bob's \"Mouse\" & <Keys>"},
        {"PCI", -1, -1, -1, "(none)"},
        {"USB", 0x123456, 0, 0x1201, "x\x01y"},
    };
    std::ostringstream out;
    WriteHardwareXml(devices, out);
    EXPECT_EQ(out.str(),
              "<?xml version='1.0' encoding='UTF-8'?>\n"
              "<hardware>\n"
              "\t<device bus='PCI' vendor='8086' device='2448' revision='00D3' name='Intel PCI Bridge' />\n"
              "\t<device bus='PCI' vendor='10DE' device='0421' revision='00A1' name='GeForce 8500 GT' />\n"
              "\t<device bus='USB' vendor='046D' device='C52B' name='Bob&apos;s &quot;Mouse&quot; &amp; "
              "&lt;Keys&gt;' />\n"
              "\t<device bus='PCI' name='(none)' />\n"
              "\t<device bus='USB' vendor='123456' device='0000' revision='1201' name='xy' />\n"
              "</hardware>\n");

    std::ostringstream empty;
    WriteHardwareXml({}, empty);
    EXPECT_EQ(empty.str(), "<?xml version='1.0' encoding='UTF-8'?>\n<hardware>\n</hardware>\n");
}

}  // namespace
