// The Windows Automatic Updates level on the engine's scale 0 to 3:
//
//   engine level   NotificationLevel read        NotificationLevel written
//   "0"            any other (0, 1, ...)         1 (disabled), for any level but 1-3
//   "1"            4 (scheduled installation)    4, every day (0) at 03:00 (3)
//   "2"            3 (notify before install)     3
//   "3"            2 (notify before download)    2
//
// The settings object is reached through IAutoUpdateService: the system's Automatic
// Updates object (loaded at run time through COM) or, in tests, an in-memory one.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace qv::engine {

class IAutoUpdateSettings {
  public:
    virtual ~IAutoUpdateSettings() = default;
    virtual HRESULT GetNotificationLevel(long& level) = 0;
    virtual HRESULT PutNotificationLevel(long level) = 0;
    virtual HRESULT PutScheduledInstallationDay(long day) = 0;
    virtual HRESULT PutScheduledInstallationTime(long hour) = 0;
    virtual HRESULT Save() = 0;
};

class IAutoUpdateService {
  public:
    virtual ~IAutoUpdateService() = default;
    // Creates the Automatic Updates object and hands out its settings.
    virtual HRESULT OpenSettings(std::unique_ptr<IAutoUpdateSettings>& settings) = 0;
};

// An answer of the two operations: the result text, or the reason it failed.
struct AutoUpdateAnswer {
    bool ok = false;
    std::string text;  // the level ("0" to "3"), "1" for a saved change, or the error message
};

// The current level on the engine's scale.
AutoUpdateAnswer GetAutoUpdateLevel(IAutoUpdateService& service);

// Writes the level given as a signed decimal text (text that is no number reads as 0)
// and saves the settings; "1" only when the change was saved.
// Side effects: changes the system's Automatic Updates settings.
AutoUpdateAnswer SetAutoUpdateLevel(IAutoUpdateService& service, const std::string& levelText);

// The system's Automatic Updates object. COM must be initialised on the calling thread.
std::unique_ptr<IAutoUpdateService> CreateSystemAutoUpdateService();

// "<what>: <the system's message for hr> (0x<hr>)".
std::string DescribeComFailure(const char* what, HRESULT hr);

}  // namespace qv::engine
