#include "tools/hardware/Device.h"

#include <cstring>
#include <ctime>
#include <stdexcept>

#include "common/Handle.h"
#include "common/Registry.h"
#include "common/StringUtil.h"
#include "tools/hardware/VendorTables.h"

namespace Hardware {
namespace {

// A value longer than this is not a device text; it reads as absent.
constexpr DWORD kMaxValueBytes = 64 * 1024;

struct RawValue {
    DWORD type = REG_NONE;
    std::string bytes;
};

// The value's type and bytes; false when it is absent, larger than maxBytes or cannot
// be read.
bool ReadRawValue(HKEY key, const char* valueName, RawValue& value, size_t maxBytes = kMaxValueBytes) {
    return ReadRegistryValue(key, valueName ? valueName : "", value.type, value.bytes,
                             static_cast<DWORD>(maxBytes)) == ValueRead::Read;
}

std::string TextOf(const RawValue& value) {
    return value.bytes.substr(0, value.bytes.find('\0'));
}

bool IsString(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

std::string OrDefault(const std::string& text, const char* fallback) {
    return text.empty() ? fallback : text;
}

// Opens HKEY_LOCAL_MACHINE\path for reading; the system's error when it does not open.
LONG OpenMachineKey(const std::string& path, qv::RegKey& key) {
    HKEY raw = nullptr;
    const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &raw);
    key.reset(status == ERROR_SUCCESS ? raw : nullptr);
    return status;
}

qv::RegKey OpenMachineKey(const std::string& path) {
    qv::RegKey key;
    OpenMachineKey(path, key);
    return key;
}

std::string Hex(int32_t value, int digits) {
    return StringFormat("%0*X", digits, static_cast<unsigned>(value));
}

// The identifier lines of a report: only the identifiers that are present.
std::string IdentifierLines(int32_t vendor, int32_t device, int32_t revision, int revisionDigits) {
    std::string lines;
    if (vendor != kAbsentId) lines += "Vendor Identifier: " + Hex(vendor, 4) + "\n";
    if (device != kAbsentId) lines += "Device Identifier: " + Hex(device, 4) + "\n";
    if (revision != kAbsentId) lines += "Device Revision: " + Hex(revision, revisionDigits) + "\n";
    return lines;
}

std::string ReleaseDateLine(const DeviceDriver& driver) {
    try {
        const FILETIME date = driver.GetDate();
        FILETIME local;
        SYSTEMTIME time;
        if (FileTimeToLocalFileTime(&date, &local) && FileTimeToSystemTime(&local, &time)) {
            std::tm parts = {};
            parts.tm_year = time.wYear - 1900;
            parts.tm_mon = time.wMonth - 1;
            parts.tm_mday = time.wDay;
            parts.tm_wday = time.wDayOfWeek;
            char text[128];
            if (std::strftime(text, sizeof(text), "%x", &parts) > 0)
                return std::string("Release Date: ") + text + "\n";
        }
    } catch (const std::exception&) {
    }
    return "Release Date: (unknown)\n";
}

std::string VersionLine(const DeviceDriver& driver) {
    try {
        uint16_t numbers[4];
        driver.GetVersion(numbers);
        return StringFormat("Version: %hu.%hu.%hu.%hu\n", numbers[0], numbers[1], numbers[2], numbers[3]);
    } catch (const std::exception&) {
        return "Version: (unknown)\n";
    }
}

}  // namespace

std::string ReadRegistryString(HKEY key, const char* valueName) {
    std::string text;
    return ::ReadRegistryText(key, valueName ? valueName : "", text, kMaxValueBytes) == ValueRead::Read
               ? text
               : std::string();
}

// ---- DeviceDriver ----

void DeviceDriver::Open(const std::string& keyPath) {
    keyPath_ = keyPath;
    key_ = OpenMachineKey(keyPath);
    if (!key_) throw std::runtime_error("Unable to open driver key.");
}

std::string DeviceDriver::GetDescription() const {
    return OrDefault(ReadRegistryString(key_.get(), "DriverDesc"), "(none)");
}

std::string DeviceDriver::GetProvider() const {
    return OrDefault(ReadRegistryString(key_.get(), "ProviderName"), "(unknown)");
}

void DeviceDriver::GetVersion(uint16_t numbers[4]) const {
    RawValue value;
    if (!ReadRawValue(key_.get(), "DriverVersion", value))
        throw std::runtime_error("Unable to get driver version.");
    if (!IsString(value.type)) throw std::runtime_error("Driver version is of an invalid type.");
    if (!ParseDriverVersion(TextOf(value), numbers)) throw std::runtime_error("Driver version is corrupt.");
}

FILETIME DeviceDriver::GetDate() const {
    RawValue value;
    if (!ReadRawValue(key_.get(), "DriverDateData", value))
        throw std::runtime_error("Unable to get driver date.");
    if (value.type != REG_BINARY) throw std::runtime_error("Driver date is of an invalid type.");
    if (value.bytes.size() != sizeof(FILETIME)) throw std::runtime_error("Driver date is corrupt.");
    FILETIME date;
    std::memcpy(&date, value.bytes.data(), sizeof(date));
    return date;
}

// ---- Device ----

std::string Device::GetName() const {
    return OrDefault(name_, "(none)");
}

std::string Device::GetDriverKeyPath() const {
    if (driverName_.empty()) throw std::runtime_error("This device has no driver path.");
    return kClassKeyPath + driverName_;
}

std::string Device::GetDeviceType() const {
    const qv::RegKey key = OpenMachineKey(kClassKeyPath + classGuid_);
    if (!key) return "(unknown)";
    return OrDefault(ReadRegistryString(key.get(), nullptr), "(unknown)");
}

std::string Device::GetLocation() const {
    return OrDefault(location_, "(unknown)");
}

void Device::ReadDeviceInfo(const char* bus) {
    const qv::RegKey instance =
        OpenMachineKey(std::string(kEnumKeyPath) + bus + "\\" + hardwareIdKey_ + "\\" + instanceKey_);
    if (!instance) throw std::runtime_error("Unable to read information for device.");
    registryManufacturer_ = LastSemicolonPart(ReadRegistryString(instance.get(), "Mfg"));
    ReadDeviceProperties(instance.get());
}

void Device::ReadDeviceProperties(HKEY instance) {
    name_ = LastSemicolonPart(ReadRegistryString(instance, "DeviceDesc"));
    try {
        location_ = WorkOutLocation(ReadRegistryString(instance, "LocationInformation"));
    } catch (const std::exception&) {
        location_.clear();
    }
    driverName_ = ReadRegistryString(instance, "Driver");
    classGuid_ = ReadRegistryString(instance, "ClassGUID");
    driver_.Open(GetDriverKeyPath());
}

std::string Device::ManufacturerOr(const char* tableName) const {
    if (tableName) return tableName;
    return OrDefault(registryManufacturer_, "(unknown)");
}

std::string Device::ReportTail() const {
    std::string report = "Identification: " + hardwareIdKey_ + "\n" + "Instance: " + instanceKey_ + "\n";
    report += "Device Type: " + GetDeviceType() + "\n";
    report += "Manufacturer: " + GetManufacturer() + "\n";
    report += "Location: " + GetLocation() + "\n";
    report += "Driver Provider: " + GetDriver().GetProvider() + "\n";
    report += ReleaseDateLine(GetDriver());
    report += VersionLine(GetDriver());
    return report;
}

// ---- the two buses ----

Pci::Device::Device(const std::string& hardwareIdKey, const std::string& instanceKey)
    : Hardware::Device(hardwareIdKey, instanceKey), ids_(ParsePciHardwareId(hardwareIdKey)) {
    ReadPciDeviceInfo();
}

std::string Pci::Device::GetManufacturer() const {
    return ManufacturerOr(FindPciVendorName(ids_.vendor));
}

std::string Pci::Device::GetReport() const {
    return "Host Bus Type: PCI\n" + IdentifierLines(GetVendorId(), GetDeviceId(), GetRevision(), 2) +
           ReportTail();
}

Usb::Device::Device(const std::string& hardwareIdKey, const std::string& instanceKey)
    : Hardware::Device(hardwareIdKey, instanceKey), ids_(ParseUsbHardwareId(hardwareIdKey)) {
    ReadUsbDeviceInfo();
}

std::string Usb::Device::GetManufacturer() const {
    return ManufacturerOr(FindUsbVendorName(ids_.vendor));
}

std::string Usb::Device::GetReport() const {
    return "Host Bus Type: USB\n" + IdentifierLines(GetVendorId(), GetDeviceId(), GetRevision(), 4) +
           ReportTail();
}

// ---- enumeration ----

namespace {

HRESULT FromWin32(LONG status) {
    return HRESULT_FROM_WIN32(static_cast<unsigned long>(status));
}

// The names of the key's subkeys, in registry order; a failing call ends the walk with
// its error (the names read so far are kept).
LONG SubkeyNames(HKEY key, std::vector<std::string>& names) {
    DWORD count = 0;
    LONG status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return status;
    char name[256];  // a key name holds at most 255 characters
    for (DWORD index = 0; index < count; ++index) {
        DWORD length = sizeof(name);
        status = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;  // a key went away while we walked
        if (status != ERROR_SUCCESS) return status;
        names.emplace_back(name, length);
    }
    return ERROR_SUCCESS;
}

bool IsSkippedUsbKey(const std::string& name) {
    return StartsWithNoCase(name, "ROOT_HUB") || EqualsNoCase(name, "VID_0000&PID_0000");
}

template <typename BusDevice>
HRESULT EnumerateBus(const char* bus, DeviceList& list) {
    qv::RegKey busKey;
    if (const LONG opened = OpenMachineKey(std::string(kEnumKeyPath) + bus, busKey); opened != ERROR_SUCCESS)
        return FromWin32(opened);
    std::vector<std::string> hardwareIds;
    LONG status = SubkeyNames(busKey.get(), hardwareIds);
    for (const std::string& hardwareId : hardwareIds) {
        if (std::strcmp(bus, "USB") == 0 && IsSkippedUsbKey(hardwareId)) continue;
        HKEY raw = nullptr;
        const LONG opened = RegOpenKeyExA(busKey.get(), hardwareId.c_str(), 0, KEY_READ, &raw);
        if (opened != ERROR_SUCCESS) {
            status = opened;
            continue;
        }
        const qv::RegKey hardwareKey(raw);
        std::vector<std::string> instances;
        const LONG listed = SubkeyNames(hardwareKey.get(), instances);
        if (listed != ERROR_SUCCESS) status = listed;
        for (const std::string& instance : instances) {
            qv::RegKey control;
            if (RegOpenKeyExA(hardwareKey.get(), (instance + "\\Control").c_str(), 0, KEY_READ,
                              control.Receive()) != ERROR_SUCCESS)
                continue;  // not present
            control.reset();
            try {
                list.Append(std::make_unique<BusDevice>(hardwareId, instance));
            } catch (...) {
                // A device that cannot be read is left out; the rest are listed.
            }
        }
    }
    return status == ERROR_SUCCESS ? S_OK : FromWin32(status);
}

}  // namespace

HRESULT EnumeratePciDevices(DeviceList& list) {
    return EnumerateBus<Pci::Device>("PCI", list);
}
HRESULT EnumerateUsbDevices(DeviceList& list) {
    return EnumerateBus<Usb::Device>("USB", list);
}

DeviceList::DeviceList() {
    EnumeratePciDevices(*this);
    EnumerateUsbDevices(*this);
}

}  // namespace Hardware
