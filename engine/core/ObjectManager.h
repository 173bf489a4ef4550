// Named variables of an object, read and written as text.
//
// Each name is bound to a member variable and to the converter that stores text
// into it; the text form read back follows from that converter:
//
//   integer    (std::atomic<int>)  from text: atoi          to text: "%d"
//   string     (std::string)       from text: a copy        to text: a copy
//
// SetOption of a name nobody bound makes an empty string variable for it first;
// GetOption of such a name gives the empty text and makes nothing. A binding may
// name a critical section that guards its variable; SetOption and GetOption take it
// (and only it) while they convert, so they may be called with the guard held.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::engine {

// Stores `text` into the variable.
using OptionFromText = void (*)(void* variable, const char* text);

void IntFromText(void* variable, const char* text);
void CStringFromText(void* variable, const char* text);

struct OptionBinding {
    void* variable = nullptr;
    OptionFromText fromText = nullptr;
    CRITICAL_SECTION* guard = nullptr;
};

// The text of the bound variable, by the kind its converter stores.
std::string OptionToText(const OptionBinding& binding);

// h := h * 65599 + c over the name's characters, each a signed byte, from 0, 32-bit.
std::uint32_t HashOptionName(const char* name);

struct OptionNameHash {
    std::size_t operator()(const std::string& name) const { return HashOptionName(name.c_str()); }
};

class ObjectManager {
  public:
    ObjectManager() = default;
    virtual ~ObjectManager() = default;
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    void BindInt(const char* name, std::atomic<int>* variable, CRITICAL_SECTION* guard = nullptr);
    void BindString(const char* name, std::string* variable, CRITICAL_SECTION* guard = nullptr);

    // Stores the text into the named variable (made as a string variable when unknown).
    void SetOption(const char* name, const char* text);
    // The variable's text; the empty text for an unknown name (nothing is made).
    std::string GetOption(const char* name) const;
    bool HasOption(const char* name) const;
    std::size_t OptionCount() const;

    // Every variable's name and text, to go back to through RestoreOptions.
    using OptionTexts = std::vector<std::pair<std::string, std::string>>;
    OptionTexts SnapshotOptions() const;
    // Stores each text of the snapshot back into its variable, and forgets the
    // variables SetOption made for unknown names since the snapshot was taken.
    void RestoreOptions(const OptionTexts& snapshot);

  private:
    void Bind(const char* name, void* variable, OptionFromText fromText, CRITICAL_SECTION* guard);

    mutable std::mutex mapLock_;  // the map's shape; variables have their own guards
    std::unordered_map<std::string, OptionBinding, OptionNameHash> options_;
    std::list<std::string> onDemand_;  // string variables SetOption made for unknown names
};

}  // namespace qv::engine
