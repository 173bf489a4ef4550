// Reading the registry lists of the tool pages. Every key is opened for reading only;
// names and data are read with buffers sized from what the key reports, every read is
// bounded by the size the system returned and texts are terminated here.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qv::tools {

// A named value and its data as text.
struct ValueText {
    std::string name;
    std::string text;
};

// Registry data as the pages show it, whatever its type: the bytes before the first
// NUL, at most `size` of them.
std::string DataText(const BYTE* data, DWORD size);

// Every value of root\path but the unnamed default, in the order the registry lists
// them, with its data as text (DataText). A value of any length up to
// kMaxRegistryValueBytes is listed; a longer one, or one that vanishes while the list
// is read, is passed over. A key that does not open gives
// nothing.
std::vector<ValueText> ReadValueTexts(HKEY root, const std::string& path);

// The names of the subkeys of root\path, in the order the registry lists them (nothing
// when the key does not open).
std::vector<std::string> ReadSubkeyNames(HKEY root, const std::string& path);

// The string value (REG_SZ or REG_EXPAND_SZ) `name` of key, up to its first NUL (at
// most kMaxRegistryValueBytes). False, text untouched, when it is missing, not a
// string or longer.
bool ReadStringValue(HKEY key, const char* name, std::string& text);

// ReadStringValue of root\path, the key opened for reading.
bool ReadStringValue(HKEY root, const std::string& path, const char* name, std::string& text);

}  // namespace qv::tools
