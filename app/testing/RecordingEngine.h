// RecordingEngine: an engine client for tests of the program's parts. It
// evaluates in a Tcl interpreter of its own that knows a handful of engine
// commands (below) and keeps every script it was given, so a test checks what
// the program asked of the engine without the engine library.
//
//   SetOption name value / GetOption name   engine variables, shared by every
//                                           thread (unknown names read 0)
//   PreScan                                 StatsScanNow 1, a stop asked before
//                                           is forgotten, startProgressAnimation
//   StartScan                               a scan that runs until StopScan
//                                           (at most 60 s): StatsScanNow is 1 meanwhile
//   StopScan                                ends it; StatsScanNow 0 at once
//   PostScan                                waits while a scan-end gate is closed,
//                                           then stopProgressAnimation, StatsScanNow 0
//   unknown ...                             any other command answers what Answer
//                                           set for its name ("" and TCL_OK unless set)
//
// Every call of an unknown command is kept with its words as Tcl parsed them
// (Calls), so a test sees exactly the bytes a word arrived with.
//
// Worker threads (StartThread) evaluate in clones of the main interpreter, as
// with the real engine in process.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include "bridge/KYR.h"

namespace qv::app::testing {

class RecordingEngine : public qv::bridge::KYR {
  public:
    RecordingEngine();
    ~RecordingEngine() override;

    int Eval(const char* script) override;
    Tcl_Interp* CreateInterp() override;

    // Every script given to Eval (and through it to the option and Eval* calls), in order.
    std::vector<std::string> Scripts() const;
    bool Evaluated(const std::string& script) const;
    // Forgets the scripts, the options set and the calls kept so far.
    void ClearScripts();
    // The engine variable as the program left it ("" when never set).
    std::string Option(const std::string& name) const;
    void SetOptionValue(const std::string& name, const std::string& value);
    // The names set through SetOption, in order (repeats included).
    std::vector<std::string> OptionsSet() const;
    bool ScanRunning() const { return scanning_.load(); }

    // While the gate (a manual-reset event) is not signalled, PostScan waits for
    // it (at most 60 s): the scan's worker stays alive after the scan ended.
    // Null opens the gate for good. The caller keeps the event.
    void SetScanEndGate(HANDLE gate) { scanEndGate_.store(gate); }

    // What the unknown command `name` answers from now on.
    void Answer(const std::string& name, int code, const std::string& result);
    // The unknown command `name` answers TCL_OK with what `answer` makes of its
    // words (command name first); this takes the place of Answer for it.
    void AnswerWith(const std::string& name,
                    std::function<std::string(const std::vector<std::string>& words)> answer);
    // The words (command name first) of every call of the unknown command `name`, in order.
    std::vector<std::vector<std::string>> Calls(const std::string& name) const;

  private:
    static int SetOptionProc(ClientData, Tcl_Interp*, int, const char*[]);
    static int GetOptionProc(ClientData, Tcl_Interp*, int, const char*[]);
    static int PreScanProc(ClientData, Tcl_Interp*, int, const char*[]);
    static int StartScanProc(ClientData, Tcl_Interp*, int, const char*[]);
    static int StopScanProc(ClientData, Tcl_Interp*, int, const char*[]);
    static int PostScanProc(ClientData, Tcl_Interp*, int, const char*[]);
    static int UnknownProc(ClientData, Tcl_Interp*, int, const char*[]);

    mutable std::mutex lock_;
    std::vector<std::string> scripts_;
    std::map<std::string, std::string> options_;
    std::vector<std::string> optionsSet_;
    std::map<std::string, std::pair<int, std::string>> answers_;
    std::map<std::string, std::function<std::string(const std::vector<std::string>&)>> answerMakers_;
    std::vector<std::vector<std::string>> calls_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> scanning_{false};
    std::atomic<HANDLE> scanEndGate_{nullptr};
};

}  // namespace qv::app::testing
