#include "engine/xml/RegistryXml.h"

#include <gtest/gtest.h>

#include "engine/xml/XmlTestSupport.h"

namespace qv::xml {
namespace {

using namespace std::string_literals;

using test::ScratchFolder;
using test::StringWriter;

std::string Bytes(std::initializer_list<int> bytes) {
    std::string data;
    for (int b : bytes) data.push_back(static_cast<char>(b));
    return data;
}

bool ReadText(std::string text, RegistryDocument& document, std::string& error) {
    XmlReader reader;
    reader.SetText(std::move(text));
    return ReadRegistryDocument(reader, document, error);
}

// Awkward names: every character the XML form must protect, line breaks and bytes
// of the upper half.
const std::string kAwkwardNames[] = {
    "",
    "plain",
    "it's",
    "a > b",
    "a < b",
    "&amp;",
    "say \"hi\"",
    "line\nbreak",
    "cr\r\nlf",
    "cr\ronly",
    "\x80\x9f\xa0\xe9\xff"s,
    " blanks ",
    "back\\slash",
    "?",
};

// A tree with a value of every type, in its usual and in its awkward shapes.
RegistryDocument MixedDocument() {
    RegistryKey key;
    key.name = "Mixed";
    int n = 0;
    auto add = [&](std::uint32_t type, std::string data) {
        key.values.push_back({"v" + std::to_string(n++), type, std::move(data)});
    };
    add(kRegSz, "text\0"s);
    add(kRegSz, "no NUL");
    add(kRegSz, "");
    add(kRegSz, "a\0b\0"s);
    add(kRegSz, "quote ' \" > < & \r\n \n end\0"s);
    add(kRegExpandSz, "%TEMP%\\x\0"s);
    add(kRegExpandSz, "%TEMP%\0\0"s);
    add(kRegBinary, Bytes({1, 2, 255}));
    add(kRegBinary, "");
    add(kRegDword, Bytes({1, 0, 0, 0}));
    add(kRegDword, Bytes({1, 2}));
    add(kRegDword, "");
    add(kRegDwordBigEndian, Bytes({0, 0, 1, 0}));
    add(kRegDwordBigEndian, Bytes({9, 9, 9, 9, 9, 9}));
    add(kRegLink, Bytes({'\\', 0, 'R', 0, 0, 0}));
    add(kRegLink, Bytes({'\\', 0, 'R', 0}));
    add(kRegLink, Bytes({0x3b, 0x04, 0, 0}));
    add(kRegMultiSz, "a\0bc\0\0"s);
    add(kRegMultiSz, "one\r\ntwo\0\0"s);
    add(kRegMultiSz, "no end"s);
    add(kRegMultiSz, "");
    add(kRegMultiSz, "\0"s);
    add(kRegResourceList, Bytes({1, 2}));
    add(kRegFullResourceDescriptor, Bytes({9, 9}));
    add(kRegResourceRequirementsList, Bytes({10}));
    add(kRegQword, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    add(kRegQword, Bytes({1, 2, 3}));
    add(kRegNone, "");
    add(kRegNone, Bytes({0, 0}));
    add(0x4000, Bytes({0x40}));
    for (const std::string& name : kAwkwardNames) key.values.push_back({name, kRegSz, name + '\0'});

    RegistryKey sub;
    sub.name = "sub key with blanks";
    sub.values.push_back({"", kRegSz, "default\0"s});
    sub.subkeys.push_back({"empty", {}, {}});
    key.subkeys.push_back(sub);
    for (const std::string& name : kAwkwardNames) key.subkeys.push_back({name, {}, {}});
    key.subkeys.push_back({"Path\\With\\Parts", {{"x", kRegDword, Bytes({2, 0, 0, 0})}}, {}});

    // What the 8-bit set cannot carry: names and string data as UTF-16 units.
    const std::string wideName = Bytes({'a', 0, 0x2d, 0x4e});  // "a" U+4E2D
    key.values.push_back({wideName, kRegSz, Bytes({0xa9, 0x03, 0, 0}), true, true});
    key.values.push_back({"odd", kRegExpandSz, Bytes({'a', 0, 'b'}), false, true});
    key.values.push_back({"", kRegMultiSz, Bytes({0x3b, 0x04, 0, 0, 0, 0}), false, true});
    key.values.push_back({wideName, kRegBinary, Bytes({1}), true, false});
    key.subkeys.push_back({wideName, {{"v", kRegSz, "x\0"s}}, {{"inner", {}, {}}}, true});
    RegistryKey link{"Link", {}, {}};
    link.link = true;
    link.values.push_back({"SymbolicLinkValue", kRegLink, Bytes({'\\', 0, 'R', 0}), false, false});
    key.subkeys.push_back(link);

    auto path = ParseRegistryKeyPath("HKLM\\SOFTWARE\\Quellivarno Test");
    RegistryDocument document;
    document.keys.push_back(MakeRegistryKeyChain(*path, std::move(key)));
    document.keys.push_back({"HKEY_CURRENT_USER", {{"root value", kRegSz, "r\0"s}}, {}});
    return document;
}

TEST(RegistryXmlTest, GoldenDocument) {
    RegistryKey key;
    key.values.push_back({"", kRegSz, "it's <here> & \"there\"\0"s});
    key.values.push_back({"Count", kRegDword, Bytes({1, 0, 0, 0})});
    key.values.push_back({"List", kRegMultiSz, "a\0b\0\0"s});
    key.values.push_back({"Bytes", kRegBinary, Bytes({1, 2, 255})});
    key.values.push_back({"Odd", kRegSz, "ab"});
    key.values.push_back({"Other", 9, Bytes({7})});
    key.subkeys.push_back({"Empty", {}, {}});
    RegistryDocument document;
    document.keys.push_back(MakeRegistryKeyChain(*ParseRegistryKeyPath("hklm\\SOFTWARE\\Example"), key));

    ScratchFolder folder;
    const std::string path = folder.File("1.qit");
    XmlWriter writer(path);
    ASSERT_TRUE(WriteRegistryDocument(writer, document));
    ASSERT_TRUE(writer.Close()) << writer.ErrorText();
    EXPECT_EQ(
        test::ReadWholeFile(path),
        "<?xml version=\"2.6\" encoding=\"UTF-8\"?>\r\n"
        " <registry>\r\n"
        "  <k name=\"HKEY_LOCAL_MACHINE\">\r\n"
        "   <k name=\"SOFTWARE\">\r\n"
        "    <k name=\"Example\">\r\n"
        "     <v name=\"\" value=\"it&apos;s &lt;here&gt; &amp; &quot;there&quot;\" type=\"REG_SZ\"/>\r\n"
        "     <v name=\"Count\" value=\"0x00000001 (1)\" type=\"REG_DWORD\"/>\r\n"
        "     <v name=\"List\" value=\"a\r\nb\r\n\r\n\" type=\"REG_MULTI_SZ\"/>\r\n"
        "     <v name=\"Bytes\" value=\"01 02 FF\" type=\"REG_BINARY\"/>\r\n"
        "     <v name=\"Odd\" value=\"61 62\" type=\"REG_SZ\" form=\"hex\"/>\r\n"
        "     <v name=\"Other\" value=\"07\" type=\"REG_FULL_RESOURCE_DESCRIPTOR\"/>\r\n"
        "     <k name=\"Empty\"/>\r\n"
        "    </k>\r\n"
        "   </k>\r\n"
        "  </k>\r\n"
        " </registry>\r\n");
}

TEST(RegistryXmlTest, WideNamesWideDataAndLinksHaveFormsOfTheirOwn) {
    RegistryKey key{Bytes({0x2d, 0x4e}), {}, {}, true};
    key.values.push_back({Bytes({'a', 0, 0x2d, 0x4e}), kRegSz, Bytes({0xa9, 0x03, 0, 0}), true, true});
    key.values.push_back({"ascii", kRegSz, Bytes({'a', 0, 'b'}), false, true});
    RegistryKey link{"To", {{"SymbolicLinkValue", kRegLink, Bytes({'\\', 0, 'R', 0})}}, {}};
    link.link = true;
    key.subkeys.push_back(link);
    StringWriter writer;
    ASSERT_TRUE(WriteRegistryKeyTree(writer, key));
    EXPECT_EQ(writer.Text(),
              "<?xml version=\"2.6\" encoding=\"UTF-8\"?>\r\n"
              " <k name=\"2D 4E\" nameform=\"wide\">\r\n"
              "  <v name=\"61 00 2D 4E\" value=\"A9 03 00 00\" type=\"REG_SZ\" form=\"wide\" "
              "nameform=\"wide\"/>\r\n"
              "  <v name=\"ascii\" value=\"61 00 62\" type=\"REG_SZ\" form=\"wide\"/>\r\n"
              "  <k name=\"To\" link=\"1\">\r\n"
              "   <v name=\"SymbolicLinkValue\" value=\"5C 00 52 00\" type=\"REG_LINK\" form=\"hex\"/>\r\n"
              "  </k>\r\n"
              " </k>\r\n");
}

TEST(RegistryXmlTest, NamesAreStoredAsUtf8OfTheirBytes) {
    StringWriter writer;
    ASSERT_TRUE(WriteRegistryValue(writer, {"caf\xe9"s, kRegSz, "\x80\0"s}));
    EXPECT_NE(writer.Text().find("<v name=\"caf\xc3\xa9\" value=\"\xc2\x80\" type=\"REG_SZ\"/>"),
              std::string::npos)
        << writer.Text();
}

TEST(RegistryXmlTest, EveryTypeAndNameRoundTripsThroughAFile) {
    const RegistryDocument document = MixedDocument();
    ScratchFolder folder;
    const std::string path = folder.File("mixed.qit");
    {
        XmlWriter writer(path);
        ASSERT_TRUE(WriteRegistryDocument(writer, document));
        ASSERT_TRUE(writer.Close()) << writer.ErrorText();
    }
    XmlReader reader;
    reader.SetPath(path);
    RegistryDocument read;
    std::string error;
    ASSERT_TRUE(ReadRegistryDocument(reader, read, error)) << error;
    EXPECT_EQ(read, document);
}

TEST(RegistryXmlTest, KeyPaths) {
    const auto path = ParseRegistryKeyPath("HKLM\\Software\\A b\\\\c\\");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->root, PredefinedKey::LocalMachine);
    EXPECT_EQ(path->components, (std::vector<std::string>{"Software", "A b", "c"}));

    const RegistryKey chain = MakeRegistryKeyChain(*path, {"ignored", {{"v", kRegSz, "\0"s}}, {}});
    EXPECT_EQ(chain.name, "HKEY_LOCAL_MACHINE");
    ASSERT_EQ(chain.subkeys.size(), 1u);
    EXPECT_EQ(chain.subkeys[0].name, "Software");
    ASSERT_EQ(chain.subkeys[0].subkeys.size(), 1u);
    EXPECT_EQ(chain.subkeys[0].subkeys[0].name, "A b");
    const RegistryKey& last = chain.subkeys[0].subkeys[0].subkeys.at(0);
    EXPECT_EQ(last.name, "c");
    EXPECT_EQ(last.values.size(), 1u);

    const auto rootOnly = ParseRegistryKeyPath("hkcu");
    ASSERT_TRUE(rootOnly.has_value());
    EXPECT_TRUE(rootOnly->components.empty());
    EXPECT_EQ(MakeRegistryKeyChain(*rootOnly, {}).name, "HKEY_CURRENT_USER");

    for (const char* bad : {"", "\\HKLM\\Software", "HKXX\\Software", "Software"}) {
        EXPECT_FALSE(ParseRegistryKeyPath(bad).has_value()) << bad;
    }
}

// What the earlier writer of this form produced: only "&", the double quote and
// "<" escaped, and raw CR LF for the NULs of a REG_MULTI_SZ.
TEST(RegistryXmlTest, ReadsDocumentsWithOnlyThreeEntitiesEscaped) {
    const std::string text =
        "<?xml version=\"2.6\" encoding=\"UTF-8\"?>\r\n"
        " <registry>\r\n"
        "  <k name=\"HKEY_CURRENT_USER\">\r\n"
        "   <k name=\"Software\\Example\">\r\n"
        "    <v name=\"it's\" value=\"a > b &amp; &lt;c&gt; &quot;d&quot;\" type=\"REG_EXPAND_SZ\"/>\r\n"
        "    <v name=\"List\" value=\"one\r\ntwo\r\n\r\n\" type=\"reg_multi_sz\"/>\r\n"
        "    <v name=\"Untyped\" value=\"text\"/>\r\n"
        "    <v name=\"Unknown type\" value=\"0A 0B\" type=\"REG_NONE\"/>\r\n"
        "   </k>\r\n"
        "  </k>\r\n"
        " </registry>\r\n";
    RegistryDocument document;
    std::string error;
    ASSERT_TRUE(ReadText(text, document, error)) << error;
    RegistryKey example{"Software\\Example", {}, {}};
    example.values.push_back({"it's", kRegExpandSz, "a > b & <c> \"d\"\0"s});
    example.values.push_back({"List", kRegMultiSz, "one\0two\0\0"s});
    example.values.push_back({"Untyped", kRegSz, "text\0"s});
    example.values.push_back({"Unknown type", kRegNone, Bytes({10, 11})});
    RegistryDocument expected;
    expected.keys.push_back({"HKEY_CURRENT_USER", {}, {example}});
    EXPECT_EQ(document, expected);
}

TEST(RegistryXmlTest, DamagedDocumentsGiveClearErrors) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "Parse error in line 0 : (No registry element)"},
        {"<?xml version=\"2.6\"?>\r\n", "Parse error in line 1 : (No registry element)"},
        {"<registry>\n<k name=\"HKLM\">\n<k name=\"x\">\n</k>\n</registry>\n",
         "Parse error in line 5 : (End tag \"registry\" does not match \"k\")"},
        {"<registry>\n<k name=\"HKEY_NOWHERE\"/>\n</registry>",
         "Parse error in line 2 : (Unknown registry root \"HKEY_NOWHERE\")"},
        {"<registry>\n<k/>\n</registry>", "Parse error in line 2 : (Key element without a name)"},
        {"<registry>\n<v name=\"a\"/>\n</registry>",
         "Parse error in line 2 : (Value element outside a key element)"},
        {"<k name=\"HKLM\"/>", "Parse error in line 1 : (Key element outside the registry element)"},
        {"<registry/>\n<registry/>", "Parse error in line 2 : (Misplaced registry element)"},
        {"<x><registry/></x>", "Parse error in line 1 : (Unexpected element \"x\")"},
        {"<registry>\n<k name=\"HKLM\">\n<value/>\n</k>\n</registry>",
         "Parse error in line 3 : (Unexpected element \"value\")"},
        {"<registry>\n<k name=\"HKLM\">\n<v name=\"a\">\n<k name=\"b\"/>\n</v>\n</k>\n</registry>",
         "Parse error in line 4 : (Element \"k\" inside a value element)"},
        {"<registry>\n<k name=\"HKLM\">\n<v name=\"n\" value=\"0x1\" type=\"REG_DWORD\"/>\n</k>\n</registry>",
         "Parse error in line 3 : (Bad data text for REG_DWORD value \"n\")"},
        {"<registry>\n<k name=\"HKLM\">\n<v name=\"n\"\n value=\"0q\" "
         "type=\"REG_BINARY\"/>\n</k>\n</registry>",
         "Parse error in line 3 : (Bad data text for REG_BINARY value \"n\")"},
        {"<registry>\n<k name=\"HKLM\">\n<v name=\"n\" value=\"61\" form=\"base64\"/>\n</k>\n</registry>",
         "Parse error in line 3 : (Unknown data form \"base64\" of value \"n\")"},
        {"<registry>\n<k name=\"HKLM\">\n<v name=\"\xe2\x82\xac\"/>\n</k>\n</registry>",
         "Parse error in line 3 : (Value name outside the 8-bit character set)"},
        {"<registry>\n<k name=\"HKLM\">\n<v name=\"a\"/>\n",
         "Parse error in line 3 : (Element \"k\" is not closed at the end of the file)"},
        {"<registry>\n<k name=\"HKLM\">\n<k name=\"61\" nameform=\"wide\"/>\n</k>\n</registry>",
         "Parse error in line 3 : (Key name is no UTF-16 hex text)"},
        {"<registry>\n<k name=\"HKLM\">\n<v name=\"6\" nameform=\"wide\"/>\n</k>\n</registry>",
         "Parse error in line 3 : (Value name is no UTF-16 hex text)"},
        {"<registry>\n<k name=\"HKLM\">\n<v name=\"a\" nameform=\"utf7\"/>\n</k>\n</registry>",
         "Parse error in line 3 : (Unknown name form \"utf7\")"},
        {"<registry>\n<k name=\"48 00\" nameform=\"wide\"/>\n</registry>",
         "Parse error in line 2 : (Unknown registry root \"48 00\")"},
        {"<registry>\n<k name=\"HKLM\" link=\"1\"/>\n</registry>",
         "Parse error in line 2 : (A registry root cannot be a link)"},
        {"<registry>\n<k name=\"HKLM\">\n<k name=\"L\" link=\"yes\"/>\n</k>\n</registry>",
         "Parse error in line 3 : (Unknown link mark \"yes\")"},
        {"<registry>\n<k name=\"HKLM\">\n<k name=\"L\" link=\"1\">\n"
         "<v name=\"SymbolicLinkValue\" value=\"x\" type=\"REG_LINK\"/>\n<k "
         "name=\"in\"/>\n</k>\n</k>\n</registry>",
         "Parse error in line 6 : (Link \"L\" holds more than its link value)"},
        {"<registry>\n<k name=\"HKLM\">\n<k name=\"L\" link=\"1\">\n"
         "<v name=\"Other\" value=\"x\" type=\"REG_LINK\"/>\n</k>\n</k>\n</registry>",
         "Parse error in line 5 : (Link \"L\" holds more than its link value)"},
    };
    for (const Case& c : cases) {
        RegistryDocument document;
        document.keys.push_back({"untouched", {}, {}});
        std::string error;
        EXPECT_FALSE(ReadText(c.text, document, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        ASSERT_EQ(document.keys.size(), 1u);
        EXPECT_EQ(document.keys[0].name, "untouched");
    }
}

TEST(RegistryXmlTest, KeyNestingIsBounded) {
    auto nested = [](std::size_t depth) {
        std::string text = "<registry>\n<k name=\"HKLM\">\n";
        for (std::size_t i = 1; i < depth; ++i) text += "<k name=\"a\">\n";
        for (std::size_t i = 0; i < depth; ++i) text += "</k>\n";
        return text + "</registry>\n";
    };
    RegistryDocument document;
    std::string error;
    EXPECT_TRUE(ReadText(nested(kMaxRegistryKeyDepth), document, error)) << error;
    EXPECT_FALSE(ReadText(nested(kMaxRegistryKeyDepth + 1), document, error));
    EXPECT_EQ(error, "Parse error in line 514 : (Keys nested deeper than 512 levels)");
}

// A document cut anywhere before the end of its "registry" element is refused, so
// a restore never acts on half a save.
TEST(RegistryXmlTest, EveryTruncatedDocumentIsRefused) {
    StringWriter writer;
    ASSERT_TRUE(WriteRegistryDocument(writer, MixedDocument()));
    const std::string& text = writer.Text();
    const std::size_t end = text.rfind("</registry>") + std::string_view("</registry>").size();
    for (std::size_t length = 0; length < end; ++length) {
        RegistryDocument document;
        std::string error;
        ASSERT_FALSE(ReadText(text.substr(0, length), document, error)) << "cut at " << length;
        ASSERT_FALSE(error.empty());
    }
    RegistryDocument document;
    std::string error;
    EXPECT_TRUE(ReadText(text.substr(0, end), document, error)) << error;
}

TEST(RegistryXmlTest, AFailedWriteIsReported) {
    const RegistryDocument document = MixedDocument();
    StringWriter whole;
    ASSERT_TRUE(WriteRegistryDocument(whole, document));
    for (int failAt = 1; failAt <= whole.Writes(); ++failAt) {
        StringWriter writer(failAt);
        EXPECT_FALSE(WriteRegistryDocument(writer, document)) << failAt;
        EXPECT_EQ(writer.Writes(), failAt) << "nothing written after the failure";
        EXPECT_FALSE(writer.Close());
    }
}

}  // namespace
}  // namespace qv::xml
