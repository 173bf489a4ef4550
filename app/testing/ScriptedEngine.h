// ScriptedEngine: a RecordingEngine whose other commands answer what the test
// says, for the tests of the quarantine run and the quarantine page.
//
//   ScriptedEngine& engine = ...;
//   engine.Respond([](const Words& call) -> Reply {
//       if (call[0] == "QuarantineFile") return {TCL_OK, "1"};
//       return {TCL_OK, ""};
//   });
//   ... the program evaluates ...
//   engine.Calls("UnQuarantine")   // every call's words, as Tcl parsed them
//
// Every command that is not SetOption, GetOption, StartScan or StopScan comes
// here, on the thread that evaluates it (a worker's own clone included). The
// ignore list is kept as the engine keeps it (IgnoreItem, ClearIgnoreItems,
// GetNumberIgnoreItems, GetIgnoreItem, DeleteIgnoreItem) unless Respond
// answers those too.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/testing/RecordingEngine.h"

namespace qv::app::testing {

class ScriptedEngine : public RecordingEngine {
  public:
    using Words = std::vector<std::string>;
    using Reply = std::pair<int, std::string>;  // Tcl code, result
    // Answers a call; {-1, ""} leaves it to the default answer.
    using Responder = std::function<Reply(const Words& call)>;

    // Its "unknown" takes the place of the recording engine's, which answers
    // "" to everything; workers' clones get it too.
    ScriptedEngine();

    void Respond(Responder responder);
    // The words of every call whose command word is `name`, in order.
    std::vector<Words> Calls(const std::string& name) const;
    // The command words of every call, in order; with `only`, the calls of those commands.
    std::vector<std::string> CommandOrder(const std::vector<std::string>& only = {}) const;
    // Forgets the calls, the scripts and the options set so far.
    void ClearCalls();
    std::vector<std::string> IgnoreItems() const;
    void SetIgnoreItems(std::vector<std::string> items);
    // From now on no worker thread starts (as with a client that is closing).
    void RefuseThreads() { CloseAndWaitForThreads(); }

  private:
    static int CommandProc(ClientData, Tcl_Interp*, int, const char*[]);
    Reply Default(const Words& call);

    mutable std::mutex lock_;
    Responder responder_;
    std::vector<Words> calls_;
    std::vector<std::string> ignore_;
};

}  // namespace qv::app::testing
