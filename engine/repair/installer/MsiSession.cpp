#include "engine/repair/installer/MsiSession.h"

#include <algorithm>
#include <cstring>

#include "common/Handle.h"

namespace qv::engine {

namespace {

constexpr DWORD kFirstPropertyBuffer = 1024;
constexpr UINT kInstallMessageFatalExit = 0;

using CloseHandleProc = UINT(WINAPI*)(unsigned long);
using CreateRecordProc = unsigned long(WINAPI*)(UINT);
using EvaluateConditionProc = int(WINAPI*)(unsigned long, const char*);
using GetPropertyProc = UINT(WINAPI*)(unsigned long, const char*, char*, DWORD*);
using ProcessMessageProc = int(WINAPI*)(unsigned long, UINT, unsigned long);
using RecordSetStringProc = UINT(WINAPI*)(unsigned long, UINT, const char*);
using SetPropertyProc = UINT(WINAPI*)(unsigned long, const char*, const char*);

class SystemMsiSession : public IMsiSession {
  public:
    explicit SystemMsiSession(unsigned long handle) : handle_(handle) {}

    bool Bind() {
        char folder[MAX_PATH] = {};
        const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return false;
        library_.reset(LoadLibraryA((std::string(folder, length) + "\\msi.dll").c_str()));
        return LookUp("MsiCloseHandle", close_) && LookUp("MsiCreateRecord", createRecord_) &&
               LookUp("MsiEvaluateConditionA", evaluate_) && LookUp("MsiGetPropertyA", getProperty_) &&
               LookUp("MsiProcessMessage", processMessage_) && LookUp("MsiRecordSetStringA", setString_) &&
               LookUp("MsiSetPropertyA", setProperty_);
    }

    UINT GetProperty(const std::string& name, char* buffer, DWORD& characters) override {
        return getProperty_(handle_, name.c_str(), buffer, &characters);
    }
    UINT SetProperty(const std::string& name, const std::string& value) override {
        return setProperty_(handle_, name.c_str(), value.c_str());
    }
    MsiCondition EvaluateCondition(const std::string& condition) override {
        const int answer = evaluate_(handle_, condition.c_str());
        return answer >= 0 && answer <= 3 ? static_cast<MsiCondition>(answer) : MsiCondition::Error;
    }
    int ProcessFatalMessage(const std::vector<std::string>& fields) override {
        const unsigned long record = createRecord_(static_cast<UINT>(fields.size()));
        if (!record) return -1;
        for (size_t i = 0; i < fields.size(); ++i) {
            const UINT status = setString_(record, static_cast<UINT>(i), fields[i].c_str());
            if (status == ERROR_INVALID_HANDLE) {
                close_(record);
                throw MsiRuntimeError("MsiRecordField::Sestring: invalid handle");
            }
            if (status == ERROR_INVALID_PARAMETER) {
                close_(record);
                throw MsiArgumentError("MsiRecordField::Sestring: invalid parameter");
            }
        }
        const int answer = processMessage_(handle_, kInstallMessageFatalExit, record);
        close_(record);
        return answer;
    }

  private:
    template <class Function>
    bool LookUp(const char* name, Function& function) {
        function =
            library_
                ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library_.get(), name)))
                : nullptr;
        return function != nullptr;
    }

    unsigned long handle_;
    Module library_;
    CloseHandleProc close_ = nullptr;
    CreateRecordProc createRecord_ = nullptr;
    EvaluateConditionProc evaluate_ = nullptr;
    GetPropertyProc getProperty_ = nullptr;
    ProcessMessageProc processMessage_ = nullptr;
    RecordSetStringProc setString_ = nullptr;
    SetPropertyProc setProperty_ = nullptr;
};

}  // namespace

std::unique_ptr<IMsiSession> OpenSystemMsiSession(unsigned long sessionHandle) {
    auto session = std::make_unique<SystemMsiSession>(sessionHandle);
    if (!session->Bind()) return nullptr;
    return session;
}

std::string Msi::GetProperty(const std::string& name) {
    std::string buffer(kFirstPropertyBuffer, '\0');
    DWORD characters = kFirstPropertyBuffer;
    UINT status = session_.GetProperty(name, buffer.data(), characters);
    if (status == ERROR_MORE_DATA) {
        buffer.assign(static_cast<size_t>(characters) + 1, '\0');
        characters += 1;
        status = session_.GetProperty(name, buffer.data(), characters);
    }
    if (status == ERROR_INVALID_HANDLE) throw MsiRuntimeError("GetProperty: invalid handle");
    if (status == ERROR_INVALID_PARAMETER) throw MsiArgumentError("GetProperty: invalid parameter");
    if (status != ERROR_SUCCESS) throw MsiRuntimeError("GetProperty: function failed");
    // The installer says how many characters it wrote; never read past the buffer.
    buffer.resize(std::min<size_t>(characters, buffer.size()));
    buffer.resize(strnlen(buffer.c_str(), buffer.size()));
    return buffer;
}

std::string Msi::SetProperty(const std::string& name) {
    std::string previous;
    try {
        previous = GetProperty(name);
    } catch (const std::exception& error) {
        throw MsiRuntimeError(std::string("SetProperty: ") + error.what());
    }
    const UINT status = session_.SetProperty(name, "TRUE");
    if (status == ERROR_INVALID_HANDLE) throw MsiRuntimeError("SetProperty: invalid handle");
    if (status == ERROR_INVALID_PARAMETER) throw MsiArgumentError("SetProperty: invalid parameter");
    if (status != ERROR_SUCCESS) throw MsiRuntimeError("SetProperty: function failed");
    return previous;
}

bool Msi::EvaluateCondition(const std::string& condition) {
    switch (session_.EvaluateCondition(condition)) {
        case MsiCondition::True:
            return true;
        case MsiCondition::False:
            return false;
        default:
            throw MsiRuntimeError("EvaluateCondition: error evaluating condition");
    }
}

void Msi::ProcessMessage(const std::string& format, const std::string& insert) {
    if (session_.ProcessFatalMessage({format, insert}) == -1)
        throw MsiArgumentError("ProcessMessage: An invalid parameter or handle was supplied");
}

}  // namespace qv::engine
