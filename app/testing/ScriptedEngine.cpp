#include "app/testing/ScriptedEngine.h"

#include <algorithm>
#include <cstdlib>

#include "tcl/TclAnswer.h"

namespace qv::app::testing {

ScriptedEngine::ScriptedEngine() {
    if (Tcl_Interp* interp = GetInterp()) Tcl_CreateCommand(interp, "unknown", &CommandProc, this, nullptr);
}

void ScriptedEngine::Respond(Responder responder) {
    std::lock_guard<std::mutex> guard(lock_);
    responder_ = std::move(responder);
}

std::vector<ScriptedEngine::Words> ScriptedEngine::Calls(const std::string& name) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Words> calls;
    for (const Words& call : calls_)
        if (call[0] == name) calls.push_back(call);
    return calls;
}

std::vector<std::string> ScriptedEngine::CommandOrder(const std::vector<std::string>& only) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> order;
    for (const Words& call : calls_) {
        if (only.empty() || std::find(only.begin(), only.end(), call[0]) != only.end())
            order.push_back(call[0]);
    }
    return order;
}

void ScriptedEngine::ClearCalls() {
    ClearScripts();
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
}

std::vector<std::string> ScriptedEngine::IgnoreItems() const {
    std::lock_guard<std::mutex> guard(lock_);
    return ignore_;
}

void ScriptedEngine::SetIgnoreItems(std::vector<std::string> items) {
    std::lock_guard<std::mutex> guard(lock_);
    ignore_ = std::move(items);
}

ScriptedEngine::Reply ScriptedEngine::Default(const Words& call) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string& name = call[0];
    if (name == "IgnoreItem" && call.size() == 2) {
        ignore_.push_back(call[1]);
        return {TCL_OK, "1"};
    }
    if (name == "ClearIgnoreItems") {
        ignore_.clear();
        return {TCL_OK, "1"};
    }
    if (name == "GetNumberIgnoreItems") return {TCL_OK, std::to_string(ignore_.size())};
    if ((name == "GetIgnoreItem" || name == "DeleteIgnoreItem") && call.size() == 2) {
        const long index = std::strtol(call[1].c_str(), nullptr, 10);
        if (index < 0 || static_cast<size_t>(index) >= ignore_.size()) return {TCL_OK, ""};
        if (name == "GetIgnoreItem") return {TCL_OK, ignore_[static_cast<size_t>(index)]};
        ignore_.erase(ignore_.begin() + index);
        return {TCL_OK, "1"};
    }
    return {TCL_OK, ""};
}

int ScriptedEngine::CommandProc(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]) {
    auto* self = static_cast<ScriptedEngine*>(data);
    // "unknown" is called with the command's words after its own name.
    Words call(argv + 1, argv + argc);
    if (call.empty()) call.emplace_back();
    Responder responder;
    {
        std::lock_guard<std::mutex> guard(self->lock_);
        self->calls_.push_back(call);
        responder = self->responder_;
    }
    Reply reply{-1, ""};
    if (responder) reply = responder(call);
    if (reply.first < 0) reply = self->Default(call);
    SetTclResult(interp, reply.second);
    return reply.first;
}

}  // namespace qv::app::testing
