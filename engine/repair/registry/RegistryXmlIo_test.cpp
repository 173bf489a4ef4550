// Saving key trees and values as registry XML through the cursor and putting them back,
// with HKEY_LOCAL_MACHINE redirected to a scratch key.
#include "engine/repair/registry/RegistryXmlIo.h"

#include <gtest/gtest.h>

#include "engine/repair/registry/RegistryTestSupport.h"

namespace qv::engine {
namespace {

using namespace std::string_literals;
using registrytest::KeyExists;
using registrytest::LinesLog;
using registrytest::PutKey;
using registrytest::PutValue;
using registrytest::ReadTree;
using registrytest::RootOverride;
using registrytest::ScratchKey;

class RegistryXmlIo : public ::testing::Test {
  protected:
    RegistryXmlIo() : scratch_("XmlIo"), machine_(HKEY_LOCAL_MACHINE, scratch_.Get()) {}

    // The document of a key (or of a value when valueName is given); complete tells
    // whether the writer said it saved everything.
    std::string Save(const std::string& path, bool& complete, const char* valueName = nullptr,
                     bool accessFix = false) {
        MemoryXmlWriter writer;
        RegistryActionContext cursor;
        cursor.SetAccessFix(accessFix);
        writer.WriteStartElement(xml::XmlElement("registry"));
        complete = valueName ? WriteRegistryValueXml(path, valueName, writer, cursor, &log_)
                             : WriteRegistryKeyXml(path, writer, cursor, &log_);
        writer.WriteEndElement("registry");
        complete = writer.Close() && complete;
        return writer.Text();
    }

    bool Restore(const std::string& text) {
        xml::XmlReader reader;
        reader.SetText(text);
        RegistryActionContext cursor;
        return ReadRegistryXml(&log_, reader, cursor);
    }

    ScratchKey scratch_;
    RootOverride machine_;
    LinesLog log_;
};

TEST_F(RegistryXmlIo, GoldenDocument) {
    PutValue(scratch_.Get(), "Soft\\Example", "", REG_SZ, "a \"b\" <c> & 'd'\0"s);
    PutValue(scratch_.Get(), "Soft\\Example", "Bytes", REG_BINARY, "\x01\x02\xFF"s);
    PutValue(scratch_.Get(), "Soft\\Example", "Count", REG_DWORD, "\x01\x00\x00\x00"s);
    PutKey(scratch_.Get(), "Soft\\Example\\Empty");
    bool complete = false;
    EXPECT_EQ(
        Save("HKLM\\Soft\\Example", complete),
        "<?xml version=\"2.6\" encoding=\"UTF-8\"?>\r\n"
        " <registry>\r\n"
        "  <k name=\"HKEY_LOCAL_MACHINE\">\r\n"
        "   <k name=\"Soft\">\r\n"
        "    <k name=\"Example\">\r\n"
        "     <v name=\"\" value=\"a &quot;b&quot; &lt;c&gt; &amp; &apos;d&apos;\" type=\"REG_SZ\"/>\r\n"
        "     <v name=\"Bytes\" value=\"01 02 FF\" type=\"REG_BINARY\"/>\r\n"
        "     <v name=\"Count\" value=\"0x00000001 (1)\" type=\"REG_DWORD\"/>\r\n"
        "     <k name=\"Empty\"/>\r\n"
        "    </k>\r\n"
        "   </k>\r\n"
        "  </k>\r\n"
        " </registry>\r\n");
    EXPECT_TRUE(complete);
}

// Every type, the odd ones included, comes back byte for byte; subkeys with blanks too.
TEST_F(RegistryXmlIo, MixedTreeRoundTrip) {
    for (const auto& value : registrytest::EveryKindOfValue()) {
        PutValue(scratch_.Get(), "Tree", value.name, value.type, value.data);
        PutValue(scratch_.Get(), "Tree\\ sub key \\deeper", value.name, value.type, value.data);
    }
    PutKey(scratch_.Get(), "Tree\\Empty Key");
    const auto before = ReadTree(scratch_.Get(), "Tree");
    bool complete = false;
    const std::string document = Save("HKLM\\Tree", complete);
    ASSERT_TRUE(complete) << document;
    ASSERT_EQ(RegDeleteTreeA(scratch_.Get(), "Tree"), ERROR_SUCCESS);
    ASSERT_FALSE(KeyExists(scratch_.Get(), "Tree"));
    EXPECT_TRUE(Restore(document));
    EXPECT_EQ(ReadTree(scratch_.Get(), "Tree"), before);
}

TEST_F(RegistryXmlIo, SingleValue) {
    PutValue(scratch_.Get(), "V", "Multi", REG_MULTI_SZ, "one\0two\0\0"s);
    PutValue(scratch_.Get(), "V", "Other", REG_SZ, "x\0"s);
    bool complete = false;
    const std::string document = Save("HKLM\\V", complete, "Multi");
    ASSERT_TRUE(complete);
    EXPECT_NE(document.find("<k name=\"V\">"), std::string::npos);
    EXPECT_NE(document.find("value=\"one\r\ntwo\r\n\r\n\" type=\"REG_MULTI_SZ\""), std::string::npos)
        << document;
    EXPECT_EQ(document.find("Other"), std::string::npos);
    ASSERT_EQ(RegDeleteTreeA(scratch_.Get(), "V"), ERROR_SUCCESS);
    EXPECT_TRUE(Restore(document));
    EXPECT_EQ(ReadTree(scratch_.Get(), "V"),
              (std::map<std::string, std::string>{{"/", "key"}, {"|Multi", "7:one\0two\0\0"s}}));

    const struct {
        const char* key;
        const char* value;
        const char* log;
    } failures[] = {
        {"HKLM\\V", "Missing", "Unable to read value \"Missing\" in \"HKEY_LOCAL_MACHINE\\V\""},
        {"HKLM\\Nothing", "x", "Unable to open key \"Nothing\" from \"HKEY_LOCAL_MACHINE\""},
    };
    PutKey(scratch_.Get(), "NoValues");
    for (const auto& row : failures) {
        Save(row.key, complete, row.value);
        EXPECT_FALSE(complete) << row.key;
        EXPECT_TRUE(log_.Has(row.log)) << row.log;
    }
    Save("HKLM\\NoValues", complete, "x");
    EXPECT_FALSE(complete);
    EXPECT_TRUE(log_.Has("No values in \"HKEY_LOCAL_MACHINE\\NoValues\" to save"));
}

// A subkey that cannot be read makes the save incomplete; with the access fix it is read,
// and its access list is as before afterwards.
TEST_F(RegistryXmlIo, DeniedSubkey) {
    PutValue(scratch_.Get(), "Guarded\\locked", "v", REG_SZ, "secret\0"s);
    ASSERT_TRUE(scratch_.Deny("Guarded\\locked"));
    const std::string before = registrytest::DaclBytes(scratch_.Get(), "Guarded\\locked");
    bool complete = true;
    Save("HKLM\\Guarded", complete);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(log_.Has("Error opening \"HKEY_LOCAL_MACHINE\\Guarded\\locked\"."));
    Save("HKLM\\Guarded\\locked", complete);
    EXPECT_FALSE(complete);

    const std::string document = Save("HKLM\\Guarded", complete, nullptr, true);
    EXPECT_TRUE(complete);
    EXPECT_NE(document.find("value=\"secret\""), std::string::npos);
    EXPECT_EQ(registrytest::DaclBytes(scratch_.Get(), "Guarded\\locked"), before);
}

TEST_F(RegistryXmlIo, BadPathsSaveNothing) {
    bool complete = true;
    for (const char* path : {"\\HKLM\\x", "HKXX\\x", ""}) {
        EXPECT_TRUE(Save(path, complete).find("<k") == std::string::npos) << path;
        EXPECT_FALSE(complete) << path;
    }
}

// A malformed document writes nothing; a key that cannot be created is skipped with its
// contents and the restore says it was incomplete.
TEST_F(RegistryXmlIo, RestoreFailures) {
    const std::string head = "<?xml version=\"2.6\" encoding=\"UTF-8\"?>\r\n<registry>\r\n";
    EXPECT_FALSE(
        Restore(head + "<k name=\"HKEY_LOCAL_MACHINE\"><k name=\"Made\"><v name=\"a\" value=\"x\"/>"));
    EXPECT_FALSE(KeyExists(scratch_.Get(), "Made"));
    EXPECT_FALSE(log_.lines.empty());

    PutKey(scratch_.Get(), "Shut");
    ASSERT_TRUE(scratch_.Deny("Shut"));
    EXPECT_FALSE(Restore(head + "<k name=\"HKEY_LOCAL_MACHINE\"><k name=\"Shut\"><k name=\"In\"/></k>"
                                "<k name=\"Open\"><v name=\"a\" value=\"x\"/></k></k></registry>\r\n"));
    EXPECT_TRUE(KeyExists(scratch_.Get(), "Open"));
    EXPECT_EQ(ReadTree(scratch_.Get(), "Open"),
              (std::map<std::string, std::string>{{"/", "key"}, {"|a", "1:x\0"s}}));

    // No "type": a REG_SZ.
    EXPECT_TRUE(
        Restore(head + "<k name=\"HKLM\"><k name=\"Plain\"><v name=\"a\" value=\"x\"/></k></k></registry>"));
    EXPECT_EQ(ReadTree(scratch_.Get(), "Plain"),
              (std::map<std::string, std::string>{{"/", "key"}, {"|a", "1:x\0"s}}));
}

}  // namespace
}  // namespace qv::engine
