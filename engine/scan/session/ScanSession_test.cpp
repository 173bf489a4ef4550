// A whole scan through Dunmareler.dll in an in-process bridge, as the windowed program
// runs it: the host registers recording FoundResult, startProgressAnimation and
// stopProgressAnimation commands, points the Dir variables into a scratch tree, and
// loads databases sealed by the project's packing tool.
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>
#include <mcrypt.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/BridgeTestSupport.h"
#include "bridge/EvalQuotedCommand.h"
#include "bridge/KYRInProc.h"
#include "bridge/TclEscape.h"
#include "common/Handle.h"
#include "common/MD5Checksum.h"
#include "common/testing/Join.h"
#include "common/testing/TestFolders.h"
#include "database/ScriptFile.h"
#include "database/testing/DatabaseTestSigner.h"
#include "engine/core/ListBounds.h"

namespace {

using qv::bridge::test::TestFolder;
using qv::engine::kDriverResponsesBound;
using qv::engine::kIgnoreListBound;
using qv::engine::kScanIgnoreBound;
using qv::engine::kSelectedFoldersBound;
using qv::engine::ListBound;

// ---- The recording host ----------------------------------------------------------

struct Finding {
    std::string id, removal, category, threat, item, level;
};

class Recorder {
  public:
    static int FoundResult(ClientData data, Tcl_Interp*, int argc, const char* argv[]) {
        auto* self = static_cast<Recorder*>(data);
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (argc != 7) {
            self->malformed_++;
            return TCL_OK;
        }
        self->found_.push_back({argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]});
        ++self->total_;
        self->changed_.notify_all();
        return TCL_OK;
    }
    static int Start(ClientData data, Tcl_Interp*, int, const char*[]) {
        static_cast<Recorder*>(data)->starts_++;
        return TCL_OK;
    }
    static int Stop(ClientData data, Tcl_Interp*, int, const char*[]) {
        static_cast<Recorder*>(data)->stops_++;
        return TCL_OK;
    }
    std::vector<Finding> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Finding> taken;
        taken.swap(found_);
        return taken;
    }
    // Findings reported since the recorder was made, taken or not.
    size_t Total() {
        std::lock_guard<std::mutex> lock(mutex_);
        return total_;
    }
    // Waits until `count` findings have been reported in all; false after `limitMs`.
    bool WaitForTotal(size_t count, DWORD limitMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return total_ >= count; });
    }
    int Malformed() const { return malformed_.load(); }
    int Starts() const { return starts_.load(); }
    int Stops() const { return stops_.load(); }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Finding> found_;
    size_t total_ = 0;
    std::atomic<int> malformed_{0}, starts_{0}, stops_{0};
};

// ---- Files -------------------------------------------------------------------------

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using qv::testing::ReadByName;
using qv::testing::ReadExact;
using qv::testing::RemoveTree;

std::string Sealed(const std::string& script) {
    std::vector<unsigned char> file;
    EXPECT_TRUE(qv::scriptfile::SealScriptFile(script, file));
    return std::string(file.begin(), file.end());
}

// Seals with the project's packing tool, run as its own program.
bool PackWithTool(const std::string& script, const std::string& output) {
    const std::string source = output + ".tcl";
    WriteBytes(source, script);
    std::string command =
        "\"" + TestFolder() + "\\..\\tools\\PackDatabase.exe\" \"" + source + "\" \"" + output + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    const qv::ProcessHandles tool(process);
    if (WaitForSingleObject(tool.process.get(), qv::testing::kJoinLimitMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the packing tool did not end within " << qv::testing::kJoinLimitMs << " ms";
        TerminateProcess(tool.process.get(), 1);
        return false;
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(tool.process.get(), &exitCode);
    DeleteFileA(source.c_str());
    return exitCode == 0;
}

std::string OwnImagePath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string Lower(std::string text) {
    CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::string Upper(std::string text) {
    CharUpperBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// ---- The fixture -----------------------------------------------------------------

class ScanSession : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        root_ = std::string(temp) + "QvScan-" + std::to_string(GetCurrentProcessId()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        RemoveTree(root_);
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
        for (const char* folder : {"Windows", "Windows\\System32", "Program Files", "Temp", "AppData",
                                   "Profile", "Common", "Desktop", "CommonDesktop", "Cookies"})
            ASSERT_TRUE(CreateDirectoryA(Dir(folder).c_str(), nullptr)) << folder;

        const std::string engine = TestFolder() + "\\..\\bin\\Dunmareler.dll";
        ASSERT_EQ(0u, qv::bridge::KYRInProc::Create(&log_, engine, "bin", bridge_)) << engine;
        bridge_->RegisterCommand("FoundResult", &Recorder::FoundResult, &recorder_);
        bridge_->RegisterCommand("startProgressAnimation", &Recorder::Start, &recorder_);
        bridge_->RegisterCommand("stopProgressAnimation", &Recorder::Stop, &recorder_);
        const std::pair<const char*, const char*> dirs[] = {
            {"DirWindows", "Windows"},
            {"DirSystem", "Windows\\System32"},
            {"DirProgramFiles", "Program Files"},
            {"DirUserTemp", "Temp"},
            {"DirUserAppData", "AppData"},
            {"DirUserProfile", "Profile"},
            {"DirCommonProfile", "Common"},
            {"DirUserDesktop", "Desktop"},
            {"DirCommonDesktop", "CommonDesktop"},
            {"DirUserCookies", "Cookies"},
        };
        for (const auto& [name, folder] : dirs) ASSERT_TRUE(bridge_->SetOption(name, Dir(folder).c_str()));
        ASSERT_TRUE(bridge_->SetOption("OptScanActiveProcesses", 0));
        ASSERT_TRUE(bridge_->SetOption("OptScanCookies", 0));
        RemoveTree(DatabasePath());
    }
    void TearDown() override {
        bridge_.reset();
        RemoveTree(DatabasePath());
        RemoveTree(root_);
    }

    std::string Dir(const std::string& relative) const { return root_ + "\\" + relative; }
    static std::string DatabasePath() { return TestFolder() + "\\DataBase.ref"; }
    std::string File(const std::string& relative, const std::string& content = "x") {
        const std::string path = Dir(relative);
        WriteBytes(path, content);
        return path;
    }
    // A replacement database as an update brings it: with a signature beside it
    // ("<path>.sig", by `how`: the publisher's unless told).
    std::string Update(
        const std::string& relative, const std::string& content,
        qv::database::testing::TestSignature how = qv::database::testing::TestSignature::Publishers) {
        const std::string path = File(relative, content);
        const std::vector<std::uint8_t> signature = qv::database::testing::SignatureFor(
            std::vector<std::uint8_t>(content.begin(), content.end()), how);
        if (how != qv::database::testing::TestSignature::None)
            WriteBytes(path + ".sig", std::string(signature.begin(), signature.end()));
        return path;
    }
    void Folder(const std::string& relative) {
        ASSERT_TRUE(CreateDirectoryA(Dir(relative).c_str(), nullptr));
    }

    // Evaluates the words as one command (each escaped); the code, the result in result_.
    int Run(std::initializer_list<std::string> words) {
        std::vector<const char*> pointers;
        for (const std::string& word : words) pointers.push_back(word.c_str());
        const int code = qv::bridge::EvalQuotedCommand(bridge_->GetInterp(),
                                                       static_cast<int>(pointers.size()), pointers.data());
        result_ = bridge_->GetResult();
        return code;
    }
    std::string Ok(std::initializer_list<std::string> words) {
        const int code = Run(words);
        EXPECT_EQ(TCL_OK, code) << *words.begin() << ": " << result_;
        return result_;
    }
    std::string Script(const std::string& script) {
        EXPECT_EQ(TCL_OK, bridge_->Eval(script.c_str())) << script << ": " << bridge_->GetResult();
        return bridge_->GetResult();
    }
    std::vector<std::string> Split(const std::string& list) {
        int count = 0;
        const char** words = nullptr;
        std::vector<std::string> parts;
        if (bridge_->SplitList(list.c_str(), &count, &words) != TCL_OK) return {"<not a list>"};
        for (int i = 0; i < count; ++i) parts.push_back(words[i]);
        bridge_->FreeList(words);
        return parts;
    }
    std::vector<std::string> Items(const std::vector<Finding>& found) {
        std::vector<std::string> items;
        for (const Finding& f : found) items.push_back(f.item);
        return items;
    }
    int Stat(int field) { return std::atoi(Split(Ok({"GetStatus"})).at(field).c_str()); }

    std::string root_, result_;
    qv::bridge::test::RecordingLog log_;
    Recorder recorder_;
    std::unique_ptr<qv::bridge::KYRInProc> bridge_;
};

// ---- The sealed script -------------------------------------------------------------

std::string EncryptWithKey(std::string data, const char* key) {
    MCRYPT module =
        mcrypt_module_open(const_cast<char*>("twofish"), nullptr, const_cast<char*>("cbc"), nullptr);
    char iv[17] = "pD7xGe3RuN9cYa5J";
    mcrypt_generic_init(module, const_cast<char*>(key), 16, iv);
    mcrypt_generic(module, data.data(), static_cast<int>(data.size()));
    mcrypt_generic_deinit(module);
    mcrypt_module_close(module);
    return data;
}

TEST_F(ScanSession, LoadScriptEvaluatesOnlyWholeSealedScripts) {
    const std::string script = "proc StartScan {} {}; set ::touched 1; # " + std::string(3000, 'p');
    const std::string good = Sealed(script);
    std::string longer = good;
    longer[0] = static_cast<char>(static_cast<unsigned char>(longer[0]) + 10);  // L beyond the script
    const std::string truncated = good.substr(0, good.size() - 32);             // the gzip stream cut short
    // The same gzip stream under another key.
    std::string body = good.substr(4);
    qv::scriptfile::DecryptCbc(reinterpret_cast<unsigned char*>(body.data()), body.size());
    const std::string otherKey = good.substr(0, 4) + EncryptWithKey(body, "0123456789abcdef");

    struct Case {
        const char* what;
        std::string bytes;  // empty: no file at all
        int code;
        const char* result;
    } const cases[] = {
        {"a valid database", good, TCL_OK, "1"},
        {"a missing file", "", TCL_ERROR, "LoadScript: failed to load the script"},
        {"L larger than the script", longer, TCL_ERROR, "LoadScript: failed to load the script"},
        {"a truncated gzip stream", truncated, TCL_ERROR, "LoadScript: failed to load the script"},
        {"the wrong key", otherKey, TCL_ERROR, "LoadScript: failed to load the script"},
        {"a 3-byte file", "abc", TCL_ERROR, "LoadScript: failed to load the script"},
        {"a 17-byte ciphertext", good.substr(0, 4 + 17), TCL_ERROR, "LoadScript: failed to load the script"},
        {"a block of junk after the stream", good + std::string(16, '\x5a'), TCL_ERROR,
         "LoadScript: failed to load the script"},
    };
    for (const Case& c : cases) {
        Script("catch {rename StartScan {}}; set ::touched 0");
        const std::string path = Dir("case.ref");
        DeleteFileA(path.c_str());
        if (!c.bytes.empty()) WriteBytes(path, c.bytes);
        EXPECT_EQ(c.code, Run({"LoadScript", path})) << c.what;
        EXPECT_EQ(c.result, result_) << c.what;
        const bool loaded = c.code == TCL_OK;
        EXPECT_EQ(loaded ? "1" : "0", Script("set ::touched")) << c.what << ": nothing of it evaluated";
        EXPECT_EQ(loaded ? "StartScan" : "", Script("info procs StartScan")) << c.what;
    }
    EXPECT_EQ(TCL_ERROR, Run({"LoadScript"}));
    EXPECT_EQ("LoadScript: only argument is database filename", result_);
    EXPECT_EQ(TCL_ERROR, Run({"LoadScript", "a", "b"}));
}

TEST_F(ScanSession, TheProjectDatabaseLoadsAndKnowsTheTestFile) {
    // Built from database/definitions.tcl by the packing tool.
    const std::string database = TestFolder() + "\\..\\bin\\DataBase.ref";
    ASSERT_EQ(TCL_OK, Run({"LoadScript", database})) << result_;
    EXPECT_EQ("StartScan", Script("info procs StartScan"));
    const std::string version = Script("version");
    const std::string last = version.substr(version.find_last_of(' ') + 1);
    EXPECT_FALSE(last.empty());
    EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
        << version;
    EXPECT_EQ(TCL_OK, bridge_->Eval(("expr {wide(" + last + ")}").c_str())) << version;
    EXPECT_NE("0", Script("GetOption StatsTotalDefs"));

    // The 68 bytes of the anti-virus test file, split so this program is not one.
    const std::string eicar =
        std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EI") + "CAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
    ASSERT_EQ(68u, eicar.size());
    const std::string sample = File("Temp\\sample.com", eicar);
    EXPECT_EQ("1", Ok({"findmd5", sample}));
    const std::vector<Finding> found = recorder_.Take();
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("EICAR-COM", found[0].id);
    EXPECT_EQ("test file", found[0].category);
    EXPECT_EQ("EICAR-Test-File", found[0].threat);
    EXPECT_EQ(sample, found[0].item);
    EXPECT_EQ("QuarantineFile \"" + qv::bridge::TclEscape(sample) + "\";", found[0].removal);

    // A file scan finds a planted trace of a listed threat, and every definition of
    // the database is well formed.
    Folder("Program Files\\Hotbar");
    File("Program Files\\Hotbar\\hbmain.dll");
    for (const char* option : {"OptScanRegistry", "OptScanCookies", "OptScanActiveProcesses"})
        ASSERT_TRUE(bridge_->SetOption(option, 0));
    EXPECT_EQ(TCL_OK, bridge_->Eval("PreScan; StartScan; PostScan")) << bridge_->GetResult();
    std::vector<std::string> items;
    for (const Finding& f : recorder_.Take()) {
        EXPECT_EQ("HOTBAR-F1", f.id);
        EXPECT_EQ("adware", f.category);
        EXPECT_EQ("Hotbar", f.threat);
        items.push_back(Lower(f.item));
    }
    const std::string hotbar = Lower(Dir("Program Files\\Hotbar"));
    EXPECT_EQ((std::vector<std::string>{hotbar + "\\hbmain.dll", hotbar}), items);
    for (const std::string& line : log_.Lines())
        EXPECT_EQ(std::string::npos, line.find("Definition skipped")) << line;
}

TEST_F(ScanSession, LoadDatabasePutsANewFileInPlaceOnlyWhole) {
    const std::string oldDb = Sealed("proc Which {} {return old}");
    const std::string newDb = Sealed("proc Which {} {return new}");
    // The answer, and the failure code the command logged (Tcl itself resets the
    // thread's last error on the way back, so the log is where a host sees it).
    const auto load = [&](std::initializer_list<std::string> words) {
        const size_t before = log_.Lines().size();
        const std::string answer = Ok(words);
        DWORD error = 0;
        const std::vector<std::string> lines = log_.Lines();
        for (size_t i = before; i < lines.size(); ++i)
            std::sscanf(lines[i].c_str(), "LoadDatabase: failed (error %lu).", &error);
        return std::make_pair(answer, error);
    };

    // No database at all: "0" and the file is missing, after the hooks and LoadScript ran.
    auto [answer, error] = load({"LoadDatabase"});
    EXPECT_EQ("0", answer);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);

    // A folder where the database belongs: refused and untouched.
    ASSERT_TRUE(CreateDirectoryA(DatabasePath().c_str(), nullptr));
    const std::string incoming = Update("Temp\\incoming.ref", newDb);
    std::tie(answer, error) = load({"LoadDatabase", incoming});
    EXPECT_EQ("0", answer);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), error);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(DatabasePath().c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(newDb, ReadBytes(incoming));
    RemoveDirectoryA(DatabasePath().c_str());

    // A replacement: the engine's own copy of the new file takes the old one's place
    // (the caller's file itself is never renamed into the engine's folder), is
    // loaded, and the caller's file is gone.
    WriteBytes(DatabasePath(), oldDb);
    const auto fileIndex = [](const std::string& path) {
        qv::FileHandle file(CreateFileA(path.c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
        BY_HANDLE_FILE_INFORMATION information{};
        GetFileInformationByHandle(file.get(), &information);
        return (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
               information.nFileIndexLow;
    };
    const unsigned long long incomingIndex = fileIndex(incoming);
    std::tie(answer, error) = load({"LoadDatabase", incoming});
    EXPECT_EQ("1", answer);
    EXPECT_EQ("new", Script("Which"));
    EXPECT_EQ(newDb, ReadBytes(DatabasePath()));
    EXPECT_NE(incomingIndex, fileIndex(DatabasePath()));
    const std::vector<std::string> loadLines = log_.Lines();
    EXPECT_NE(loadLines.end(), std::find(loadLines.begin(), loadLines.end(), "\tNo byte patterns loaded."));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(incoming.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((incoming + ".sig").c_str()));
    EXPECT_EQ(64u, ReadBytes(DatabasePath() + ".sig").size()) << "the signature did not go with the database";

    // A damaged replacement (signed as it is): the working file stays and is loaded;
    // the answer is "0".
    WriteBytes(DatabasePath(), oldDb);
    const std::string damaged = Update("Temp\\damaged.ref", newDb.substr(0, newDb.size() - 16));
    std::tie(answer, error) = load({"LoadDatabase", damaged});
    EXPECT_EQ("0", answer);
    EXPECT_EQ(oldDb, ReadBytes(DatabasePath()));
    EXPECT_EQ("old", Script("Which"));

    // A working database that does not load answers "0" and is logged.
    WriteBytes(DatabasePath(), "abc");
    std::tie(answer, error) = load({"LoadDatabase"});
    EXPECT_EQ("0", answer);
    const std::vector<std::string> lines = log_.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("LoadDatabase:") == 0 && line.find("did not load") != std::string::npos;
    }));

    // No load while a scan runs.
    WriteBytes(DatabasePath(), newDb);
    Ok({"PreScan"});
    std::tie(answer, error) = load({"LoadDatabase"});
    EXPECT_EQ("0", answer);
    Ok({"PostScan"});
    std::tie(answer, error) = load({"LoadDatabase"});
    EXPECT_EQ("1", answer);

    EXPECT_EQ(TCL_ERROR, Run({"LoadDatabase", "a", "b"}));
    EXPECT_EQ("LoadDatabase: invalid number of arguments.", result_);
}

// A database one byte above the largest sealed file is refused alike by LoadScript
// and by LoadDatabase, before its bytes are read (the file is sparse: its length
// costs no disk).
TEST_F(ScanSession, ADatabaseAboveTheCapIsRefusedByBothLoads) {
    const std::string path = File("Temp\\huge.ref", Sealed("proc Which {} {return huge}"));
    {
        const qv::FileHandle file(
            CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(qv::scriptfile::kMaxFileLength) + 1;
        ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.get()));
    }
    EXPECT_EQ(TCL_ERROR, Run({"LoadScript", path}));
    EXPECT_EQ("LoadScript: failed to load the script", result_);
    EXPECT_EQ("0", Ok({"LoadDatabase", path}));
    const std::vector<std::string> lines = log_.Lines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "LoadDatabase: failed (error 13)."));
    EXPECT_EQ("", Script("info procs Which"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(DatabasePath().c_str()));
    DeleteFileA(path.c_str());
}

TEST_F(ScanSession, AReplacementThatFailsHalfWayLeavesTheOldDatabaseLoaded) {
    const std::string oldSample = File("Temp\\old.bin", "..QRST.. old sample");
    const std::string newSample = File("Temp\\new.bin", "..ABCD.. new sample");
    const std::string oldDigest = qv::CMD5Checksum::DigestFile(oldSample.c_str());
    const std::string newDigest = qv::CMD5Checksum::DigestFile(newSample.c_str());
    const std::string oldDb = Sealed(
        "changecat test; changespy Old; changethreat 1\n"
        "md5h OLD-MD5 " +
        oldDigest +
        "\nbyte OLD-BYTES 0 * 51525354\nDefCount 7\n"
        "proc StartScan {} {return old}\nproc Which {} {return old}\n");
    // Sealed properly, but its script stops with an error half way, after it has
    // redefined procedures, stored definitions and changed the count.
    const std::string failing = Sealed(
        "changecat test; changespy New; changethreat 1\n"
        "md5h NEW-MD5 " +
        newDigest +
        "\nbyte NEW-BYTES 0 * 41424344\nDefCount 99\n"
        "proc Which {} {return new}\nproc Extra {} {}\nrename StartScan {}\n"
        "error {failed half way}\nproc Later {} {}\n");
    WriteBytes(DatabasePath(), oldDb);
    ASSERT_EQ("1", Ok({"LoadDatabase"}));

    // Every definition of the old database answers as it did.
    const auto expectOldDefinitions = [&](const char* when) {
        EXPECT_EQ("old", Script("Which")) << when;
        EXPECT_EQ("old", Script("StartScan")) << when;
        EXPECT_EQ("", Script("info procs Extra")) << when;
        EXPECT_EQ("7", Script("GetOption StatsTotalDefs")) << when;
        EXPECT_EQ("1", Ok({"findmd5", oldSample})) << when;
        EXPECT_EQ("0", Ok({"findmd5", newSample})) << when;
        EXPECT_EQ("1", Ok({"bytescan", oldSample})) << when;
        EXPECT_EQ("0", Ok({"bytescan", newSample})) << when;
        std::vector<std::string> ids;
        for (const Finding& f : recorder_.Take()) ids.push_back(f.id);
        EXPECT_EQ((std::vector<std::string>{"OLD-MD5", "OLD-BYTES"}), ids) << when;
    };
    expectOldDefinitions("loaded");

    // As an update: the working file is untouched, the caller's file stays, no copy
    // of it is left in the engine's folder.
    const std::string incoming = Update("Temp\\incoming.ref", failing);
    EXPECT_EQ("0", Ok({"LoadDatabase", incoming}));
    EXPECT_EQ(oldDb, ReadBytes(DatabasePath()));
    EXPECT_EQ(failing, ReadBytes(incoming));
    WIN32_FIND_DATAA found;
    const qv::FindHandle copies(FindFirstFileA((TestFolder() + "\\DataBase.ref.*.new").c_str(), &found));
    EXPECT_FALSE(copies) << found.cFileName;
    expectOldDefinitions("after the failed update");

    // The same script put in place behind the engine's back: the load fails, and the
    // definitions loaded before stay.
    WriteBytes(DatabasePath(), failing);
    EXPECT_EQ("0", Ok({"LoadDatabase"}));
    EXPECT_EQ("", Script("info procs Extra"));
    EXPECT_EQ("7", Script("GetOption StatsTotalDefs"));
    EXPECT_EQ("1", Ok({"findmd5", oldSample}));
    EXPECT_EQ("1", Ok({"bytescan", oldSample}));
    EXPECT_EQ(2u, recorder_.Take().size());
}

// A sealed database whose script fails half way leaves the engine answering exactly
// as before, whatever it did to its interpreter before it failed: as an update with
// the working file in place, as an update with the working file gone, and put in
// place behind the engine's back.
TEST_F(ScanSession, AFailingDatabaseLeavesTheEngineAnsweringAsBefore) {
    const std::string oldSample = File("Temp\\old.bin", "..QRST.. old sample");
    const std::string newSample = File("Temp\\new.bin", "..ABCD.. new sample");
    const std::string oldDb = Sealed(
        "changecat test; changespy Old; changethreat 1\n"
        "md5h OLD-MD5 " +
        qv::CMD5Checksum::DigestFile(oldSample.c_str()) +
        "\nbyte OLD-BYTES 0 * 51525354\nDefCount 7\nset ::loaded old\n"
        "proc StartScan {} {return old}\nproc Which {} {return old}\n");
    const std::string newDigest = qv::CMD5Checksum::DigestFile(newSample.c_str());
    // What the engine answers a caller: its commands, its procedures with their
    // definitions, its global variables with their values, and the definitions it
    // holds (the count, and what the digest and byte definitions find on the samples).
    const auto engineAnswers = [&] {
        std::string answers = Script(
            "apply {{} {\n"
            "  set out [lsort [info commands ::*]]\n"
            "  foreach p [lsort [info procs ::*]] { lappend out $p [info args $p] [info body $p] }\n"
            "  foreach v [lsort [info vars ::*]] {\n"
            "    if {$v in {::errorInfo ::errorCode ::env}} continue\n"
            "    if {[array exists $v]} { lappend out $v [lsort -stride 2 [array get $v]] } "
            "elseif {[info exists $v]} { lappend out $v [set $v] }\n"
            "  }\n"
            "  lappend out [namespace children ::]\n"
            "}}");
        answers += "\ncount " + Script("GetOption StatsTotalDefs");
        for (const char* option : {"OptDeepScan", "OptScanCookies", "DirUserTemp", "KeptName", "PlantedName"})
            answers += "\n" + std::string(option) + " " + Script(std::string("GetOption ") + option);
        answers += "\nignored " + Script(
                                      "apply {{} { set n [GetNumberIgnoreItems]; set out {}; "
                                      "for {set i 0} {$i < $n} {incr i} { lappend out [GetIgnoreItem $i] }; "
                                      "set out }}");
        for (const std::string& sample : {oldSample, newSample}) {
            answers += "\nfindmd5 " + Script("findmd5 {" + sample + "}");
            answers += " bytescan " + Script("bytescan {" + sample + "}");
        }
        return answers;
    };
    const struct {
        const char* what;
        std::string script;  // what the failing database does before its error
    } rows[] = {
        {"sets globals",
         "set ::loaded new; set ::planted 1; array set ::plantedArray {a 1}\n"
         "namespace eval ::planted { variable v 1; proc p {} {} }\n"},
        {"redefines an engine command", "proc md5h {args} {return 1}\nproc findmd5 {args} {return 1}\n"},
        {"renames engine commands away", "rename findmd5 {}\nrename bytescan hidden_bytescan\n"},
        {"raises the count", "DefCount 99\nmd5h NEW-MD5 " + newDigest + "\nbyte NEW-BYTES 0 * 41424344\n"},
        {"redefines procedures", "proc StartScan {} {return planted}\nrename Which {}\nproc Extra {} {}\n"},
        {"replaces unknown and proc", "proc unknown {args} {return planted}\nrename proc {}\n"},
        {"changes options",
         "SetOption OptDeepScan 1; SetOption OptScanCookies 7; SetOption DirUserTemp C:\\planted\n"
         "SetOption KeptName planted; SetOption PlantedName 1\n"},
        {"clears the ignore list", "ClearIgnoreItems\n"},
        {"rewrites the ignore list", "DeleteIgnoreItem 0; IgnoreItem {planted|x|*}\n"},
    };
    // The user's settings before every load: options and an ignore list of two.
    ASSERT_TRUE(bridge_->SetOption("OptDeepScan", 0));
    ASSERT_TRUE(bridge_->SetOption("KeptName", "kept"));
    Ok({"IgnoreItem", "Adware|Kept One|c:\\kept\\*"});
    Ok({"IgnoreItem", "Adware|Kept Two|c:\\other.exe"});
    enum class Way { UpdateInPlace, UpdateWithoutWorkingFile, PutInPlace };
    for (const auto& row : rows) {
        for (const Way way : {Way::UpdateInPlace, Way::UpdateWithoutWorkingFile, Way::PutInPlace}) {
            SCOPED_TRACE(std::string(row.what) + ", way " + std::to_string(static_cast<int>(way)));
            WriteBytes(DatabasePath(), oldDb);
            ASSERT_EQ("1", Ok({"LoadDatabase"}));
            recorder_.Take();
            const std::string answers = engineAnswers();
            const std::string failing = Sealed("changecat planted; changespy Planted; changethreat 3\n" +
                                               row.script + "error {failed half way}\n");
            const std::string incoming = Update("Temp\\incoming.ref", failing);
            if (way == Way::UpdateWithoutWorkingFile) DeleteFileA(DatabasePath().c_str());
            if (way == Way::PutInPlace) {
                WriteBytes(DatabasePath(), failing);
                EXPECT_EQ("0", Ok({"LoadDatabase"}));
            } else {
                EXPECT_EQ("0", Ok({"LoadDatabase", incoming}));
                EXPECT_EQ(failing, ReadBytes(incoming));  // the caller's file stays
            }
            EXPECT_EQ(answers, engineAnswers());
            // The reports carry the old definitions' context.
            for (const Finding& f : recorder_.Take()) {
                EXPECT_EQ("test", f.category) << f.id;
                EXPECT_EQ("Old", f.threat) << f.id;
            }
            EXPECT_EQ(way == Way::UpdateInPlace ? oldDb
                      : way == Way::PutInPlace  ? failing
                                                : std::string(),
                      ReadBytes(DatabasePath()));
            DeleteFileA(incoming.c_str());
        }
    }
}

// LoadDatabase naming the working database itself (in any spelling) loads it again;
// the file stays where it is.
TEST_F(ScanSession, LoadingTheWorkingDatabaseByNameLoadsItAgain) {
    WriteBytes(DatabasePath(), Sealed("proc Which {} {return first}"));
    ASSERT_EQ("1", Ok({"LoadDatabase"}));
    const std::string second = Sealed("proc Which {} {return second}");
    WriteBytes(DatabasePath(), second);
    EXPECT_EQ("1", Ok({"LoadDatabase", DatabasePath()}));
    EXPECT_EQ("second", Script("Which"));
    EXPECT_EQ(second, ReadBytes(DatabasePath()));

    const std::string third = Sealed("proc Which {} {return third}");
    WriteBytes(DatabasePath(), third);
    const std::string folder = TestFolder();
    const std::string other = Upper(folder.substr(0, folder.find_last_of('\\'))) + "\\.\\" +
                              folder.substr(folder.find_last_of('\\') + 1) + "\\dATAbASE.REF";
    EXPECT_EQ("1", Ok({"LoadDatabase", other})) << other;
    EXPECT_EQ("third", Script("Which"));
    EXPECT_EQ(third, ReadBytes(DatabasePath()));
}

// A replacement without the publisher's signature is never evaluated nor put in
// place, however whole it is: the engine answers as before, the working file and
// the caller's files stay, and the log says why. Signed, the same file is taken.
TEST_F(ScanSession, OnlyADatabaseThePublisherSignedIsPutInPlace) {
    using qv::database::testing::TestSignature;
    const std::string oldDb = Sealed("proc Which {} {return old}");
    // It would mark its evaluation in a global of the interpreter it runs in.
    const std::string newDb = Sealed("proc Which {} {return new}\nset ::evaluated 1\n");
    WriteBytes(DatabasePath(), oldDb);
    ASSERT_EQ("1", Ok({"LoadDatabase"}));
    const struct {
        const char* what;
        TestSignature how;
        const char* why;
    } refused[] = {
        {"unsigned", TestSignature::None, "it carries no signature"},
        {"signed by a stranger", TestSignature::Strangers, "its signature is not the publisher's"},
        {"signed for other bytes", TestSignature::Damaged, "its signature is not the publisher's"},
        {"a cut signature", TestSignature::Truncated, "its signature file is not a signature"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.what);
        const std::string incoming = Update("Temp\\incoming.ref", newDb, row.how);
        EXPECT_EQ("0", Ok({"LoadDatabase", incoming}));
        EXPECT_EQ("old", Script("Which"));
        EXPECT_EQ("0", Script("info exists ::evaluated"));
        EXPECT_EQ(oldDb, ReadBytes(DatabasePath()));
        EXPECT_EQ(newDb, ReadBytes(incoming));
        const std::vector<std::string> lines = log_.Lines();
        const std::string said = "LoadDatabase: " + incoming + " not put in place: " + row.why + ".";
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), said)) << said;
        DeleteFileA((incoming + ".sig").c_str());
    }
    const std::string incoming = Update("Temp\\incoming.ref", newDb);
    EXPECT_EQ("1", Ok({"LoadDatabase", incoming}));
    EXPECT_EQ("new", Script("Which"));
    EXPECT_EQ(newDb, ReadBytes(DatabasePath()));
}

// The bytes whose signature was checked are the bytes evaluated and put in place. A
// hook that runs between the check and the evaluation (PreLoadDatabase, in the
// interpreter the replacement is evaluated in) overwrites the engine's copy beside
// the database with an unsigned database: the signed one is still what loads and
// what is installed, and nothing of the planted one ran.
TEST_F(ScanSession, TheCheckedBytesAreTheBytesEvaluatedAndInstalled) {
    const std::string oldDb = Sealed("proc Which {} {return old}");
    const std::string signedDb = Sealed("proc Which {} {return signed}");
    const std::string planted = Sealed("proc Which {} {return planted}\nset ::planted 1\n");
    WriteBytes(DatabasePath(), oldDb);
    ASSERT_EQ("1", Ok({"LoadDatabase"}));
    const std::string plantedFile = File("Temp\\planted.ref", planted);
    const std::string seen = Dir("Temp\\seen");
    std::string folder = TestFolder();
    std::replace(folder.begin(), folder.end(), '\\', '/');
    Script(
        "proc PreLoadDatabase {} {\n"
        "  foreach copy [glob -nocomplain -directory {" +
        folder +
        "} DataBase.ref.*.new] {\n"
        "    set mark [open {" +
        seen +
        "} a]; puts $mark $copy; close $mark\n"
        "    catch {\n"
        "      set in [open {" +
        plantedFile +
        "} rb]; set bytes [read $in]; close $in\n"
        "      set out [open $copy wb]; puts -nonewline $out $bytes; close $out\n"
        "    }\n"
        "  }\n"
        "}");
    const std::string incoming = Update("Temp\\incoming.ref", signedDb);
    EXPECT_EQ("1", Ok({"LoadDatabase", incoming}));
    EXPECT_FALSE(ReadBytes(seen).empty()) << "the hook found no copy to overwrite";
    EXPECT_EQ("signed", Script("Which"));
    EXPECT_EQ("0", Script("info exists ::planted"));
    EXPECT_EQ(signedDb, ReadBytes(DatabasePath()));
}

// Signature files shaped as a forger would shape them, each beside a whole sealed
// replacement: none is taken, nothing of the replacement runs, the working database
// and the caller's file stay, and the log says why.
TEST_F(ScanSession, SignatureFilesOfEveryOtherShapeAreRefused) {
    using qv::database::testing::SignatureFor;
    using qv::database::testing::TestSignature;
    const std::string oldDb = Sealed("proc Which {} {return old}");
    const std::string newDb = Sealed("proc Which {} {return new}\nset ::evaluated 1\n");
    const std::vector<std::uint8_t> bytes(newDb.begin(), newDb.end());
    const std::vector<std::uint8_t> good = SignatureFor(bytes, TestSignature::Publishers);
    ASSERT_EQ(64u, good.size());
    const std::string signature(good.begin(), good.end());
    WriteBytes(DatabasePath(), oldDb);
    ASSERT_EQ("1", Ok({"LoadDatabase"}));
    const std::string incoming = Dir("Temp\\incoming.ref");
    const std::string sig = incoming + ".sig";
    const std::string elsewhere = Dir("Temp\\elsewhere.sig");
    WriteBytes(elsewhere, signature);
    struct Case {
        const char* what;
        std::function<bool()> make;  // false: the system makes no such thing here
        const char* why;
    };
    const std::string notASignature = "its signature file is not a signature";
    const std::string notThePublishers = "its signature is not the publisher's";
    std::vector<Case> cases = {
        {"a line end after it", [&] { return WriteBytes(sig, signature + "\n"), true; }, "not"},
        {"65536 bytes", [&] { return WriteBytes(sig, std::string(65536, 'x')), true; }, "not"},
        {"the signature twice", [&] { return WriteBytes(sig, signature + signature), true; }, "not"},
        {"zeros", [&] { return WriteBytes(sig, std::string(64, '\0')), true; }, "publisher"},
        {"the signature of the working database",
         [&] {
             const std::vector<std::uint8_t> other = SignatureFor(
                 std::vector<std::uint8_t>(oldDb.begin(), oldDb.end()), TestSignature::Publishers);
             return WriteBytes(sig, std::string(other.begin(), other.end())), true;
         },
         "publisher"},
        {"a folder", [&] { return CreateDirectoryA(sig.c_str(), nullptr) != FALSE; }, "none"},
        {"a link to the publisher's signature",
         [&] { return CreateSymbolicLinkA(sig.c_str(), elsewhere.c_str(), 0) != FALSE; }, "not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(incoming, newDb);
        RemoveTree(sig);
        if (!c.make()) {
            std::printf("left out (this system makes none): %s\n", c.what);
            continue;
        }
        EXPECT_EQ("0", Ok({"LoadDatabase", incoming}));
        EXPECT_EQ("old", Script("Which"));
        EXPECT_EQ("0", Script("info exists ::evaluated"));
        EXPECT_EQ(oldDb, ReadBytes(DatabasePath()));
        EXPECT_EQ(newDb, ReadBytes(incoming));
        const std::string why = std::string(c.why) == "not"         ? notASignature
                                : std::string(c.why) == "publisher" ? notThePublishers
                                                                    : std::string("it carries no signature");
        const std::vector<std::string> lines = log_.Lines();
        const std::string said = "LoadDatabase: " + incoming + " not put in place: " + why + ".";
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), said)) << said;
    }
    RemoveTree(sig);
}

// A replacement signed by the publisher but older than the database in place (as
// the two versions' serials say) is not put in place: the answer is "0", the log says
// why, and the engine answers as before. The same serial, a newer one, or a side
// that gives no serial (nothing to go by) is taken as before. An older database
// that defines a newer-looking version inside another procedure is still older.
TEST_F(ScanSession, AnOlderSignedDatabaseDoesNotReplaceANewerOne) {
    const auto versioned = [](const std::string& which, const std::string& version) {
        return Sealed("proc version {} {\n    return \"" + version + "\"\n}\nproc Which {} {return " + which +
                      "}\n");
    };
    const std::string installed = versioned("installed", "2026.12.12 20261212000005");
    const struct {
        const char* what;
        std::string database;
        bool taken;
    } cases[] = {
        {"older", versioned("older", "2026.12.11 20261211000001"), false},
        {"older by one", versioned("older", "2026.12.12 20261212000004"), false},
        {"older, with a newer version inside another procedure",
         Sealed("proc Decoy {} {\nproc version {} {return {9999.12.31 99991231000001}}\n}\n"
                "proc version {} {return {2026.12.01 20261201000001}}\nproc Which {} {return older}\n"),
         false},
        {"the same", versioned("same", "2026.12.12 20261212000005"), true},
        {"newer", versioned("newer", "2026.12.13 20261213000001"), true},
        {"without a version", Sealed("proc Which {} {return unversioned}\n"), true},
        {"a version that is no number", versioned("wordy", "2026.12.12 beta"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(DatabasePath(), installed);
        ASSERT_EQ("1", Ok({"LoadDatabase"}));
        const std::string incoming = Update("Temp\\incoming.ref", c.database);
        const size_t before = log_.Lines().size();
        EXPECT_EQ(c.taken ? "1" : "0", Ok({"LoadDatabase", incoming}));
        const std::vector<std::string> lines = log_.Lines();
        const std::string said = "LoadDatabase: " + incoming + " not put in place: it is older (";
        bool refusedAsOlder = false;
        for (size_t i = before; i < lines.size(); ++i)
            refusedAsOlder = refusedAsOlder || lines[i].rfind(said, 0) == 0;
        EXPECT_EQ(!c.taken, refusedAsOlder);
        if (c.taken) {
            EXPECT_EQ(c.database, ReadBytes(DatabasePath()));
            EXPECT_NE("installed", Script("Which"));
        } else {
            EXPECT_EQ(installed, ReadBytes(DatabasePath()));
            EXPECT_EQ("installed", Script("Which"));
            EXPECT_EQ("2026.12.12 20261212000005", Script("version"));
            EXPECT_EQ(c.database, ReadBytes(incoming));
            const std::string failed = "LoadDatabase: failed (error 15622).";
            EXPECT_NE(lines.end(), std::find(lines.begin() + before, lines.end(), failed));
        }
        RemoveTree(incoming);
        RemoveTree(incoming + ".sig");
    }
}

// Two loads at once: between this load's version check and its install another one
// put a newer database in place (here the load's own PreLoadDatabase does, in the
// interpreter the replacement is evaluated in). This replacement, newer than what was
// in place at its check but older than what is in place at its install, is not put
// in place, and the newer database stays.
TEST_F(ScanSession, AnOlderDatabaseDoesNotReplaceOneInstalledDuringItsLoad) {
    const auto versioned = [](const std::string& which, const std::string& serial) {
        return Sealed("proc version {} {return {2026 " + serial + "}}\nproc Which {} {return " + which +
                      "}\n");
    };
    const std::string first = versioned("first", "20261212000005");
    const std::string middle = versioned("middle", "20261212000006");
    const std::string last = versioned("last", "20261212000007");
    WriteBytes(DatabasePath(), first);
    ASSERT_EQ("1", Ok({"LoadDatabase"}));
    const std::string lastFile = File("Temp\\last.ref", last);
    std::string installed = DatabasePath(), arriving = lastFile;
    std::replace(installed.begin(), installed.end(), '\\', '/');
    std::replace(arriving.begin(), arriving.end(), '\\', '/');
    Script("proc PreLoadDatabase {} {file copy -force {" + arriving + "} {" + installed + "}}");
    const std::string incoming = Update("Temp\\incoming.ref", middle);
    EXPECT_EQ("0", Ok({"LoadDatabase", incoming}));
    EXPECT_EQ(last, ReadBytes(DatabasePath()));
    const std::vector<std::string> lines = log_.Lines();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "LoadDatabase: failed (error 15622)."));
}

// ---- A scan end to end --------------------------------------------------------------

TEST_F(ScanSession, AScanReportsEveryTraceOnceWithItsContext) {
    const std::string image = OwnImagePath();
    const std::string imageName = image.substr(image.find_last_of('\\') + 1);
    const std::string digest = qv::CMD5Checksum::DigestFile(image.c_str());
    ASSERT_EQ(32u, digest.size());
    const std::string tmp1 = File("Windows\\one.tmp"), tmp2 = File("Windows\\two.tmp");
    File("Windows\\keep.dat");
    Folder("Program Files\\BadVendor");
    Folder("Program Files\\BadVendor\\bin");
    File("Program Files\\BadVendor\\bin\\agent.exe");
    const std::string dll = File("Windows\\System32\\bad.dll");

    const std::string script =
        "changecat \"test\"; changespy \"Own Image\"; changethreat 2\n"
        "md5h FX-MD5 " +
        digest +
        "\n"
        "proc StartScan {} {\n"
        "  changecat spyware; changespy {Fixture Threat}; changethreat 3\n"
        "  patt FX-PATT {%WINDIR%\\*.tmp}\n"
        "  fold FX-FOLD {%programsdir%\\BadVendor}\n"
        "  path FX-PATH {%systemdir%\\bad.dll}\n"
        "  path FX-PROC {" +
        Upper(imageName) +
        "}\n"
        "}\n";
    ASSERT_TRUE(PackWithTool(script, DatabasePath()));
    ASSERT_EQ("1", Ok({"LoadDatabase"}));
    ASSERT_TRUE(bridge_->SetOption("OptScanActiveProcesses", 1));

    EXPECT_EQ(TCL_OK, bridge_->Eval("PreScan; StartScan; PostScan")) << bridge_->GetResult();
    EXPECT_EQ(1, recorder_.Starts());
    EXPECT_EQ(1, recorder_.Stops());
    const std::vector<Finding> found = recorder_.Take();
    EXPECT_EQ(0, recorder_.Malformed());

    const std::string vendor = Lower(Dir("Program Files\\BadVendor"));
    struct Expected {
        std::string id, item, category, threat, level;
    } const expected[] = {
        {"FX-MD5", Lower(image), "test", "Own Image", "2"},
        {"FX-PATT", tmp1, "spyware", "Fixture Threat", "3"},
        {"FX-PATT", tmp2, "spyware", "Fixture Threat", "3"},
        {"FX-FOLD", vendor + "\\bin\\agent.exe", "spyware", "Fixture Threat", "3"},
        {"FX-FOLD", vendor + "\\bin", "spyware", "Fixture Threat", "3"},
        {"FX-FOLD", vendor, "spyware", "Fixture Threat", "3"},
        {"FX-PATH", Lower(dll), "spyware", "Fixture Threat", "3"},
        {"FX-PROC", Lower(imageName), "spyware", "Fixture Threat", "3"},
    };
    for (const Expected& e : expected) {
        const auto count = std::count_if(found.begin(), found.end(), [&](const Finding& f) {
            return f.id == e.id && Lower(f.item) == Lower(e.item);
        });
        EXPECT_EQ(1, count) << e.id << " " << e.item;
        for (const Finding& f : found) {
            if (f.id != e.id || Lower(f.item) != Lower(e.item)) continue;
            EXPECT_EQ(e.category, f.category) << e.id;
            EXPECT_EQ(e.threat, f.threat) << e.id;
            EXPECT_EQ(e.level, f.level) << e.id;
            EXPECT_EQ("QuarantineFile \"" + qv::bridge::TclEscape(f.item) + "\";", f.removal) << e.id;
        }
    }
    EXPECT_EQ(std::size(expected), found.size());
    // The fold's contents come before the folder.
    std::vector<std::string> foldItems;
    for (const Finding& f : found)
        if (f.id == "FX-FOLD") foldItems.push_back(Lower(f.item));
    EXPECT_EQ((std::vector<std::string>{vendor + "\\bin\\agent.exe", vendor + "\\bin", vendor}), foldItems);

    const std::vector<std::string> status = Split(Ok({"GetStatus"}));
    ASSERT_EQ(8u, status.size());
    EXPECT_EQ("0", status[0]);
    EXPECT_EQ("7", status[2]);  // the digest, two patterns, two fold contents, the file, the process
    EXPECT_EQ("1", status[3]);  // the folder
    EXPECT_EQ("0", status[4]);
}

TEST_F(ScanSession, FolderWalksSkipDotsAndIgnoredFolders) {
    Folder("Program Files\\Tree");
    Folder("Program Files\\Tree\\sub");
    Folder("Program Files\\Tree\\excluded");
    File("Program Files\\Tree\\a.txt");
    File("Program Files\\Tree\\sub\\c.txt");
    File("Program Files\\Tree\\excluded\\hidden.txt");
    File("Program Files\\Tree\\desktop.ini");
    File("Program Files\\Tree\\Desktop.INI.bak");
    const std::string tree = Lower(Dir("Program Files\\Tree"));
    Ok({"IgnoreItem", "spyware|Someone|" + Upper(Dir("Program Files\\Tree\\excluded"))});
    Ok({"PreScan"});

    // patt with "*": every entry, "." and ".." never among them; the ignored folder is
    // neither walked nor reported.
    EXPECT_EQ("1", Ok({"patt", "FX-STAR", "%programsdir%\\Tree\\*"}));
    std::vector<std::string> items = Items(recorder_.Take());
    for (const std::string& item : items) {
        EXPECT_NE("\\.", item.substr(item.size() - 2)) << item;
        EXPECT_NE("\\..", item.substr(item.size() - 3)) << item;
        EXPECT_EQ(std::string::npos, Lower(item).find("excluded")) << item;
    }
    for (std::string& item : items) item = Lower(item);
    std::sort(items.begin(), items.end());
    EXPECT_EQ((std::vector<std::string>{tree + "\\a.txt", tree + "\\desktop.ini", tree + "\\desktop.ini.bak",
                                        tree + "\\sub", tree + "\\sub\\c.txt"}),
              items);

    // fold: bottom-up, "desktop.ini" passed over, the ignored folder left alone.
    EXPECT_EQ("1", Ok({"fold", "FX-FOLD", Dir("Program Files\\Tree")}));
    items = Items(recorder_.Take());
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(tree, Lower(items.back()));
    const auto at = [&](const std::string& item) {
        return std::find(items.begin(), items.end(), item) - items.begin();
    };
    EXPECT_LT(at(tree + "\\sub\\c.txt"), at(tree + "\\sub"));
    EXPECT_EQ(items.end(), std::find(items.begin(), items.end(), tree + "\\desktop.ini"));
    EXPECT_NE(items.end(), std::find(items.begin(), items.end(), tree + "\\Desktop.INI.bak"));
    for (const std::string& item : items) EXPECT_EQ(std::string::npos, item.find("excluded")) << item;

    // rpatt: the pattern in the folder and every folder below it, the ignored one left out.
    EXPECT_EQ("1", Ok({"rpatt", "FX-DEEP", "%programsdir%\\Tree\\*.txt"}));
    items = Items(recorder_.Take());
    for (std::string& item : items) item = Lower(item);
    std::sort(items.begin(), items.end());
    EXPECT_EQ((std::vector<std::string>{tree + "\\a.txt", tree + "\\sub\\c.txt"}), items);
    // The status followed the walk: it names an entry of the tree, not the pattern.
    const std::string shown = Lower(Split(Ok({"GetStatus"})).at(1));
    EXPECT_EQ(0u, shown.find(tree + "\\")) << shown;
    const int progress = Stat(6);
    EXPECT_EQ("", Ok({"rpatt", "FX-DEEP", "no-backslash.txt"}));
    EXPECT_EQ(progress + 1, Stat(6));

    // A bare name without the process scan is no file either.
    ASSERT_TRUE(bridge_->SetOption("OptScanActiveProcesses", 0));
    EXPECT_EQ("1", Ok({"path", "FX-BARE", "a.txt"}));
    EXPECT_TRUE(recorder_.Take().empty());
    Ok({"PostScan"});
}

TEST_F(ScanSession, ALinkedFolderIsReportedButNotEntered) {
    Folder("Program Files\\Target");
    File("Program Files\\Target\\inside.txt");
    Folder("Program Files\\Links");
    const std::string link = Dir("Program Files\\Links\\link");
    const qv::testing::ScopedFolderLink made(link, Dir("Program Files\\Target"));
    ASSERT_TRUE(made.Made());
    Ok({"PreScan"});
    Ok({"fold", "FX-LINK", Dir("Program Files\\Links")});
    const std::vector<std::string> items = Items(recorder_.Take());
    EXPECT_EQ((std::vector<std::string>{Lower(link), Lower(Dir("Program Files\\Links"))}), items);
    Ok({"PostScan"});
}

// One table of names the 8-bit functions can neither make nor reach by their long
// form, run through the scan and then the quarantine: the scan reports each by a name
// that reaches it (common/FileWalk.h), the quarantine takes that name, records the name
// the same rule gives, and the restore puts the file back under its own name.
TEST_F(ScanSession, HiddenNamesAreReportedQuarantinedAndRestoredByOneRule) {
    // Made through the wide functions. Each file holds its case's name, so a name that
    // reaches the wrong file shows.
    Folder("Program Files\\Hide");
    const std::string hide = Dir("Program Files\\Hide");
    const std::wstring hideW = L"\\\\?\\" + std::wstring(hide.begin(), hide.end());
    // A folder whose 8-bit path is 200 characters and a file in it whose path is 319:
    // reached by the folder's name and the file's short name.
    const std::wstring longFolder(200 - hide.size() - 1, L'f');
    const std::size_t fileLength = 319 - 200 - 1;
    // A folder whose 8-bit path is 250 characters: a file in it is reached by neither
    // its long nor its short name after that path, only by the folders' short names.
    const std::wstring fullFolder(250 - hide.size() - 1, L'l');
    struct Case {
        const char* what;
        std::wstring relative;  // below hide; folders on the way are made first
        bool byItsOwnName;      // the record's name is the scan's (else both reach it)
    } const cases[] = {
        {"trailing dot", L"dot.", true},
        {"trailing blank", L"blank ", true},
        {"Cyrillic", L"\x041f\x0440\x0438\x0432\x0435\x0442.txt", true},
        {"244 characters", std::wstring(240, L'n') + L".dat", true},
        {"319-character path", longFolder + L"\\" + std::wstring(fileLength - 4, L'p') + L".dat", true},
        {"in a folder with a trailing dot", L"folder.\\inside.bin", true},
        {"in a Cyrillic folder", L"\x041f\x0430\x043f\x043a\x0430\\inside.bin", true},
        {"only by the folders' short names", fullFolder + L"\\" + std::wstring(20, L'x') + L".dat", false},
    };
    ASSERT_EQ(319u, hide.size() + 1 + cases[4].relative.size());
    ASSERT_EQ(250u, hide.size() + 1 + fullFolder.size());
    for (const Case& c : cases) {
        for (std::size_t slash = c.relative.find(L'\\'); slash != std::wstring::npos;
             slash = c.relative.find(L'\\', slash + 1))
            CreateDirectoryW((hideW + L"\\" + c.relative.substr(0, slash)).c_str(), nullptr);
        qv::FileHandle file(CreateFileW((hideW + L"\\" + c.relative).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file) << c.what;
        DWORD written = 0;
        WriteFile(file.get(), c.what, static_cast<DWORD>(std::strlen(c.what)), &written, nullptr);
    }
    Ok({"PreScan"});

    // Every matcher reports every hidden file, by a name that opens that file ("patt"
    // lists the folder's own entries only).
    const std::pair<std::vector<std::string>, const char*> commands[] = {
        {{"fold", "FX-FOLD", hide}, "fold"},
        {{"patt", "FX-PATT", hide + "\\*"}, "patt"},
        {{"rpatt", "FX-RPATT", hide + "\\*.*"}, "rpatt"},
    };
    std::vector<std::string> foldItems;
    for (const auto& [words, command] : commands) {
        std::vector<const char*> pointers;
        for (const std::string& word : words) pointers.push_back(word.c_str());
        ASSERT_EQ(TCL_OK, qv::bridge::EvalQuotedCommand(bridge_->GetInterp(),
                                                        static_cast<int>(pointers.size()), pointers.data()));
        EXPECT_EQ("1", bridge_->GetResult()) << command;
        const std::vector<std::string> items = Items(recorder_.Take());
        for (const Case& c : cases) {
            if (std::string(command) == "patt" && c.relative.find(L'\\') != std::wstring::npos) continue;
            const auto reached = std::find_if(items.begin(), items.end(), [&](const std::string& item) {
                return ReadByName(item) == c.what;
            });
            ASSERT_NE(items.end(), reached) << command << ": " << c.what << " not reported";
            if (std::string(command) == "fold") foldItems.push_back(*reached);
        }
    }

    // Each is quarantined by the name it was reported by: gone from its place, its
    // bytes in the package. Restored by its record, each is back under its own name.
    const std::string package = Dir("AppData\\Quarantine\\package");
    ASSERT_TRUE(CreateDirectoryA(Dir("AppData\\Quarantine").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(package.c_str(), nullptr));
    ASSERT_TRUE(bridge_->SetOption("DirCleanerAppData", Dir("AppData").c_str()));
    ASSERT_TRUE(bridge_->SetOption("DirCurrentQuarantine", package.c_str()));
    ASSERT_TRUE(bridge_->SetOption("MiscCurrentQuarantineNumber", 0));
    Ok({"PostScan"});
    Ok({"PreQuarantine"});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ("1", Ok({"QuarantineFile", foldItems[i]})) << cases[i].what << ": " << foldItems[i];
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((hideW + L"\\" + cases[i].relative).c_str()))
            << cases[i].what << ": still in place";
        EXPECT_EQ(cases[i].what, ReadBytes(package + "\\" + std::to_string(i) + ".qit")) << cases[i].what;
    }
    Ok({"PostQuarantine"});
    Ok({"PreUnQuarantine"});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The record: "file|<n>|<location>", the location named as the scan names.
        const std::string record = ReadBytes(package + "\\" + std::to_string(i) + ".qnf");
        const std::string prefix = "file|" + std::to_string(i) + "|";
        ASSERT_EQ(prefix, record.substr(0, prefix.size())) << cases[i].what;
        const std::string location = record.substr(prefix.size());
        if (cases[i].byItsOwnName) {
            EXPECT_EQ(Lower(foldItems[i]), Lower(location)) << cases[i].what;
        }
        EXPECT_EQ("1", Ok({"UnQuarantine", "file", package + "\\" + std::to_string(i) + ".qit", location}))
            << cases[i].what << ": " << location;
        EXPECT_EQ(cases[i].what, ReadExact(hideW + L"\\" + cases[i].relative)) << cases[i].what;
        EXPECT_EQ(cases[i].what, ReadByName(location)) << cases[i].what << ": " << location;
    }
    Ok({"PostUnQuarantine"});
}

// Under Wine a folder may hold Linux names that hold characters no Windows name can
// ("\"*<>?|\\"): listed as they are, they do not open. Each is reported by its short
// name, which opens it, and is quarantined and restored by that name; a name whose
// short name keeps a backslash is logged as one no name reaches.
TEST_F(ScanSession, LinuxNamesThatDoNotOpenAreReportedByNamesThatDo) {
    Folder("Program Files\\Linux");
    const std::string folder = Dir("Program Files\\Linux");
    const std::wstring folderW(folder.begin(), folder.end());
    const std::string host = qv::testing::HostPath(folderW);
    if (host.empty()) GTEST_SKIP() << "constraint: names no Windows name can hold exist only under Wine";
    struct Case {
        const char* what;
        std::wstring listed;  // the name, as the machine holds it and Wine lists it
        bool reachable;
    } const cases[] = {
        {"a double quote", L"a\"b.txt", true},
        {"a star", L"g*h.dat", true},
        {"a bar and angle brackets", L"p|i<p>e", true},
        {"a question mark", L"q?r", true},
        {"a backslash", L"c\\d.txt", false},
    };
    // One word of a command line: in double quotes, a double quote after a backslash.
    const auto quoted = [](const std::string& text) {
        std::string word = "\"";
        for (char c : text) word += c == '"' ? std::string("\\\"") : std::string(1, c);
        return word + "\"";
    };
    const auto listed = [&](const std::wstring& name) {
        WIN32_FIND_DATAW found;
        qv::FindHandle search(FindFirstFileW((folderW + L"\\*").c_str(), &found));
        if (!search) return false;
        do {
            if (name == found.cFileName) return true;
        } while (FindNextFileW(search.get(), &found));
        return false;
    };
    // The names Windows cannot remove go with the machine's own rm at the end.
    struct RemoveHostNames {
        std::function<void()> remove;
        ~RemoveHostNames() { remove(); }
    } const removeHostNames{[&] {
        std::string names;
        for (const Case& c : cases)
            names += " " + quoted(host + "/" + std::string(c.listed.begin(), c.listed.end()));
        qv::testing::RunHostProgram("Z:\\bin\\rm", "-f" + names, folderW, [&] {
            return std::none_of(std::begin(cases), std::end(cases),
                                [&](const Case& c) { return listed(c.listed); });
        });
    }};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string source = File("Temp\\source" + std::to_string(i), cases[i].what);
        const std::string hostSource = qv::testing::HostPath(std::wstring(source.begin(), source.end()));
        const std::string name(cases[i].listed.begin(), cases[i].listed.end());
        ASSERT_TRUE(qv::testing::RunHostProgram("Z:\\bin\\cp",
                                                quoted(hostSource) + " " + quoted(host + "/" + name), folderW,
                                                [&] { return listed(cases[i].listed); }))
            << cases[i].what;
    }

    Ok({"PreScan"});
    EXPECT_EQ("1", Ok({"fold", "FX-LINUX", folder}));
    const std::vector<std::string> items = Items(recorder_.Take());
    std::vector<std::string> reported;
    const std::vector<std::string> lines = log_.Lines();
    for (const Case& c : cases) {
        const auto reached = std::find_if(
            items.begin(), items.end(), [&](const std::string& item) { return ReadByName(item) == c.what; });
        EXPECT_EQ(c.reachable, reached != items.end()) << c.what;
        if (reached != items.end()) reported.push_back(*reached);
        if (!c.reachable) {
            EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(),
                                                [&](const std::string& line) {
                                                    return line.find("No name reaches") !=
                                                               std::string::npos &&
                                                           line.find("c\\d.txt") != std::string::npos;
                                                }))
                << c.what;
        }
    }
    // Every report names what is there: nothing is reported by a name that does not open.
    for (const std::string& item : items)
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(item.c_str())) << item;
    ASSERT_EQ(4u, reported.size());

    const std::string package = Dir("AppData\\Quarantine\\package");
    ASSERT_TRUE(CreateDirectoryA(Dir("AppData\\Quarantine").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(package.c_str(), nullptr));
    ASSERT_TRUE(bridge_->SetOption("DirCleanerAppData", Dir("AppData").c_str()));
    ASSERT_TRUE(bridge_->SetOption("DirCurrentQuarantine", package.c_str()));
    ASSERT_TRUE(bridge_->SetOption("MiscCurrentQuarantineNumber", 0));
    Ok({"PostScan"});
    Ok({"PreQuarantine"});
    for (std::size_t i = 0; i < reported.size(); ++i) {
        EXPECT_EQ("1", Ok({"QuarantineFile", reported[i]})) << reported[i];
        EXPECT_EQ(cases[i].what, ReadBytes(package + "\\" + std::to_string(i) + ".qit")) << reported[i];
        EXPECT_FALSE(listed(cases[i].listed)) << cases[i].what << ": still in place";
    }
    Ok({"PostQuarantine"});
    Ok({"PreUnQuarantine"});
    for (std::size_t i = 0; i < reported.size(); ++i) {
        const std::string record = ReadBytes(package + "\\" + std::to_string(i) + ".qnf");
        const std::string location = record.substr(record.find('|', 5) + 1);
        EXPECT_EQ("1", Ok({"UnQuarantine", "file", package + "\\" + std::to_string(i) + ".qit", location}))
            << location;
        EXPECT_EQ(cases[i].what, ReadByName(location)) << location;
    }
    Ok({"PostUnQuarantine"});
}

TEST_F(ScanSession, EntriesDeeperThanEveryShortNameAreReportedByTheirLongForm) {
    // 30 levels of 20-character folders: past some depth not even the short names
    // fit an 8-bit path. Those entries are reported by the "\\?\" form of their path,
    // which names each exactly; none is left unreported.
    Folder("Program Files\\Deep");
    const std::string deep = Dir("Program Files\\Deep");
    std::wstring path = L"\\\\?\\" + std::wstring(deep.begin(), deep.end());
    for (int level = 0; level < 30; ++level) {
        path += L"\\" + std::wstring(20, static_cast<wchar_t>(L'a' + level % 26));
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    }
    qv::FileHandle file(
        CreateFileW((path + L"\\bottom.dat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file);
    file.reset();
    Ok({"PreScan"});
    EXPECT_EQ("1", Ok({"fold", "FX-DEEP", deep}));
    const std::vector<std::string> items = Items(recorder_.Take());
    Ok({"PostScan"});
    EXPECT_EQ(32u, items.size()) << "the root, 30 folders and the file";
    const std::string bottom = Lower(std::string(path.begin(), path.end()) + "\\bottom.dat");
    EXPECT_NE(items.end(), std::find_if(items.begin(), items.end(),
                                        [&](const std::string& item) { return Lower(item) == bottom; }));
    for (const std::string& line : log_.Lines())
        EXPECT_EQ(std::string::npos, line.find("no name reaches")) << line;
}

// A chain of folders each made, and held open, relative to the handle of the one
// above it, so the system never walks the whole chain again for the next one (a
// path of a thousand names costs the file system a look-up per name). The chain
// goes again, bottom up through the same handles, when the object goes.
class FolderChain {
  public:
    FolderChain(const std::wstring& root, int levels, const std::wstring& name) : path_(root), name_(name) {
        create_ = reinterpret_cast<Create>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile"));
        if (!create_) return;
        top_.reset(CreateFileW(root.c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!top_) return;
        for (int level = 0; level < levels; ++level) {
            qv::FileHandle folder = Make(Parent(folders_.size()), name, true, FILE_LIST_DIRECTORY);
            if (!folder) return;
            folders_.push_back(std::move(folder));
            path_ += L"\\" + name;
        }
        made_ = true;
    }
    // Bottom up: each entry opened once more, to be deleted when closed.
    ~FolderChain() {
        for (const std::wstring& file : files_)
            if (!folders_.empty()) Make(folders_.back().get(), file, false, DELETE, true);
        while (!folders_.empty()) {
            const size_t last = folders_.size() - 1;
            Make(Parent(last), name_, true, DELETE, true);
            folders_.pop_back();
        }
    }
    bool Made() const { return made_; }
    const std::wstring& Path() const { return path_; }
    // Writes a file into the deepest folder; its exact path.
    std::wstring Plant(const std::wstring& name, const std::string& content) {
        qv::FileHandle file = Make(folders_.back().get(), name, false, GENERIC_WRITE);
        DWORD written = 0;
        if (!file ||
            !WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr))
            return std::wstring();
        files_.push_back(name);
        return path_ + L"\\" + name;
    }

  private:
    using Create = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
    qv::FileHandle Make(HANDLE parent, const std::wstring& name, bool folder, ACCESS_MASK access,
                        bool open = false) {
        UNICODE_STRING text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                            static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                            const_cast<PWSTR>(name.c_str())};
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
        IO_STATUS_BLOCK status{};
        HANDLE made = nullptr;
        const ULONG options = (folder ? 0x1 /* directory */ : 0x40 /* no directory */) |
                              0x20 /* synchronous */ | (open ? 0x1000 /* delete on close */ : 0);
        if (open) access |= DELETE;
        if (create_(&made, access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    open ? 1 /* open */ : 2 /* create */, options, nullptr, 0) < 0)
            return qv::FileHandle();
        return qv::FileHandle(made);
    }

    HANDLE Parent(size_t level) const { return level == 0 ? top_.get() : folders_[level - 1].get(); }

    Create create_ = nullptr;
    std::wstring path_, name_;
    qv::FileHandle top_;
    std::vector<qv::FileHandle> folders_;
    std::vector<std::wstring> files_;
    bool made_ = false;
};

// A chain of 1,000 folders with a file planted at the bottom: the deep scan finds it
// and reports it by the "\\?\" form of its path, the digest and byte checks reach it
// by that name, and the quarantine takes it by that name and puts it back.
TEST_F(ScanSession, AFileAThousandFoldersDownIsFoundQuarantinedAndRestored) {
    Folder("Program Files\\Chain");
    const std::string chain = Dir("Program Files\\Chain");
    FolderChain folders(L"\\\\?\\" + std::wstring(chain.begin(), chain.end()), 1000, L"d");
    ASSERT_TRUE(folders.Made());
    const std::string content = "..PLNT.. planted at the bottom";
    const std::wstring plantedW = folders.Plant(L"planted.exe", content);
    ASSERT_FALSE(plantedW.empty());
    const std::string planted = Lower(std::string(plantedW.begin(), plantedW.end()));
    ASSERT_GT(planted.size(), 2000u);

    // Found by the deep scan (its digest), reported by the "\\?\" form of its path.
    Ok({"PreScan"});
    Ok({"md5h", "FX-CHAIN-MD5", qv::CMD5Checksum::DigestBuffer(content.data(), content.size())});
    ASSERT_TRUE(bridge_->SetOption("OptDeepScan", 1));
    Ok({"SelectFolder", chain});
    EXPECT_EQ("1", Ok({"PostDbScan"}));
    const std::vector<Finding> deepFound = recorder_.Take();
    ASSERT_EQ(1u, deepFound.size());
    EXPECT_EQ(planted, Lower(deepFound[0].item));
    EXPECT_EQ("FX-CHAIN-MD5", deepFound[0].id);
    const std::string reported = deepFound[0].item;
    ASSERT_TRUE(bridge_->SetOption("OptDeepScan", 0));
    // Its digest and its bytes, checked again by that name.
    EXPECT_EQ("1", Ok({"findmd5", reported}));
    Ok({"byte", "FX-CHAIN-BYTES", "0", "*", "504C4E54"});
    Ok({"PostLoadDatabase"});
    EXPECT_EQ("1", Ok({"bytescan", reported}));
    EXPECT_EQ(1u, recorder_.Take().size());  // the bytes; the digest was reported once already
    Ok({"PostScan"});

    // Quarantined by that name, and put back by its record.
    const std::string package = Dir("AppData\\Quarantine\\package");
    ASSERT_TRUE(CreateDirectoryA(Dir("AppData\\Quarantine").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(package.c_str(), nullptr));
    ASSERT_TRUE(bridge_->SetOption("DirCleanerAppData", Dir("AppData").c_str()));
    ASSERT_TRUE(bridge_->SetOption("DirCurrentQuarantine", package.c_str()));
    ASSERT_TRUE(bridge_->SetOption("MiscCurrentQuarantineNumber", 0));
    Ok({"PreQuarantine"});
    EXPECT_EQ("1", Ok({"QuarantineFile", reported}));
    Ok({"PostQuarantine"});
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(plantedW.c_str())) << "still in place";
    EXPECT_EQ(content, ReadBytes(package + "\\0.qit"));
    const std::string record = ReadBytes(package + "\\0.qnf");
    ASSERT_EQ("file|0|", record.substr(0, 7));
    const std::string location = record.substr(7);
    EXPECT_EQ(planted, Lower(location));
    Ok({"PreUnQuarantine"});
    EXPECT_EQ("1", Ok({"UnQuarantine", "file", package + "\\0.qit", location}));
    Ok({"PostUnQuarantine"});
    EXPECT_EQ(content, ReadExact(plantedW));
}

TEST_F(ScanSession, NamesWithTclSyntaxReachTheHostIntact) {
    const std::string name = "Evil \"Quote\" [Bracket] $Dollar {Brace";
    const std::string category = "cat [x] $y {z";
    const std::string file = File("Temp\\odd [1] $x {y.txt");
    Ok({"PreScan"});
    Ok({"changecat", category});
    Ok({"changespy", name});
    EXPECT_EQ("1", Ok({"path", "FX-ODD", file}));
    const std::vector<Finding> found = recorder_.Take();
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(name, found[0].threat);
    EXPECT_EQ(category, found[0].category);
    EXPECT_EQ(Lower(file), found[0].item);
    // The removal script names the same file when the host evaluates it.
    Script("proc QuarantineFile {path} {return $path}");
    EXPECT_EQ(Lower(file), Script(found[0].removal));
    Ok({"PostScan"});
}

TEST_F(ScanSession, DefinitionsWithUnfitWordsAreSkipped) {
    const std::string file = File("Temp\\x.exe");
    Ok({"PreScan"});
    EXPECT_EQ("0", Ok({"path", "bad id", file}));
    EXPECT_EQ("0", Ok({"path", "id}; exit {", file}));
    EXPECT_EQ("0", Ok({"md5h", "FX-1", "1234"}));
    EXPECT_EQ("0", Ok({"md5h", "FX-1", "zz88612fea8a8f36de82e1278abb02f"}));
    EXPECT_EQ("1", Ok({"md5h", "FX-1", "44D88612FEA8A8F36DE82E1278ABB02F"}));
    EXPECT_TRUE(recorder_.Take().empty());
    // One digest stored twice, in two letter cases: the second definition stands.
    const std::string sample = File("Temp\\sample.bin", "sample");
    const std::string digest = qv::CMD5Checksum::DigestFile(sample.c_str());
    Ok({"md5h", "FX-FIRST", Upper(digest)});
    Ok({"md5h", "FX-SECOND", digest});
    EXPECT_EQ("1", Ok({"findmd5", sample}));
    const std::vector<Finding> found = recorder_.Take();
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("FX-SECOND", found[0].id);
    // An unreadable file has no digest: the empty digest never matches.
    EXPECT_EQ("0", Ok({"findmd5", Dir("Temp\\missing.exe")}));
    Ok({"PostScan"});
}

// findmd5 reads what the deep scan's digest reads: files up to its cap (a larger one,
// such as a huge sparse file, is not read at all), and a StopScan ends it.
TEST_F(ScanSession, Findmd5KeepsTheDeepScansCapAndHeedsStopScan) {
    const std::string atCap = File("Temp\\at-cap.bin", std::string(0x1400000, 'c'));
    const std::string aboveCap = File("Temp\\above-cap.bin", std::string(0x1400001, 'c'));
    const std::string huge = Dir("Temp\\huge.bin");
    {
        const qv::FileHandle file(
            CreateFileA(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER end{};
        end.QuadPart = 1LL << 40;  // 1 TiB, sparse: never read to its end in a test's time
        ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file.get()));
    }
    Ok({"PreScan"});
    Ok({"md5h", "FX-AT-CAP", qv::CMD5Checksum::DigestFile(atCap.c_str())});
    Ok({"md5h", "FX-ABOVE-CAP", qv::CMD5Checksum::DigestFile(aboveCap.c_str())});
    EXPECT_EQ("1", Ok({"findmd5", atCap}));
    EXPECT_EQ("0", Ok({"findmd5", aboveCap}));
    EXPECT_EQ("0", Ok({"findmd5", huge}));
    EXPECT_EQ(1u, recorder_.Take().size());
    Ok({"PostScan"});

    // A scan that digests the huge file without end (each round reports a marker of
    // its own); StopScan ends it.
    Script("proc StartScan {} { set round 0; while 1 { findmd5 {" + huge +
           "}; incr round; FoundResult FX-ROUND {} c t round$round 1 } }");
    struct Worker {
        static unsigned Run(void* parameter) {
            static_cast<qv::bridge::IKYR*>(parameter)->Eval("PreScan; StartScan; PostScan");
            return 0;
        }
    };
    const qv::KernelHandle thread(bridge_->StartThread(&Worker::Run, bridge_.get()));
    ASSERT_TRUE(thread);
    EXPECT_TRUE(recorder_.WaitForTotal(recorder_.Total() + 3, qv::testing::kJoinLimitMs))
        << "findmd5 read the huge file";
    Ok({"StopScan"});
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), qv::testing::kJoinLimitMs)) << "not stopped";
    recorder_.Take();
    // After StopScan findmd5 ends its caller at once, as every definition command does.
    Ok({"PreScan"});
    Ok({"StopScan"});
    EXPECT_EQ(std::to_string(TCL_RETURN), Script("catch {findmd5 {" + atCap + "}}"));
    Ok({"PostScan"});
    EXPECT_TRUE(recorder_.Take().empty());
}

TEST_F(ScanSession, ByteIdsThatAreNoPlainTokensAreRefusedAtLoad) {
    // One definition that would run a command inside the FoundResult line, one that
    // would add a line to the script, one proper: only the last is kept.
    const std::string script =
        "changecat test; changespy Bytes; changethreat 1\n"
        "set ::answers [list [byte {X [set ::injected 1]} 0 * 51525354]"
        " [byte \"Y\\nset ::injected 1\" 0 * 51525354] [byte GOOD-BYTES 0 * 51525354]]\n"
        "proc StartScan {} {}\n";
    WriteBytes(DatabasePath(), Sealed(script));
    ASSERT_EQ("1", Ok({"LoadDatabase"}));
    EXPECT_EQ("0 0 1", Script("set ::answers"));
    const std::string sample = File("Temp\\sample.bin", "..QRST..");
    EXPECT_EQ("1", Ok({"bytescan", sample}));
    const std::vector<Finding> found = recorder_.Take();
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("GOOD-BYTES", found[0].id);
    EXPECT_EQ(0, recorder_.Malformed());
    EXPECT_EQ("0", Script("info exists ::injected"));
    const std::vector<std::string> lines = log_.Lines();
    EXPECT_EQ(2, std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                  return line.find("byte: definition id") == 0 &&
                         line.find("not a plain token") != std::string::npos;
              }));
}

// Every list a client grows holds a bounded number of items of a bounded length:
// past either bound the command answers an error that names the bound, and the list
// is as it was.
TEST_F(ScanSession, ClientListsAreBoundedInCountAndLength) {
    struct Case {
        const char* command;
        std::string add;  // the command and its words before the item
        ListBound bound;
        const char* list;
    };
    const Case cases[] = {
        {"IgnoreItem", "IgnoreItem", kIgnoreListBound, "the ignore list"},
        {"SelectFolder", "SelectFolder", kSelectedFoldersBound, "the selected folders"},
        {"_ign", "_ign d1", kScanIgnoreBound, "the scan's ignore entries"},
        {"AddDriverResponse", "AddDriverResponse ACSendBlockFile", kDriverResponsesBound,
         "the driver responses"},
    };
    EXPECT_EQ(kIgnoreListBound.items, 5000u);
    EXPECT_EQ(kIgnoreListBound.itemLength, 2048u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string tooLong(c.bound.itemLength + 1, 'x');
        EXPECT_EQ(TCL_ERROR, bridge_->Eval((c.add + " " + tooLong).c_str()));
        EXPECT_EQ(bridge_->GetResult(),
                  std::string(c.command) + ": an item of " + c.list + " is at most " +
                      std::to_string(c.bound.itemLength) + " characters long (this one has " +
                      std::to_string(tooLong.size() + (c.add == "_ign d1" ? 2 : 0)) + ")");
        if (std::string(c.command) == "IgnoreItem") {
            EXPECT_EQ(Script("GetNumberIgnoreItems"), "0");
        }
        // Filled to the bound, with items of the longest length allowed among them.
        Script(c.add + " " + std::string(c.bound.itemLength - (c.add == "_ign d1" ? 2 : 0), 'y'));
        Script("for {set i 1} {$i < " + std::to_string(c.bound.items) + "} {incr i} {" + c.add + " item$i}");
        EXPECT_EQ(TCL_ERROR, bridge_->Eval((c.add + " {one more}").c_str()));
        EXPECT_EQ(bridge_->GetResult(), std::string(c.command) + ": " + c.list + " holds at most " +
                                            std::to_string(c.bound.items) + " items");
        if (std::string(c.command) == "IgnoreItem") {
            EXPECT_EQ(Script("GetNumberIgnoreItems"), std::to_string(c.bound.items));
            EXPECT_EQ(Script("GetIgnoreItem " + std::to_string(c.bound.items - 1)),
                      "item" + std::to_string(c.bound.items - 1));
            // Room again after one goes.
            Script("DeleteIgnoreItem 0; IgnoreItem again");
            EXPECT_EQ(Script("GetNumberIgnoreItems"), std::to_string(c.bound.items));
        }
    }
}

// A definition keeps the current category and threat name with it: a client's long
// text there would be copied into every definition it then makes (a megabyte category
// and a thousand md5h calls took a gigabyte outside any script budget). Both names are
// bounded, and so is the byte definitions' text, line by line and in all.
TEST_F(ScanSession, DefinitionsCopyNoLongTextAndTheirTextIsBounded) {
    using qv::engine::kByteDefinitionsBound;
    using qv::engine::kByteDefinitionsText;
    using qv::engine::kDefinitionNameLength;
    Script("changecat c; changespy n");
    for (const char* command : {"changecat", "changespy"}) {
        SCOPED_TRACE(command);
        const std::string longest(kDefinitionNameLength, 'a');
        EXPECT_EQ(Script(std::string(command) + " " + longest), "1");
        const std::string tooLong(kDefinitionNameLength + 1, 'b');
        EXPECT_EQ(TCL_ERROR, bridge_->Eval((std::string(command) + " " + tooLong).c_str()));
        EXPECT_EQ(bridge_->GetResult(), std::string(command) +
                                            ": a category or threat name is at most 256 characters long "
                                            "(this one has 257)");
        EXPECT_EQ(TCL_ERROR, bridge_->Eval((std::string(command) + " [string repeat x 1000000]").c_str()));
        Script(std::string(command) + (std::string(command) == "changecat" ? " c" : " n"));
    }
    // The names stayed as they were before the refusals: "c|n|" and 1,020 characters
    // are one scan ignore entry of the longest length.
    EXPECT_EQ(Script("_ign d1 " + std::string(1020, 'p')), "1");
    EXPECT_EQ(Script("md5h d2 " + std::string(32, 'a')), "1");

    // A byte definition's line: "n:0:*:<pattern>:c:d3:<level>\n".
    const std::size_t frame = std::string("n:0:*::c:d3:1\n").size();
    EXPECT_EQ(Script("byte d3 0 * " + std::string(kByteDefinitionsBound.itemLength - frame, '4')), "1");
    EXPECT_EQ(TCL_ERROR,
              bridge_->Eval(
                  ("byte d3 0 * " + std::string(kByteDefinitionsBound.itemLength - frame + 1, '4')).c_str()));
    EXPECT_EQ(bridge_->GetResult(),
              "byte: a line of the byte definitions is at most 16384 characters long "
              "(this one has 16385)");
    // Filled with the longest lines until the text is full: 64 MiB in all.
    const std::string fill = "set n 0; while {![catch {byte d3 0 * [string repeat 4 " +
                             std::to_string(kByteDefinitionsBound.itemLength - frame) +
                             "]}]} {incr n}; set n";
    EXPECT_EQ(Script(fill), std::to_string(kByteDefinitionsText / kByteDefinitionsBound.itemLength - 1));
    EXPECT_EQ(
        TCL_ERROR,
        bridge_->Eval(("byte d3 0 * " + std::string(kByteDefinitionsBound.itemLength - frame, '4')).c_str()));
    EXPECT_EQ(bridge_->GetResult(), "byte: the byte definitions hold at most 67108864 characters");
}

TEST_F(ScanSession, CommandsAnswerWrongWordCountsWithTheirUsage) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"PreLoadDatabase", "x"}, "Should be: PreLoadDatabase"},
        {{"PostLoadDatabase", "x"}, "Should be: PostLoadDatabase"},
        {{"PreScan", "x"}, "Should be: PreScan"},
        {{"PostScan", "x"}, "Should be: PostScan"},
        {{"StopScan", "x"}, "Should be: StopScan"},
        {{"GetStatus", "x"}, "Should be: GetStatus"},
        {{"DefCount"}, "Should be: DefCount <number>"},
        {{"ClearSelectedFolders", "x"}, "Should be: ClearSelectedFolders"},
        {{"SelectFolder"}, "Should be: SelectFolder {Folder}"},
        {{"ClearIgnoreItems", "x"}, "Should be: ClearIgnoreItems"},
        {{"IgnoreItem"}, "Should be: IgnoreItem {Item}"},
        {{"GetNumberIgnoreItems", "x"}, "Should be: GetNumberIgnoreItems"},
        {{"GetIgnoreItem"}, "Should be: GetIgnoreItem {index}"},
        {{"DeleteIgnoreItem"}, "Should be: DeleteIgnoreItem {index}"},
        {{"findmd5"}, "Should be: findmd5 {filePath}"},
        {{"SetScanText"}, "Should be: SetScanText {Text};"},
        {{"AddTotalProgressTicks"}, "Should be: AddTotalProgressTicks {Ticks};"},
        {{"AddTicks"}, "Should be: AddTicks {Ticks};"},
        {{"AddScanned"}, "Should be: AddTicks {Ticks};"},
        {{"scancat"}, "Should be: scancat {Category}"},
        {{"changecat"}, "Should be: changecat {Category}"},
        {{"changespy"}, "Should be: changespy {SpyWareName}"},
        {{"changethreat"}, "Should be: changethreat {level}"},
        {{"_ign", "a"}, "Should be: _ign {defid} {PathPattern}"},
        {{"patt", "a"}, "Should be: patt {defid} {FilePattern}"},
        {{"rpatt", "a"}, "Should be: rpatt {defid} {FilePattern}"},
        {{"md5h", "a"}, "Should be: md5h {defid} {MD5}"},
        {{"path", "a"}, "Should be: path {defid} {Path}"},
        {{"fold", "a"}, "Should be: fold {defid} {Folder}"},
        {{"EnumProcesses"}, "Should be: EnumProcesses {KYR_Function}"},
        {{"EnumModules", "cb"}, "Should be: EnumModules {KYR_Function processID}"},
        {{"Escape"}, "Should be: Escape {Text};"},
    };
    for (const auto& [words, usage] : cases) {
        std::vector<const char*> pointers;
        for (const std::string& word : words) pointers.push_back(word.c_str());
        EXPECT_EQ(TCL_ERROR, qv::bridge::EvalQuotedCommand(
                                 bridge_->GetInterp(), static_cast<int>(pointers.size()), pointers.data()))
            << words[0];
        EXPECT_EQ(usage, bridge_->GetResult()) << words[0];
    }
    EXPECT_EQ("1", Ok({"PreDbScan", "any", "words"}));
}

TEST_F(ScanSession, IgnoreListAndStatus) {
    Ok({"DefCount", "40x"});
    Ok({"PreScan"});
    EXPECT_EQ("{1} {} {0} {0} {0} {0} {0} {40}", Ok({"GetStatus"}));
    Ok({"SetScanText", "C:\\a b\\{x} [y] $z"});
    Ok({"AddTicks", "3"});
    Ok({"AddScanned", "2"});
    Ok({"AddTotalProgressTicks", "10"});
    const std::vector<std::string> status = Split(Ok({"GetStatus"}));
    EXPECT_EQ((std::vector<std::string>{"1", "C:\\a b\\{x} [y] $z", "0", "0", "0", "2", "3", "50"}), status);
    Ok({"StopScan"});
    EXPECT_EQ("0", Split(Ok({"GetStatus"}))[0]);
    // After the stop every definition command ends its caller at once.
    EXPECT_EQ("2", Script("catch {patt FX {" + Dir("Temp\\*") + "}}"));
    EXPECT_EQ("2", Script("catch {changecat x}"));
    Ok({"PostScan"});
    EXPECT_EQ("0", Script("catch {changecat x}"));

    Ok({"IgnoreItem", "a|b|c"});
    Ok({"IgnoreItem", "d|e|f"});
    EXPECT_EQ("2", Ok({"GetNumberIgnoreItems"}));
    EXPECT_EQ("d|e|f", Ok({"GetIgnoreItem", "1"}));
    for (const char* index : {"-1", "2"}) {
        EXPECT_EQ(TCL_ERROR, Run({"GetIgnoreItem", index}));
        EXPECT_EQ("GetIgnoreItem: Subscript out of range.", result_);
        EXPECT_EQ(TCL_ERROR, Run({"DeleteIgnoreItem", index}));
        EXPECT_EQ("DeleteIgnoreItem: Subscript out of range.", result_);
    }
    EXPECT_EQ("a|b|c", Ok({"GetIgnoreItem", "x"}));  // no number reads as 0
    Ok({"DeleteIgnoreItem", "0"});
    EXPECT_EQ("d|e|f", Ok({"GetIgnoreItem", "0"}));
    Ok({"ClearIgnoreItems"});
    EXPECT_EQ("0", Ok({"GetNumberIgnoreItems"}));

    // The context and the per-scan ignore entries.
    const std::string levelFile = File("Temp\\level.exe");
    Ok({"PreScan"});
    for (const auto& [level, stored] : {std::pair{"0", "1"}, {"abc", "1"}, {"5x", "5"}}) {
        Ok({"changethreat", level});
        Ok({"path", std::string("FX-L") + level, levelFile});  // one report per item and definition
        const std::vector<Finding> found = recorder_.Take();
        ASSERT_EQ(1u, found.size());
        EXPECT_EQ(stored, found[0].level) << level;
    }
    Ok({"PostScan"});
    ASSERT_TRUE(bridge_->SetOption("OptScanP2P", 0));
    EXPECT_EQ("0", Ok({"scancat", "P2P"}));
    EXPECT_EQ("1", Ok({"scancat", "adware"}));
    ASSERT_TRUE(bridge_->SetOption("OptScanP2P", 1));
    EXPECT_EQ("1", Ok({"scancat", "p2p"}));
    const std::string file = File("Temp\\volatile.exe");
    Ok({"PreScan"});
    Ok({"_ign", "FX-IGN", "%tempdir%\\vol*.exe"});
    EXPECT_EQ("1", Ok({"path", "FX-V", file}));
    EXPECT_TRUE(recorder_.Take().empty());
    Ok({"PostScan"});
    Ok({"PreScan"});  // a new scan forgets the entries of the last
    Ok({"path", "FX-V", file});
    EXPECT_EQ(1u, recorder_.Take().size());
    Ok({"PostScan"});
}

TEST_F(ScanSession, ProcessEnumerationAnswersProperLists) {
    const std::string own = std::to_string(GetCurrentProcessId());
    Script("proc ModulePath {procId name path} {return $path}");
    const std::vector<std::string> modules = Split(Ok({"EnumModules", "ModulePath", own}));
    EXPECT_NE(modules.end(), std::find_if(modules.begin(), modules.end(), [](const std::string& path) {
                  return Lower(path) == Lower(OwnImagePath());
              }));
    Script("proc Nothing {args} {}");
    EXPECT_EQ("", Ok({"EnumProcesses", "Nothing"}));
    EXPECT_EQ("", Ok({"EnumModules", "ModulePath", "0"}));
    EXPECT_EQ("", Ok({"EnumModules", "ModulePath", "none"}));
    Script("proc Image {pid module threads parent priority exe} {if {$pid == " + own + "} {return $exe}}");
    EXPECT_EQ((std::vector<std::string>{Lower(OwnImagePath().substr(OwnImagePath().find_last_of('\\') + 1))}),
              [&] {
                  std::vector<std::string> names = Split(Ok({"EnumProcesses", "Image"}));
                  for (std::string& name : names) name = Lower(name);
                  return names;
              }());
    EXPECT_EQ("a\\\\b \\$c \\[d\\]", Ok({"Escape", "a\\b $c [d]"}));
    // The callback is one word of the command it gets, never script: a name with
    // a blank is called whole, a name with a bracket substitutes nothing.
    Script("proc {Two words} {procId name path} {return whole}");
    const std::vector<std::string> calls = Split(Ok({"EnumModules", "Two words", own}));
    ASSERT_FALSE(calls.empty());
    for (const std::string& answer : calls) EXPECT_EQ(answer, "whole");
    EXPECT_EQ("", Ok({"EnumModules", "Nothing [set ::injected 1]", own}));
    EXPECT_EQ("", Ok({"EnumProcesses", "Nothing [set ::injected 1]"}));
    EXPECT_EQ("0", Ok({"info", "exists", "::injected"}));
}

TEST_F(ScanSession, ProcessesWithAccentedNamesAreFoundByTheirBareName) {
    // "Évil.exe" and "Évil Ünïcode.exe" in the code page (1252 here: É is 0xC9).
    const std::wstring wideName = L"\x00c9vil.exe";
    char name[MAX_PATH] = {};
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wideName.c_str(), -1, name, MAX_PATH, nullptr, &lossy);
    if (lossy) GTEST_SKIP() << "the code page has no \\u00c9";
    const std::string image = Dir(std::string("Temp\\") + name);
    ASSERT_TRUE(CopyFileA((TestFolder() + "\\engine_test_sleeper.exe").c_str(), image.c_str(), FALSE));
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::string command = "\"" + image + "\"";
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    const qv::ProcessHandles child(process);
    ASSERT_TRUE(bridge_->SetOption("OptScanActiveProcesses", 1));
    // Its modules are listed once its loader has run: wait for that.
    Script("proc ModulePath {procId name path} {return $path}");
    const std::string pid = std::to_string(process.dwProcessId);
    const auto listed = [&] {
        for (const std::string& path : Split(Ok({"EnumModules", "ModulePath", pid})))
            if (Lower(path) == Lower(image)) return true;
        return false;
    };
    for (int wait = 0; wait < 3000 && !listed(); ++wait) Sleep(20);  // a minute at most
    Ok({"PreScan"});
    recorder_.Take();
    int round = 0;  // one report per item and definition: each form has its own
    for (const std::string& definition : {std::string(name), Upper(name), Lower(name)}) {
        EXPECT_EQ("1", Ok({"path", "FX-EVIL" + std::to_string(round++), definition}));
        const std::vector<Finding> found = recorder_.Take();
        ASSERT_EQ(1u, found.size()) << definition;
        EXPECT_EQ(Lower(name), found[0].item) << definition;
    }
    Ok({"PostScan"});
    TerminateProcess(child.process.get(), 0);
    WaitForSingleObject(child.process.get(), 10000);
}

TEST_F(ScanSession, StopScanEndsARunningScan) {
    Folder("Program Files\\Loop {1}");
    for (const char* name : {"a", "b", "c"}) File(std::string("Program Files\\Loop {1}\\") + name);
    Script("proc StartScan {} { while 1 { fold FX-LOOP {%programsdir%\\Loop {1}} } }");

    struct Worker {
        static unsigned Run(void* parameter) {
            auto* bridge = static_cast<qv::bridge::IKYR*>(parameter);
            bridge->Eval("PreScan; StartScan; PostScan");
            return 0;
        }
    };
    const qv::KernelHandle thread(bridge_->StartThread(&Worker::Run, bridge_.get()));
    ASSERT_TRUE(thread);
    // Wait until the scan has visibly moved on (it reports the loop's items once,
    // then walks them again and again).
    std::vector<std::string> status;
    for (int poll = 0; poll < 100000; ++poll) {
        status = Split(Ok({"GetStatus"}));
        if (status.size() == 8 && std::atoi(status[5].c_str()) > 20) break;
        Sleep(1);
    }
    ASSERT_EQ(8u, status.size());
    EXPECT_EQ("1", status[0]);
    Ok({"StopScan"});
    EXPECT_EQ("0", Split(Ok({"GetStatus"}))[0]);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), 60000));
    EXPECT_EQ(1, recorder_.Stops());  // the worker's PostScan ran
    EXPECT_EQ("0", Split(Ok({"GetStatus"}))[0]);
    EXPECT_EQ(4u, recorder_.Take().size());  // the three files and the folder, once each
}

// A stop asked while no scan runs (just before the worker's PreScan) ends the scan
// that begins next at once, finding nothing; the scan after it runs again.
TEST_F(ScanSession, AStopAskedBeforeTheScanBeginsEndsThatScan) {
    Folder("Program Files\\Loop");
    File("Program Files\\Loop\\a");
    Script("proc StartScan {} { while 1 { fold FX-LOOP {%programsdir%\\Loop} } }");
    struct Worker {
        static unsigned Run(void* parameter) {
            static_cast<qv::bridge::IKYR*>(parameter)->Eval("PreScan; StartScan; PostScan");
            return 0;
        }
    };
    for (const int stops : {1, 15}) {
        SCOPED_TRACE(stops);
        for (int i = 0; i < stops; ++i) Ok({"StopScan"});
        const qv::KernelHandle thread(bridge_->StartThread(&Worker::Run, bridge_.get()));
        ASSERT_TRUE(thread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), 60000)) << "the stopped scan ran on";
        EXPECT_TRUE(recorder_.Take().empty());
        EXPECT_EQ("0", Split(Ok({"GetStatus"}))[0]);
    }
    // The kept stop is spent: the next scan runs whole.
    Script("proc StartScan {} { fold FX-ONCE {%programsdir%\\Loop} }");
    Script("PreScan; StartScan; PostScan");
    EXPECT_EQ(2u, recorder_.Take().size());  // the folder and its file
}

// Each scan below reports without end (every round of its loop walks the folder
// under a new definition id); StopScan arrives at a different point of each.
// Whatever a report was doing when StopScan came, none follows its answer.
TEST_F(ScanSession, NothingIsReportedAfterStopScanAnswers) {
    Folder("Program Files\\Many");
    for (int i = 0; i < 40; ++i) File("Program Files\\Many\\f" + std::to_string(i));
    Script("proc StartScan {} { set round 0; while 1 { incr round; fold FX-$round {%programsdir%\\Many} } }");
    struct Worker {
        static unsigned Run(void* parameter) {
            static_cast<qv::bridge::IKYR*>(parameter)->Eval("PreScan; StartScan; PostScan");
            return 0;
        }
    };
    for (int stop = 0; stop < 30; ++stop) {
        SCOPED_TRACE(stop);
        const size_t before = recorder_.Total();
        const qv::KernelHandle thread(bridge_->StartThread(&Worker::Run, bridge_.get()));
        ASSERT_TRUE(thread);
        // Stop after a number of reports that differs from scan to scan.
        ASSERT_TRUE(recorder_.WaitForTotal(before + 1 + static_cast<size_t>(stop) * 7, 60000));
        Ok({"StopScan"});
        const size_t answered = recorder_.Total();
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), 60000));
        EXPECT_EQ(answered, recorder_.Total()) << "reported after StopScan answered";
    }
    recorder_.Take();
}

// The same item found again, by the same matcher or another, in the same scan, is
// reported once per definition; the counters count what is reported. A new scan
// reports it again.
TEST_F(ScanSession, OneReportPerItemAndDefinition) {
    Folder("Program Files\\Twice");
    const std::string a = File("Program Files\\Twice\\a.exe", "the a sample");
    const std::string b = File("Program Files\\Twice\\B.exe", "the b sample");
    const std::string folder = Dir("Program Files\\Twice");
    const std::string digest = qv::CMD5Checksum::DigestFile(a.c_str());
    Ok({"changecat", "test"});
    Ok({"md5h", "FX-ONE", digest});
    Script(
        "proc StartScan {} {\n"
        "  path FX-ONE {%programsdir%\\Twice\\a.exe}\n"
        "  path FX-ONE {%programsdir%\\TWICE\\A.EXE}\n"
        "  patt FX-ONE {%programsdir%\\Twice\\*.exe}\n"
        "  fold FX-ONE {%programsdir%\\Twice}\n"
        "  findmd5 {" +
        a +
        "}\n"
        "  path FX-TWO {%programsdir%\\Twice\\a.exe}\n"
        "  fold FX-TWO {%programsdir%\\Twice}\n"
        "}");
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan);
        EXPECT_EQ(TCL_OK, bridge_->Eval("PreScan; StartScan")) << bridge_->GetResult();
        std::vector<std::string> reports;
        for (const Finding& f : recorder_.Take()) reports.push_back(f.id + " " + Lower(f.item));
        std::sort(reports.begin(), reports.end());
        const std::string la = Lower(a), lb = Lower(b), lf = Lower(folder);
        std::vector<std::string> expected = {"FX-ONE " + la, "FX-ONE " + lb, "FX-ONE " + lf,
                                             "FX-TWO " + la, "FX-TWO " + lb, "FX-TWO " + lf};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, reports);
        const std::vector<std::string> status = Split(Ok({"GetStatus"}));
        EXPECT_EQ("4", status.at(2));  // files: a and b under each definition
        EXPECT_EQ("2", status.at(3));  // the folder under each
        Ok({"PostScan"});
    }
}

}  // namespace
