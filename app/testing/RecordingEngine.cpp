#include "app/testing/RecordingEngine.h"

#include <windows.h>

#include "tcl/TclAnswer.h"

namespace qv::app::testing {

RecordingEngine::RecordingEngine() : KYR(nullptr) {
    SetInterp(CreateInterp());
}

// A scan still running is not stopped here: the program must stop it first
// (the bridge waits for its threads).
RecordingEngine::~RecordingEngine() {
    CloseAndWaitForThreads();
}

Tcl_Interp* RecordingEngine::CreateInterp() {
    Tcl_Interp* interp = Tcl_CreateInterp();
    if (!interp) return nullptr;
    Tcl_CreateCommand(interp, "SetOption", &SetOptionProc, this, nullptr);
    Tcl_CreateCommand(interp, "GetOption", &GetOptionProc, this, nullptr);
    Tcl_CreateCommand(interp, "PreScan", &PreScanProc, this, nullptr);
    Tcl_CreateCommand(interp, "StartScan", &StartScanProc, this, nullptr);
    Tcl_CreateCommand(interp, "StopScan", &StopScanProc, this, nullptr);
    Tcl_CreateCommand(interp, "PostScan", &PostScanProc, this, nullptr);
    Tcl_CreateCommand(interp, "unknown", &UnknownProc, this, nullptr);
    return interp;
}

int RecordingEngine::Eval(const char* script) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        scripts_.emplace_back(script ? script : "");
    }
    return KYR::Eval(script);
}

std::vector<std::string> RecordingEngine::Scripts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return scripts_;
}

bool RecordingEngine::Evaluated(const std::string& script) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::string& s : scripts_)
        if (s == script) return true;
    return false;
}

void RecordingEngine::ClearScripts() {
    std::lock_guard<std::mutex> guard(lock_);
    scripts_.clear();
    optionsSet_.clear();
    calls_.clear();
}

std::string RecordingEngine::Option(const std::string& name) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = options_.find(name);
    return found == options_.end() ? std::string() : found->second;
}

void RecordingEngine::SetOptionValue(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> guard(lock_);
    options_[name] = value;
}

std::vector<std::string> RecordingEngine::OptionsSet() const {
    std::lock_guard<std::mutex> guard(lock_);
    return optionsSet_;
}

int RecordingEngine::SetOptionProc(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    auto* self = static_cast<RecordingEngine*>(data);
    if (argc != 3) return TclError(interp, "Should be: SetOption name value");
    std::lock_guard<std::mutex> guard(self->lock_);
    self->options_[argv[1]] = argv[2];
    self->optionsSet_.emplace_back(argv[1]);
    SetTclResult(interp, "1");
    return TCL_OK;
}

int RecordingEngine::GetOptionProc(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    auto* self = static_cast<RecordingEngine*>(data);
    if (argc != 2) return TclError(interp, "Should be: GetOption name");
    std::string value = "0";
    {
        std::lock_guard<std::mutex> guard(self->lock_);
        auto found = self->options_.find(argv[1]);
        if (found != self->options_.end()) value = found->second;
    }
    SetTclResult(interp, value);
    return TCL_OK;
}

void RecordingEngine::Answer(const std::string& name, int code, const std::string& result) {
    std::lock_guard<std::mutex> guard(lock_);
    answers_[name] = {code, result};
}

void RecordingEngine::AnswerWith(const std::string& name,
                                 std::function<std::string(const std::vector<std::string>& words)> answer) {
    std::lock_guard<std::mutex> guard(lock_);
    answerMakers_[name] = std::move(answer);
}

std::vector<std::vector<std::string>> RecordingEngine::Calls(const std::string& name) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::vector<std::string>> calls;
    for (const std::vector<std::string>& call : calls_)
        if (!call.empty() && call[0] == name) calls.push_back(call);
    return calls;
}

// The scan commands call back the program's commands as the engine's do.
int RecordingEngine::PreScanProc(ClientData data, Tcl_Interp* interp, int, const char*[]) {
    auto* self = static_cast<RecordingEngine*>(data);
    self->stop_.store(false);
    self->SetOptionValue("StatsScanNow", "1");
    if (Tcl_EvalEx(interp, "startProgressAnimation", 0, 0) != TCL_OK) return TCL_ERROR;
    SetTclResult(interp, "1");
    return TCL_OK;
}

int RecordingEngine::PostScanProc(ClientData data, Tcl_Interp* interp, int, const char*[]) {
    auto* self = static_cast<RecordingEngine*>(data);
    if (HANDLE gate = self->scanEndGate_.load()) WaitForSingleObject(gate, 60000);
    const int code = Tcl_EvalEx(interp, "stopProgressAnimation", 0, 0);
    self->SetOptionValue("StatsScanNow", "0");
    if (code != TCL_OK) return TCL_ERROR;
    SetTclResult(interp, "1");
    return TCL_OK;
}

int RecordingEngine::StartScanProc(ClientData data, Tcl_Interp* interp, int, const char*[]) {
    auto* self = static_cast<RecordingEngine*>(data);
    self->scanning_.store(true);
    self->SetOptionValue("StatsScanNow", "1");
    for (int waited = 0; waited < 60000 && !self->stop_.load(); waited += 10) Sleep(10);
    self->SetOptionValue("StatsScanNow", "0");
    self->scanning_.store(false);
    SetTclResult(interp, "1");
    return TCL_OK;
}

int RecordingEngine::StopScanProc(ClientData data, Tcl_Interp* interp, int, const char*[]) {
    auto* self = static_cast<RecordingEngine*>(data);
    self->stop_.store(true);
    self->SetOptionValue("StatsScanNow", "0");
    SetTclResult(interp, "1");
    return TCL_OK;
}

int RecordingEngine::UnknownProc(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    auto* self = static_cast<RecordingEngine*>(data);
    // Tcl hands "unknown" the command's words after its own name.
    std::vector<std::string> words(argv + 1, argv + argc);
    std::pair<int, std::string> answer{TCL_OK, ""};
    std::function<std::string(const std::vector<std::string>&)> maker;
    {
        std::lock_guard<std::mutex> guard(self->lock_);
        if (!words.empty()) {
            auto found = self->answers_.find(words[0]);
            if (found != self->answers_.end()) answer = found->second;
            auto made = self->answerMakers_.find(words[0]);
            if (made != self->answerMakers_.end()) maker = made->second;
        }
        self->calls_.push_back(words);
    }
    // Made outside the lock: the maker may ask the engine's records.
    if (maker) answer = {TCL_OK, maker(words)};
    SetTclResult(interp, answer.second);
    return answer.first;
}

}  // namespace qv::app::testing
