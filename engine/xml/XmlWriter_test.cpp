#include "engine/xml/XmlWriter.h"

#include <gtest/gtest.h>

#include "engine/xml/XmlTestSupport.h"

namespace qv::xml {
namespace {

using namespace std::string_literals;

using test::ReadWholeFile;
using test::ScratchFolder;
using test::StringWriter;

constexpr std::string_view kDeclaration = "<?xml version=\"2.6\" encoding=\"UTF-8\"?>\r\n";

XmlElement Element(std::string name, std::initializer_list<std::pair<const char*, const char*>> attributes) {
    XmlElement element(std::move(name));
    for (const auto& [attribute, value] : attributes) element.SetAttribute(attribute, value);
    return element;
}

TEST(XmlWriterTest, EmptyElementWithTwoAttributesGivesTwoLinesOnDisk) {
    ScratchFolder folder;
    const std::string path = folder.File("one.xml");
    {
        XmlWriter writer(path);
        ASSERT_TRUE(writer.WriteEmptyElement(Element("v", {{"name", "Run"}, {"type", "REG_SZ"}})));
        ASSERT_TRUE(writer.Close()) << writer.ErrorText();
    }
    // Binary mode: the CR LF of each line must not become CR CR LF on Windows.
    EXPECT_EQ(ReadWholeFile(path), std::string(kDeclaration) + " <v name=\"Run\" type=\"REG_SZ\"/>\r\n");
}

TEST(XmlWriterTest, NestingIndentsOneBlankPerLevel) {
    StringWriter writer;
    writer.WriteStartElement(XmlElement("registry"));
    writer.WriteStartElement(Element("k", {{"name", "HKEY_LOCAL_MACHINE"}}));
    writer.WriteEmptyElement(Element("v", {{"name", "a"}}));
    writer.WriteEmptyElement(Element("k", {{"name", "empty"}}));
    writer.WriteEndElement("k");
    ASSERT_TRUE(writer.WriteEndElement("registry"));
    EXPECT_EQ(writer.Depth(), 0);
    EXPECT_EQ(writer.Text(), std::string(kDeclaration) +
                                 " <registry>\r\n"
                                 "  <k name=\"HKEY_LOCAL_MACHINE\">\r\n"
                                 "   <v name=\"a\"/>\r\n"
                                 "   <k name=\"empty\"/>\r\n"
                                 "  </k>\r\n"
                                 " </registry>\r\n");
}

TEST(XmlWriterTest, SetAttributeReplacesAValueOfTheSameName) {
    XmlElement element("v");
    element.SetAttribute("name", "first");
    element.SetAttribute("type", "REG_SZ");
    element.SetAttribute("name", "second");
    EXPECT_EQ(element.attributeNames, (std::vector<std::string>{"name", "type"}));
    EXPECT_EQ(element.attributeValues, (std::vector<std::string>{"second", "REG_SZ"}));
}

TEST(XmlWriterTest, AttributeValuesAreEscaped) {
    struct Case {
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a&b", "a&amp;b"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"<tag>", "&lt;tag&gt;"},
        {"it's", "it&apos;s"},
        {"&amp;", "&amp;amp;"},
        {"two\r\nlines\nand\rmore", "two\r\nlines\nand\rmore"},
        {"\x80\xff"s, "\x80\xff"s},
    };
    for (const Case& c : cases) {
        StringWriter writer;
        XmlElement element("v");
        element.SetAttribute("value", c.value);
        ASSERT_TRUE(writer.WriteEmptyElement(element));
        EXPECT_EQ(writer.Text(), std::string(kDeclaration) + " <v value=\"" + c.written + "\"/>\r\n")
            << c.value;
    }
}

TEST(XmlWriterTest, CreatingTheFileFailsWithAClearError) {
    ScratchFolder folder;
    const std::string path = folder.File("missing-folder/one.xml");
    XmlWriter writer(path);
    EXPECT_FALSE(writer.WriteStartElement(XmlElement("registry")));
    EXPECT_TRUE(writer.Failed());
    EXPECT_NE(writer.ErrorText().find("Unable to create \"" + path + "\""), std::string::npos)
        << writer.ErrorText();
    EXPECT_FALSE(writer.WriteEndElement("registry"));
    EXPECT_FALSE(writer.Close());
}

TEST(XmlWriterTest, AFailedWriteIsStickyAndReachesClose) {
    // Write 1 is the declaration, 2 the start element, 3 the value: it fails.
    StringWriter writer(3);
    EXPECT_TRUE(writer.WriteStartElement(XmlElement("registry")));
    EXPECT_FALSE(writer.WriteEmptyElement(XmlElement("v")));
    EXPECT_FALSE(writer.WriteEndElement("registry"));
    EXPECT_EQ(writer.Writes(), 3) << "nothing may be written after a failed write";
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(writer.ErrorText(), "disk full");
}

TEST(XmlWriterTest, EndElementWithoutStartFails) {
    StringWriter writer;
    EXPECT_FALSE(writer.WriteEndElement("registry"));
    EXPECT_FALSE(writer.Close());
    EXPECT_TRUE(writer.Text().empty());
}

TEST(XmlWriterTest, WritesAfterCloseFail) {
    ScratchFolder folder;
    XmlWriter writer(folder.File("closed.xml"));
    ASSERT_TRUE(writer.WriteEmptyElement(XmlElement("registry")));
    ASSERT_TRUE(writer.Close());
    EXPECT_FALSE(writer.WriteEmptyElement(XmlElement("registry")));
    EXPECT_FALSE(writer.Close());
}

TEST(XmlWriterTest, AnExistingFileIsReplaced) {
    ScratchFolder folder;
    const std::string path = folder.File("old.xml");
    test::WriteWholeFile(path, std::string(1000, 'x'));
    XmlWriter writer(path);
    ASSERT_TRUE(writer.WriteEmptyElement(XmlElement("registry")));
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(ReadWholeFile(path), std::string(kDeclaration) + " <registry/>\r\n");
}

#if defined(__linux__)
// A full disk shows only when the buffered bytes are flushed: Close must say so.
TEST(XmlWriterTest, AFullDiskMakesCloseFail) {
    XmlWriter writer("/dev/full");
    writer.WriteEmptyElement(XmlElement("registry"));
    EXPECT_FALSE(writer.Close());
    EXPECT_NE(writer.ErrorText().find("/dev/full"), std::string::npos) << writer.ErrorText();
}
#endif

}  // namespace
}  // namespace qv::xml
