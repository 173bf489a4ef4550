// How engine commands are written. Each is a body over the engine object; its row
// in the command table (engine/CommandTable.cpp) names it, says which word counts
// it takes and what a wrong count answers:
//
//   int DefCountCommand(ScanFamily& engine, Tcl_Interp* interp, int argc, const char* argv[]);
//   {"DefCount", FamilyBody<&DefCountCommand>, Words::Exactly(2), "Should be: DefCount <number>"},
//
// A body runs only with a word count its row takes, so it reads argv[1] ... freely.
//
// RunEngineCommand checks the client data and the word count before the body runs,
// and no exception leaves a command: its message (or "internal error in <name>")
// becomes the result, with TCL_ERROR. Bodies answer expected failures with "0" or
// a message and TCL_OK (TclAnswer), and put data into the result with SetTclResult
// (both of tcl/TclAnswer.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/Engine.h"
#include "tcl/TclAnswer.h"

namespace qv::engine {

using EngineCommandBody = int (*)(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);

// A body over its family's state (engine/core/CommandContext.h and the family
// headers) runs over the engine's instance of that state:
//   {"DefCount", FamilyBody<&DefCountCommand>, ...}
template <class Body>
struct BodyState;
template <class State>
struct BodyState<int (*)(State&, Tcl_Interp*, int, const char**)> {
    using type = State;
};

template <auto Body>
int RunInFamily(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]) {
    return Body(engine.StateOf<typename BodyState<decltype(Body)>::type>(), interp, argc, argv);
}

template <auto Body>
constexpr EngineCommandBody FamilyBody = &RunInFamily<Body>;

// The word counts a command takes, its own name included (argc).
class Words {
  public:
    static constexpr Words Exactly(int count) { return Words(Bit(count)); }
    static constexpr Words Between(int least, int most) {
        std::uint32_t mask = 0;
        for (int count = least; count <= most; ++count) mask |= Bit(count);
        return Words(mask);
    }
    static constexpr Words OneOf(std::initializer_list<int> counts) {
        std::uint32_t mask = 0;
        for (int count : counts) mask |= Bit(count);
        return Words(mask);
    }
    // Any count: the body checks the words itself.
    static constexpr Words Any() { return Words(~std::uint32_t{0}, true); }

    constexpr bool Accepts(int argc) const {
        if (argc >= 0 && argc < 32) return (mask_ & Bit(argc)) != 0;
        return more_;
    }

  private:
    constexpr explicit Words(std::uint32_t mask, bool more = false) : mask_(mask), more_(more) {}
    static constexpr std::uint32_t Bit(int count) { return std::uint32_t{1} << count; }
    std::uint32_t mask_;
    bool more_;
};

// What a command answers when it is called with a word count it does not take.
enum class WrongCount {
    kUsage,           // the row's usage text, TCL_ERROR
    kUsageAfterName,  // "Should be: " + the word the command was called by + the row's text, TCL_ERROR
    kErrorOnly,       // TCL_ERROR with an empty result
    kAnswerZero,      // "0" with TCL_OK, as for any other failure of the command
};

struct EngineCommandRow {
    const char* name;
    EngineCommandBody body;
    Words words;
    const char* usage;
    WrongCount wrongCount = WrongCount::kUsage;
};

// Runs `row`'s body over the engine in `clientData` (TCL_ERROR when it is null),
// after the word count check, turning any exception into a TCL_ERROR result.
int RunEngineCommand(const EngineCommandRow& row, ClientData clientData, Tcl_Interp* interp, int argc,
                     const char* argv[]);

// The engine variables by name (client data: the engine).
int SetOptionCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);
int GetOptionCommand(_DunmarelEngine& engine, Tcl_Interp* interp, int argc, const char* argv[]);

}  // namespace qv::engine
