// The names of a Windows release, worked out from its version record alone, so every
// release can be checked without running on it. SystemInfo.h reads the record of the
// running machine and calls these.
//
// Examples:
//   platform 2, 5.1 build 2600, workstation, personal suite, "Service Pack 2"
//     display name  "Microsoft Windows XP Home Edition Service Pack 2"
//     version text  "5.01 build 2600 Service Pack 2"
//     short name    "XP"
//   platform 2, 5.2, server, enterprise suite, SM_SERVERR2, x64 processor
//     display name  "Microsoft Windows Server 2003 R2 Enterprise x64 Edition " (and the service pack)
//
// This file is part of the portable core: it does not include <windows.h>.
#pragma once

#include <cstdint>
#include <string>

// The fields of the system's extended version record that the names depend on.
struct WindowsVersionRecord {
    uint32_t platformId = 0;  // 0 Win32s, 1 Windows 9x, 2 NT family
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    std::string servicePack;  // the service-pack text ("Service Pack 2", " A" on 98 SE)
    uint16_t suiteMask = 0;   // VER_SUITE_* bits; 0 when only the plain record was read
    uint8_t productType = 0;  // 1 workstation, 2 domain controller, 3 server; 0 unknown
};

// Processor architectures, by the values the system reports.
enum class ProcessorArch : uint16_t { Intel = 0, Itanium = 6, X64 = 9, Unknown = 0xFFFF };

// The system metrics that name editions.
struct EditionMetrics {
    bool mediaCenter = false;  // SM_MEDIACENTER
    bool tabletPc = false;     // SM_TABLETPC
    bool starter = false;      // SM_STARTER
    bool serverR2 = false;     // SM_SERVERR2
};

namespace winver {
constexpr uint16_t kSuiteEnterprise = 0x0002;
constexpr uint16_t kSuiteDatacenter = 0x0080;
constexpr uint16_t kSuitePersonal = 0x0200;
constexpr uint16_t kSuiteBlade = 0x0400;
constexpr uint8_t kWorkstation = 1;
constexpr uint8_t kDomainController = 2;
constexpr uint8_t kServer = 3;
}  // namespace winver

// "Microsoft Windows ..." with the release and edition words; "Unknown Windows" for a
// platform the table does not know.
std::string WindowsDisplayName(const WindowsVersionRecord& record, ProcessorArch arch,
                               const EditionMetrics& metrics);

// "%lu.%02lu build %04lu %s": version, low 16 bits of the build, service pack.
std::string WindowsVersionString(const WindowsVersionRecord& record);

// The short name: "95", "98", "Me", "NT", "2000", "XP", or "Vista" for every other case.
std::string WindowsVersionName(const WindowsVersionRecord& record);
