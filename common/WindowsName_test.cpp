#include "common/WindowsName.h"

#include <gtest/gtest.h>

using namespace winver;

namespace {

WindowsVersionRecord Record(uint32_t platform, uint32_t major, uint32_t minor, uint32_t build, uint8_t type,
                            uint16_t suite, const char* servicePack) {
    WindowsVersionRecord r;
    r.platformId = platform;
    r.majorVersion = major;
    r.minorVersion = minor;
    r.buildNumber = build;
    r.productType = type;
    r.suiteMask = suite;
    r.servicePack = servicePack;
    return r;
}

EditionMetrics Metrics(bool mediaCenter, bool tabletPc, bool starter, bool serverR2) {
    EditionMetrics m;
    m.mediaCenter = mediaCenter;
    m.tabletPc = tabletPc;
    m.starter = starter;
    m.serverR2 = serverR2;
    return m;
}

const EditionMetrics kNone;
constexpr ProcessorArch kIntel = ProcessorArch::Intel;
constexpr ProcessorArch kX64 = ProcessorArch::X64;
constexpr ProcessorArch kItanium = ProcessorArch::Itanium;

struct NameCase {
    WindowsVersionRecord record;
    ProcessorArch arch;
    EditionMetrics metrics;
    const char* displayName;
    const char* shortName;
};

}  // namespace

TEST(WindowsName, DisplayAndShortNamesOfEveryRelease) {
    const NameCase cases[] = {
        {Record(0, 3, 10, 0, 0, 0, ""), kIntel, kNone, "Microsoft Windows 3.1x", "Vista"},
        {Record(1, 4, 0, 950, 0, 0, " C"), kIntel, kNone, "Microsoft Windows 95 OEM Service Release 2", "95"},
        {Record(1, 4, 0, 950, 0, 0, " B"), kIntel, kNone, "Microsoft Windows 95 OEM Service Release 2", "95"},
        {Record(1, 4, 0, 950, 0, 0, ""), kIntel, kNone, "Microsoft Windows 95", "95"},
        {Record(1, 4, 10, 2222, 0, 0, " A"), kIntel, kNone, "Microsoft Windows 98 Second Edition", "98"},
        {Record(1, 4, 10, 1998, 0, 0, ""), kIntel, kNone, "Microsoft Windows 98", "98"},
        {Record(1, 4, 90, 3000, 0, 0, ""), kIntel, kNone, "Microsoft Windows Millennium Edition", "Me"},
        {Record(2, 4, 0, 1381, kWorkstation, 0, "Service Pack 6"), kIntel, kNone,
         "Microsoft Windows NT Workstation Service Pack 6", "NT"},
        {Record(2, 4, 0, 1381, kServer, kSuiteEnterprise, "Service Pack 6"), kIntel, kNone,
         "Microsoft Windows NT Server Enterprise Edition Service Pack 6", "NT"},
        {Record(2, 5, 0, 2195, kWorkstation, 0, "Service Pack 4"), kIntel, kNone,
         "Microsoft Windows 2000 Professional Service Pack 4", "2000"},
        {Record(2, 5, 0, 2195, kServer, kSuiteEnterprise, "Service Pack 4"), kIntel, kNone,
         "Microsoft Windows 2000 Advanced Server Service Pack 4", "2000"},
        {Record(2, 5, 0, 2195, kDomainController, kSuiteDatacenter | kSuiteEnterprise, ""), kIntel, kNone,
         "Microsoft Windows 2000 Datacenter Server ", "2000"},
        {Record(2, 5, 1, 2600, kWorkstation, kSuitePersonal, "Service Pack 2"), kIntel, kNone,
         "Microsoft Windows XP Home Edition Service Pack 2", "XP"},
        {Record(2, 5, 1, 2600, kWorkstation, kSuitePersonal, "Service Pack 2"), kIntel,
         Metrics(true, true, true, false), "Microsoft Windows XP Media Center Edition Service Pack 2", "XP"},
        {Record(2, 5, 1, 2600, kWorkstation, 0, "Service Pack 3"), kIntel, Metrics(false, true, true, false),
         "Microsoft Windows XP Tablet PC Edition Service Pack 3", "XP"},
        {Record(2, 5, 1, 2600, kWorkstation, 0, ""), kIntel, Metrics(false, false, true, false),
         "Microsoft Windows XP Start Edition ", "XP"},
        {Record(2, 5, 1, 2600, kWorkstation, 0, "Service Pack 1"), kIntel, kNone,
         "Microsoft Windows XP Professional Service Pack 1", "XP"},
        {Record(2, 5, 2, 3790, kWorkstation, 0, "Service Pack 2"), kX64, kNone,
         "Microsoft Windows XP Professional x64 Edition Service Pack 2", "XP"},
        {Record(2, 5, 2, 3790, kWorkstation, 0, ""), kItanium, kNone,
         "Microsoft Windows XP Professional for Itanium-based Systems ", "XP"},
        {Record(2, 5, 2, 3790, kServer, kSuiteEnterprise, "Service Pack 2"), kX64,
         Metrics(false, false, false, true),
         "Microsoft Windows Server 2003 R2 Enterprise x64 Edition Service Pack 2", "XP"},
        {Record(2, 5, 2, 3790, kServer, kSuiteDatacenter, ""), kItanium, kNone,
         "Microsoft Windows Server 2003 Datacenter Edition for Itanium-based Systems ", "XP"},
        {Record(2, 5, 2, 3790, kServer, kSuiteBlade, "Service Pack 1"), kIntel, kNone,
         "Microsoft Windows Server 2003 Web Edition Service Pack 1", "XP"},
        {Record(2, 5, 2, 3790, kServer, kSuiteBlade | 0x0100, ""), kIntel, kNone,
         "Microsoft Windows Server 2003 Standard Edition ", "XP"},
        {Record(2, 6, 0, 6000, kWorkstation, 0, ""), kIntel, Metrics(true, false, false, false),
         "Microsoft Windows Vista Ultimate ", "Vista"},
        {Record(2, 6, 0, 6001, kWorkstation, kSuitePersonal, "Service Pack 1"), kX64,
         Metrics(true, false, false, false), "Microsoft Windows Vista Home Premium Service Pack 1", "Vista"},
        {Record(2, 6, 0, 6000, kWorkstation, 0, ""), kIntel, Metrics(false, false, true, false),
         "Microsoft Windows Vista Start Edition ", "Vista"},
        {Record(2, 6, 0, 6000, kWorkstation, kSuitePersonal, ""), kIntel, kNone,
         "Microsoft Windows Vista Home Basic ", "Vista"},
        {Record(2, 6, 0, 6000, kWorkstation, 0, ""), kIntel, kNone, "Microsoft Windows Vista Business ",
         "Vista"},
        {Record(2, 6, 0, 6001, kServer, kSuiteEnterprise, "Service Pack 1"), kX64, kNone,
         "Microsoft Windows Server 2008 Beta Enterprise Edition Service Pack 1", "Vista"},
        {Record(2, 6, 0, 6001, kServer, 0, ""), kX64, kNone,
         "Microsoft Windows Server 2008 Beta Standard Edition ", "Vista"},
        {Record(2, 6, 1, 7601, kWorkstation, 0, "Service Pack 1"), kX64, kNone,
         "Microsoft Windows Service Pack 1", "Vista"},
        {Record(3, 1, 0, 0, 0, 0, "x"), kIntel, kNone, "Unknown Windows", "Vista"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(WindowsDisplayName(c.record, c.arch, c.metrics), c.displayName) << c.displayName;
        EXPECT_EQ(WindowsVersionName(c.record), c.shortName) << c.displayName;
    }
}

TEST(WindowsName, VersionTextHasPaddedMinorAndLowBuildWord) {
    EXPECT_EQ(WindowsVersionString(Record(2, 5, 1, 2600, kWorkstation, 0, "Service Pack 2")),
              "5.01 build 2600 Service Pack 2");
    EXPECT_EQ(WindowsVersionString(Record(1, 4, 10, 0x040A08AE, 0, 0, " A")), "4.10 build 2222  A");
    EXPECT_EQ(WindowsVersionString(Record(2, 6, 0, 42, kWorkstation, 0, "")), "6.00 build 0042 ");
}
