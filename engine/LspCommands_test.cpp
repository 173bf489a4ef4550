// FindLsp, RegisterLsp and DeRegisterLsp on an engine object of the test's own whose
// Winsock catalog is one in memory: what a script sees right after a change, what
// happens to a provider's library, and that nothing waits for the console.
// The Winsock headers must come before <windows.h>.
#include <winsock2.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "common/Handle.h"
#include "common/testing/TestFolders.h"
#include "engine/CommandTable.h"
#include "engine/Engine.h"
#include "engine/EngineTestRig.h"
#include "engine/repair/lsp/FakeLspCatalog.h"
#include "engine/repair/lsp/LspEngine.h"
#include "tcl/TclApi.h"

namespace qv::engine {
namespace {

std::string TestFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\'));
}

// A path as a Tcl word in braces.
std::string Braced(const std::string& text) {
    return "{" + text + "}";
}

class LspCommands : public qv::engine::testing::EngineRig {
  protected:
    void SetUp() override {
        EngineRig::SetUp();
        if (HasFatalFailure()) return;
        auto catalog = std::make_unique<FakeLspCatalog>();
        catalog_ = catalog.get();
        catalog_->Base(1001, L"TCP").Base(1002, L"UDP");
        engine_->lspMap.SetCatalog(std::move(catalog));
        engine_->vars.WinsockLoaded.store(1);

        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        root_ = std::string(temp) + "QvLspCommands-" + std::to_string(GetCurrentProcessId());
        qv::testing::RemoveTree(root_);
        CreateDirectoryA(root_.c_str(), nullptr);
        library_ = root_ + "\\firewall.bin";
        std::ofstream(library_) << "provider";
        package_ = root_ + "\\Quarantine\\pkg";
        engine_->SetOption("DirCurrentQuarantine", package_.c_str());
        engine_->SetOption("MiscCurrentQuarantineNumber", "0");
    }
    void TearDown() override {
        EngineRig::TearDown();
        qv::testing::RemoveTree(root_);
    }
    std::string Provider() const { return TestFolder() + "\\lsp_fixture_provider.dll"; }
    static bool Exists(const std::string& path) {
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    FakeLspCatalog* catalog_ = nullptr;
    std::string root_, library_, package_;
};

TEST_F(LspCommands, UsageAndMissingWinsock) {
    const struct {
        const char* script;
        int code;
        const char* result;
    } withWinsock[] = {
        {"FindLsp", TCL_ERROR, "Should be: FindLsp {Name};"},
        {"FindLsp a b", TCL_ERROR, "Should be: FindLsp {Name};"},
        {"RegisterLsp a", TCL_ERROR, "Should be: RegisterLsp {Name} {Path};"},
        {"DeRegisterLsp", TCL_ERROR, "Should be: DeRegisterLsp {catalogid} {path}"},
        {"DeRegisterLsp 1 2 3", TCL_ERROR, "Should be: DeRegisterLsp {catalogid} {path}"},
        {"LSPFix now", TCL_ERROR, "Should be: LSPFix"},
        {"StartFirewall a", TCL_ERROR, "Should be: StartFirewall {app_name} {app_path}"},
        {"FindLsp udp", TCL_OK, "1002"},
        {"FindLsp {Firewall}", TCL_OK, "0"},
        {"RegisterLsp Firewall {C:\\no such\\firewall.dll}", TCL_OK, "0"},
        {"DeRegisterLsp 4711", TCL_OK, "1"},
    };
    for (const auto& c : withWinsock) {
        EXPECT_EQ(c.code, Tcl_EvalEx(interp_, c.script, 0, 0)) << c.script;
        EXPECT_STREQ(c.result, Tcl_GetStringResult(interp_)) << c.script;
    }
    engine_->vars.WinsockLoaded.store(0);
    const std::pair<std::string, const char*> without[] = {
        {"FindLsp udp", "0"},
        {"RegisterLsp Firewall " + Braced(Provider()), "0"},
        {"DeRegisterLsp 1001 " + Braced(library_), "Attempt to remove Lsp without loaded winsock."},
    };
    for (const auto& [script, result] : without) EXPECT_EQ(result, Ok(script)) << script;
    EXPECT_EQ(2u, catalog_->entries.size());
    EXPECT_TRUE(Exists(library_));
}

// The component set-up installs the firewall only when FindLsp does not know it: the
// answer reflects the installation at once, so a second set-up installs nothing.
TEST_F(LspCommands, AnInstalledLspIsFoundAtOnce) {
    EXPECT_EQ("0", Ok("FindLsp {Quellivarno Firewall}")) << "the map is built before the installation";
    const std::string setUp =
        "if {[FindLsp {Quellivarno Firewall}] == 0} {RegisterLsp {Quellivarno Firewall} " +
        Braced(Provider()) + "}";
    EXPECT_EQ("1", Ok(setUp));
    ASSERT_EQ(5u, catalog_->entries.size());
    EXPECT_EQ("1003", Ok("FindLsp {quellivarno firewall}"));
    EXPECT_EQ("1004", Ok("FindLsp {Quellivarno Firewall over [TCP]}"));
    Ok(setUp);
    EXPECT_EQ(5u, catalog_->entries.size()) << "installed once";
    EXPECT_EQ(1003u, FindLspByDll("lsp_fixture_provider.dll", engine_->lspFamily));
}

TEST_F(LspCommands, TheLibraryIsQuarantinedOnlyOnceItsProviderIsGone) {
    catalog_->Hidden(1010, L"Firewall", L"C:\\App\\firewall.bin")
        .Chain(1011, L"Firewall over [TCP]", {1010, 1001});
    EXPECT_EQ("1011", Ok("FindLsp {Firewall over [TCP]}"));

    // A catalog that accepts the removal without acting keeps the library in place.
    catalog_->stub = true;
    EXPECT_EQ("0", Ok("DeRegisterLsp 1011 " + Braced(library_)));
    EXPECT_TRUE(Exists(library_));
    EXPECT_FALSE(Exists(package_));
    EXPECT_EQ("1011", Ok("FindLsp {Firewall over [TCP]}"));

    catalog_->stub = false;
    EXPECT_EQ("1", Ok("DeRegisterLsp 1011 " + Braced(library_)));
    EXPECT_FALSE(Exists(library_));
    EXPECT_TRUE(Exists(package_ + "\\0.qit"));
    std::ifstream record(package_ + "\\0.qnf");
    std::string text;
    std::getline(record, text);
    EXPECT_EQ("file|0|" + library_, text);
    EXPECT_EQ("0", Ok("FindLsp {Firewall over [TCP]}")) << "the look-up sees the removal at once";
    EXPECT_EQ((std::vector<DWORD>{1001, 1002}), catalog_->Ids());
}

// Removal once asked for a key on the console; in a process whose standard input is
// a pipe that nobody writes to, that read would never end.
TEST_F(LspCommands, RemovalDoesNotWaitForTheConsole) {
    catalog_->Hidden(1010, L"Firewall", L"C:\\App\\firewall.bin")
        .Chain(1011, L"Firewall over [TCP]", {1010, 1001});
    HANDLE readEnd = nullptr;  // handed to the descriptor below, which closes it
    KernelHandle writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, writeEnd.Receive(), nullptr, 0));
    const HANDLE savedHandle = GetStdHandle(STD_INPUT_HANDLE);
    const int savedFd = _dup(0);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY);
    ASSERT_EQ(0, _dup2(fd, 0));
    SetStdHandle(STD_INPUT_HANDLE, readEnd);

    auto removal = std::async(std::launch::async, [&] { return Ok("DeRegisterLsp 1010"); });
    const bool returned = removal.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        DWORD written = 0;
        WriteFile(writeEnd.get(), "\n", 1, &written, nullptr);  // lets a waiting read end
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ("1", removal.get());
    EXPECT_EQ((std::vector<DWORD>{1001, 1002}), catalog_->Ids());

    SetStdHandle(STD_INPUT_HANDLE, savedHandle);
    if (savedFd >= 0) {
        _dup2(savedFd, 0);
        _close(savedFd);
    }
    _close(fd);
}

}  // namespace
}  // namespace qv::engine
