// What the hardware inventory reads out of the texts Windows keeps for each device:
// the identifiers in the name of a PCI or USB hardware-id key, the device name and
// location text of an instance, and the four numbers of a driver version. All of it is
// outside text (any program may write these registry values), so every rule here is
// bounded by the text it is given and a malformed text gives a clear result, never a
// read past its end.
//
//   ParsePciHardwareId("VEN_10DE&DEV_0421&SUBSYS_00000000&REV_A1")
//       -> vendor 0x10DE, device 0x0421, subsystem 0 and 0, revision 0xA1
//   LastSemicolonPart("@oem1.inf,%dev%;Fast Ethernet") -> "Fast Ethernet"
//   WorkOutLocation("@pci.sys,#65536;PCI bus %1, device %2, function %3;(0,31,3)")
//       -> "PCI bus 0, device 31, function 3"
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Hardware {

// An identifier that the key name does not give.
constexpr int32_t kAbsentId = -1;
constexpr uint16_t kAbsentShortId = 0xFFFF;

struct PciIds {
    int32_t vendor = kAbsentId;                      // VEN
    int32_t device = kAbsentId;                      // DEV
    int32_t subsystemFirst = kAbsentId;              // SUBSYS, characters 1 to 4
    int32_t subsystemSecond = kAbsentId;             // SUBSYS, characters 5 to 8
    int32_t dt = kAbsentId;                          // DT
    uint16_t revision = kAbsentShortId;              // REV
    uint16_t classCode = kAbsentShortId;             // CC, characters 1 and 2
    uint16_t subclass = kAbsentShortId;              // CC, characters 3 and 4
    uint16_t programmingInterface = kAbsentShortId;  // CC, characters 5 and 6 of exactly 6
};

struct UsbIds {
    int32_t vendor = kAbsentId;                 // VID
    int32_t product = kAbsentId;                // PID
    int32_t revision = kAbsentId;               // REV
    uint16_t usbClass = kAbsentShortId;         // CLASS
    uint16_t subclass = kAbsentShortId;         // SUBCLASS
    uint16_t protocol = kAbsentShortId;         // PROT
    uint16_t deviceClass = kAbsentShortId;      // DEVCLASS
    uint16_t interfaceNumber = kAbsentShortId;  // MI
};

// Reads a number like a 32-bit strtoul: leading white space, an optional sign, for base
// 16 an optional "0x"; digits until the first character that is not one; a value above
// 0xFFFFFFFF reads as 0xFFFFFFFF, a minus sign negates. No digits read as 0.
uint32_t ReadUnsigned32(const std::string& text, int base);

// Splits the key name at "&" into tokens; each token, upper-cased, at "_" into its name
// (first part) and value (second part). Known names set their field, later tokens
// overwriting earlier ones; unknown names and tokens without a "_" value part are passed
// over. Throws std::invalid_argument when a SUBSYS value is shorter than 8 characters or
// a CC value shorter than 4: a device with such a key is left out of the inventory.
PciIds ParsePciHardwareId(const std::string& keyName);
UsbIds ParseUsbHardwareId(const std::string& keyName);

// The part of text after its last ";" (the whole text when it holds none).
std::string LastSemicolonPart(const std::string& text);

// Replaces the numbered inserts %1 ... %99 of format by inserts[0] ... inserts[98] as
// plain text; a printf format written after the number ("%1!u!") is passed over,
// never used. "%%" is one "%", any other "%" stays. Returns false (text empty) when the
// format names an insert that is not given.
bool SubstituteInserts(const std::string& format, const std::vector<std::string>& inserts, std::string* text);

// The location text of a "LocationInformation" value, split at ";": one part is the
// location as it stands; with two or more, the last part without its first and last
// character (the parentheses) is split at "," into inserts for the second-to-last part
// (SubstituteInserts). Empty when the last part is shorter than two characters or the
// text names more inserts than there are.
std::string WorkOutLocation(const std::string& value);

// The four numbers of a driver version "a.b.c.d": the first four "."-separated parts,
// each read as a decimal number (ReadUnsigned32) and kept in 16 bits. False when the
// text has fewer than four parts.
bool ParseDriverVersion(const std::string& text, uint16_t numbers[4]);

}  // namespace Hardware
