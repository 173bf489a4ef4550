// The installer session that the engine's custom actions run in, behind an interface
// so that tests hand the actions a session of their own. The system's session calls
// the Windows Installer library, looked up at run time by full path.
#pragma once

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::engine {

// Answers of the session's condition test, as the installer gives them.
enum class MsiCondition { False = 0, True = 1, None = 2, Error = 3 };

class IMsiSession {
  public:
    virtual ~IMsiSession() = default;
    // Win32 codes as the installer answers them (ERROR_MORE_DATA with the length
    // needed in characters, without the NUL).
    virtual UINT GetProperty(const std::string& name, char* buffer, DWORD& characters) = 0;
    virtual UINT SetProperty(const std::string& name, const std::string& value) = 0;
    virtual MsiCondition EvaluateCondition(const std::string& condition) = 0;
    // Sends a fatal-exit message made of the record's fields (field 0 the template);
    // the installer's answer (-1 for a bad handle or parameter).
    virtual int ProcessFatalMessage(const std::vector<std::string>& fields) = 0;
};

// The session of a custom action's handle; null when the installer library or one of
// its functions cannot be found.
std::unique_ptr<IMsiSession> OpenSystemMsiSession(unsigned long sessionHandle);

// The installer's errors as the custom actions raise them.
using MsiRuntimeError = std::runtime_error;
using MsiArgumentError = std::invalid_argument;

// The session's operations with the checks every action relies on.
class Msi {
  public:
    explicit Msi(IMsiSession& session) : session_(session) {}
    virtual ~Msi() = default;

    // The property's text (empty when unset). Throws "GetProperty: invalid handle"
    // (runtime) and "GetProperty: invalid parameter" (argument).
    std::string GetProperty(const std::string& name);
    // Sets the property to "TRUE" and answers its former value.
    std::string SetProperty(const std::string& name);
    // True or false; any other answer throws "EvaluateCondition: error evaluating condition".
    bool EvaluateCondition(const std::string& condition);
    // The installer's fatal-error message: the template and its one insert.
    void ProcessMessage(const std::string& format, const std::string& insert);

  protected:
    IMsiSession& session_;
};

}  // namespace qv::engine
