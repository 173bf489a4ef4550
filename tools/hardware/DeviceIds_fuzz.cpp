// Feeds hardware-id key names, "LocationInformation" values and driver versions (texts
// any program may write into the registry) to the inventory's parsers.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "tools/hardware/DeviceIds.h"
#include "tools/hardware/VendorTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const Hardware::PciIds pci = Hardware::ParsePciHardwareId(text);
        Hardware::FindPciVendorName(pci.vendor);
    } catch (const std::invalid_argument&) {
    }
    const Hardware::UsbIds usb = Hardware::ParseUsbHardwareId(text);
    Hardware::FindUsbVendorName(usb.vendor);
    Hardware::WorkOutLocation(text);
    Hardware::LastSemicolonPart(text);
    uint16_t numbers[4];
    Hardware::ParseDriverVersion(text, numbers);
    return 0;
}
