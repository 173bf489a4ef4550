// The version resource of any file as display texts, for the pages that list startup
// programs and browser helpers. The file's version information is read from the file
// itself; its code is never loaded or run.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The text fields that read this when the information cannot be read.
extern const char kNotAvailable[];

class CLibraryInfo {
  public:
    CLibraryInfo();
    virtual ~CLibraryInfo();
    CLibraryInfo(const CLibraryInfo&) = delete;
    CLibraryInfo& operator=(const CLibraryInfo&) = delete;

    // Stores the name; a different name (byte-wise) clears the loaded flag, the same name
    // leaves it as it is.
    void SetFileName(const std::string& name);
    // True when already loaded for this name, else Load.
    bool Query();
    // Reads the version information of the file (a module already loaded in this process
    // by a bare name is read from its own path). True when everything was read; on
    // failure the company name, file description, product version and version text read
    // "<Not available>".
    bool Load();
    // The four fields named above := "<Not available>".
    void SetNotAvailable();

    bool IsLoaded() const { return loaded_; }
    const std::string& GetFileName() const { return fileName_; }

    std::string companyName;
    std::string legalCopyright;
    std::string fileDescription;
    std::string fileVersion;  // the "FileVersion" text
    std::string internalName;
    std::string originalFileName;
    std::string productName;
    std::string productVersion;
    std::string versionText;  // the fixed file version as "%d.%d.%d.%d"
    std::string osText;
    std::string typeText;
    uint16_t language = 0;
    uint16_t codePage = 0;
    VS_FIXEDFILEINFO fixedInfo = {};

  private:
    std::string fileName_;
    std::vector<BYTE> block_;
    bool loaded_ = false;
};

// The display texts of the fixed information's file type (and subtype for drivers and
// fonts) and file OS; empty for a value the tables do not hold.
std::string FileTypeText(DWORD fileType, DWORD fileSubtype);
std::string FileOsText(DWORD fileOs);
