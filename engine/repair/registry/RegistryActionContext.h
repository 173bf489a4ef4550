// RegistryActionContext: a cursor over the registry. It keeps a stack of open keys
// below one predefined root, each with the name it was opened by, so that walks of a
// key tree open, read and close keys relative to the top of the stack:
//
//     RegistryActionContext cursor;
//     cursor.SetUserSid(sid);                    // HKEY_CURRENT_USER means HKU\<sid>
//     cursor.OpenRoot(HKEY_CURRENT_USER);        // stack: HKEY_CURRENT_USER
//     cursor.OpenKey("Software", KEY_READ);      // stack: ..., Software
//     cursor.GetPath();                          // "HKEY_CURRENT_USER\Software"
//     cursor.CloseKey();
//
// Operations answer Win32 codes and never throw. After Cancel every operation that
// checks the cancel flag answers ERROR_CANCELLED until Reset. The stack operations
// hold the cursor's lock. With the access fix on, a key that refuses OpenKey or
// CreateKey is opened after its access list has been replaced (see RegistryAccess.h);
// the list is put back as soon as the key is open (the handle keeps its access).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/Handle.h"

namespace qv::engine {

struct RegistryKeyInfo {
    DWORD subkeyCount = 0;
    DWORD valueCount = 0;
    DWORD longestSubkeyName = 0;
    DWORD longestValueName = 0;
    DWORD longestClass = 0;
    DWORD longestValueData = 0;
    DWORD securityDescriptorSize = 0;
    FILETIME lastWriteTime = {};
};

// The predefined key of a root name (long name or short form, without regard to case),
// and the long name of a predefined key; null and empty when unknown.
HKEY PredefinedKeyHandle(const std::string& name);
std::string PredefinedKeyLongName(HKEY key);

class RegistryActionContext {
  public:
    RegistryActionContext() = default;
    // Closes every key above the root and the cursor's user hive.
    virtual ~RegistryActionContext();
    RegistryActionContext(const RegistryActionContext&) = delete;
    RegistryActionContext& operator=(const RegistryActionContext&) = delete;

    // Empties the stack and pushes a predefined root under its long name. With a user
    // SID set, HKEY_CURRENT_USER pushes the user's hive (still named HKEY_CURRENT_USER).
    // ERROR_TOO_MANY_OPEN_FILES when keys above the root are open (nothing changes);
    // ERROR_INVALID_HANDLE, with an empty stack, for a key that is no known root.
    virtual LONG OpenRoot(HKEY root);
    // Opens path (outer backslashes stripped) below the top key with access, the
    // cursor's and the process-wide extra access, and pushes it under that name.
    virtual LONG OpenKey(const std::string& path, REGSAM access);
    // Creates (or opens) path below the top key one component at a time and pushes the
    // last one under the whole path. disposition (may be null) gets the last step's.
    virtual LONG CreateKey(const std::string& path, REGSAM access, DWORD options,
                           SECURITY_ATTRIBUTES* security, DWORD* disposition, const char* keyClass);
    // Pops the top key; the root is popped without being closed. ERROR_NO_MORE_ITEMS
    // on an empty stack.
    virtual LONG CloseKey();
    // Closes every key above the root.
    virtual LONG CloseAll();
    // Deletes the subkey `name` of the top key with everything below it, taking
    // ownership of keys that refuse access.
    // Side effects: deletes keys; surviving keys keep their new owner and access list.
    virtual LONG DeleteKey(const std::string& name);
    virtual LONG EnumKey(DWORD index, char* name, DWORD* nameLength, char* keyClass, DWORD* classLength,
                         FILETIME* lastWrite);
    // False when there is no top key or the subkey is reported missing.
    virtual bool KeyExists(const std::string& name);
    // Extra access bits for this cursor, or for every cursor of the process.
    virtual REGSAM AddAccessFlags(REGSAM flags, bool processWide);
    virtual REGSAM RemoveAccessFlags(REGSAM flags, bool processWide);
    // Deletes a value of the top key, taking ownership of it when it refuses access.
    // Side effects: deletes the value.
    virtual LONG DeleteValue(const std::string& name);
    virtual LONG EnumValue(DWORD index, char* name, DWORD* nameLength, DWORD* type, BYTE* data,
                           DWORD* dataSize);
    virtual LONG QueryValue(const std::string& name, DWORD* type, BYTE* data, DWORD* dataSize);
    // Side effects: sets the value.
    virtual LONG SetValue(const std::string& name, DWORD type, const BYTE* data, DWORD dataSize);
    virtual bool ValueExists(const std::string& name);
    virtual LONG QueryInfo(RegistryKeyInfo& info);
    // Stores the code and sets the cancel flag (the first call wins).
    virtual void Cancel(LONG code);
    // Closes all keys above the root, clears the cancel flag and empties the stack.
    virtual void Reset();
    // The names of the stack joined by backslashes.
    virtual std::string GetPath();
    // The top name's text after its last backslash.
    virtual std::string GetKeyName();
    virtual std::string GetUserSid();
    // Opens HKEY_USERS\<sid> as the user hive; nothing changes when it does not open or
    // the current hive is the root of the stack. Returns the SID in use afterwards.
    virtual std::string SetUserSid(const std::string& sid);
    // The key at index (negative: from the top, -1 the top key); null outside the stack.
    virtual HKEY GetKeyAt(int index);

    // The wide operations: names and data exactly as the registry holds them (the
    // 8-bit ones above give the names and string data of the ANSI code page).
    //
    // Opens one key (or a backslash path) below the top key and pushes it; with
    // REG_OPTION_OPEN_LINK in options a link is opened itself, not the key it leads to.
    virtual LONG OpenKeyW(const std::wstring& path, REGSAM access, DWORD options);
    // Creates (or opens) path below the top key one component at a time and pushes the
    // last one. With REG_OPTION_CREATE_LINK the last component is made a link (which
    // must not exist yet). disposition (may be null) gets the last step's.
    virtual LONG CreateKeyW(const std::wstring& path, REGSAM access, DWORD options, DWORD* disposition);
    // The whole name of the top key's subkey or value at index, and the value's type and
    // bytes (strings as UTF-16, whatever their size).
    virtual LONG EnumKeyW(DWORD index, std::wstring& name);
    virtual LONG EnumValueW(DWORD index, std::wstring& name, DWORD& type, std::string& data);
    virtual LONG QueryValueW(const std::wstring& name, DWORD& type, std::string& data);
    // Sets a value of the top key to exactly these bytes (no terminator is added).
    // Side effects: sets the value.
    virtual LONG SetValueW(const std::wstring& name, DWORD type, const std::string& data);
    // True when the top key was opened with REG_OPTION_OPEN_LINK and is a registry link.
    virtual bool TopIsLink();

    // Takes over, for the moment of opening, the access list of keys that refuse OpenKey
    // (single-component names) or CreateKey.
    void SetAccessFix(bool on) { accessFix_ = on; }
    LONG CancelCode() const { return cancelCode_; }
    size_t Depth();

  private:
    struct Entry {
        HKEY key = nullptr;
        std::string name;   // as GetPath shows it
        std::wstring wide;  // the name the key was opened by, when opened by a wide name
        DWORD options = 0;  // the options it was opened with
    };

    bool Cancelled() const { return cancelled_.load(); }
    LONG CreateKeyPath(const std::wstring& path, REGSAM access, DWORD options, SECURITY_ATTRIBUTES* security,
                       DWORD* disposition, const wchar_t* keyClass);
    LONG CloseTopLocked();
    REGSAM ExtraAccess() const;

    std::recursive_mutex lock_;
    std::vector<Entry> stack_;
    std::atomic<bool> cancelled_{false};
    LONG cancelCode_ = 0;
    std::string userSid_;
    RegKey userHive_;
    REGSAM extraAccess_ = 0;
    bool accessFix_ = false;
};

}  // namespace qv::engine
