#include "common/LibraryInfo.h"

#include <cstdio>
#include <cstring>

#include "common/SystemInfo.h"

const char kNotAvailable[] = "<Not available>";

namespace {

struct TypeName {
    DWORD type;
    DWORD subtype;  // only for drivers (3) and fonts (4)
    const char* text;
};

const TypeName kTypeNames[] = {
    {0, 0, "Unknown type"},        {1, 0, "Application"},    {2, 0, "Dynamic link library"},
    {3, 0, "Unknown driver"},      {3, 1, "Printer driver"}, {3, 2, "Keyboard driver"},
    {3, 3, "Language driver"},     {3, 4, "Display driver"}, {3, 5, "Mouse driver"},
    {3, 6, "Network driver"},      {3, 7, "System driver"},  {3, 8, "Installable driver"},
    {3, 9, "Sound driver"},        {4, 0, "Unknown font"},   {4, 1, "Raster font"},
    {4, 2, "Vector font"},         {4, 3, "Truetype font"},  {5, 0, "Virtual device"},
    {7, 0, "Static link library"},
};

struct OsName {
    DWORD os;
    const char* text;
};

const OsName kOsNames[] = {
    {0x00000, "Unknown OS"},
    {0x10000, "MS-DOS"},
    {0x10001, "16-bit windows running on MS-DOS"},
    {0x10004, "Win32 API running on MS-DOS"},
    {0x20000, "16-bit OS/2"},
    {0x20002, "16-bit Presentation manager running on 16-bit OS/2"},
    {0x30000, "32-bit OS/2"},
    {0x40000, "Windows NT"},
    {0x40004, "Win32 API on Windows NT"},
};

}  // namespace

std::string FileTypeText(DWORD fileType, DWORD fileSubtype) {
    const DWORD subtype = (fileType == 3 || fileType == 4) ? fileSubtype : 0;
    for (const TypeName& entry : kTypeNames)
        if (entry.type == fileType && entry.subtype == subtype) return entry.text;
    return std::string();
}

std::string FileOsText(DWORD fileOs) {
    for (const OsName& entry : kOsNames)
        if (entry.os == fileOs) return entry.text;
    return std::string();
}

CLibraryInfo::CLibraryInfo() = default;

CLibraryInfo::~CLibraryInfo() = default;

void CLibraryInfo::SetFileName(const std::string& name) {
    if (name != fileName_) loaded_ = false;
    fileName_ = name;
}

bool CLibraryInfo::Query() {
    return loaded_ || Load();
}

void CLibraryInfo::SetNotAvailable() {
    companyName = kNotAvailable;
    fileDescription = kNotAvailable;
    productVersion = kNotAvailable;
    versionText = kNotAvailable;
}

bool CLibraryInfo::Load() {
    // Nothing read for an earlier file may stand for this one.
    for (std::string* text :
         {&legalCopyright, &fileVersion, &internalName, &originalFileName, &productName, &osText, &typeText})
        text->clear();
    language = 0;
    codePage = 0;
    fixedInfo = VS_FIXEDFILEINFO();
    block_.clear();
    SetNotAvailable();
    if (fileName_.empty()) return false;

    // A module this process already has is read from the path it was loaded from; any
    // other name is read as it stands. Either way only the file's resources are read.
    std::string path = fileName_;
    if (HMODULE loaded = GetModuleHandleA(fileName_.c_str())) {
        std::string modulePath = GetModuleFilePath(loaded);
        if (!modulePath.empty()) path = modulePath;
    }

    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return false;
    std::vector<BYTE> block(size, 0);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return false;
    void* fixed = nullptr;
    UINT fixedLength = 0;
    if (!VerQueryValueA(block.data(), "\\", &fixed, &fixedLength) || !fixed ||
        fixedLength < sizeof(VS_FIXEDFILEINFO))
        return false;
    block_ = std::move(block);
    memcpy(&fixedInfo, fixed, sizeof fixedInfo);

    void* translation = nullptr;
    UINT translationLength = 0;
    if (VerQueryValueA(block_.data(), "\\VarFileInfo\\Translation", &translation, &translationLength) &&
        translation && translationLength >= 4) {
        const auto* pair = static_cast<const WORD*>(translation);
        language = pair[0];
        codePage = pair[1];
    }

    struct Field {
        const char* key;
        std::string* text;
    };
    const Field fields[] = {
        {"CompanyName", &companyName},           {"LegalCopyRight", &legalCopyright},
        {"ProductName", &productName},           {"ProductVersion", &productVersion},
        {"OriginalFileName", &originalFileName}, {"FileDescription", &fileDescription},
        {"FileVersion", &fileVersion},           {"InternalName", &internalName},
    };
    for (const Field& field : fields) {
        char query[128];
        snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", language, codePage, field.key);
        void* value = nullptr;
        UINT valueLength = 0;
        if (VerQueryValueA(block_.data(), query, &value, &valueLength) && value)
            field.text->assign(static_cast<const char*>(value),
                               strnlen(static_cast<const char*>(value), valueLength));
    }
    if (companyName.empty()) companyName = kNotAvailable;
    if (productVersion.empty()) productVersion = kNotAvailable;
    if (fileDescription.empty()) fileDescription = kNotAvailable;

    char version[64];
    snprintf(version, sizeof version, "%d.%d.%d.%d", HIWORD(fixedInfo.dwFileVersionMS),
             LOWORD(fixedInfo.dwFileVersionMS), HIWORD(fixedInfo.dwFileVersionLS),
             LOWORD(fixedInfo.dwFileVersionLS));
    versionText = version;
    typeText = FileTypeText(fixedInfo.dwFileType, fixedInfo.dwFileSubtype);
    osText = FileOsText(fixedInfo.dwFileOS);

    loaded_ = true;
    return true;
}
