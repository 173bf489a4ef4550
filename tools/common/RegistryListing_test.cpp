// The registry lists of the tool pages: values and subkeys of any length, data of any
// type bounded by its size, keys that may only be read.
#include "tools/common/RegistryListing.h"

#include <gtest/gtest.h>

#include "common/testing/RegistryFixture.h"

namespace qv::tools {
namespace {

using namespace std::string_literals;
using qv::testing::PutKey;
using qv::testing::PutValue;
using qv::testing::ScratchKey;

struct Value {
    std::string name;
    DWORD type;
    std::string data;
};

// Each case: the values of one key, and the rows read from it. (The names are in the
// order of their making and of the alphabet: either is the registry's listing order.)
TEST(ReadValueTexts, ListsEveryNamedValueWhateverItsLengthOrType) {
    const std::string long600(600, 'L');
    const std::string binary300 = std::string(150, '\x01') + std::string(150, '\xFE');
    const struct Case {
        const char* what;
        std::vector<Value> values;
        std::vector<ValueText> expected;
    } cases[] = {
        {"default value only", {{"", REG_SZ, "x.exe\0"s}}, {}},
        {"a 600-byte first value does not end the list",
         {{"Long", REG_SZ, long600 + "\0"s}, {"Next", REG_SZ, "n.exe\0"s}},
         {{"Long", long600}, {"Next", "n.exe"}}},
        {"300 bytes of binary data: bounded by their size",
         {{"Bin", REG_BINARY, binary300}, {"Then", REG_EXPAND_SZ, "%a%\\b.exe\0"s}},
         {{"Bin", binary300}, {"Then", "%a%\\b.exe"}}},
        {"data stop at their first NUL; a string without one keeps every byte",
         {{"A Multi", REG_MULTI_SZ, "one\0two\0\0"s},
          {"B Bare", REG_SZ, "no nul"s},
          {"C Dword", REG_DWORD, "\x41\x42\0\0"s}},
         {{"A Multi", "one"}, {"B Bare", "no nul"}, {"C Dword", "AB"}}},
        {"a long value name", {{std::string(300, 'n'), REG_SZ, "v\0"s}}, {{std::string(300, 'n'), "v"}}},
        {"empty data", {{"Empty", REG_SZ, ""s}}, {{"Empty", ""}}},
    };
    for (const Case& c : cases) {
        ScratchKey scratch("ToolLists");
        for (const Value& value : c.values)
            PutValue(scratch.Get(), "Run", value.name, value.type, value.data);
        const std::vector<ValueText> read = ReadValueTexts(scratch.Get(), "Run");
        ASSERT_EQ(read.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].name, c.expected[i].name) << c.what;
            EXPECT_EQ(read[i].text, c.expected[i].text) << c.what;
        }
    }
}

// Lists are read from keys that may be read and nothing more; missing keys give nothing.
TEST(RegistryLists, KeysAreOpenedForReadingOnly) {
    ScratchKey scratch("ToolLists");
    PutValue(scratch.Get(), "Shut\\Run", "App", REG_SZ, "a.exe\0"s);
    PutKey(scratch.Get(), "Shut\\Run\\Sub");
    PutValue(scratch.Get(), "Shut\\Run", "Text", REG_SZ, "t\0"s);
    ASSERT_TRUE(scratch.MakeReadOnly("Shut\\Run"));

    const std::vector<ValueText> values = ReadValueTexts(scratch.Get(), "Shut\\Run");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].text, "a.exe");
    EXPECT_EQ(ReadSubkeyNames(scratch.Get(), "Shut\\Run"), std::vector<std::string>{"Sub"});
    std::string text;
    EXPECT_TRUE(ReadStringValue(scratch.Get(), "Shut\\Run", "Text", text));
    EXPECT_EQ(text, "t");

    EXPECT_TRUE(ReadValueTexts(scratch.Get(), "Missing").empty());
    EXPECT_TRUE(ReadSubkeyNames(scratch.Get(), "Missing").empty());
    EXPECT_FALSE(ReadStringValue(scratch.Get(), "Missing", "Text", text));
}

TEST(ReadSubkeyNames, ListsEveryNameInOrder) {
    ScratchKey scratch("ToolLists");
    const std::vector<std::string> names = {"A", std::string(255, 'k'), "{B} $[x]"};
    for (const std::string& name : names) PutKey(scratch.Get(), "Keys\\" + name);
    EXPECT_EQ(ReadSubkeyNames(scratch.Get(), "Keys"), names);
}

// Strings of any length; other types and missing values leave the text alone.
TEST(ReadStringValue, ReadsStringsOnly) {
    ScratchKey scratch("ToolLists");
    const struct {
        DWORD type;
        std::string data;
        bool read;
        std::string text;
    } cases[] = {
        {REG_SZ, "plain\0"s, true, "plain"},
        {REG_EXPAND_SZ, "%x%\\y\0"s, true, "%x%\\y"},
        {REG_SZ, "unterminated"s, true, "unterminated"},
        {REG_SZ, std::string(5000, 's') + "\0"s, true, std::string(5000, 's')},
        {REG_SZ, ""s, true, ""},
        {REG_DWORD, "\x01\0\0\0"s, false, "kept"},
        {REG_MULTI_SZ, "a\0b\0\0"s, false, "kept"},
        {REG_BINARY, "bytes"s, false, "kept"},
    };
    for (const auto& c : cases) {
        PutValue(scratch.Get(), "S", "V", c.type, c.data);
        std::string text = "kept";
        EXPECT_EQ(ReadStringValue(scratch.Get(), "S", "V", text), c.read) << c.type;
        EXPECT_EQ(text, c.text) << c.type;
    }
    std::string text = "kept";
    EXPECT_FALSE(ReadStringValue(scratch.Get(), "S", "Missing", text));
    EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace qv::tools
