#include "engine/system/AutoUpdate.h"

#include <cstdlib>

#include "common/StringUtil.h"

namespace qv::engine {

std::string DescribeComFailure(const char* what, HRESULT hr) {
    char message[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(hr), 0, message, sizeof(message), nullptr);
    while (length > 0 &&
           (message[length - 1] == '\r' || message[length - 1] == '\n' || message[length - 1] == ' '))
        message[--length] = '\0';
    if (length == 0) return StringFormat("%s (0x%08lX)", what, static_cast<unsigned long>(hr));
    return StringFormat("%s: %s (0x%08lX)", what, message, static_cast<unsigned long>(hr));
}

namespace {

AutoUpdateAnswer Failure(const char* what, HRESULT hr) {
    return {false, DescribeComFailure(what, hr)};
}

HRESULT Open(IAutoUpdateService& service, std::unique_ptr<IAutoUpdateSettings>& settings) {
    const HRESULT hr = service.OpenSettings(settings);
    if (FAILED(hr)) return hr;
    return settings ? S_OK : E_POINTER;
}

}  // namespace

AutoUpdateAnswer GetAutoUpdateLevel(IAutoUpdateService& service) {
    std::unique_ptr<IAutoUpdateSettings> settings;
    HRESULT hr = Open(service, settings);
    if (FAILED(hr)) return Failure("Could not open the Automatic Updates settings", hr);
    long notification = 0;
    hr = settings->GetNotificationLevel(notification);
    if (FAILED(hr)) return Failure("Could not read the Automatic Updates level", hr);
    switch (notification) {
        case 4:
            return {true, "1"};
        case 3:
            return {true, "2"};
        case 2:
            return {true, "3"};
        default:
            return {true, "0"};
    }
}

AutoUpdateAnswer SetAutoUpdateLevel(IAutoUpdateService& service, const std::string& levelText) {
    const long level = std::strtol(levelText.c_str(), nullptr, 10);
    std::unique_ptr<IAutoUpdateSettings> settings;
    HRESULT hr = Open(service, settings);
    if (FAILED(hr)) return Failure("Could not open the Automatic Updates settings", hr);
    switch (level) {
        case 1:
            hr = settings->PutNotificationLevel(4);
            if (SUCCEEDED(hr)) hr = settings->PutScheduledInstallationDay(0);
            if (SUCCEEDED(hr)) hr = settings->PutScheduledInstallationTime(3);
            break;
        case 2:
            hr = settings->PutNotificationLevel(3);
            break;
        case 3:
            hr = settings->PutNotificationLevel(2);
            break;
        default:
            hr = settings->PutNotificationLevel(1);
            break;
    }
    if (FAILED(hr)) return Failure("Could not change the Automatic Updates level", hr);
    hr = settings->Save();
    if (FAILED(hr)) return Failure("Could not save the Automatic Updates level", hr);
    return {true, "1"};
}

}  // namespace qv::engine
