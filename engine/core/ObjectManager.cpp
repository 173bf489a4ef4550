#include "engine/core/ObjectManager.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "common/CriticalSection.h"

namespace qv::engine {

void IntFromText(void* variable, const char* text) {
    static_cast<std::atomic<int>*>(variable)->store(std::atoi(text ? text : ""));
}

void CStringFromText(void* variable, const char* text) {
    static_cast<std::string*>(variable)->assign(text ? text : "");
}

std::string OptionToText(const OptionBinding& binding) {
    if (binding.fromText == &IntFromText) {
        return std::to_string(static_cast<const std::atomic<int>*>(binding.variable)->load());
    }
    if (binding.fromText == &CStringFromText) return *static_cast<const std::string*>(binding.variable);
    return std::string();
}

std::uint32_t HashOptionName(const char* name) {
    std::uint32_t h = 0;
    for (const char* p = name; p && *p; ++p) {
        h = h * 65599u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*p)));
    }
    return h;
}

void ObjectManager::Bind(const char* name, void* variable, OptionFromText fromText, CRITICAL_SECTION* guard) {
    std::lock_guard<std::mutex> lock(mapLock_);
    OptionBinding& binding = options_[name];
    binding.variable = variable;
    binding.fromText = fromText;
    binding.guard = guard;
}

void ObjectManager::BindInt(const char* name, std::atomic<int>* variable, CRITICAL_SECTION* guard) {
    Bind(name, variable, &IntFromText, guard);
}

void ObjectManager::BindString(const char* name, std::string* variable, CRITICAL_SECTION* guard) {
    Bind(name, variable, &CStringFromText, guard);
}

// A guarded variable is converted under its guard alone (the map lock is released
// first), so no thread ever waits for one lock while holding the other; an
// unguarded one is converted under the map lock.
void ObjectManager::SetOption(const char* name, const char* text) {
    std::unique_lock<std::mutex> lock(mapLock_);
    const std::string key = name ? name : "";
    auto found = options_.find(key);
    if (found == options_.end()) {
        onDemand_.emplace_back();
        OptionBinding binding;
        binding.variable = &onDemand_.back();
        binding.fromText = &CStringFromText;
        found = options_.emplace(key, binding).first;
    }
    OptionBinding& binding = found->second;
    if (binding.guard) {
        const OptionBinding guarded = binding;
        lock.unlock();
        CriticalSectionScope guard(guarded.guard);
        guarded.fromText(guarded.variable, text);
        return;
    }
    binding.fromText(binding.variable, text);
}

std::string ObjectManager::GetOption(const char* name) const {
    std::unique_lock<std::mutex> lock(mapLock_);
    const auto found = options_.find(name ? name : "");
    if (found == options_.end()) return std::string();
    const OptionBinding binding = found->second;
    if (!binding.guard) return OptionToText(binding);
    lock.unlock();
    CriticalSectionScope guard(binding.guard);
    return OptionToText(binding);
}

bool ObjectManager::HasOption(const char* name) const {
    std::lock_guard<std::mutex> lock(mapLock_);
    return options_.count(name ? name : "") != 0;
}

std::size_t ObjectManager::OptionCount() const {
    std::lock_guard<std::mutex> lock(mapLock_);
    return options_.size();
}

ObjectManager::OptionTexts ObjectManager::SnapshotOptions() const {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(mapLock_);
        names.reserve(options_.size());
        for (const auto& option : options_) names.push_back(option.first);
    }
    OptionTexts snapshot;
    snapshot.reserve(names.size());
    for (std::string& name : names) {
        std::string text = GetOption(name.c_str());
        snapshot.emplace_back(std::move(name), std::move(text));
    }
    return snapshot;
}

void ObjectManager::RestoreOptions(const OptionTexts& snapshot) {
    std::set<std::string> kept;
    for (const auto& [name, text] : snapshot) {
        SetOption(name.c_str(), text.c_str());
        kept.insert(name);
    }
    // A variable made on demand is unguarded, so nothing reads it outside the map lock.
    std::lock_guard<std::mutex> lock(mapLock_);
    std::set<const void*> madeOnDemand, forgotten;
    for (const std::string& text : onDemand_) madeOnDemand.insert(&text);
    for (auto option = options_.begin(); option != options_.end();) {
        const void* variable = option->second.variable;
        if (kept.count(option->first) != 0 || madeOnDemand.count(variable) == 0) {
            ++option;
            continue;
        }
        forgotten.insert(variable);
        option = options_.erase(option);
    }
    onDemand_.remove_if([&forgotten](const std::string& text) { return forgotten.count(&text) != 0; });
}

}  // namespace qv::engine
