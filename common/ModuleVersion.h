// The version resource of a module. One instance per executable describes the
// executable's own version (TheModuleVersion); in the engine library and the service it
// describes the executable that loaded them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class CModuleVersion : public VS_FIXEDFILEINFO {
  public:
    // Reads the version resource of the running executable.
    CModuleVersion();
    virtual ~CModuleVersion();
    CModuleVersion(const CModuleVersion&) = delete;
    CModuleVersion& operator=(const CModuleVersion&) = delete;

    // Reads the version block of the module (the running executable when null). True when
    // the block was read and its fixed information carries the signature 0xFEEF04BD.
    // Language and code page come from the first translation (0 and 1252 when none).
    bool Load(HMODULE module = nullptr);

    // Copies the text of "\StringFileInfo\<language><code page>\<key>" into buffer. False
    // when there is no block, the key is missing or the text (with its NUL) does not fit.
    bool GetValue(char* buffer, size_t bufferSize, const char* key) const;

    // The "FileVersion" text (64 characters at most) split into four numbers; false when it
    // is missing or has fewer than four parts (see ParseVersionNumbers).
    bool GetFileVersion(uint16_t numbers[4]) const;

    uint16_t GetLanguage() const { return language_; }
    uint16_t GetCodePage() const { return codePage_; }

  private:
    std::vector<BYTE> block_;
    uint16_t language_ = 0;
    uint16_t codePage_ = 1252;
};

// The one instance that describes the running executable, built on first use and freed
// when the module is unloaded.
CModuleVersion& TheModuleVersion();
