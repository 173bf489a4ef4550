#include "app/Settings.h"

#include "framework/App.h"

namespace qv::app {

int ProfileSettings::Read(const IntSetting& setting) const {
    return static_cast<int>(m_app.GetProfileInt(kSettingsSection, setting.name, setting.defaultValue));
}

DWORD ProfileSettings::Read(const UnsignedSetting& setting) const {
    return m_app.GetProfileInt(kSettingsSection, setting.name, static_cast<int>(setting.defaultValue));
}

std::string ProfileSettings::Read(const TextSetting& setting) const {
    return m_app.GetProfileString(kSettingsSection, setting.name, setting.defaultValue);
}

bool ProfileSettings::Write(const IntSetting& setting, int value) {
    return m_app.WriteProfileInt(kSettingsSection, setting.name, value);
}

bool ProfileSettings::Write(const UnsignedSetting& setting, DWORD value) {
    return m_app.WriteProfileInt(kSettingsSection, setting.name, static_cast<int>(value));
}

bool ProfileSettings::Write(const TextSetting& setting, const std::string& value) {
    return m_app.WriteProfileString(kSettingsSection, setting.name, value.c_str());
}

void UseSettingsKey(CApp& app, const std::string& productName) {
    app.SetRegistryKey(productName.c_str());
    app.SetProfileName(productName.c_str());
}

}  // namespace qv::app
