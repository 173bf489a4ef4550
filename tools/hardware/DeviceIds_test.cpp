#include "tools/hardware/DeviceIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/hardware/VendorTables.h"

namespace Hardware {
namespace {

TEST(ReadUnsigned32, ReadsLikeA32BitStrtoul) {
    struct Case {
        const char* text;
        int base;
        uint32_t value;
    };
    const Case cases[] = {
        {"10DE", 16, 0x10DE},
        {"a1", 16, 0xA1},
        {"0x8086", 16, 0x8086},
        {"0xZ", 16, 0},  // "0" then a stop
        {"12G4", 16, 0x12},
        {"", 16, 0},
        {"  ff", 16, 0xFF},
        {"-1", 16, 0xFFFFFFFF},
        {"123456789", 16, 0xFFFFFFFF},  // above 32 bits
        {"2600", 10, 2600},
        {"70000", 10, 70000},
        {"12abc", 10, 12},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadUnsigned32(c.text, c.base), c.value) << c.text;
}

TEST(ParsePciHardwareId, TakesEveryKnownToken) {
    struct Case {
        const char* key;
        int32_t vendor, device, subsystemFirst, subsystemSecond, dt;
        uint16_t revision, classCode, subclass, interface;
    };
    const Case cases[] = {
        {"VEN_10DE&DEV_0421&SUBSYS_00000000&REV_A1", 0x10DE, 0x0421, 0, 0, -1, 0xA1, 0xFFFF, 0xFFFF, 0xFFFF},
        {"VEN_8086&DEV_2448&SUBSYS_12345678&REV_D3", 0x8086, 0x2448, 0x1234, 0x5678, -1, 0xD3, 0xFFFF, 0xFFFF,
         0xFFFF},
        // A class code of four characters has no programming interface; six have one.
        {"VEN_8086&CC_0604", 0x8086, -1, -1, -1, -1, 0xFFFF, 0x06, 0x04, 0xFFFF},
        {"VEN_8086&CC_0C0320", 0x8086, -1, -1, -1, -1, 0xFFFF, 0x0C, 0x03, 0x20},
        {"VEN_8086&CC_06040", 0x8086, -1, -1, -1, -1, 0xFFFF, 0x06, 0x04, 0xFFFF},
        // A later token overwrites an earlier one; names are upper-cased first.
        {"VEN_1234&ven_8086", 0x8086, -1, -1, -1, -1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        // A bare name, an unknown name and an empty value part.
        {"VEN&DEV_0001&FOO_12&DT_", -1, 0x0001, -1, -1, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        // Only the second "_" part is the value; the revision keeps 16 bits.
        {"DEV_12_34&REV_123456", -1, 0x12, -1, -1, -1, 0x3456, 0xFFFF, 0xFFFF, 0xFFFF},
        {"", -1, -1, -1, -1, -1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        const PciIds ids = ParsePciHardwareId(c.key);
        EXPECT_EQ(ids.vendor, c.vendor) << c.key;
        EXPECT_EQ(ids.device, c.device) << c.key;
        EXPECT_EQ(ids.subsystemFirst, c.subsystemFirst) << c.key;
        EXPECT_EQ(ids.subsystemSecond, c.subsystemSecond) << c.key;
        EXPECT_EQ(ids.dt, c.dt) << c.key;
        EXPECT_EQ(ids.revision, c.revision) << c.key;
        EXPECT_EQ(ids.classCode, c.classCode) << c.key;
        EXPECT_EQ(ids.subclass, c.subclass) << c.key;
        EXPECT_EQ(ids.programmingInterface, c.interface) << c.key;
    }
}

TEST(ParsePciHardwareId, RefusesValuesTooShortForTheirCharacters) {
    for (const char* key : {"VEN_8086&SUBSYS_1234", "VEN_8086&CC_06", "CC_", "SUBSYS_1234567"})
        EXPECT_THROW(ParsePciHardwareId(key), std::invalid_argument) << key;
}

TEST(ParseUsbHardwareId, TakesEveryKnownToken) {
    struct Case {
        const char* key;
        int32_t vendor, product, revision;
        uint16_t usbClass, subclass, protocol, deviceClass, interface;
    };
    const Case cases[] = {
        {"VID_046D&PID_C52B&REV_1201", 0x046D, 0xC52B, 0x1201, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {"Vid_0781&Pid_5567&MI_01", 0x0781, 0x5567, -1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x01},
        {"CLASS_03&SUBCLASS_01&PROT_02&DEVCLASS_09", -1, -1, -1, 0x03, 0x01, 0x02, 0x09, 0xFFFF},
        {"VID_0001&VID_045E&PID", 0x045E, -1, -1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {"VID_FFFFFFFFF", -1, -1, -1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},  // saturates to "absent"
    };
    for (const Case& c : cases) {
        const UsbIds ids = ParseUsbHardwareId(c.key);
        EXPECT_EQ(ids.vendor, c.vendor) << c.key;
        EXPECT_EQ(ids.product, c.product) << c.key;
        EXPECT_EQ(ids.revision, c.revision) << c.key;
        EXPECT_EQ(ids.usbClass, c.usbClass) << c.key;
        EXPECT_EQ(ids.subclass, c.subclass) << c.key;
        EXPECT_EQ(ids.protocol, c.protocol) << c.key;
        EXPECT_EQ(ids.deviceClass, c.deviceClass) << c.key;
        EXPECT_EQ(ids.interfaceNumber, c.interface) << c.key;
    }
}

TEST(DeviceTexts, NameIsTheLastSemicolonPart) {
    EXPECT_EQ(LastSemicolonPart("@oem1.inf,%dev_desc%;Fast Ethernet Adapter"), "Fast Ethernet Adapter");
    EXPECT_EQ(LastSemicolonPart("Plain name"), "Plain name");
    EXPECT_EQ(LastSemicolonPart(""), "");
    EXPECT_EQ(LastSemicolonPart("a;b;"), "");
}

TEST(DeviceTexts, LocationIsWorkedOutFromItsParts) {
    struct Case {
        const char* value;
        const char* location;
    };
    const Case cases[] = {
        {"PCI bus 0, device 31, function 3", "PCI bus 0, device 31, function 3"},
        {"@pci.sys,#65536;PCI bus %1, device %2, function %3;(0,31,3)", "PCI bus 0, device 31, function 3"},
        {"PCI bus %1, device %2, function %3;(0,31,3)", "PCI bus 0, device 31, function 3"},
        {"Port_#%1!04u!.Hub_#%2!04u!;(1,2)", "Port_#1.Hub_#2"},  // printf formats are passed over
        {"bus %1%%;(7)", "bus 7%"},
        {"no inserts;(1,2)", "no inserts"},
        {"%3 %2 %1;(a,b,c)", "c b a"},
        {"device %2;(0)", ""},  // names an insert that is not there
        {"device %1;(", ""},    // last part too short
        {"device %1;", ""},
        {"device %1;()", "device "},  // one empty insert
        {"%10-%1;(a,b,c,d,e,f,g,h,i,j)", "j-a"},
        {"50%;(x)", "50%"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WorkOutLocation(c.value), c.location) << c.value;
}

TEST(DeviceTexts, PrintfFormatsAreNeverUsed) {
    // "%1!S!" would make the system's formatter read a wide string from a narrow
    // argument; here it is the plain insert, however long.
    const std::string longInsert(5000, 'x');
    std::string text;
    ASSERT_TRUE(SubstituteInserts("[%1!S!] [%2!s!] [%3!x!] [%1!", {longInsert, "two", "3"}, &text));
    EXPECT_EQ(text, "[" + longInsert + "] [two] [3] [" + longInsert + "!");
}

TEST(DriverVersion, NeedsFourParts) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t numbers[4];
    };
    const Case cases[] = {
        {"5.1.2600.10", true, {5, 1, 2600, 10}},
        {"5.1.2600.0", true, {5, 1, 2600, 0}},
        {"6.0", false, {}},
        {"1.2.3", false, {}},
        {"10.0.19041.1.7", true, {10, 0, 19041, 1}},
        {"70000.x.3.-1", true, {70000 & 0xFFFF, 0, 3, 0xFFFF}},
        {"...", true, {0, 0, 0, 0}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        uint16_t numbers[4] = {9, 9, 9, 9};
        EXPECT_EQ(ParseDriverVersion(c.text, numbers), c.ok) << c.text;
        if (!c.ok) continue;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(numbers[i], c.numbers[i]) << c.text << " part " << i;
    }
}

TEST(VendorTables, AreSortedAndHoldTheProgramsOwnRows) {
    for (std::size_t i = 1; i < PciVendorCount; ++i)
        ASSERT_LT(PciVendorTable[i - 1].id, PciVendorTable[i].id);
    for (std::size_t i = 1; i < UsbVendorCount; ++i)
        ASSERT_LT(UsbVendorTable[i - 1].id, UsbVendorTable[i].id);
    EXPECT_GT(PciVendorCount, 1000u);
    EXPECT_GT(UsbVendorCount, 2000u);

    struct Case {
        bool pci;
        int32_t id;
        const char* name;  // null: no row
    };
    const Case cases[] = {
        {true, 0x8086, "Intel Corporation"},
        {true, 0x0E11, "Compaq Computer Corp."},
        {true, 0x104C, "Texas Instruments"},
        {true, 0x10DE, "NVIDIA Corporation"},
        {true, -1, nullptr},
        {true, 0x10000 + 0x8086, nullptr},  // above every row
        {true, 0xFFFC, nullptr},
        {false, 0x045E, "Microsoft Corp."},
        {false, 0x046D, "Logitech, Inc."},
        {false, 0x0781, "SanDisk Corp."},
        {false, -1, nullptr},
        {false, 0x7FFFFFFF, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = c.pci ? FindPciVendorName(c.id) : FindUsbVendorName(c.id);
        if (!c.name) {
            EXPECT_EQ(name, nullptr) << std::hex << c.id;
        } else {
            ASSERT_NE(name, nullptr) << std::hex << c.id;
            EXPECT_STREQ(name, c.name);
        }
    }
    const PciVendor& intel = *std::find_if(PciVendorTable, PciVendorTable + PciVendorCount,
                                           [](const PciVendor& row) { return row.id == 0x8086; });
    EXPECT_STREQ(intel.shortName, "Intel");
}

}  // namespace
}  // namespace Hardware
