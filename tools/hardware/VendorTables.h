// The two vendor tables compiled into the program, which turn a PCI or USB vendor
// identifier into a company name. Both are generated at build time from the public id
// lists (vendor_tables.py) and sorted by id ascending for the binary search.
//
//   FindPciVendorName(0x8086) -> "Intel Corporation"
//   FindUsbVendorName(0x046D) -> "Logitech, Inc."
//   FindUsbVendorName(-1)     -> nullptr (an absent id finds no row)
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Hardware {

struct PciVendor {
    uint32_t id;
    const char* shortName;
    const char* fullName;
};

struct UsbVendor {
    uint32_t id;
    const char* name;
};

extern const PciVendor PciVendorTable[];
extern const std::size_t PciVendorCount;
extern const UsbVendor UsbVendorTable[];
extern const std::size_t UsbVendorCount;

// The first row whose id is not below vendorId, taken when its id equals vendorId in
// the low 16 bits: the PCI row's full name, or the USB row's name. Null when no row
// matches, and for an absent id (any negative value).
const char* FindPciVendorName(int32_t vendorId);
const char* FindUsbVendorName(int32_t vendorId);

}  // namespace Hardware
