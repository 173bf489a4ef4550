#include "common/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "common/Handle.h"

namespace {

// A scratch key under HKEY_CURRENT_USER, deleted with everything below it afterwards.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = "Software\\QvRegistryTest-" + std::to_string(GetCurrentProcessId());
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  root_.Receive(), nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        root_.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }

    qv::RegKey Create(const std::string& path, const char* keyClass = nullptr) {
        qv::RegKey key;
        EXPECT_EQ(RegCreateKeyExA(root_.get(), path.c_str(), 0, const_cast<char*>(keyClass), 0,
                                  KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr),
                  ERROR_SUCCESS);
        return key;
    }
    void SetValue(HKEY key, const std::string& name, DWORD type, const void* data, size_t size) {
        EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                 static_cast<DWORD>(size)),
                  ERROR_SUCCESS);
    }
    bool KeyExists(const std::string& path) {
        qv::RegKey key;
        return RegOpenKeyExA(root_.get(), path.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
    }

    std::string path_;
    qv::RegKey root_;
};

// Everything below a key as text: classes, subkeys in order, values with types and data.
std::string Dump(HKEY key, const std::string& indent = "") {
    std::ostringstream out;
    char keyClass[1024] = {};
    DWORD classLength = sizeof keyClass;
    RegQueryInfoKeyA(key, keyClass, &classLength, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    out << indent << "class=" << keyClass << "\n";
    for (DWORD i = 0;; ++i) {
        char name[20000];
        DWORD nameLength = sizeof name;
        std::vector<BYTE> data(70000);
        DWORD dataLength = static_cast<DWORD>(data.size()), type = 0;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data.data(), &dataLength) !=
            ERROR_SUCCESS)
            break;
        out << indent << "value '" << name << "' type " << type << " size " << dataLength << ":";
        // The first bytes and a checksum of all of them keep the text short.
        unsigned long sum = 0;
        for (DWORD b = 0; b < dataLength; ++b) sum = sum * 31 + data[b];
        for (DWORD b = 0; b < dataLength && b < 16; ++b) out << ' ' << static_cast<int>(data[b]);
        out << " sum " << sum;
        out << "\n";
    }
    for (DWORD i = 0;; ++i) {
        char name[1024];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        qv::RegKey child;
        RegOpenKeyExA(key, name, 0, KEY_READ, child.Receive());
        out << indent << "key " << name << "\n" << Dump(child.get(), indent + "  ");
    }
    return out.str();
}

}  // namespace

TEST_F(RegistryTest, SetThenGetStringKeepsEveryCharacter) {
    const std::string longest(259, 'x');
    for (const std::string& text :
         {std::string("abc"), std::string("C:\\Program Files\\A b.exe"), std::string("q"), longest}) {
        RegSetString(root_.get(), "Strings", "value", text);
        EXPECT_EQ(RegGetString(root_.get(), "Strings", "value", "default"), text);
        std::string read;
        EXPECT_EQ(RegReadString("Strings", root_.get(), read, "value"), text.size() + 1);
        EXPECT_EQ(read, text);
    }
}

TEST_F(RegistryTest, ReadStringTakesOnlyWholeStrings) {
    qv::RegKey key = Create("Values");
    const char withNul[] = "ends with NUL";
    SetValue(key.get(), "withNul", REG_SZ, withNul, sizeof withNul);
    SetValue(key.get(), "expand", REG_EXPAND_SZ, "%TEMP%\\x", 8);
    const std::string tooLong(260, 'y');
    SetValue(key.get(), "tooLong", REG_SZ, tooLong.data(), tooLong.size());
    const std::string wayTooLong(5000, 'z');
    SetValue(key.get(), "wayTooLong", REG_SZ, wayTooLong.data(), wayTooLong.size());
    DWORD number = 0x41424344;
    SetValue(key.get(), "number", REG_DWORD, &number, sizeof number);
    SetValue(key.get(), "binary", REG_BINARY, "abc", 3);
    SetValue(key.get(), "empty", REG_SZ, "", 0);
    SetValue(key.get(), "", REG_SZ, "default value", 13);
    key.reset();

    struct Case {
        const char* path;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"Values", "withNul", "ends with NUL"}, {"Values", "expand", "%TEMP%\\x"},
        {"Values", "", "default value"},        {"Values", "tooLong", "<default>"},
        {"Values", "wayTooLong", "<default>"},  {"Values", "number", "<default>"},
        {"Values", "binary", "<default>"},      {"Values", "empty", "<default>"},
        {"Values", "missing", "<default>"},     {"NoSuchKey", "value", "<default>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegGetString(root_.get(), c.path, c.name, "<default>"), c.expected) << c.name;
}

TEST_F(RegistryTest, SetStringReachesARedirectedPredefinedRoot) {
    qv::RegKey scratch = Create("Machine");
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch.get()), ERROR_SUCCESS);
    RegSetString(HKEY_LOCAL_MACHINE, "Software\\Product", "Name", "redirected");
    std::string machine = RegGetString(HKEY_LOCAL_MACHINE, "Software\\Product", "Name", "");
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    scratch.reset();
    EXPECT_EQ(machine, "redirected");
    EXPECT_EQ(RegGetString(root_.get(), "Machine\\Software\\Product", "Name", ""), "redirected");
}

TEST_F(RegistryTest, CopyKeyCopiesNestedKeysClassesAndEveryValueType) {
    qv::RegKey top = Create("Source");
    qv::RegKey child = Create("Source\\Child", "ChildClass");
    qv::RegKey grandChild = Create("Source\\Child\\Grand Child", "Another class");
    qv::RegKey empty = Create("Source\\Empty");
    SetValue(top.get(), "", REG_SZ, "default", 8);
    SetValue(top.get(), "sz", REG_SZ, "text", 5);
    SetValue(top.get(), "expand", REG_EXPAND_SZ, "%PATH%", 7);
    SetValue(top.get(), "multi", REG_MULTI_SZ, "one\0two\0\0", 9);
    DWORD dword = 0x12345678;
    SetValue(top.get(), "dword", REG_DWORD, &dword, sizeof dword);
    SetValue(top.get(), "bigEndian", REG_DWORD_BIG_ENDIAN, &dword, sizeof dword);
    unsigned long long qword = 0x1122334455667788ull;
    SetValue(child.get(), "qword", REG_QWORD, &qword, sizeof qword);
    SetValue(child.get(), "none", REG_NONE, "", 0);
    SetValue(child.get(), "link", REG_LINK, "L\0i\0", 4);
    std::vector<BYTE> large(10000);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<BYTE>(i * 7);
    SetValue(grandChild.get(), "large binary", REG_BINARY, large.data(), large.size());
    SetValue(grandChild.get(), std::string(300, 'n'), REG_SZ, "long name", 10);
    for (qv::RegKey* key : {&top, &child, &grandChild, &empty}) key->reset();

    ASSERT_TRUE(CopyRegistryKey(root_.get(), "Source", root_.get(), "Target\\Copy"));

    qv::RegKey source, target;
    ASSERT_EQ(RegOpenKeyExA(root_.get(), "Source", 0, KEY_READ, source.Receive()), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(root_.get(), "Target\\Copy", 0, KEY_READ, target.Receive()), ERROR_SUCCESS);
    std::string sourceDump = Dump(source.get()), targetDump = Dump(target.get());
    source.reset();
    target.reset();
    EXPECT_EQ(targetDump, sourceDump);
    EXPECT_NE(sourceDump.find("class=ChildClass"), std::string::npos);
    EXPECT_NE(sourceDump.find("key Grand Child"), std::string::npos);
}

TEST_F(RegistryTest, CopyKeyRefusesItsOwnSubtreeAndMissingSources) {
    Create("A\\B");
    Create("AB");
    struct Case {
        const char* source;
        const char* target;
        bool copied;
    };
    const Case cases[] = {
        {"A", "A", false},          {"A", "a\\b\\Copy", false}, {"A", "A\\New", false},
        {"A\\", "A/New", false},    {"A", "AB\\Copy", true},    {"A\\B", "A2", true},
        {"Missing", "Copy", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CopyRegistryKey(root_.get(), c.source, root_.get(), c.target), c.copied)
            << c.source << " -> " << c.target;
    }
    EXPECT_FALSE(KeyExists("A\\New"));
    EXPECT_FALSE(KeyExists("A\\B\\Copy"));
    EXPECT_FALSE(KeyExists("Copy"));
    EXPECT_TRUE(KeyExists("AB\\Copy\\B"));
}

// The typed readers take their own type only, and nothing above the cap is read.
TEST_F(RegistryTest, TypedReadersCheckTypeAndCap) {
    const qv::RegKey owner(Create("Typed"));
    const HKEY key = owner.get();
    const char text[] = "text";
    SetValue(key, "text", REG_SZ, text, sizeof text);
    SetValue(key, "unterminated", REG_EXPAND_SZ, "%x%", 3);
    const DWORD number = 0x01020304;
    SetValue(key, "number", REG_DWORD, &number, sizeof number);
    SetValue(key, "short", REG_DWORD, &number, 2);
    SetValue(key, "binary", REG_BINARY, "abcd", 4);
    const std::string atCap(kMaxRegistryValueBytes, 'c'), aboveCap(kMaxRegistryValueBytes + 1, 'c');
    SetValue(key, "atCap", REG_BINARY, atCap.data(), atCap.size());
    SetValue(key, "aboveCap", REG_BINARY, aboveCap.data(), aboveCap.size());

    const struct {
        const char* name;
        ValueRead text;  // ReadRegistryText
        const char* expected;
        ValueRead dword;  // ReadRegistryDword
        ValueRead whole;  // ReadRegistryValue, any type
    } cases[] = {
        {"text", ValueRead::Read, "text", ValueRead::Failed, ValueRead::Read},
        {"unterminated", ValueRead::Read, "%x%", ValueRead::Failed, ValueRead::Read},
        {"number", ValueRead::Failed, "kept", ValueRead::Read, ValueRead::Read},
        {"short", ValueRead::Failed, "kept", ValueRead::Failed, ValueRead::Read},
        {"binary", ValueRead::Failed, "kept", ValueRead::Failed, ValueRead::Read},
        {"atCap", ValueRead::Failed, "kept", ValueRead::Failed, ValueRead::Read},
        {"aboveCap", ValueRead::Failed, "kept", ValueRead::Failed, ValueRead::Failed},
        {"missing", ValueRead::Missing, "kept", ValueRead::Missing, ValueRead::Missing},
    };
    for (const auto& c : cases) {
        std::string read = "kept";
        EXPECT_EQ(c.text, ReadRegistryText(key, c.name, read)) << c.name;
        EXPECT_EQ(c.expected, read) << c.name;
        DWORD value = 0;
        EXPECT_EQ(c.dword, ReadRegistryDword(key, c.name, value)) << c.name;
        if (c.dword == ValueRead::Read) {
            EXPECT_EQ(number, value) << c.name;
        }
        DWORD type = 0;
        std::string data;
        EXPECT_EQ(c.whole, ReadRegistryValue(key, c.name, type, data)) << c.name;
    }
    // A caller's own smaller bound.
    std::string read;
    EXPECT_EQ(ValueRead::Failed, ReadRegistryText(key, "text", read, 4));
    EXPECT_EQ(ValueRead::Read, ReadRegistryText(key, "text", read, 5));
}
