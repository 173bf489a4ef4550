// The system's Automatic Updates object, created at run time through COM. Every
// interface comes from a call whose result was checked.
#include <wuapi.h>

#include "common/ComPtr.h"
#include "engine/system/AutoUpdate.h"

namespace qv::engine {

namespace {

// CLSID_AutomaticUpdates and IID_IAutomaticUpdates.
constexpr CLSID kAutomaticUpdatesClass = {
    0xbfe18e9c, 0x6d87, 0x4450, {0xb3, 0x7c, 0xe0, 0x2f, 0x0b, 0x37, 0x38, 0x03}};
constexpr IID kAutomaticUpdatesInterface = {
    0x673425bf, 0xc082, 0x4c7c, {0xbd, 0xfd, 0x56, 0x94, 0x64, 0xb8, 0xe0, 0xce}};

class SystemSettings : public IAutoUpdateSettings {
  public:
    SystemSettings(ComPtr<IAutomaticUpdates> updates, ComPtr<IAutomaticUpdatesSettings> settings)
        : updates_(std::move(updates)), settings_(std::move(settings)) {}

    HRESULT GetNotificationLevel(long& level) override {
        AutomaticUpdatesNotificationLevel value = aunlNotConfigured;
        const HRESULT hr = settings_->get_NotificationLevel(&value);
        if (SUCCEEDED(hr)) level = static_cast<long>(value);
        return hr;
    }
    HRESULT PutNotificationLevel(long level) override {
        return settings_->put_NotificationLevel(static_cast<AutomaticUpdatesNotificationLevel>(level));
    }
    HRESULT PutScheduledInstallationDay(long day) override {
        return settings_->put_ScheduledInstallationDay(
            static_cast<AutomaticUpdatesScheduledInstallationDay>(day));
    }
    HRESULT PutScheduledInstallationTime(long hour) override {
        return settings_->put_ScheduledInstallationTime(hour);
    }
    HRESULT Save() override { return settings_->Save(); }

  private:
    ComPtr<IAutomaticUpdates> updates_;
    ComPtr<IAutomaticUpdatesSettings> settings_;
};

class SystemAutoUpdateService : public IAutoUpdateService {
  public:
    HRESULT OpenSettings(std::unique_ptr<IAutoUpdateSettings>& settings) override {
        ComPtr<IAutomaticUpdates> updates;
        HRESULT hr = CoCreateInstance(kAutomaticUpdatesClass, nullptr, CLSCTX_ALL, kAutomaticUpdatesInterface,
                                      updates.ReceiveVoid());
        if (FAILED(hr)) return hr;
        if (!updates) return E_POINTER;
        ComPtr<IAutomaticUpdatesSettings> updateSettings;
        hr = updates->get_Settings(updateSettings.Receive());
        if (FAILED(hr)) return hr;
        if (!updateSettings) return E_POINTER;
        settings = std::make_unique<SystemSettings>(std::move(updates), std::move(updateSettings));
        return S_OK;
    }
};

}  // namespace

std::unique_ptr<IAutoUpdateService> CreateSystemAutoUpdateService() {
    return std::make_unique<SystemAutoUpdateService>();
}

}  // namespace qv::engine
