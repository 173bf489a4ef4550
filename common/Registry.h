// Registry helpers: recursive copy of a key, and reading and writing string values.
// Values read are treated as hostile: every read is bounded by the size the system
// returned, the type is checked and the text is terminated here.
#pragma once

#include <windows.h>

#include <string>

// How a value was read (the readers below).
enum class ValueRead { Read, Missing, Failed };

// The most bytes of one value that is read whole, and the most a key's enumeration
// makes room for: a larger value is refused (Failed), never cut.
constexpr DWORD kMaxRegistryValueBytes = 1024 * 1024;

// Reads a value whole, sized by what the registry reports (it may grow between the
// two calls; the read is then tried again), with its type. Failed when it holds more
// than maxBytes. String data comes in the 8-bit form.
ValueRead ReadRegistryValue(HKEY key, const std::string& valueName, DWORD& type, std::string& data,
                            DWORD maxBytes = kMaxRegistryValueBytes);
// The same by the value's exact name, with the registry's own bytes (strings in UTF-16).
ValueRead ReadRegistryValueW(HKEY key, const std::wstring& valueName, DWORD& type, std::string& data,
                             DWORD maxBytes = kMaxRegistryValueBytes);
// A string value (REG_SZ or REG_EXPAND_SZ) up to its first NUL, or all of it when it
// has none; Failed for a value of another type. text is only changed when Read.
ValueRead ReadRegistryText(HKEY key, const std::string& valueName, std::string& text,
                           DWORD maxBytes = kMaxRegistryValueBytes);
// A REG_DWORD value; Failed for another type or another size.
ValueRead ReadRegistryDword(HKEY key, const std::string& valueName, DWORD& value);

// Copies the key root\path with its classes, subkeys and values of every type to
// targetRoot\targetPath (created when missing). True only when everything was copied:
// a name or value the buffers cannot hold fails the copy instead of being cut, and a
// target inside the source (the same key or one of its subkeys under the same root)
// is refused before anything is written.
// Side effects: creates keys and sets values under the target.
bool CopyRegistryKey(HKEY sourceRoot, const std::string& sourcePath, HKEY targetRoot,
                     const std::string& targetPath);

// Reads the string value (REG_SZ or REG_EXPAND_SZ) of root\path into text. A stored
// terminating NUL is dropped; a value written without one keeps all its characters.
// Returns the length of the text plus one (its size with a terminating NUL), or 0 with
// an empty text when the key or value is missing, not a string, empty, or longer than
// 259 characters.
DWORD RegReadString(const std::string& path, HKEY root, std::string& text, const std::string& valueName);

// The value's text, or defaultText when RegReadString gives 0.
std::string RegGetString(HKEY root, const std::string& path, const std::string& valueName,
                         const std::string& defaultText);

// Creates (or, failing that, opens) the key with full access and stores length bytes of
// text as REG_SZ. Nothing is reported. Side effects: creates the key, sets the value.
void RegWriteString(const std::string& path, HKEY root, const std::string& valueName, const char* text,
                    DWORD length);

// RegWriteString with the text's length without its NUL (the stored value has none).
void RegSetString(HKEY root, const std::string& path, const std::string& valueName, const std::string& text);
