#include "engine/xml/RegistryData.h"

#include <gtest/gtest.h>

namespace qv::xml {
namespace {

using namespace std::string_literals;

std::string Bytes(std::initializer_list<int> bytes) {
    std::string data;
    for (int b : bytes) data.push_back(static_cast<char>(b));
    return data;
}

struct FormCase {
    std::uint32_t type;
    std::string data;
    std::string text;
};

// Values whose readable text reads back to the same bytes.
const FormCase kExactForms[] = {
    {kRegSz, "abc\0"s, "abc"},
    {kRegSz, "\0"s, ""},
    {kRegSz, "it's <a> & \"b\"\r\nline\n\0"s, "it's <a> & \"b\"\r\nline\n"},
    {kRegExpandSz, "%SystemRoot%\\x\0"s, "%SystemRoot%\\x"},
    {kRegDword, Bytes({1, 0, 0, 0}), "0x00000001 (1)"},
    {kRegDword, Bytes({0xff, 0xff, 0xff, 0xff}), "0xFFFFFFFF (4294967295)"},
    {kRegDword, Bytes({0x78, 0x56, 0x34, 0x12}), "0x12345678 (305419896)"},
    {kRegDwordBigEndian, Bytes({0x12, 0x34, 0x56, 0x78}), "0x12345678 (305419896)"},
    {kRegQword, Bytes({1, 2, 3, 4, 5, 6, 7, 0x80}), "0x8007060504030201"},
    {kRegLink, Bytes({'\\', 0, 'R', 0, 0xe9, 0, 0, 0}), "\\R\xe9"},
    {kRegMultiSz, "a\0bc\0\0"s, "a\r\nbc\r\n\r\n"},
    {kRegMultiSz, "\0"s, "\r\n"},
    {kRegMultiSz, "", ""},
    {kRegMultiSz, "lone\nLF\0cr\r\0\0"s, "lone\nLF\r\ncr\r\r\n\r\n"},
    {kRegBinary, Bytes({1, 2, 255}), "01 02 FF"},
    {kRegBinary, "", ""},
    {kRegNone, Bytes({0}), "00"},
    {kRegResourceList, Bytes({0xab, 0xcd}), "AB CD"},
    {kRegFullResourceDescriptor, Bytes({9}), "09"},
    {kRegResourceRequirementsList, Bytes({0x10}), "10"},
    {0x1234, Bytes({0, 0x7f}), "00 7F"},
};

TEST(RegistryDataTest, ReadableFormsAndBack) {
    for (const FormCase& c : kExactForms) {
        SCOPED_TRACE(RegistryTypeName(c.type) + " " + c.text);
        EXPECT_EQ(FormatRegistryData(c.type, c.data), c.text);
        std::string data = "untouched";
        ASSERT_TRUE(ParseRegistryData(c.type, c.text, data));
        EXPECT_EQ(data, c.data);
        EXPECT_TRUE(HasExactTextForm(c.type, c.data));
    }
}

// Data the readable form cannot carry: the writer must fall back to the hex form.
TEST(RegistryDataTest, DataWithoutAnExactFormIsDetected) {
    const FormCase cases[] = {
        {kRegSz, "no terminating NUL", "no terminating NUL"},
        {kRegSz, "", ""},
        {kRegSz, "two\0strings\0"s, "two"},
        {kRegSz, "double NUL\0\0"s, "double NUL"},
        {kRegExpandSz, "x\0y"s, "x"},
        {kRegDword, Bytes({1, 2, 3}), "0x00030201 (197121)"},
        {kRegDword, "", "0x00000000 (0)"},
        {kRegDword, Bytes({1, 2, 3, 4, 5}), "0x04030201 (67305985)"},
        {kRegDwordBigEndian, Bytes({1}), "0x01000000 (16777216)"},
        {kRegQword, Bytes({1, 2, 3, 4}), "0x0000000004030201"},
        {kRegLink, Bytes({'a', 0}), "a"},
        {kRegLink, Bytes({'a', 0, 0}), "a"},
        {kRegLink, Bytes({'a', 0x01, 0, 0}), "?"},
        {kRegLink, Bytes({'a', 0, 0, 0, 'b', 0, 0, 0}), "a"},
        {kRegMultiSz, "crlf\r\ninside\0\0"s, "crlf\r\ninside\r\n\r\n"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(RegistryTypeName(c.type) + " " + c.text);
        EXPECT_EQ(FormatRegistryData(c.type, c.data), c.text);
        EXPECT_FALSE(HasExactTextForm(c.type, c.data));
        std::string back;
        ASSERT_TRUE(ParseRegistryHex(FormatRegistryHex(c.data), back));
        EXPECT_EQ(back, c.data);
    }
}

TEST(RegistryDataTest, MalformedTextsAreRefused) {
    const FormCase cases[] = {
        {kRegDword, "", ""},
        {kRegDword, "", "0x0000001"},
        {kRegDword, "", "1x00000001"},
        {kRegDword, "", "0x0000000G (0)"},
        {kRegDword, "", "0x00000001(1)"},
        {kRegDwordBigEndian, "", "00000001"},
        {kRegQword, "", "0x000000000000001"},
        {kRegQword, "", "0x00000000000000001"},
        {kRegQword, "", "0x000000000000000g"},
        {kRegBinary, "", "0"},
        {kRegBinary, "", "0102"},
        {kRegBinary, "", "01 02 "},
        {kRegBinary, "", " 01"},
        {kRegBinary, "", "01-02"},
        {kRegBinary, "", "0z"},
        {kRegNone, "", "01  02"},
    };
    for (const FormCase& c : cases) {
        std::string data = "untouched";
        EXPECT_FALSE(ParseRegistryData(c.type, c.text, data)) << RegistryTypeName(c.type) << " " << c.text;
        EXPECT_EQ(data, "untouched");
    }
}

TEST(RegistryDataTest, HexFormAcceptsBothDigitCases) {
    std::string data;
    ASSERT_TRUE(ParseRegistryHex("ab CD 0f", data));
    EXPECT_EQ(data, Bytes({0xab, 0xcd, 0x0f}));
    EXPECT_EQ(FormatRegistryHex(Bytes({0, 0x10, 0xff})), "00 10 FF");
}

TEST(RegistryDataTest, TypeNames) {
    struct Case {
        std::uint32_t type;
        const char* name;
    };
    const Case cases[] = {
        {0, "REG_NONE"},
        {1, "REG_SZ"},
        {2, "REG_EXPAND_SZ"},
        {3, "REG_BINARY"},
        {4, "REG_DWORD"},
        {5, "REG_DWORD_BIG_ENDIAN"},
        {6, "REG_LINK"},
        {7, "REG_MULTI_SZ"},
        {8, "REG_RESOURCE_LIST"},
        {9, "REG_FULL_RESOURCE_DESCRIPTOR"},
        {10, "REG_RESOURCE_REQUIREMENTS_LIST"},
        {11, "REG_QWORD"},
        {12, "0x0000000C"},
        {0xFFFFFFFF, "0xFFFFFFFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegistryTypeName(c.type), c.name);
        EXPECT_EQ(RegistryTypeFromName(c.name), c.type) << c.name;
    }
    EXPECT_EQ(RegistryTypeFromName("reg_multi_sz"), kRegMultiSz);
    EXPECT_EQ(RegistryTypeFromName("Reg_Dword"), kRegDword);
    EXPECT_EQ(RegistryTypeFromName("0xc"), 12u);
    const char* unknown[] = {"", "REG_SZX", "REG", "0x", "0x123456789", "0xZZ", "12"};
    for (const char* name : unknown) EXPECT_EQ(RegistryTypeFromName(name), kRegNone) << name;
}

TEST(RegistryDataTest, RootNames) {
    struct Case {
        const char* name;
        PredefinedKey key;
        const char* longName;
    };
    const Case cases[] = {
        {"HKEY_CLASSES_ROOT", PredefinedKey::ClassesRoot, "HKEY_CLASSES_ROOT"},
        {"hkcr", PredefinedKey::ClassesRoot, "HKEY_CLASSES_ROOT"},
        {"HKCC", PredefinedKey::CurrentConfig, "HKEY_CURRENT_CONFIG"},
        {"HKCU", PredefinedKey::CurrentUser, "HKEY_CURRENT_USER"},
        {"hkey_current_user", PredefinedKey::CurrentUser, "HKEY_CURRENT_USER"},
        {"HKDD", PredefinedKey::DynData, "HKEY_DYN_DATA"},
        {"HKLM", PredefinedKey::LocalMachine, "HKEY_LOCAL_MACHINE"},
        {"HKPD", PredefinedKey::PerformanceData, "HKEY_PERFORMANCE_DATA"},
        {"HKPN", PredefinedKey::PerformanceNlsText, "HKEY_PERFORMANCE_NLSTEXT"},
        {"HKPT", PredefinedKey::PerformanceText, "HKEY_PERFORMANCE_TEXT"},
        {"HKU", PredefinedKey::Users, "HKEY_USERS"},
        {"HKEY_USERS", PredefinedKey::Users, "HKEY_USERS"},
    };
    for (const Case& c : cases) {
        const auto key = PredefinedKeyFromName(c.name);
        ASSERT_TRUE(key.has_value()) << c.name;
        EXPECT_EQ(*key, c.key) << c.name;
        EXPECT_EQ(PredefinedKeyName(*key), c.longName);
    }
    for (const char* name : {"", "HK", "HKLM\\", "HKEY_LOCAL", "HKEY_LOCAL_MACHINES"}) {
        EXPECT_FALSE(PredefinedKeyFromName(name).has_value()) << name;
    }
}

}  // namespace
}  // namespace qv::xml
