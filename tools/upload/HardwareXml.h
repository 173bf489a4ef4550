// The hardware report: an XML document with one "device" element per PCI or USB device,
// sent to the hardware-report server after a scheduled scan.
//
//   <?xml version='1.0' encoding='UTF-8'?>
//   <hardware>
//   \t<device bus='PCI' vendor='8086' device='2448' revision='00D3' name='Intel PCI Bridge' />
//   </hardware>
//
// The document is UTF-8, as it declares: names arrive here already in UTF-8 (the Windows
// side converts them from the ANSI code page), and whatever XML cannot carry (bytes that
// are no UTF-8, control characters other than tab, line feed and carriage return) is
// dropped, so the server always gets a well-formed document.
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// One device line of the report. An identifier of -1 is absent and not written.
struct HardwareReportDevice {
    std::string bus;  // "PCI" or "USB"
    int32_t vendor = -1;
    int32_t device = -1;
    int32_t revision = -1;
    std::string name;  // UTF-8
};

// Replaces, left to right, '"' by "&quot;", '&' by "&amp;", '\'' by "&apos;", '<' by "&lt;"
// and '>' by "&gt;"; an inserted entity is never escaped again.
std::string EscapeXmlAttribute(const std::string& text);

// The text with every byte sequence that is not UTF-8, and every character XML 1.0 does
// not allow (U+0000 to U+001F except tab, line feed and carriage return; U+FFFE and
// U+FFFF), left out.
std::string DropNonXmlCharacters(const std::string& utf8);

// Writes the whole document, one line per device in the given order; each line ends
// with "\n".
void WriteHardwareXml(const std::vector<HardwareReportDevice>& devices, std::ostream& out);
