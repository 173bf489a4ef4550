#include "common/ModuleVersion.h"

#include <cstdio>
#include <cstring>

#include "common/StringUtil.h"
#include "common/SystemInfo.h"

CModuleVersion::CModuleVersion() : VS_FIXEDFILEINFO() {
    Load(nullptr);
}

CModuleVersion::~CModuleVersion() = default;

bool CModuleVersion::Load(HMODULE module) {
    language_ = 0;
    codePage_ = 1252;
    *static_cast<VS_FIXEDFILEINFO*>(this) = VS_FIXEDFILEINFO();
    block_.clear();

    std::string path = GetModuleFilePath(module);
    if (path.empty()) return false;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return false;
    block_.assign(size, 0);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block_.data())) {
        block_.clear();
        return false;
    }
    void* fixed = nullptr;
    UINT fixedLength = 0;
    if (!VerQueryValueA(block_.data(), "\\", &fixed, &fixedLength) || fixedLength < sizeof(VS_FIXEDFILEINFO))
        return false;
    memcpy(static_cast<VS_FIXEDFILEINFO*>(this), fixed, sizeof(VS_FIXEDFILEINFO));

    void* translation = nullptr;
    UINT translationLength = 0;
    if (VerQueryValueA(block_.data(), "\\VarFileInfo\\Translation", &translation, &translationLength) &&
        translationLength >= 4) {
        const auto* pair = static_cast<const WORD*>(translation);
        language_ = pair[0];
        codePage_ = pair[1];
    }
    return dwSignature == 0xFEEF04BD;
}

bool CModuleVersion::GetValue(char* buffer, size_t bufferSize, const char* key) const {
    if (block_.empty() || !buffer || bufferSize == 0) return false;
    char query[256];
    int n = snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", language_, codePage_, key);
    if (n < 0 || static_cast<size_t>(n) >= sizeof query) return false;
    void* value = nullptr;
    UINT valueLength = 0;
    // VerQueryValueA takes a non-const block; it only reads it.
    if (!VerQueryValueA(const_cast<BYTE*>(block_.data()), query, &value, &valueLength) || !value)
        return false;
    size_t length = strnlen(static_cast<const char*>(value), valueLength);
    if (length + 1 > bufferSize) return false;
    memcpy(buffer, value, length);
    buffer[length] = '\0';
    return true;
}

bool CModuleVersion::GetFileVersion(uint16_t numbers[4]) const {
    char text[64];
    if (!GetValue(text, sizeof text, "FileVersion")) return false;
    return ParseVersionNumbers(text, numbers);
}

CModuleVersion& TheModuleVersion() {
    static CModuleVersion version;
    return version;
}
