// The run-time binding of TCL.dll, in a program that does not import it: the
// entry points bind to a named file and let go of it again, bind on their own to a
// TCL.dll the process has loaded without holding it, and fail as Tcl does while
// no TCL.dll is there.
#include "TclBinding.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "TclApi.h"
#include "common/Handle.h"

namespace {

std::string ProgramFolder() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// TCL.dll as the build makes it: <build>\bin beside <build>\tests.
std::string BuiltLibrary() {
    std::string tests = ProgramFolder();
    tests.pop_back();
    return tests.substr(0, tests.find_last_of('\\') + 1) + "bin\\TCL.dll";
}

std::string Evaluate(const char* script) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    if (!interp) return "(no interpreter)";
    const int code = Tcl_EvalEx(interp, script, 0, 0);
    std::string result = std::to_string(code) + ":" + Tcl_GetStringResult(interp);
    Tcl_DeleteInterp(interp);
    return result;
}

// A scratch folder of the test's own, removed with what is left in it.
class ScratchFolder {
  public:
    ScratchFolder() {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "qv-tcl-binding-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~ScratchFolder() {
        DeleteFileA((path_ + "TCL.dll").c_str());
        DeleteFileA((path_ + "other.dll").c_str());
        RemoveDirectoryA(path_.c_str());
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

TEST(TclBinding, BindsANamedLibraryAndLetsGoOfItAgain) {
    ASSERT_EQ(nullptr, GetModuleHandleA("TCL.dll")) << "this program must not import TCL.dll";
    ASSERT_FALSE(qv::tcl::IsTclLibraryBound());
    ScratchFolder folder;
    const std::string copy = folder.Path() + "TCL.dll";
    ASSERT_TRUE(CopyFileA(BuiltLibrary().c_str(), copy.c_str(), FALSE)) << BuiltLibrary();

    ASSERT_TRUE(qv::tcl::BindTclLibrary(copy));
    EXPECT_TRUE(qv::tcl::IsTclLibraryBound());
    EXPECT_FALSE(qv::tcl::BindTclLibrary(copy)) << "a second binding while bound";
    EXPECT_EQ("0:3", Evaluate("expr {1 + 2}"));
    EXPECT_EQ("1:invalid command name \"nosuchcommand\"", Evaluate("nosuchcommand"));
    EXPECT_NE(nullptr, GetModuleHandleA("TCL.dll"));

    qv::tcl::UnbindTclLibrary();
    EXPECT_FALSE(qv::tcl::IsTclLibraryBound());
    EXPECT_EQ(nullptr, GetModuleHandleA("TCL.dll"));
    // Nothing holds the file any more: it can be removed, as an uninstallation does.
    EXPECT_TRUE(DeleteFileA(copy.c_str())) << GetLastError();
}

TEST(TclBinding, ALibraryWithoutTclsEntryPointsIsNotBound) {
    ScratchFolder folder;
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string other = folder.Path() + "other.dll";
    ASSERT_TRUE(CopyFileA((std::string(system) + "\\version.dll").c_str(), other.c_str(), FALSE));
    const std::string missing = folder.Path() + "TCL.dll";
    for (const std::string& path : {other, missing}) {
        EXPECT_FALSE(qv::tcl::BindTclLibrary(path)) << path;
        EXPECT_FALSE(qv::tcl::IsTclLibraryBound()) << path;
    }
    EXPECT_EQ(nullptr, GetModuleHandleA("other.dll"));
}

TEST(TclBinding, AFirstCallBindsTheProcesssLibraryWithoutHoldingIt) {
    ASSERT_FALSE(qv::tcl::IsTclLibraryBound());
    // No TCL.dll loaded and none beside this program: Tcl fails as it reports failure.
    ASSERT_EQ(nullptr, GetModuleHandleA("TCL.dll"));
    EXPECT_EQ(nullptr, Tcl_CreateInterp());
    EXPECT_EQ(TCL_ERROR, Tcl_EvalEx(nullptr, "expr 1", 0, 0));
    EXPECT_FALSE(qv::tcl::IsTclLibraryBound());

    // The host loads its TCL.dll (the program and the service import it).
    qv::Module host(LoadLibraryA(BuiltLibrary().c_str()));
    ASSERT_TRUE(host);
    EXPECT_EQ("0:ab", Evaluate("string cat a b"));
    EXPECT_TRUE(qv::tcl::IsTclLibraryBound());
    qv::tcl::UnbindTclLibrary();  // not the binding's to free
    EXPECT_EQ(host.get(), GetModuleHandleA("TCL.dll"));
    host.reset();
    EXPECT_EQ(nullptr, GetModuleHandleA("TCL.dll")) << "the first call took a reference of its own";
}

// A library loaded and let go of again and again (the installer's actions do so) gives
// back its thread-local slots each time: a process has 1,088 of them, and each load
// takes two.
TEST(TclBinding, LoadsAndUnloadsGiveBackTheirThreadSlots) {
    ASSERT_EQ(nullptr, GetModuleHandleA("TCL.dll"));
    for (int round = 0; round < 1100; ++round) {
        qv::Module library(LoadLibraryA(BuiltLibrary().c_str()));
        ASSERT_TRUE(library) << "round " << round << ", error " << GetLastError();
    }
    const DWORD slot = TlsAlloc();
    EXPECT_NE(TLS_OUT_OF_INDEXES, slot) << "the loads kept the slots they took";
    if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
    qv::Module host(LoadLibraryA(BuiltLibrary().c_str()));
    ASSERT_TRUE(host);
    EXPECT_EQ("0:ab", Evaluate("string cat a b"));
    qv::tcl::UnbindTclLibrary();
}

}  // namespace
