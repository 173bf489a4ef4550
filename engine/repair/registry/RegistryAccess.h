// Registry access for the removal commands and the registry matchers: root names,
// opening and creating keys from a path text, taking over the access list of keys
// that refuse the engine, deleting key trees and values, and editing string values.
//
// Taking over access. A key whose access list denies the engine is opened anyway:
// its list is saved, replaced by one that grants full access to the process's user
// and to LocalSystem, and put back once the engine is done with the key:
//
//     KeyAccessChain chain = OpenKeyWithAccessFix(userHive, "HKLM\\SOFTWARE\\Bad");
//     if (chain.Opened()) { ... chain.Key() ... }
//     RestoreKeySecurity(chain);  // also done when the chain goes out of scope
//
// Paths are texts "root\sub\key" whose root is named as RegistryRootFromName says;
// userHive is what "HKCU" names (the engine's HKEY_USERS\<MiscUserSID>, see
// registryremoval/RegistryQuarantine.h), and "HKCU" names no root without one.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/Handle.h"
#include "common/Registry.h"

namespace qv::engine {

// The root named by name, without regard to case: "HKEY_CLASSES_ROOT"/"HKCR",
// "HKEY_CURRENT_USER"/"HKCU" (userHive; null when there is none), "HKEY_LOCAL_MACHINE"/
// "HKLM", "HKEY_USERS"/"HKU", "HKEY_CURRENT_CONFIG"/"HKCC"; null for any other name.
HKEY RegistryRootFromName(const std::string& name, HKEY userHive);

// A copy of the SID of the process token's user; empty when it cannot be read.
std::vector<BYTE> QueryTokenUserSid();

// A security descriptor whose DACL grants KEY_ALL_ACCESS, inherited by subkeys, to
// `userSid` and to LocalSystem. Empty when it cannot be built.
std::vector<BYTE> BuildFullAccessDacl(const std::vector<BYTE>& userSid);

// The DACL of parent\name as a self-relative security descriptor; empty when it
// cannot be read. The wide forms name the key exactly as the registry does and pass
// options to the open (REG_OPTION_OPEN_LINK: a link itself, not its target).
std::vector<BYTE> SaveKeySecurity(HKEY parent, const std::string& name);
std::vector<BYTE> SaveKeySecurity(HKEY parent, const std::wstring& name, DWORD options);
// Puts the DACL of `descriptor` on parent\name. Side effects: changes the key's access.
bool SetKeySecurity(HKEY parent, const std::string& name, const std::vector<BYTE>& descriptor);
bool SetKeySecurity(HKEY parent, const std::wstring& name, const std::vector<BYTE>& descriptor,
                    DWORD options);

// Opens parent\name (one path component) with `access`. When that is refused and the
// process's user is known, the key's DACL is saved into savedDacl, replaced by the
// full-access list and the open is tried again; when that open fails too the old DACL
// is put back at once. savedDacl stays empty when nothing was changed.
// Side effects: may change the key's DACL until the caller puts savedDacl back.
LONG OpenSubkeyWithAccessFix(HKEY parent, const std::string& name, REGSAM access,
                             std::vector<BYTE>& savedDacl, HKEY& key);
LONG OpenSubkeyWithAccessFix(HKEY parent, const std::wstring& name, REGSAM access, DWORD options,
                             std::vector<BYTE>& savedDacl, HKEY& key);

// True when key, parent\name opened with REG_OPTION_OPEN_LINK, is a registry link: it
// holds a REG_LINK "SymbolicLinkValue" and opening the name normally leads to another
// key or to none. A key that merely holds such a value is no link.
bool IsRegistryLink(HKEY parent, const std::wstring& name, HKEY key);

// The registry's full name of an open key ("\REGISTRY\MACHINE\..."); empty when it
// cannot be read.
std::wstring RegistryKeyObjectName(HKEY key);

// One key opened by OpenKeyWithAccessFix.
struct KeyAccessEntry {
    std::string name;             // one path component
    HKEY parent = nullptr;        // the key below which it was opened
    RegKey key;                   // opened with KEY_ALL_ACCESS
    std::vector<BYTE> savedDacl;  // its former DACL when it had to be replaced
};

// The keys on the way to a key, each opened with full access. Move-only; puts every
// changed DACL back when it goes out of scope.
class KeyAccessChain {
  public:
    KeyAccessChain() = default;
    ~KeyAccessChain();
    KeyAccessChain(KeyAccessChain&& other) noexcept : entries_(std::move(other.entries_)) {
        other.entries_.clear();
    }
    KeyAccessChain& operator=(KeyAccessChain&& other) noexcept;
    KeyAccessChain(const KeyAccessChain&) = delete;
    KeyAccessChain& operator=(const KeyAccessChain&) = delete;

    // True when the whole path was opened.
    bool Opened() const { return opened_; }
    // The innermost key (the root itself for a path without subkey); null when not opened.
    HKEY Key() const { return key_; }
    const std::vector<KeyAccessEntry>& Entries() const { return entries_; }

  private:
    friend KeyAccessChain OpenKeyChainWithAccessFix(HKEY root, const std::string& subkeyPath, REGSAM access);
    friend void RestoreKeySecurity(KeyAccessChain& chain);

    std::vector<KeyAccessEntry> entries_;
    bool opened_ = false;
    HKEY key_ = nullptr;
};

// Opens the path one component at a time with KEY_ALL_ACCESS, taking over the access
// of every key on the way that refuses it (trailing backslashes are ignored). Not
// Opened when the root is unknown or a key cannot be opened; what was changed on the
// way is then already put back.
// Side effects: keys on the way may carry the full-access list until RestoreKeySecurity.
KeyAccessChain OpenKeyWithAccessFix(HKEY userHive, const std::string& path);

// The same below a root key that is already known, each key opened with `access`
// (subkeyPath may be empty: the chain then holds no key of its own and Key() is root).
KeyAccessChain OpenKeyChainWithAccessFix(HKEY root, const std::string& subkeyPath, REGSAM access);

// Closes the chain's keys from the innermost out and puts every saved DACL back.
void RestoreKeySecurity(KeyAccessChain& chain);

// Sets a value to exactly these bytes: no terminator is added to string data, whatever
// its size. Side effects: sets the value.
LONG WriteRegistryValueExact(HKEY key, const std::wstring& valueName, DWORD type, const std::string& data);

// The text of a value's registry bytes up to its first NUL: UTF-16 units for the string
// types, the bytes as 8-bit text for every other type.
std::wstring RegistryValueText(DWORD type, const std::string& data);

// The value's data taken as text up to its first zero byte.
std::string RegistryDataText(const std::string& data);

// True when the value exists below the path (opened through the access fix) and the
// search text is empty or occurs in its text (RegistryValueText), both lower-cased by
// the system's rules.
bool RegistryValueMatches(HKEY userHive, const std::string& path, const std::string& valueName,
                          const std::string& searchText);

// The text with every occurrence of search, found without regard to case, replaced;
// the rest of the text keeps its bytes. An empty search leaves the text as it is.
std::wstring ReplaceNoCaseKeepingText(const std::wstring& text, const std::wstring& search,
                                      const std::wstring& replacement);

// With an empty search text, deletes the value; otherwise replaces the search text in a
// REG_SZ or REG_EXPAND_SZ value (found without regard to case, the rest of its UTF-16
// text kept as it was) and writes it back with its type and a terminating NUL. Values
// of other types are refused. Keys on the way are opened through the access fix.
// Side effects: deletes or rewrites the value; changes DACLs for the operation only.
bool ReplaceRegistryValue(HKEY userHive, const std::string& path, const std::string& valueName,
                          const std::string& searchText, const std::string& replacement);

// Deletes root\subkeyPath with everything below it, taking over the access of every key
// of the tree that refuses it (and of keys above it that refuse to be read). Keys of the
// tree are opened without following links: a link is deleted itself, and the key it
// leads to is never touched. Keys above it are reached as any path is, through links.
// Win32 code: ERROR_SUCCESS,
// ERROR_PATH_NOT_FOUND when the root is unknown or the key does not exist, ERROR_INVALID_PARAMETER for an
// empty subkey path (a root is never emptied). removedSomething tells whether any key was deleted, so a
// failure after a partial delete can be told from one that changed nothing. Side effects: deletes keys; DACLs
// of keys that survive are put back.
LONG DeleteRegistryKeyTree(HKEY root, const std::string& subkeyPath, bool& removedSomething);

// Makes the process's user the owner of parent\name and replaces its DACL by the
// full-access list (so no deny entry survives). Enables the take-ownership and
// security privileges of the process token. Win32 code of the first failure.
// Side effects: changes the key's owner and DACL for good.
LONG TakeKeyOwnership(HKEY parent, const std::string& name);

// Deletes root\path (path non-empty) with all subkeys, taking ownership of keys that
// refuse access. Win32 code; keys that survive keep their new owner and DACL.
LONG DeleteKeyTreeWithOwnership(HKEY root, const std::string& path);
// Deletes a value of root\path, taking ownership of the key when it refuses access.
LONG DeleteValueWithOwnership(HKEY root, const std::string& path, const std::string& valueName);

}  // namespace qv::engine
