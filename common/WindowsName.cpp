#include "common/WindowsName.h"

#include <cstdio>

using namespace winver;

namespace {

bool IsWorkstation(const WindowsVersionRecord& r) {
    return r.productType == kWorkstation;
}
bool IsServer(const WindowsVersionRecord& r) {
    return r.productType == kServer || r.productType == kDomainController;
}
bool Has(const WindowsVersionRecord& r, uint16_t bit) {
    return (r.suiteMask & bit) != 0;
}
char ServicePackLetter(const WindowsVersionRecord& r) {
    return r.servicePack.size() > 1 ? r.servicePack[1] : '\0';
}

void AppendNtWords(std::string& name, const WindowsVersionRecord& r, ProcessorArch arch,
                   const EditionMetrics& m) {
    const uint32_t major = r.majorVersion, minor = r.minorVersion;
    if (major <= 4) {
        name += " NT";
        if (IsWorkstation(r)) {
            name += " Workstation";
        } else if (IsServer(r)) {
            name += " Server";
            if (Has(r, kSuiteEnterprise)) name += " Enterprise Edition";
        }
    } else if (major == 5 && minor == 0) {
        name += " 2000";
        if (IsWorkstation(r)) {
            name += " Professional";
        } else if (IsServer(r)) {
            if (Has(r, kSuiteDatacenter))
                name += " Datacenter";
            else if (Has(r, kSuiteEnterprise))
                name += " Advanced";
            name += " Server";
        }
    } else if (major == 5 && minor == 1) {
        name += " XP";
        if (IsWorkstation(r)) {
            if (m.mediaCenter)
                name += " Media Center Edition";
            else if (m.tabletPc)
                name += " Tablet PC Edition";
            else if (m.starter)
                name += " Start Edition";
            else if (Has(r, kSuitePersonal))
                name += " Home Edition";
            else
                name += " Professional";
        }
    } else if (major == 5 && minor == 2) {
        if (IsWorkstation(r)) {
            name += " XP Professional";
            if (arch == ProcessorArch::Itanium)
                name += " for Itanium-based Systems";
            else if (arch == ProcessorArch::X64)
                name += " x64 Edition";
        } else if (IsServer(r)) {
            name += " Server 2003";
            if (m.serverR2) name += " R2";
            if (Has(r, kSuiteDatacenter))
                name += " Datacenter";
            else if (Has(r, kSuiteEnterprise))
                name += " Enterprise";
            else if (r.suiteMask == kSuiteBlade)
                name += " Web";
            else
                name += " Standard";
            if (arch == ProcessorArch::Itanium)
                name += " Edition for Itanium-based Systems";
            else if (arch == ProcessorArch::X64)
                name += " x64 Edition";
            else
                name += " Edition";
        }
    } else if (major == 6 && minor == 0) {
        if (IsWorkstation(r)) {
            name += " Vista";
            if (m.mediaCenter && Has(r, kSuitePersonal))
                name += " Home Premium";
            else if (m.mediaCenter)
                name += " Ultimate";
            else if (m.starter)
                name += " Start Edition";
            else if (Has(r, kSuitePersonal))
                name += " Home Basic";
            else
                name += " Business";
        } else if (IsServer(r)) {
            name += " Server 2008 Beta";
            if (Has(r, kSuiteDatacenter))
                name += " Datacenter Edition";
            else if (Has(r, kSuiteEnterprise))
                name += " Enterprise Edition";
            else if (r.suiteMask == kSuiteBlade)
                name += " Web Edition";
            else
                name += " Standard Edition";
        }
    }
    name += ' ';
    name += r.servicePack;
}

}  // namespace

std::string WindowsDisplayName(const WindowsVersionRecord& r, ProcessorArch arch, const EditionMetrics& m) {
    std::string name = "Microsoft Windows";
    switch (r.platformId) {
        case 0:
            name += " 3.1x";
            break;
        case 1:
            if (r.majorVersion == 4 && r.minorVersion == 0) {
                name += " 95";
                if (ServicePackLetter(r) == 'C' || ServicePackLetter(r) == 'B')
                    name += " OEM Service Release 2";
            } else if (r.majorVersion == 4 && r.minorVersion == 10) {
                name += " 98";
                if (ServicePackLetter(r) == 'A') name += " Second Edition";
            } else if (r.majorVersion == 4 && r.minorVersion == 90) {
                name += " Millennium Edition";
            }
            break;
        case 2:
            AppendNtWords(name, r, arch, m);
            break;
        default:
            return "Unknown Windows";
    }
    return name;
}

std::string WindowsVersionString(const WindowsVersionRecord& r) {
    char text[64];
    snprintf(text, sizeof text, "%lu.%02lu build %04lu ", static_cast<unsigned long>(r.majorVersion),
             static_cast<unsigned long>(r.minorVersion), static_cast<unsigned long>(r.buildNumber & 0xFFFF));
    return text + r.servicePack;
}

std::string WindowsVersionName(const WindowsVersionRecord& r) {
    if (r.platformId == 1 && r.majorVersion == 4) {
        if (r.minorVersion == 0) return "95";
        if (r.minorVersion == 10) return "98";
        if (r.minorVersion == 90) return "Me";
    }
    if (r.platformId == 2) {
        if (r.majorVersion <= 4) return "NT";
        if (r.majorVersion == 5 && r.minorVersion == 0) return "2000";
        if (r.majorVersion == 5 && (r.minorVersion == 1 || r.minorVersion == 2)) return "XP";
    }
    return "Vista";
}
