#include "service/SessionInterp.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

namespace qv::service {
namespace {

// A restricted interpreter; deleted at the end.
class Restricted {
  public:
    Restricted() : interp_(Tcl_CreateInterp()) { EXPECT_TRUE(RestrictInterp(interp_)); }
    explicit Restricted(Tcl_Interp* clone) : interp_(clone), clone_(true) {
        EXPECT_TRUE(RestrictInterp(interp_));
    }
    ~Restricted() {
        if (clone_) {
            Tcl_DeleteClone(interp_);
        } else {
            Tcl_DeleteInterp(interp_);
        }
    }
    Tcl_Interp* get() const { return interp_; }
    // The code and the result of a script.
    std::pair<int, std::string> Eval(const std::string& script) const {
        const int code = Tcl_EvalEx(interp_, script.c_str(), 0, 0);
        return {code, Tcl_GetStringResult(interp_)};
    }

  private:
    Tcl_Interp* interp_;
    bool clone_ = false;
};

TEST(SessionInterp, RefusesWhatReachesBeyondTheEngine) {
    Restricted interp;
    for (const char* script : {
             "exec cmd /c exit",
             "load foo.dll",
             "unload foo.dll",
             "exit 7",
             "open x w",
             "socket localhost 80",
             "source x.tcl",
             "cd C:/",
             "pwd",
             "interp create",
             "file delete x",
             "::tcl::file::delete x",
             "glob *",
             "encoding system utf-8",
             "::tcl::encoding::system utf-8",
             "package require Tcl",
             "after 10",
             "vwait ::x",
             "update",
             "zlib compress x",
             "clock seconds",
             "::tcl::clock::getenv PATH",
             "chan pipe",
             "::tcl::chan::pipe",
             "puts x",
             "gets stdin",
             "pid",
             "fconfigure stdout",
             "::tcl::unsupported::assemble {push 1}",
             "::tcl::file::tempfile",
         }) {
        const auto [code, result] = interp.Eval(script);
        EXPECT_EQ(TCL_ERROR, code) << script;
        EXPECT_NE(std::string::npos, result.find("not available")) << script << ": " << result;
    }
}

TEST(SessionInterp, KeepsTclsPlainLanguage) {
    Restricted interp;
    struct Case {
        const char* script;
        const char* result;
    } cases[] = {
        {"proc add {a b} {expr {$a + $b}}; add 2 3", "5"},
        {"set l {c a b}; lsort $l", "a b c"},
        {"string toupper [string range abcdef 1 3]", "BCD"},
        {"dict get [dict create k v] k", "v"},
        {"namespace eval n {variable x 4}; set n::x", "4"},
        {"array set a {k 1}; array names a", "k"},
        {"regsub -all {o} foo 0", "f00"},
        {"catch {error boom} m; set m", "boom"},
        {"try {throw {A B} msg} trap {A} {m} {set m}", "msg"},
        {"lmap x {1 2 3} {expr {$x * $x}}", "1 4 9"},
        {"apply {{x} {incr x}} 1", "2"},
        {"binary encode hex AB", "4142"},
        {"format %05.1f 3.14159", "003.1"},
        {"oo::class create C {method m {} {return ok}}; [C new] m", "ok"},
        {"coroutine co apply {{} {yield 1; return 2}}", "1"},
        {"::tcl::mathfunc::abs -7", "7"},
        {"info exists undefined", "0"},
        {"rename add plus; plus 1 1", "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::make_pair(TCL_OK, std::string(c.result)), interp.Eval(c.script)) << c.script;
}

TEST(SessionInterp, TheRefusedListHoldsNoPlainCommand) {
    const std::vector<std::string>& refused = RefusedCommands();
    for (const char* plain : {"::set", "::proc", "::string", "::dict", "::rename", "::tcl::string::map",
                              "::tcl::mathop::+", "::oo::class", "::info"})
        EXPECT_EQ(refused.end(), std::find(refused.begin(), refused.end(), plain)) << plain;
    for (const char* beyond :
         {"::exec", "::load", "::open", "::interp", "::tcl::file::delete", "::tcl::chan::create"})
        EXPECT_NE(refused.end(), std::find(refused.begin(), refused.end(), beyond)) << beyond;
}

TEST(SessionInterp, AWorkersCloneIsRestrictedWhateverItsSourceDid) {
    Restricted main;
    // Ways in which a script could take the refusing commands out of its own
    // interpreter, so that a plain clone would get Tcl's own back.
    for (const char* script : {
             "rename exec {}",
             "namespace eval ::x {proc open {args} {}; namespace export open}; namespace import -force "
             "::x::open",
             "proc load {args} {return mine}",
             "namespace delete ::tcl",
         })
        EXPECT_EQ(TCL_OK, main.Eval(script).first) << script;
    Restricted clone(Tcl_Clone_Interp(main.get()));
    for (const char* script : {"exec cmd /c exit", "open x w", "load foo.dll", "::tcl::file::delete x"}) {
        const auto [code, result] = clone.Eval(script);
        EXPECT_EQ(TCL_ERROR, code) << script;
        EXPECT_NE(std::string::npos, result.find("not available")) << script << ": " << result;
    }
}

// Each restricted interpreter has its own copy of the environment: what a script sets
// or unsets there stays there.
TEST(SessionInterp, TheEnvironmentIsEachInterpretersOwn) {
    char path[32768] = {};
    ASSERT_GT(GetEnvironmentVariableA("PATH", path, sizeof path), 0u);
    Restricted one;
    Restricted other;
    EXPECT_EQ(std::make_pair(TCL_OK, std::string(path)), one.Eval("set env(PATH)"));
    EXPECT_EQ(TCL_OK, one.Eval("set env(PATH) mine; set env(QV_SESSION_MARK) one").first);
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("mine one")),
              one.Eval("list $env(PATH) $env(QV_SESSION_MARK)"));
    char now[32768] = {};
    GetEnvironmentVariableA("PATH", now, sizeof now);
    EXPECT_STREQ(path, now);
    EXPECT_EQ(0u, GetEnvironmentVariableA("QV_SESSION_MARK", now, sizeof now));
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("0")), other.Eval("info exists env(QV_SESSION_MARK)"));
    EXPECT_EQ(std::make_pair(TCL_OK, std::string(path)), other.Eval("set env(PATH)"));
    // Unsetting, one name or all of them, takes nothing from the process.
    EXPECT_EQ(TCL_OK, other.Eval("unset env(PATH); array unset env").first);
    EXPECT_GT(GetEnvironmentVariableA("PATH", now, sizeof now), 0u);
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("mine")), one.Eval("set env(PATH)"));
}

}  // namespace
}  // namespace qv::service
