// The registry operations behind the engine's small registry commands and the
// RunOnceEx entry. Every function takes an already resolved location (see
// RegistryPath.h) and closes what it opened before it returns. Values read are
// hostile: reads are sized by what the system reports and terminated here.
#pragma once

#include <windows.h>

#include <string>

#include "engine/system/RegistryPath.h"

namespace qv::engine {

// The key under which a RunOnceEx entry is written (below HKEY_LOCAL_MACHINE).
inline constexpr const char kRunOnceExKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx\\";

// True when the key opens for reading.
bool RegistryKeyExists(const RegistryLocation& key);

// False when the key does not open for reading or the value is reported missing
// (ERROR_FILE_NOT_FOUND); true for any other answer, a refused query included.
bool RegistryValueExists(const RegistryLocation& key, const std::string& valueName);

// The value's data up to its first zero byte, read whole whatever its length and type;
// empty when the key does not open or the value is missing.
std::string ReadRegistryValueText(const RegistryLocation& key, const std::string& valueName);

// Opens the key for full access or, failing that, creates it with the whole path, and
// writes data as REG_SZ with its terminating NUL. True when the value was written.
// Side effects: may create keys; sets the value.
bool WriteRegistryString(const RegistryLocation& key, const std::string& valueName, const std::string& data);

// As WriteRegistryString, for a REG_DWORD read from data as an unsigned decimal number
// (text that is no number gives 0). True when the value was written.
bool WriteRegistryDword(const RegistryLocation& key, const std::string& valueName, const std::string& data);

// Creates or opens machineRoot\<RunOnceEx key><name> and writes its value "0000" =
// filePath as REG_SZ with the terminating NUL. True only when the value was written.
// Side effects: creates the key; sets the value.
bool AddRunOnceEntry(HKEY machineRoot, const std::string& name, const std::string& filePath);

}  // namespace qv::engine
