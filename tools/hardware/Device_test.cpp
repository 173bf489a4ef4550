// The inventory read from a stand-in HKEY_LOCAL_MACHINE: which devices are listed, in
// which order, and what each reports.
#include "tools/hardware/Device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/testing/RegistryFixture.h"

namespace Hardware {
namespace {

using namespace std::string_literals;
using qv::tools::testing::RootFixture;

const std::string kEnum = "SYSTEM\\CurrentControlSet\\Enum\\";
const std::string kClass = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
const std::string kNetClass = "{4d36e972-e325-11ce-bfc1-08002be10318}";

class Inventory : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(machine_.Ok()); }

    // A present device instance with a driver key "<class>\<driver>".
    void AddDevice(const std::string& bus, const std::string& hardwareId, const std::string& instance,
                   const std::string& desc, const std::string& driver) {
        const std::string path = kEnum + bus + "\\" + hardwareId + "\\" + instance;
        machine_.Key(path + "\\Control");
        machine_.Value(path, "DeviceDesc", desc);
        machine_.Value(path, "ClassGUID", kNetClass);
        if (!driver.empty()) {
            machine_.Value(path, "Driver", driver);
            machine_.Value(kClass + driver, "DriverDesc", desc + " driver");
        }
    }
    std::string InstancePath(const std::string& bus, const std::string& hardwareId,
                             const std::string& instance) {
        return kEnum + bus + "\\" + hardwareId + "\\" + instance;
    }
    static std::vector<std::string> Listed(const DeviceList& list) {
        std::vector<std::string> names;
        for (const auto& device : list.Devices())
            names.push_back(device->GetBusName() + " " + device->GetName());
        return names;
    }

    RootFixture machine_{HKEY_LOCAL_MACHINE, "Inventory"};
};

TEST_F(Inventory, ListsPresentDevicesWithDriversPciFirst) {
    // USB is written first; the list still starts with PCI.
    AddDevice("USB", "VID_046D&PID_C52B", "5&1", "@input.inf,%hid%;USB Receiver", kNetClass + "\\0003");
    AddDevice("USB", "ROOT_HUB20", "4&1", "Root hub", kNetClass + "\\0004");
    AddDevice("USB", "root_hub", "4&2", "Root hub, lower case", kNetClass + "\\0004");
    AddDevice("USB", "VID_0000&PID_0000", "0", "Null device", kNetClass + "\\0004");
    AddDevice("PCI", "VEN_8086&DEV_2448&SUBSYS_00000000&REV_D3", "3&1", "Intel PCI Bridge",
              kNetClass + "\\0000");
    AddDevice("PCI", "VEN_10DE&DEV_0421&SUBSYS_00000000&REV_A1", "4&1", "Display", kNetClass + "\\0001");

    // Left out: an instance without Control, one without Driver, one whose driver key is
    // missing, one whose key name is malformed.
    AddDevice("PCI", "VEN_1002&DEV_0001", "gone", "Not present", kNetClass + "\\0002");
    machine_.Remove(InstancePath("PCI", "VEN_1002&DEV_0001", "gone") + "\\Control");
    AddDevice("PCI", "VEN_1002&DEV_0002", "1", "No driver", "");
    AddDevice("PCI", "VEN_1002&DEV_0003", "1", "Driver key missing", kNetClass + "\\0002");
    machine_.Remove(kClass + kNetClass + "\\0002");
    AddDevice("PCI", "VEN_1002&CC_06", "1", "Short class code", kNetClass + "\\0005");
    // A second, present instance of a device with an absent one beside it.
    AddDevice("PCI", "VEN_10DE&DEV_0421&SUBSYS_00000000&REV_A1", "4&2", "Second display",
              kNetClass + "\\0001");

    // Each group in registry order, which sorts key names.
    const DeviceList list;
    ASSERT_EQ(Listed(list), (std::vector<std::string>{"PCI Display", "PCI Second display",
                                                      "PCI Intel PCI Bridge", "USB USB Receiver"}));

    const Device& bridge = *list.Devices()[2];
    EXPECT_EQ(bridge.GetVendorId(), 0x8086);
    EXPECT_EQ(bridge.GetDeviceId(), 0x2448);
    EXPECT_EQ(bridge.GetRevision(), 0xD3);
    EXPECT_EQ(bridge.GetInstanceKey(), "3&1");
    EXPECT_EQ(bridge.GetDriver().GetDescription(), "Intel PCI Bridge driver");
    EXPECT_EQ(bridge.GetDriverKeyPath(), kClass + kNetClass + "\\0000");
}

TEST_F(Inventory, EnumerationResults) {
    DeviceList empty{DeviceList::Empty{}};
    EXPECT_EQ(EnumeratePciDevices(empty), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(EnumerateUsbDevices(empty), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(empty.Devices().empty());

    machine_.Key(kEnum + "PCI");
    EXPECT_EQ(EnumeratePciDevices(empty), S_OK);
    EXPECT_TRUE(DeviceList().Devices().empty());
}

TEST_F(Inventory, DeviceTexts) {
    struct Case {
        const char* name;
        const char* desc;
        const char* location;  // null: no value
        const char* mfg;       // null: no value
        std::string expectName, expectLocation, expectManufacturer;
    };
    const Case cases[] = {
        {"VEN_8086&DEV_1", "@oem.inf,%d%;Plain name", "PCI bus %1, device %2, function %3;(0,31,3)", nullptr,
         "Plain name", "PCI bus 0, device 31, function 3", "Intel Corporation"},
        {"VEN_8086&DEV_2", "", "Slot 3", "(Standard);Registry Maker", "(none)", "Slot 3",
         "Intel Corporation"},
        {"VEN_FFFC&DEV_3", "x", nullptr, "(Standard);Registry Maker", "x", "(unknown)", "Registry Maker"},
        {"DEV_4", "x", "bad %2;(1)", "Only Maker", "x", "(unknown)", "Only Maker"},
        {"VEN_ABCDE&DEV_5", "x", "%1!S!;(wide?)", nullptr, "x", "wide?", "(unknown)"},
    };
    for (const Case& c : cases) {
        const std::string path = InstancePath("PCI", c.name, "1");
        AddDevice("PCI", c.name, "1", c.desc, kNetClass + "\\0000");
        if (c.location) machine_.Value(path, "LocationInformation", c.location);
        if (c.mfg) machine_.Value(path, "Mfg", c.mfg);
        const Pci::Device device(c.name, "1");
        EXPECT_EQ(device.GetName(), c.expectName) << c.name;
        EXPECT_EQ(device.GetLocation(), c.expectLocation) << c.name;
        EXPECT_EQ(device.GetManufacturer(), c.expectManufacturer) << c.name;
    }

    // USB names come from the USB table.
    AddDevice("USB", "VID_0781&PID_5567", "1", "Stick", kNetClass + "\\0000");
    EXPECT_EQ(Usb::Device("VID_0781&PID_5567", "1").GetManufacturer(), "SanDisk Corp.");
}

TEST_F(Inventory, DeviceTypeComesFromTheClassKey) {
    AddDevice("PCI", "VEN_8086&DEV_1", "1", "x", kNetClass + "\\0000");
    const Pci::Device device("VEN_8086&DEV_1", "1");
    EXPECT_EQ(device.GetDeviceType(), "(unknown)");  // the class key has no default value
    machine_.Value(kClass + kNetClass, nullptr, "Network adapters");
    EXPECT_EQ(device.GetDeviceType(), "Network adapters");
}

// The driver's strings are read by their size, whatever it is; the version needs four parts.
TEST_F(Inventory, DriverValues) {
    const std::string driverKey = kClass + kNetClass + "\\0007";
    struct Case {
        const char* what;
        DWORD type;
        std::string bytes;
        std::string description;  // DriverDesc read back
        std::string version;      // the report's version line
    };
    const Case cases[] = {
        {"with NUL, even size", REG_SZ, "5.1.2600.10\0"s, "5.1.2600.10", "Version: 5.1.2600.10"},
        {"with NUL, odd size", REG_SZ, "5.1.2600.0\0"s, "5.1.2600.0", "Version: 5.1.2600.0"},
        {"without NUL", REG_SZ, "5.1.2600.0"s, "5.1.2600.0", "Version: 5.1.2600.0"},
        {"expand string", REG_EXPAND_SZ, "6.1.7600.16385\0"s, "6.1.7600.16385", "Version: 6.1.7600.16385"},
        {"cut at NUL", REG_SZ, "1.2.3.4\0junk.5.6.7"s, "1.2.3.4", "Version: 1.2.3.4"},
        {"two parts", REG_SZ, "6.0\0"s, "6.0", "Version: (unknown)"},
        {"binary", REG_BINARY, "1.2.3.4"s, "(none)", "Version: (unknown)"},
        {"empty", REG_SZ, ""s, "(none)", "Version: (unknown)"},
        {"long", REG_SZ, std::string(40000, '7') + ".1.1.1", std::string(40000, '7') + ".1.1.1",
         "Version: 65535.1.1.1"},
    };
    AddDevice("PCI", "VEN_8086&DEV_1", "1", "x", kNetClass + "\\0007");
    for (const Case& c : cases) {
        machine_.Raw(driverKey, "DriverDesc", c.type, c.bytes);
        machine_.Raw(driverKey, "ProviderName", c.type, c.bytes);
        machine_.Raw(driverKey, "DriverVersion", c.type, c.bytes);
        const Pci::Device device("VEN_8086&DEV_1", "1");
        EXPECT_EQ(device.GetDriver().GetDescription(), c.description) << c.what;
        EXPECT_EQ(device.GetDriver().GetProvider(), c.description == "(none)" ? "(unknown)" : c.description)
            << c.what;
        EXPECT_NE(device.GetReport().find("\n" + c.version + "\n"), std::string::npos) << c.what;
    }
}

TEST_F(Inventory, DriverDate) {
    const std::string driverKey = kClass + kNetClass + "\\0000";
    AddDevice("PCI", "VEN_8086&DEV_1", "1", "x", kNetClass + "\\0000");
    const FILETIME stored = {0x12345678, 0x01C5D000};
    struct Case {
        DWORD type;
        std::string bytes;
        const char* error;  // null: the date is read
    };
    const Case cases[] = {
        {REG_BINARY, std::string(reinterpret_cast<const char*>(&stored), 8), nullptr},
        {REG_BINARY, std::string(7, '\1'), "Driver date is corrupt."},
        {REG_BINARY, std::string(9, '\1'), "Driver date is corrupt."},
        {REG_SZ, std::string(8, '1'), "Driver date is of an invalid type."},
    };
    for (const Case& c : cases) {
        machine_.Raw(driverKey, "DriverDateData", c.type, c.bytes);
        const Pci::Device device("VEN_8086&DEV_1", "1");
        const std::string report = device.GetReport();
        if (!c.error) {
            const FILETIME date = device.GetDriver().GetDate();
            EXPECT_EQ(date.dwLowDateTime, stored.dwLowDateTime);
            EXPECT_EQ(date.dwHighDateTime, stored.dwHighDateTime);
            EXPECT_EQ(report.find("Release Date: (unknown)"), std::string::npos);
            EXPECT_NE(report.find("Release Date: "), std::string::npos);
        } else {
            try {
                device.GetDriver().GetDate();
                ADD_FAILURE() << c.error;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            EXPECT_NE(report.find("\nRelease Date: (unknown)\n"), std::string::npos) << c.error;
        }
    }
    machine_.Remove(driverKey);
    machine_.Key(driverKey);
    try {
        Pci::Device("VEN_8086&DEV_1", "1").GetDriver().GetDate();
        ADD_FAILURE() << "no date";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to get driver date.");
    }
}

TEST_F(Inventory, Reports) {
    AddDevice("PCI", "VEN_8086&DEV_2448&REV_03", "3&1", "Bridge", kNetClass + "\\0000");
    machine_.Value(InstancePath("PCI", "VEN_8086&DEV_2448&REV_03", "3&1"), "LocationInformation", "Slot 1");
    machine_.Value(kClass + kNetClass + "\\0000", "ProviderName", "Provider");
    machine_.Value(kClass + kNetClass, nullptr, "System devices");
    AddDevice("USB", "VID_046D&PID_0A", "7", "Mouse", kNetClass + "\\0000");
    AddDevice("PCI", "CC_0604", "1", "No ids", kNetClass + "\\0000");

    EXPECT_EQ(Pci::Device("VEN_8086&DEV_2448&REV_03", "3&1").GetReport(),
              "Host Bus Type: PCI\n"
              "Vendor Identifier: 8086\n"
              "Device Identifier: 2448\n"
              "Device Revision: 03\n"
              "Identification: VEN_8086&DEV_2448&REV_03\n"
              "Instance: 3&1\n"
              "Device Type: System devices\n"
              "Manufacturer: Intel Corporation\n"
              "Location: Slot 1\n"
              "Driver Provider: Provider\n"
              "Release Date: (unknown)\n"
              "Version: (unknown)\n");
    const std::string usb = Usb::Device("VID_046D&PID_0A", "7").GetReport();
    EXPECT_EQ(usb.substr(0, usb.find("Identification")),
              "Host Bus Type: USB\nVendor Identifier: 046D\nDevice Identifier: 000A\n");
    const std::string none = Pci::Device("CC_0604", "1").GetReport();
    EXPECT_EQ(none.substr(0, none.find("Identification")), "Host Bus Type: PCI\n");
}

}  // namespace
}  // namespace Hardware
