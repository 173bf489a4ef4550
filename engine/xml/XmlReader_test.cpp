#include "engine/xml/XmlReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/xml/XmlTestSupport.h"
#include "engine/xml/XmlWriter.h"

namespace qv::xml {
namespace {

using namespace std::string_literals;

// One token as a short text: "<v" start, "/v" end, "@name=value" attribute,
// "#text" text, "?xml" declaration, "!--" comment, "![" CDATA.
std::string Describe(const XmlReader& reader) {
    switch (reader.Kind()) {
        case XmlTokenKind::StartTag:
            return "<" + reader.ElementName();
        case XmlTokenKind::EndTag:
            return "/" + reader.ElementName();
        case XmlTokenKind::Attribute:
            return "@" + reader.AttributeName() + "=" + reader.AttributeValue();
        case XmlTokenKind::Text:
            return "#" + reader.Text();
        case XmlTokenKind::Declaration:
            return reader.DeclarationText();
        case XmlTokenKind::Comment:
            return "!--";
        case XmlTokenKind::CData:
            return "![";
        case XmlTokenKind::None:
            break;
    }
    return "";
}

// Reads the whole text and lists every token but None; blank text is left out.
std::vector<std::string> Tokens(std::string text, std::string* error = nullptr) {
    XmlReader reader;
    reader.SetText(std::move(text));
    std::vector<std::string> tokens;
    while (reader.Read()) {
        if (reader.Kind() == XmlTokenKind::None) continue;
        if (reader.Kind() == XmlTokenKind::Text &&
            reader.Text().find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        tokens.push_back(Describe(reader));
    }
    if (error != nullptr) *error = reader.ErrorText();
    return tokens;
}

TEST(XmlReaderTest, EmptyElementWithTwoAttributesStepByStep) {
    XmlReader reader;
    reader.SetText(" <v name=\"a\" type=\"REG_SZ\"/>\r\n");
    std::vector<int> kinds;
    while (reader.Read()) kinds.push_back(static_cast<int>(reader.Kind()));
    EXPECT_FALSE(reader.Failed()) << reader.ErrorText();
    // Leading blank, <v, name, =, opening quote, "a", type, =, opening quote, "REG_SZ", "/",
    // ">", CR, LF, end of line.
    EXPECT_EQ(kinds, (std::vector<int>{0, 1, 0, 0, 0, 3, 0, 0, 0, 3, 2, 0, 0, 0, 0}));
}

TEST(XmlReaderTest, TokenTable) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"declaration and empty element",
         "<?xml version=\"2.6\" encoding=\"UTF-8\"?>\r\n <registry/>\r\n",
         {"?xml", "@version=2.6", "@encoding=UTF-8", "<registry", "/registry"}},
        {"nesting",
         "<a>\r\n <b x=\"1\">\r\n  <c/>\r\n </b>\r\n</a>\r\n",
         {"<a", "<b", "@x=1", "<c", "/c", "/b", "/a"}},
        {"text between tags", "<a>hello &amp; bye</a>", {"<a", "#hello & bye", "/a"}},
        {"comment across lines",
         "<a>\n<!-- one\ntwo\nthree -->\n<b/></a>\n",
         {"<a", "!--", "!--", "!--", "<b", "/b", "/a"}},
        {"comment on one line", "<a><!-- <b/> --></a>", {"<a", "!--", "/a"}},
        {"CDATA", "<a><![CDATA[ <x> ]]></a>", {"<a", "![", "/a"}},
        {"doctype", "<!DOCTYPE registry>\n<registry/>", {"!DOCTYPE", "<registry", "/registry"}},
        {"tag across lines", "<v name=\"a\"\r\n   type=\"b\"\r\n/>", {"<v", "@name=a", "@type=b", "/v"}},
        {"blank after <", "< a></a>", {"<a", "/a"}},
        {"blanks around =", "<a x = \"1\"/>", {"<a", "@x=1", "/a"}},
        {"attribute without value is ignored", "<a x y=\"2\"/>", {"<a", "@y=2", "/a"}},
        {"single quotes hold double quotes", "<a x='say \"hi\"'/>", {"<a", "@x=say \"hi\"", "/a"}},
        {"double quotes hold single quotes and >", "<a x=\"it's > 1\"/>", {"<a", "@x=it's > 1", "/a"}},
        {"entities",
         "<a x=\"&lt;&gt;&amp;&quot;&apos;&amp;lt;&unknown;\"/>",
         {"<a", "@x=<>&\"'&lt;&unknown;", "/a"}},
        {"empty value", "<a x=\"\"/>", {"<a", "@x=", "/a"}},
        {"lone LF in a value", "<a x=\"1\n2\"/>", {"<a", "@x=1\n2", "/a"}},
        {"CR LF in a value", "<a x=\"1\r\n2\"/>", {"<a", "@x=1\r\n2", "/a"}},
        {"lone CR in a value", "<a x=\"1\r2\"/>", {"<a", "@x=1\r2", "/a"}},
        {"value ending a line", "<a x=\"1\r\n\r\n\"/>", {"<a", "@x=1\r\n\r\n", "/a"}},
        {"no line end at the end", "<a/>", {"<a", "/a"}},
        {"blank lines before the first tag", "\r\n\r\n  <a/>", {"<a", "/a"}},
        {"NUL and high bytes pass", "<a x=\"\0\xff\"/>"s, {"<a", "@x=\0\xff"s, "/a"}},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Tokens(c.text, &error), c.tokens) << c.what;
        EXPECT_EQ(error, "") << c.what;
    }
}

TEST(XmlReaderTest, ErrorsNameTheLine) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"<a>\r\n<\r\n</a>", "Parse error in line 2 : ('<' symbol not allowed at the end of a line)"},
        {"<a>\n<   ", "Parse error in line 2 : ('<' symbol not allowed at the end of a line)"},
        {"<>", "Parse error in line 1 : (Empty element name)"},
        {"</>", "Parse error in line 1 : (Empty element name)"},
        {"<a <b>", "Parse error in line 1 : (Bad '<' symbol)"},
        {"\n\nx<a/>", "Parse error in line 3 : (Syntax error)"},
        {"<a =\"1\"/>", "Parse error in line 1 : (Missing attribute name before '=')"},
        {"<a \"1\"/>", "Parse error in line 1 : (Missing attribute name before a value)"},
        {"<a x=1/>", "Parse error in line 1 : (Attribute value must begin with a quote)"},
        {"<a/ >", "Parse error in line 1 : (Expected '>' after '/')"},
        {"<a x=\"1\"?>", "Parse error in line 1 : (Syntax error)"},
        {"</a>", "Parse error in line 1 : (End tag \"a\" without a start tag)"},
        {"<a>\n</b>", "Parse error in line 2 : (End tag \"b\" does not match \"a\")"},
        {"<a></a x=\"1\">", "Parse error in line 1 : (Syntax error)"},
        {"<a>\n<b/>\n", "Parse error in line 2 : (Element \"a\" is not closed at the end of the file)"},
        {"<a x=\"1\n2\n", "Parse error in line 2 : (Unexpected end of file in an attribute value)"},
        {"<a x=", "Parse error in line 1 : (Unexpected end of file in an attribute value)"},
        {"<a>\n<!-- never closed\n", "Parse error in line 2 : (Unexpected end of file in a comment)"},
        {"<a><![CDATA[ x", "Parse error in line 1 : (Unexpected end of file in a CDATA section)"},
        {"<a\n", "Parse error in line 1 : (Unexpected end of file in a tag)"},
    };
    for (const Case& c : cases) {
        std::string error;
        Tokens(c.text, &error);
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(XmlReaderTest, AnErrorStopsTheReading) {
    XmlReader reader;
    reader.SetText("<a <b>");
    while (reader.Read()) {
    }
    ASSERT_TRUE(reader.Failed());
    EXPECT_FALSE(reader.Read());
    EXPECT_TRUE(reader.Failed());
}

TEST(XmlReaderTest, NewTextStartsTheReadingOver) {
    XmlReader reader;
    reader.SetText("<a <b>");
    while (reader.Read()) {
    }
    ASSERT_TRUE(reader.Failed());
    reader.SetText("<b/>");
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.Kind(), XmlTokenKind::StartTag);
    EXPECT_EQ(reader.ElementName(), "b");
    EXPECT_FALSE(reader.Failed());
}

TEST(XmlReaderTest, TheEndOfASoundFileIsNoError) {
    XmlReader reader;
    reader.SetText("<a/>\r\n");
    while (reader.Read()) {
    }
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(reader.ErrorText(), "");
    EXPECT_FALSE(reader.Read());
}

TEST(XmlReaderTest, LinesAndValuesOverTheLimitAreRefused) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"<a x=\"" + std::string(100, 'y') + "\"/>", "Parse error in line 1 : (Line longer than 64 bytes)"},
        {"<a x=\"" + std::string(50, 'y') + "\n" + std::string(50, 'y') + "\"/>",
         "Parse error in line 2 : (Attribute value longer than 64 bytes)"},
    };
    for (const Case& c : cases) {
        XmlReader reader;
        reader.SetMaxLineLength(64);
        reader.SetText(c.text);
        while (reader.Read()) {
        }
        EXPECT_EQ(reader.ErrorText(), c.error);
    }
}

TEST(XmlReaderTest, ReadsWhatTheWriterWroteByteForByte) {
    test::ScratchFolder folder;
    const std::string path = folder.File("values.xml");
    const std::vector<std::string> values = {
        "it's",
        "a > b",
        "a < b & \"c\"",
        "one\ntwo",
        "one\r\ntwo\r\n",
        "\r\n",
        "\n\n",
        "cr\ronly",
        "",
        " lead and trail ",
        "\x01\x7f\x80\xff"s,
        std::string(200000, 'L'),
    };
    {
        XmlWriter writer(path);
        writer.WriteStartElement(XmlElement("list"));
        for (const std::string& value : values) {
            XmlElement element("item");
            element.SetAttribute("value", value);
            writer.WriteEmptyElement(element);
        }
        writer.WriteEndElement("list");
        ASSERT_TRUE(writer.Close()) << writer.ErrorText();
    }
    XmlReader reader;
    reader.SetPath(path);
    std::vector<std::string> read;
    while (reader.Read()) {
        if (reader.Kind() == XmlTokenKind::Attribute && reader.AttributeName() == "value") {
            read.push_back(reader.AttributeValue());
        }
    }
    EXPECT_FALSE(reader.Failed()) << reader.ErrorText();
    EXPECT_EQ(read, values);
}

TEST(XmlReaderTest, AMissingFileIsAnError) {
    test::ScratchFolder folder;
    const std::string path = folder.File("none.xml");
    XmlReader reader;
    reader.SetPath(path);
    EXPECT_FALSE(reader.Read());
    EXPECT_TRUE(reader.Failed());
    EXPECT_NE(reader.ErrorText().find("Unable to open \"" + path + "\""), std::string::npos)
        << reader.ErrorText();
}

}  // namespace
}  // namespace qv::xml
