// The PCI and USB devices that Windows has set up on the machine, read from the device
// enumeration tree of the registry:
//
//   HKLM\SYSTEM\CurrentControlSet\Enum\PCI\<hardware id>\<instance>   (USB likewise)
//       "DeviceDesc", "Mfg", "LocationInformation", "Driver", "ClassGUID"
//       \Control            present only while the device is present
//   HKLM\SYSTEM\CurrentControlSet\Control\Class\<class GUID>            the device type
//   HKLM\SYSTEM\CurrentControlSet\Control\Class\<driver>               the driver's key
//       "DriverDesc", "ProviderName", "DriverVersion", "DriverDateData"
//
// A DeviceList holds every present device that has a driver: all PCI devices first, then
// all USB devices, each group in registry order. Reading it opens keys for reading only.
// Registry values are outside text: strings are read whole by the size the system gives
// (of any byte count) and cut at their first NUL; a device whose keys cannot be read is
// left out and the rest of the list is built.
//
//   Hardware::DeviceList devices;
//   for (const auto& device : devices.Devices()) log.Write(device->GetReport().c_str());
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Handle.h"
#include "tools/hardware/DeviceIds.h"

namespace Hardware {

// The registry places the inventory reads, below HKEY_LOCAL_MACHINE.
inline constexpr char kEnumKeyPath[] = "SYSTEM\\CurrentControlSet\\Enum\\";
inline constexpr char kClassKeyPath[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";

// The text of the string value valueName (null: the key's default value) up to its
// first NUL; "" when it is missing, no string, above 64 KiB or cannot be read.
std::string ReadRegistryString(HKEY key, const char* valueName);

class DeviceDriver {
  public:
    DeviceDriver() = default;
    virtual ~DeviceDriver() = default;
    DeviceDriver(const DeviceDriver&) = delete;
    DeviceDriver& operator=(const DeviceDriver&) = delete;

    // Keeps the path and opens it below HKEY_LOCAL_MACHINE for reading; the key stays open
    // for the object's life. Throws std::runtime_error "Unable to open driver key.".
    void Open(const std::string& keyPath);

    // "DriverDesc"; "(none)" when it is absent, not a string or empty.
    virtual std::string GetDescription() const;
    // "DriverVersion" read as four numbers; throws std::runtime_error when the value is
    // absent, not a string, or has fewer than four "."-separated parts.
    virtual void GetVersion(uint16_t numbers[4]) const;
    // "DriverDateData", a REG_BINARY FILETIME of exactly 8 bytes; throws std::runtime_error
    // "Unable to get driver date.", "Driver date is corrupt." (another size) or "Driver
    // date is of an invalid type.".
    virtual FILETIME GetDate() const;
    // "ProviderName"; "(unknown)" when it is absent, not a string or empty.
    virtual std::string GetProvider() const;

    const std::string& GetKeyPath() const { return keyPath_; }

  private:
    std::string keyPath_;
    qv::RegKey key_;
};

class Device {
  public:
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The name, or "(none)" when it is empty.
    virtual std::string GetName() const;
    // The vendor table's name of the vendor id, else the registry manufacturer, else "(unknown)".
    virtual std::string GetManufacturer() const = 0;
    // kClassKeyPath + driver; throws std::runtime_error "This device has no driver path."
    // when the device has no "Driver" value.
    virtual std::string GetDriverKeyPath() const;
    // The default value of kClassKeyPath + class GUID, or "(unknown)".
    virtual std::string GetDeviceType() const;
    // The location, or "(unknown)" when it is empty.
    virtual std::string GetLocation() const;
    virtual const DeviceDriver& GetDriver() const { return driver_; }
    // The multi-line text report of the device, each line ended by "\n".
    virtual std::string GetReport() const = 0;
    virtual std::string GetBusName() const = 0;  // "PCI" or "USB"
    virtual int32_t GetVendorId() const = 0;     // or kAbsentId
    virtual int32_t GetDeviceId() const = 0;
    virtual int32_t GetRevision() const = 0;

    const std::string& GetHardwareIdKey() const { return hardwareIdKey_; }
    const std::string& GetInstanceKey() const { return instanceKey_; }

  protected:
    // Keeps the two key names.
    Device(const std::string& hardwareIdKey, const std::string& instanceKey)
        : hardwareIdKey_(hardwareIdKey), instanceKey_(instanceKey) {}
    // Opens the instance key below kEnumKeyPath + bus + "\" (throws std::runtime_error
    // "Unable to read information for device."), reads the registry manufacturer and the
    // properties, and opens the driver (which throws when there is none).
    void ReadDeviceInfo(const char* bus);
    // The report lines every bus shares, after the identifier lines.
    std::string ReportTail() const;
    std::string ManufacturerOr(const char* tableName) const;

  private:
    void ReadDeviceProperties(HKEY instance);

    std::string name_;
    std::string driverName_;
    std::string classGuid_;
    std::string location_;
    DeviceDriver driver_;
    std::string hardwareIdKey_;
    std::string instanceKey_;
    std::string registryManufacturer_;
};

namespace Pci {
class Device : public Hardware::Device {
  public:
    // Parses the identifiers and reads the instance; throws when either fails.
    Device(const std::string& hardwareIdKey, const std::string& instanceKey);
    std::string GetManufacturer() const override;
    std::string GetReport() const override;
    std::string GetBusName() const override { return "PCI"; }
    int32_t GetVendorId() const override { return ids_.vendor; }
    int32_t GetDeviceId() const override { return ids_.device; }
    int32_t GetRevision() const override {
        return ids_.revision == kAbsentShortId ? kAbsentId : ids_.revision;
    }
    const PciIds& Ids() const { return ids_; }

  private:
    void ReadPciDeviceInfo() { ReadDeviceInfo("PCI"); }
    PciIds ids_;
};
}  // namespace Pci

namespace Usb {
class Device : public Hardware::Device {
  public:
    Device(const std::string& hardwareIdKey, const std::string& instanceKey);
    std::string GetManufacturer() const override;
    std::string GetReport() const override;
    std::string GetBusName() const override { return "USB"; }
    int32_t GetVendorId() const override { return ids_.vendor; }
    int32_t GetDeviceId() const override { return ids_.product; }
    int32_t GetRevision() const override { return ids_.revision; }
    const UsbIds& Ids() const { return ids_; }

  private:
    void ReadUsbDeviceInfo() { ReadDeviceInfo("USB"); }
    UsbIds ids_;
};
}  // namespace Usb

class DeviceList;

// Append every present PCI (USB) device with a driver to the list. 0 on success, else
// the failing registry call's error as an HRESULT (HRESULT_FROM_WIN32); the devices
// found before the failure stay in the list. USB skips the root hubs ("ROOT_HUB...") and
// "VID_0000&PID_0000".
HRESULT EnumeratePciDevices(DeviceList& list);
HRESULT EnumerateUsbDevices(DeviceList& list);

class DeviceList {
  public:
    // Reads the PCI devices, then the USB devices.
    DeviceList();
    // An empty list, for callers that fill it themselves.
    struct Empty {};
    explicit DeviceList(Empty) {}

    const std::vector<std::unique_ptr<Device>>& Devices() const { return devices_; }
    void Append(std::unique_ptr<Device> device) { devices_.push_back(std::move(device)); }

  private:
    std::vector<std::unique_ptr<Device>> devices_;
};

}  // namespace Hardware
