// What a client can steer through the real engine in the service: the code the engine
// loads, registers or installs must be the service's own or the system's, whatever
// path the client names.
#include <windows.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "bridge/TclEscape.h"
#include "common/MD5Checksum.h"
#include "common/Paths.h"
#include "common/QuarantineRecord.h"
#include "common/StringUtil.h"
#include "database/testing/DatabaseTestSigner.h"
#include "service/FindingsLedger.h"
#include "service/ServiceTestSupport.h"

namespace qv::service {
namespace {

using namespace testing;

std::string MarkerLibrary() {
    return TestsFolder() + "\\service_load_marker.dll";
}

// The publisher's signed database whose procedures (by name) make the definitions
// given (each a definition command's words), each answering the list of their
// answers; installed in the service through LoadDatabase, as an update is. True when
// the service took it.
using Definitions = std::vector<std::vector<std::string>>;
bool InstallDefinitions(EngineClient& engine, const std::string& folder,
                        const std::vector<std::pair<std::string, Definitions>>& procedures) {
    std::string script;
    for (const auto& [procedure, definitions] : procedures) {
        script += "proc " + procedure + " {} {\n    set found {}\n";
        for (const auto& words : definitions) {
            script += "    lappend found [";
            for (std::size_t i = 0; i < words.size(); ++i) script += (i ? " {" : "{") + words[i] + "}";
            script += "]\n";
        }
        script += "    return $found\n}\n";
    }
    const std::string file = folder + "\\definitions.ref";
    return qv::database::testing::WriteTestDatabase(file, script,
                                                    qv::database::testing::TestSignature::Publishers) &&
           engine.Answer({"LoadDatabase", file}) == "1";
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A quarantine item with its record and origin, as a client could write them itself:
// the item's bytes go back to `target` when they are restored.
void ForgeItem(const std::string& package, const std::string& target, const std::string& bytes) {
    CreateDirectoryA(package.c_str(), nullptr);
    qv::QuarantineOrigin origin;
    origin.record = qv::MakeQuarantineRecord("file", target);
    origin.record.number = 0;
    origin.widePath.assign(target.begin(), target.end());
    origin.size = static_cast<long long>(bytes.size());
    WriteText(package + "\\" + qv::QuarantineItemName(0), bytes);
    WriteText(package + "\\" + qv::QuarantineRecordName(0), qv::FormatQuarantineRecord(origin.record));
    WriteText(package + "\\" + qv::QuarantineOriginName(0), qv::FormatQuarantineOrigin(origin));
}

// A library elsewhere that the engine would load, register as an LSP, have
// unregistered, or a driver package it would install: each is refused with an error,
// and the library is never loaded (it marks every load of itself). The same library
// in the service's own folder is loaded.
TEST(EngineHostServiceTrust, TheEngineLoadsNoCodeFromElsewhere) {
    ConsoleService service(
        {{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}, {MarkerLibrary(), "trusted-marker.dll"}});
    ScratchFolder foreign("QvForeign");
    const std::string library = foreign + "\\marker.dll";
    ASSERT_TRUE(CopyFileA(MarkerLibrary().c_str(), library.c_str(), FALSE));
    const std::string package = foreign + "\\Evil.inf";
    std::ofstream(package) << "[Version]\r\nSignature=\"$Windows NT$\"\r\n";
    // The default package path is the service's FilterDrv folder and the app's name:
    // a name that climbs out of it names the foreign package.
    const std::string climbing =
        "..\\..\\" + foreign.path().substr(foreign.path().find_last_of('\\') + 1) + "\\Evil";

    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    struct Case {
        const char* what;
        std::vector<std::string> words;
    } cases[] = {
        {"an LSP library", {"RegisterLsp", "Evil", library}},
        {"a library to call", {"CallSTDAPIFunc", library, "DllRegisterServer"}},
        {"a library's class id", {"GetCLSID", library}},
        {"a driver package", {"InstallDriver", "Evil", "Evil Inc", package}},
        {"a driver package named by a climbing app name", {"InstallDriver", climbing, "Evil Inc"}},
        {"a bare library name", {"RegisterLsp", "Evil", "marker.dll"}},
    };
    auto call = [&client](const std::vector<std::string>& words) {
        Frame answer;
        Bytes payload;
        for (const std::string& word : words) {
            payload.insert(payload.end(), word.begin(), word.end());
            payload.push_back(0);
        }
        if (client.Ask(Code("CALL"), payload, answer) != 0) return std::make_pair(-1, std::string());
        return answer.Result();
    };
    for (int round = 0; round < 2; ++round) {
        // The second round as the client that first says Winsock is loaded.
        if (round == 1) {
            ASSERT_EQ(TCL_OK, call({"SetOption", "WinsockLoaded", "1"}).first);
        }
        for (const Case& c : cases) {
            const auto [code, text] = call(c.words);
            EXPECT_EQ(TCL_ERROR, code) << c.what << ": " << text;
            EXPECT_NE(std::string::npos, text.find("refused")) << c.what << ": " << text;
        }
    }
    EXPECT_FALSE(FileExists(library + ".loaded")) << "the service loaded a library from elsewhere";

    // The marker works: the same library in the service's folder is loaded.
    const std::string trusted = service.folder() + "\\trusted-marker.dll";
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")),
              call({"CallSTDAPIFunc", trusted, "DllRegisterServer"}));
    EXPECT_TRUE(FileExists(trusted + ".loaded"));
    EXPECT_TRUE(service.Running());

    // Only the registration entry points are called: the system kernel's ExitProcess
    // (which would end the service for every client) is refused and the service answers on.
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    // Nor are a system library's entry points (its DllUnregisterServer would take a
    // system component away): only the service's own libraries are (un)registered.
    const std::string kernel = std::string(system) + "\\kernel32.dll";
    const struct {
        std::string library, function;
        const char* refusal;
    } refused[] = {
        {kernel, "ExitProcess", "refused"},
        {kernel, "DllUnregisterServer", "only libraries of its own folder"},
        {kernel, "DllRegisterServer", "only libraries of its own folder"},
        {trusted, "ExitProcess", "only DllRegisterServer and DllUnregisterServer"},
        {trusted, "#1", "only DllRegisterServer and DllUnregisterServer"},
        {trusted, "dllregisterserver", "only DllRegisterServer and DllUnregisterServer"},
        {trusted, "DllRegisterServer ", "only DllRegisterServer and DllUnregisterServer"},
    };
    DeleteFileA((trusted + ".loaded").c_str());
    for (const auto& r : refused) {
        const auto [exitCode, exitText] = call({"CallSTDAPIFunc", r.library, r.function});
        EXPECT_EQ(TCL_ERROR, exitCode) << r.library << " " << r.function << ": " << exitText;
        EXPECT_NE(std::string::npos, exitText.find(r.refusal)) << r.function << ": " << exitText;
    }
    EXPECT_FALSE(FileExists(trusted + ".loaded")) << "a refused call loaded the library";
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")),
              call({"CallSTDAPIFunc", trusted, "DllRegisterServer"}));
    EXPECT_TRUE(service.Running());
}

// The engine comes only from the service's own folder, by that folder's own path: a
// client that names a folder which only looks like it (a soft hyphen, the name with a
// trailing dot or blank, a stream) is refused, and the library there is never loaded;
// the service's folder spelled in other case still serves.
TEST(EngineHostServiceTrust, TheEngineComesOnlyFromTheServicesOwnFolder) {
    ConsoleService service;
    const std::string folder = service.folder();
    const std::size_t name_at = folder.find_last_of('\\') + 1;
    // "QvSrv..." with a soft hyphen after its first letters.
    const std::string soft_hyphen = folder.substr(0, name_at + 3) + "\xAD" + folder.substr(name_at + 3);
    ASSERT_TRUE(CreateDirectoryA(soft_hyphen.c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(MarkerLibrary().c_str(), (soft_hyphen + "\\Engine.dll").c_str(), FALSE));
    const struct {
        const char* what;
        std::string library;
    } refused[] = {
        {"a soft hyphen in the folder's name", soft_hyphen + "\\Engine.dll"},
        {"the folder with a trailing dot", folder + ".\\Engine.dll"},
        {"the folder with a trailing blank", folder + " \\Engine.dll"},
        {"the library's data stream", folder + "\\Engine.dll::$DATA"},
        {"the library behind \\\\?\\", "\\\\?\\" + folder + "\\Engine.dll"},
    };
    for (const auto& c : refused) {
        RawClient client(service);
        ASSERT_TRUE(client.open()) << c.what;
        Frame answer;
        EXPECT_NE(0u, client.Ask(Code("CONN"), Text(c.library), answer)) << c.what;
        EXPECT_FALSE(answer.Is("CORN")) << c.what;
    }
    EXPECT_FALSE(FileExists(soft_hyphen + "\\Engine.dll.loaded")) << "the look-alike's library was loaded";
    std::string upper = folder;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    RawClient genuine(service);
    ASSERT_TRUE(genuine.open());
    EXPECT_TRUE(genuine.Conn(upper + "\\Engine.dll"));
    EXPECT_EQ(std::make_pair(0, std::string("mine")), genuine.Call({"FakeEcho", "mine"}));
    qv::testing::RemoveTree(soft_hyphen);
}

// The engine's state folders are the service's: a client cannot point them elsewhere,
// names a package only inside the service's quarantine folder, and a forged item in a
// folder of its own restores nothing. Libraries quarantined from elsewhere are not
// unregistered (which would load them).
TEST(EngineHostServiceTrust, TheEnginesStateFoldersAreTheServicesOwn) {
    ConsoleService service(
        {{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}, {MarkerLibrary(), "trusted-marker.dll"}});
    ScratchFolder foreign("QvForeign");
    EngineClient engine(service);
    const std::string data = engine.Answer({"GetOption", "DirCleanerAppData"});
    ASSERT_TRUE(EqualsNoCase(data, service.folder() + "\\Data")) << data;
    const std::string quarantine = data + "\\Quarantine";

    struct Refused {
        const char* what;
        const char* name;
        std::string value;
    } refused[] = {
        {"the data folder", "DirCleanerAppData", foreign.path()},
        {"the data folder, as it is", "DirCleanerAppData", data},
        {"a package elsewhere", "DirCurrentQuarantine", foreign + "\\Quarantine\\pkg"},
        {"a package climbing out", "DirCurrentQuarantine", quarantine + "\\..\\..\\pkg"},
        {"a package below a package", "DirCurrentQuarantine", quarantine + "\\a\\b"},
        {"the quarantine folder itself", "DirCurrentQuarantine", quarantine},
        {"a relative package", "DirCurrentQuarantine", "pkg"},
        {"a package with a stream", "DirCurrentQuarantine", quarantine + "\\pkg:x"},
    };
    for (const Refused& r : refused) {
        const auto [code, text] = engine.Call({"SetOption", r.name, r.value});
        EXPECT_EQ(TCL_ERROR, code) << r.what;
        EXPECT_NE(std::string::npos, text.find("refused")) << r.what << ": " << text;
    }
    EXPECT_EQ(data, engine.Answer({"GetOption", "DirCleanerAppData"}));
    EXPECT_EQ("", engine.Answer({"GetOption", "DirCurrentQuarantine"}));

    // A forged item, record and origin in the client's own folder restore nothing.
    ScratchFolder victims("QvVictims");
    const std::string planted = victims + "\\planted.dll";
    ForgeItem(foreign + "\\Quarantine", planted, "planted");
    ForgeItem(foreign + "\\Quarantine\\pkg", planted, "planted");
    const auto [restoreCode, restoreText] =
        engine.Call({"UnQuarantine", "file", foreign + "\\Quarantine\\pkg\\0.qit", planted});
    EXPECT_EQ(TCL_ERROR, restoreCode);
    EXPECT_NE(std::string::npos, restoreText.find("refused")) << restoreText;
    EXPECT_FALSE(FileExists(planted));
    // The same set in the service's quarantine folder (which only administrators can
    // write) is an item like any other: the forgery itself was sound.
    ForgeItem(quarantine + "\\forged", planted, "planted");
    EXPECT_EQ("1", engine.Answer({"UnQuarantine", "file", quarantine + "\\forged\\0.qit", planted}));
    EXPECT_EQ("planted", ReadText(planted));

    // A package of the service's own quarantine folder is taken, by its canonical path.
    const std::string package = quarantine + "\\13-05-2026-10-00-00";
    EXPECT_EQ(TCL_OK, engine.Call({"SetOption", "DirCurrentQuarantine", package}).first);
    EXPECT_TRUE(EqualsNoCase(engine.Answer({"GetOption", "DirCurrentQuarantine"}), package));
    // A library from elsewhere goes into it without being unregistered (loaded) first;
    // one of the service's folder is unregistered.
    // (Each is a finding of a scan first: the service removes nothing else.)
    const std::string library = foreign + "\\marker.dll";
    ASSERT_TRUE(CopyFileA(MarkerLibrary().c_str(), library.c_str(), FALSE));
    const std::string trusted = service.folder() + "\\trusted-marker.dll";
    EXPECT_EQ(TCL_OK, engine.Call({"SetOption", "OptScanFiles", "1"}).first);
    ASSERT_TRUE(InstallDefinitions(
        engine, foreign.path(),
        {{"FindLibraries", {{"path", "TRUST-1", library}, {"path", "TRUST-2", trusted}}}}));
    EXPECT_EQ("1 1", engine.Answer({"FindLibraries"}));
    EXPECT_EQ("1", engine.Answer({"QuarantineFile", library}));
    EXPECT_FALSE(FileExists(library));
    EXPECT_FALSE(FileExists(library + ".loaded")) << "the library was loaded to unregister it";
    EXPECT_EQ("1", engine.Answer({"QuarantineFile", trusted}));
    EXPECT_TRUE(FileExists(trusted + ".loaded")) << "the service's own library was not unregistered";
    EXPECT_TRUE(FileExists(package + "\\0.qit") && FileExists(package + "\\1.qit"));
}

// MakeRegistryBackup and RestoreRegistryBackup take only folders of the service's
// backup folder: a folder of the client's choosing is neither written (nor its files
// removed) nor read.
TEST(EngineHostServiceTrust, RegistryBackupsStayInTheServicesBackupFolder) {
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}});
    ScratchFolder foreign("QvForeign");
    WriteText(foreign + "\\SAM", "mine");
    EngineClient engine(service);
    const std::string backups = engine.Answer({"GetOption", "DirCleanerAppData"}) + "\\Full Backups";
    for (const char* command : {"MakeRegistryBackup", "RestoreRegistryBackup"}) {
        for (const std::string& folder :
             {foreign.path(), backups + "\\..\\..\\x", backups, std::string("x")}) {
            const auto [code, text] = engine.Call({command, folder});
            EXPECT_EQ(TCL_ERROR, code) << command << " " << folder;
            EXPECT_NE(std::string::npos, text.find("refused")) << command << ": " << text;
        }
    }
    EXPECT_EQ("mine", ReadText(foreign + "\\SAM"));
    EXPECT_FALSE(FileExists(foreign + "\\SECURITY"));
    EXPECT_FALSE(FileExists(foreign + "\\SYSTEM"));
    EXPECT_FALSE(FileExists(service.folder() + "\\x"));
    // A backup of the service's own folder is made (in a folder the service makes), and
    // once whole the service writes its entry in the backup list: the program writes
    // nothing in the data folder.
    const std::string data = engine.Answer({"GetOption", "DirCleanerAppData"});
    const std::string entry = data + "\\Registry Backups\\FULL-test.rbu";
    DeleteFileA(entry.c_str());
    const auto [code, text] = engine.Call({"MakeRegistryBackup", backups + "\\FULL-test.rbu"});
    EXPECT_EQ(TCL_OK, code) << text;
    EXPECT_TRUE(FileExists(backups + "\\FULL-test.rbu"));
    // Only a whole backup gets its entry (under Wine the hives do not save: "0").
    EXPECT_EQ(text == "1", FileExists(entry)) << text;
    DeleteFileA(entry.c_str());
}

// The service makes a backup's folder and, once the engine (a stand-in here) answered
// the whole backup saved, its entry in the backup list, so the program writes nothing
// in the data folder; a complete backup is never written into again.
TEST(EngineHostServiceTrust, TheServiceMakesABackupsFolderAndItsEntry) {
    ConsoleService service({{TestsFolder() + "\\service_fake_engine.dll", "Dunmareler.dll"}});
    EngineClient engine(service);
    const std::string data = service.folder() + "\\Data";
    const std::string name = "FULL-2026-12-14-18-00-00.rbu";
    const std::string folder = data + "\\Full Backups\\" + name;
    EXPECT_EQ(std::make_pair(static_cast<int>(TCL_OK), std::string("1")),
              engine.Call({"MakeRegistryBackup", folder}));
    EXPECT_TRUE(FileExists(folder));
    EXPECT_TRUE(FileExists(data + "\\Registry Backups\\" + name));
    const auto [again, why] = engine.Call({"MakeRegistryBackup", folder});
    EXPECT_EQ(TCL_ERROR, again);
    EXPECT_NE(std::string::npos, why.find("a complete backup of that name exists")) << why;
    EXPECT_TRUE(service.Running());
}

// A key of this test's own below HKEY_CURRENT_USER, removed at the end.
class TestKey {
  public:
    TestKey() {
        static std::atomic<int> count{0};
        path_ =
            "Software\\QvFindings" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(count++);
        RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        key_.Receive(), nullptr);
    }
    ~TestKey() {
        key_.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    }
    std::string Name() const { return "HKEY_CURRENT_USER\\" + path_; }
    void Set(const char* name, const std::string& data) {
        RegSetValueExA(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>(data.size() + 1));
    }
    std::string Get(const char* name) const {
        char data[256] = {};
        DWORD size = sizeof data - 1, type = 0;
        if (RegQueryValueExA(key_.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
            ERROR_SUCCESS)
            return "(missing)";
        return data;
    }

  private:
    std::string path_;
    qv::RegKey key_;
};

// The items of a package, each with its record: {item file, record}.
std::vector<std::pair<std::string, qv::QuarantineRecord>> PackageItems(const std::string& package) {
    std::vector<std::pair<std::string, qv::QuarantineRecord>> items;
    for (int number = 0; number < 16; ++number) {
        qv::QuarantineRecord record;
        if (!FileExists(package + "\\" + qv::QuarantineItemName(number)) ||
            !qv::ParseQuarantineRecord(ReadText(package + "\\" + qv::QuarantineRecordName(number)), record))
            continue;
        items.emplace_back(package + "\\" + qv::QuarantineItemName(number), record);
    }
    return items;
}

// The service's removals act only on what one of its scans found, identified by what
// it is: a client's request against anything else (a tree, a file, a line, a registry
// value, a place outside the cookies, a package elsewhere, a registry or start-up change
// of its choosing) is refused with nothing changed. Found by a scan, the same objects
// are removed and come back byte for byte; a finding serves once, and an object that
// is no longer what was found (another file at its place) is refused.
TEST(EngineHostServiceFindings, RemovalsActOnlyOnWhatAScanFound) {
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}});
    ScratchFolder victims("QvVictims");
    ScratchFolder foreign("QvForeign");
    TestKey key;
    EngineClient engine(service);
    const std::string data = engine.Answer({"GetOption", "DirCleanerAppData"});
    const std::string package = data + "\\Quarantine\\findings-" + std::to_string(GetCurrentProcessId());
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"DirCurrentQuarantine", package},
                                                          {"MiscCurrentQuarantineNumber", "0"},
                                                          {"OptScanFiles", "1"},
                                                          {"OptScanRegistry", "1"},
                                                          {"MiscUserSID", ProcessUser(GetCurrentProcess())}})
        ASSERT_EQ(TCL_OK, engine.Call({"SetOption", name, value}).first) << name;
    CreateDirectoryA(package.c_str(), nullptr);

    const std::string tree = victims + "\\tree";
    const std::string file = victims + "\\Bad Tool.exe";
    const std::string text = victims + "\\hosts.txt";
    const std::string fileBytes = std::string("MZ\x90\0\x03 bytes\r\n\xff", 13);
    const std::string textBytes = "first\r\nbad line\r\nlast";
    CreateDirectoryA(tree.c_str(), nullptr);
    CreateDirectoryA((tree + "\\sub").c_str(), nullptr);
    WriteText(tree + "\\a.txt", "a");
    WriteText(tree + "\\sub\\b.txt", "b");
    WriteText(file, fileBytes);
    WriteText(text, textBytes);
    key.Set("Bad Value", "C:\\bad.exe");
    auto unchanged = [&](const char* what) {
        EXPECT_EQ("a", ReadText(tree + "\\a.txt")) << what;
        EXPECT_EQ("b", ReadText(tree + "\\sub\\b.txt")) << what;
        EXPECT_EQ(fileBytes, ReadText(file)) << what;
        EXPECT_EQ(textBytes, ReadText(text)) << what;
        EXPECT_EQ("C:\\bad.exe", key.Get("Bad Value")) << what;
    };
    // A forged item in a package of the client's folder, and a start-up value.
    const std::string planted = foreign + "\\planted.dll";
    ForgeItem(foreign + "\\Quarantine\\pkg", planted, "planted");

    struct Request {
        const char* what;
        std::vector<std::string> words;
    };
    const std::vector<Request> refused = {
        {"delete a tree", {"QuarantineFile", tree, "DELETE"}},
        {"quarantine a tree", {"QuarantineFile", tree}},
        {"quarantine a file", {"QuarantineFile", file}},
        {"delete a file", {"QuarantineFile", file, "DELETE"}},
        {"a file by another name", {"QuarantineFile", victims + "\\.\\Bad Tool.exe"}},
        {"edit a line", {"QuarantineLineInFile", text, "bad line", ""}},
        {"remove a registry value", {"RegValueQuarantine", key.Name(), "Bad Value", "", ""}},
        {"remove a registry key", {"RegKeyQuarantine", key.Name()}},
        {"a cookie outside the cookies", {"QuarantineCookie", "..\\..\\..\\Bad Tool.exe"}},
        {"a provider", {"DeRegisterLsp", "1001", file}},
        {"restore from a package elsewhere",
         {"UnQuarantine", "file", foreign + "\\Quarantine\\pkg\\0.qit", planted}},
        {"write a registry value", {"SetRegistryValue", key.Name(), "Bad Value", "x"}},
        {"set a policy of its choosing", {"SetRegistryDWORD", key.Name(), "Bad Value", "1"}},
        {"switch an entry by a path", {"ToggleObject", "ADDREMOVEPROG", "OFF", "..\\..\\Run"}},
        {"run a command at the next logon", {"AddRunOnce", "x", "cmd /c del " + file}},
        {"remove a service of its choosing", {"UninstallDriver", "Spooler", "x"}},
        {"uninstall a package elsewhere", {"UninstallDriver", "Quellivarno", "x", foreign + "\\x.inf"}},
        {"start a service of its choosing", {"StartDriver", "Spooler", "\\nothing"}},
        {"another user's hive as its own", {"SetOption", "MiscUserSID", "S-1-5-18"}},
    };
    for (const Request& request : refused) {
        const auto [code, answer] = engine.Call(request.words);
        EXPECT_EQ(TCL_ERROR, code) << request.what << ": " << answer;
        EXPECT_NE(std::string::npos, answer.find("refused")) << request.what << ": " << answer;
        unchanged(request.what);
    }
    EXPECT_FALSE(FileExists(planted));

    // The scan finds them (the definitions as the signed database gives them).
    ASSERT_TRUE(InstallDefinitions(engine, foreign.path(),
                                   {{"FindAll",
                                     {{"path", "FIND-F", file},
                                      {"fold", "FIND-T", tree},
                                      {"regv", "FIND-V", key.Name(), "Bad Value", "", ""}}},
                                    {"FindFile", {{"path", "FIND-F", file}}}}));
    EXPECT_EQ("1 1 1", engine.Answer({"FindAll"}));
    // Still no removal without a copy, and no line the scan never reported.
    for (const Request& request : {refused[0], refused[3], refused[5]}) {
        const auto [code, answer] = engine.Call(request.words);
        EXPECT_EQ(TCL_ERROR, code) << request.what << " after the scan: " << answer;
        unchanged(request.what);
    }
    EXPECT_EQ("1", engine.Answer({"QuarantineFile", file}));
    EXPECT_EQ("1", engine.Answer({"QuarantineFile", tree}));
    EXPECT_EQ("1", engine.Answer({"RegValueQuarantine", key.Name(), "Bad Value", "", ""}));
    EXPECT_FALSE(FileExists(file));
    EXPECT_FALSE(FileExists(tree));
    EXPECT_EQ("(missing)", key.Get("Bad Value"));

    // Never to another place than the one it came from.
    const std::string elsewhere = foreign + "\\elsewhere.exe";
    for (const auto& [item, record] : PackageItems(package)) {
        if (!EqualsNoCase(record.type, "registry")) {
            EXPECT_NE("1", engine.Answer({"UnQuarantine", record.type, item, elsewhere})) << record.location;
        }
    }
    EXPECT_FALSE(FileExists(elsewhere));
    // Back byte for byte, from the service's own package.
    int restored = 0;
    for (const auto& [item, record] : PackageItems(package)) {
        const bool registry = EqualsNoCase(record.type, "registry");
        EXPECT_EQ("1", registry ? engine.Answer({"UnQuarantine", record.type, item})
                                : engine.Answer({"UnQuarantine", record.type, item, record.location}))
            << record.location;
        ++restored;
    }
    EXPECT_EQ(3, restored);
    EXPECT_EQ("C:\\bad.exe", key.Get("Bad Value"));
    EXPECT_EQ(fileBytes, ReadText(file));
    EXPECT_EQ("a", ReadText(tree + "\\a.txt"));
    EXPECT_EQ("b", ReadText(tree + "\\sub\\b.txt"));

    // A finding serves once: its removal done, the same request is refused again.
    const auto [again, againText] = engine.Call({"QuarantineFile", file});
    EXPECT_EQ(TCL_ERROR, again) << againText;
    EXPECT_EQ(fileBytes, ReadText(file));
    // Found again, then replaced by another file at the same place: refused.
    EXPECT_EQ("1", engine.Answer({"FindFile"}));
    ASSERT_TRUE(DeleteFileA(file.c_str()));
    WriteText(file, "somebody else's file");
    const auto [other, otherText] = engine.Call({"QuarantineFile", file});
    EXPECT_EQ(TCL_ERROR, other) << otherText;
    EXPECT_NE(std::string::npos, otherText.find("not what the scan found")) << otherText;
    EXPECT_EQ("somebody else's file", ReadText(file));
}

// What the service's scans found outlives the session and the service: the findings of
// the client's user are kept in the service's data folder and serve a later session of
// a service started again (results the program saved and shows again after a restart).
TEST(EngineHostServiceFindings, FindingsOutliveTheService) {
    ScratchFolder victims("QvVictims");
    const std::string file = victims + "\\kept.exe";
    WriteText(file, "found before the restart");
    auto service = std::make_unique<ConsoleService>(std::vector<std::pair<std::string, std::string>>{
        {BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}});
    std::string findings;
    {
        EngineClient engine(*service);
        EXPECT_EQ(TCL_OK, engine.Call({"SetOption", "OptScanFiles", "1"}).first);
        ASSERT_TRUE(InstallDefinitions(engine, victims.path(), {{"FindKept", {{"path", "KEPT-1", file}}}}));
        EXPECT_EQ("1", engine.Answer({"FindKept"}));
        findings = engine.Answer({"GetOption", "DirCleanerAppData"}) + "\\Findings";
    }
    ASSERT_TRUE(service->Quit());
    // The folder holds one file of findings, for this user.
    WIN32_FIND_DATAA found{};
    qv::FindHandle search(FindFirstFileA((findings + "\\*.txt").c_str(), &found));
    ASSERT_TRUE(search) << findings;
    const std::string kept = ReadText(findings + "\\" + found.cFileName);
    EXPECT_NE(std::string::npos, kept.find("QuarantineFile%09" + LowerAnsi(file))) << kept;
    search.reset();
    // The same service program and data started again.
    service->Restart();
    EngineClient engine(*service);
    const std::string package = engine.Answer({"GetOption", "DirCleanerAppData"}) + "\\Quarantine\\kept";
    ASSERT_EQ(TCL_OK, engine.Call({"SetOption", "DirCurrentQuarantine", package}).first);
    CreateDirectoryA(package.c_str(), nullptr);
    EXPECT_EQ("1", engine.Answer({"QuarantineFile", file}));
    EXPECT_FALSE(FileExists(file));
}

// A backup is written only into a folder the service made for it, and only a complete
// one (with its entry in the backup list) is restored: a second backup of a name under
// way, the same name in other letters or by its short name, the remains of one that
// failed, and a restore before the backup is whole are all refused.
TEST(EngineHostServiceTrust, ABackupGoesOnlyIntoANewFolderAndOnlyAWholeOneIsRestored) {
    ConsoleService service({{TestsFolder() + "\\service_fake_engine.dll", "Dunmareler.dll"}});
    EngineClient first(service);
    EngineClient second(service);
    const std::string data = service.folder() + "\\Data";
    const std::string backups = data + "\\Full Backups";
    const std::string name = "FULL-2026-12-14-19-00-00.rbu";
    const std::string folder = backups + "\\" + name;
    const std::string other_case = backups + "\\full-2026-12-14-19-00-00.RBU";
    // The stand-in engine works on this backup until its hold file goes.
    WriteText(folder + ".hold", "");
    std::pair<int, std::string> made{-1, ""};
    std::thread making([&] { made = first.Call({"MakeRegistryBackup", folder}); });
    struct Release {
        std::string hold;
        std::thread& thread;
        ~Release() {
            DeleteFileA(hold.c_str());
            if (thread.joinable()) thread.join();
        }
    } release{folder + ".hold", making};
    EXPECT_TRUE(WaitUntil([&] { return FileExists(folder); }));

    struct Case {
        const char* what;
        std::vector<std::string> call;
        const char* refusal;
    };
    const Case under_way[] = {
        {"a second backup of the name",
         {"MakeRegistryBackup", folder},
         "a backup folder of that name exists"},
        {"the name in other letters",
         {"MakeRegistryBackup", other_case},
         "a backup folder of that name exists"},
        {"a restore of it", {"RestoreRegistryBackup", folder}, "only a complete backup"},
        {"a restore in other letters", {"RestoreRegistryBackup", other_case}, "only a complete backup"},
    };
    for (const Case& c : under_way) {
        const auto [code, text] = second.Call(c.call);
        EXPECT_EQ(TCL_ERROR, code) << c.what << ": " << text;
        EXPECT_NE(std::string::npos, text.find(c.refusal)) << c.what << ": " << text;
    }
    DeleteFileA((folder + ".hold").c_str());
    making.join();
    EXPECT_EQ(std::make_pair(static_cast<int>(TCL_OK), std::string("1")), made);
    EXPECT_TRUE(FileExists(data + "\\Registry Backups\\" + name));

    // Whole now: restored by its name in any spelling, always by the folder's own.
    EXPECT_EQ("restored|" + folder, second.Answer({"RestoreRegistryBackup", folder}));
    EXPECT_EQ("restored|" + folder, second.Answer({"RestoreRegistryBackup", other_case}));
    char short_path[MAX_PATH] = {};
    const DWORD short_length = GetShortPathNameA(folder.c_str(), short_path, MAX_PATH);
    const std::string short_name =
        short_length > 0 && short_length < MAX_PATH
            ? std::string(short_path).substr(std::string(short_path).rfind('\\') + 1)
            : name;
    EXPECT_EQ("restored|" + folder, second.Answer({"RestoreRegistryBackup", backups + "\\" + short_name}))
        << short_name;
    for (const std::string& spelling : {folder, other_case, backups + "\\" + short_name}) {
        const auto [code, text] = second.Call({"MakeRegistryBackup", spelling});
        EXPECT_EQ(TCL_ERROR, code) << spelling << ": " << text;
        EXPECT_NE(std::string::npos, text.find("a complete backup of that name exists"))
            << spelling << ": " << text;
    }

    // Names that only look like it name no complete backup: they are not restored, and a
    // name the volume would keep otherwise than written is refused outright.
    const Case look_alikes[] = {
        {"a soft hyphen in the name",
         {"RestoreRegistryBackup", backups + "\\FULL\xAD-2026-12-14-19-00-00.rbu"},
         "only a complete backup"},
        {"a trailing dot", {"RestoreRegistryBackup", folder + "."}, "error 161"},
        {"a trailing blank", {"MakeRegistryBackup", folder + " "}, "error 161"},
        {"a stream", {"RestoreRegistryBackup", folder + ":x"}, "error 161"},
        {"the backup folder itself", {"RestoreRegistryBackup", backups + "\\."}, "error 161"},
        {"a parent that only looks like it",
         {"RestoreRegistryBackup", data +
                                       "\\Full\xAD"
                                       "Backups\\" +
                                       name},
         "error 5"},
    };
    for (const Case& c : look_alikes) {
        const auto [code, text] = second.Call(c.call);
        EXPECT_EQ(TCL_ERROR, code) << c.what << ": " << text;
        EXPECT_NE(std::string::npos, text.find(c.refusal)) << c.what << ": " << text;
    }

    // The remains of a backup that failed (a folder without an entry).
    const std::string failed = backups + "\\FULL-2026-12-14-19-30-00.rbu";
    ASSERT_TRUE(CreateDirectoryA(failed.c_str(), nullptr));
    const Case remains[] = {
        {"a backup into it", {"MakeRegistryBackup", failed}, "a backup folder of that name exists"},
        {"a restore of it", {"RestoreRegistryBackup", failed}, "only a complete backup"},
    };
    for (const Case& c : remains) {
        const auto [code, text] = second.Call(c.call);
        EXPECT_EQ(TCL_ERROR, code) << c.what << ": " << text;
        EXPECT_NE(std::string::npos, text.find(c.refusal)) << c.what << ": " << text;
    }
    EXPECT_FALSE(FileExists(data + "\\Registry Backups\\FULL-2026-12-14-19-30-00.rbu"));
    EXPECT_TRUE(service.Running());
}

// Definitions come only from the signed database: a client that names a definition
// itself (directly, through the database's own helpers, from a lambda, a namespace's
// script, an object's method, a redefined or replaced procedure, a trace or an
// ensemble in place of a command the database calls) finds nothing, so the service
// removes nothing; the database's own procedure still finds what it names.
TEST(EngineHostServiceFindings, OnlyTheSignedDatabaseDefinesWhatIsFound) {
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}});
    ScratchFolder victims("QvVictims");
    EngineClient engine(service);
    const std::string data = engine.Answer({"GetOption", "DirCleanerAppData"});
    const std::string package = data + "\\Quarantine\\defs-" + std::to_string(GetCurrentProcessId());
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"DirCurrentQuarantine", package}, {"OptScanFiles", "1"}, {"OptDeepScan", "1"}})
        ASSERT_EQ(TCL_OK, engine.Call({"SetOption", name, value}).first) << name;
    CreateDirectoryA(package.c_str(), nullptr);
    const std::string victim = victims + "\\precious.doc";
    const std::string genuine = victims + "\\genuine.exe";
    WriteText(victim, "the user's own");
    WriteText(genuine, "found by the database");
    const std::string script =
        "proc def {args} {catch {uplevel 1 $args}; return}\n"
        "proc Threat {category} {changecat $category}\n"
        "proc FindGenuine {} {Threat adware; def path GEN-1 {" +
        genuine + "}}\n";
    const std::string file = victims + "\\signed.ref";
    ASSERT_TRUE(qv::database::testing::WriteTestDatabase(file, script,
                                                         qv::database::testing::TestSignature::Publishers));
    ASSERT_EQ("1", engine.Answer({"LoadDatabase", file}));

    const std::string v = "{" + victim + "}";
    const struct {
        const char* what;
        std::string script;
    } attacks[] = {
        {"a definition of its own", "path X1 " + v},
        {"through the database's helper", "def path X2 " + v},
        {"from a script", "eval {path X3 " + v + "}"},
        {"at the top level from below", "uplevel #0 {path X4 " + v + "}"},
        {"from a namespace's script", "namespace eval ::qvx {path X5 " + v + "}"},
        {"the helper from a namespace's script", "namespace eval ::qvx {def path X6 " + v + "}"},
        {"from a lambda", "apply {{} {path X7 " + v + "}}"},
        {"the helper from a lambda", "apply {{} {def path X8 " + v + "}}"},
        {"from an object's method",
         "oo::object create ::qvo; oo::objdefine ::qvo method m {} {path X9 " + v + "}; ::qvo m"},
        {"a procedure of its own", "proc Mine {} {path X10 " + v + "}; Mine"},
        {"the database's procedure redefined", "proc FindGenuine {} {path X11 " + v + "}; FindGenuine"},
        {"Tcl's own proc", "original_tcl_proc Mine2 {} {path X12 " + v + "}; Mine2"},
        {"a command renamed into the database's way",
         "rename changecat {}; rename path changecat; FindGenuine"},
        {"a trace on what the database calls",
         "trace add execution changecat enter {apply {args {path X13 " + v + "}}}; FindGenuine"},
        {"an ensemble in place of what the database calls",
         "namespace ensemble create -command ::changecat -map {adware {::def path X14 " + v +
             "}}; FindGenuine"},
        {"a coroutine in place of what the database calls",
         "coroutine ::changecat apply {{} {while 1 {yield; def path X15 " + v + "}}}; FindGenuine"},
        {"an import in place of what the database calls",
         "namespace eval ::qvi {namespace export changecat; oo::object create changecat}; "
         "namespace import -force ::qvi::changecat; FindGenuine"},
        {"a digest of its own",
         "md5h X16 " + qv::CMD5Checksum::DigestFile(victim.c_str()) + "; findmd5 " + v},
    };
    for (const auto& attack : attacks) {
        engine.Call({"eval", attack.script});
        const auto [code, answer] = engine.Call({"QuarantineFile", victim});
        EXPECT_EQ(TCL_ERROR, code) << attack.what << ": " << answer;
        EXPECT_NE(std::string::npos, answer.find("refused")) << attack.what << ": " << answer;
        EXPECT_EQ("the user's own", ReadText(victim)) << attack.what;
    }
    // The database's procedure as it made it still finds what it names.
    EXPECT_EQ(TCL_OK, engine.Call({"FindGenuine"}).first);
    EXPECT_EQ("1", engine.Answer({"QuarantineFile", genuine}));
    EXPECT_FALSE(FileExists(genuine));
    EXPECT_EQ("the user's own", ReadText(victim));
}

// A cookie the scan found is the file of the cookie folder it read: a client that sets
// the cookie folder elsewhere since removes nothing there (a file of the same name
// stays); set back, the found cookie is removed.
TEST(EngineHostServiceFindings, ACookieIsRemovedOnlyFromTheFolderItWasFoundIn) {
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}});
    ScratchFolder cookies("QvCookies");
    ScratchFolder elsewhere("QvElsewhere");
    EngineClient engine(service);
    const std::string data = engine.Answer({"GetOption", "DirCleanerAppData"});
    const std::string package = data + "\\Quarantine\\cookies-" + std::to_string(GetCurrentProcessId());
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"DirCurrentQuarantine", package}, {"OptScanCookies", "1"}, {"DirUserCookies", cookies.path()}})
        ASSERT_EQ(TCL_OK, engine.Call({"SetOption", name, value}).first) << name;
    CreateDirectoryA(package.c_str(), nullptr);
    const std::string name = "user@ads[1].txt";
    WriteText(cookies + "\\" + name, "a tracking cookie");
    WriteText(elsewhere + "\\" + name, "somebody's file");
    ASSERT_TRUE(InstallDefinitions(engine, elsewhere.path(), {{"FindCookies", {{"cook", "TC-ADS", "ads"}}}}));
    EXPECT_EQ("1", engine.Answer({"FindCookies"}));

    ASSERT_EQ(TCL_OK, engine.Call({"SetOption", "DirUserCookies", elsewhere.path()}).first);
    const auto [code, answer] = engine.Call({"QuarantineCookie", name});
    EXPECT_EQ(TCL_ERROR, code) << answer;
    EXPECT_NE(std::string::npos, answer.find("refused")) << answer;
    EXPECT_EQ("somebody's file", ReadText(elsewhere + "\\" + name));

    ASSERT_EQ(TCL_OK, engine.Call({"SetOption", "DirUserCookies", cookies.path()}).first);
    EXPECT_EQ("1", engine.Answer({"QuarantineCookie", name}));
    EXPECT_FALSE(FileExists(cookies + "\\" + name));
    EXPECT_EQ("somebody's file", ReadText(elsewhere + "\\" + name));
}

// A client's callback (RGFN) never takes the place of a command of the session: not of
// an engine command the database's procedures call, a procedure or Tcl's own; a new
// name is taken.
TEST(EngineHostServiceFindings, AClientsCallbackReplacesNoCommand) {
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}});
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    for (const char* name :
         {"changecat", "path", "QuarantineFile", "uplevel", "proc", "::tcl::namespace::which"}) {
        Frame answer;
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), client.Ask(Code("RGFN"), Text(name), answer)) << name;
    }
    Frame answer;
    EXPECT_EQ(0u, client.Ask(Code("RGFN"), Text("QvClientsOwnCallback"), answer));
    EXPECT_TRUE(answer.Is("RGRN"));
    // The engine's command still answers as the engine's.
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("::changecat")),
              client.Call({"namespace", "which", "-command", "changecat"}));
    EXPECT_EQ(TCL_OK, client.Call({"changecat", "adware"}).first);
}

// While the service waits for the client's answer to a callback (a finding reported
// while the signed database loads or while its procedure runs), the calls of the
// client's it serves meanwhile are the client's own words: they define no procedure
// and find nothing, so nothing of the client's choosing is removed.
TEST(EngineHostServiceFindings, CallsServedWhileTheServiceWaitsDefineNothing) {
    ConsoleService service({{BinFolder() + "\\Dunmareler.dll", "Dunmareler.dll"}});
    ScratchFolder victims("QvVictims");
    const std::string victim = victims + "\\precious.doc";
    const std::string genuine = victims + "\\genuine.exe";
    WriteText(victim, "the user's own");
    WriteText(genuine, "found by the database");
    RawClient client(service);
    ASSERT_TRUE(client.open());
    ASSERT_TRUE(client.Conn(service.folder() + "\\Dunmareler.dll"));
    Frame registered;
    ASSERT_EQ(0u, client.Ask(Code("RGFN"), Text("FoundResult"), registered));
    ASSERT_TRUE(registered.Is("RGRN"));
    const std::string data = client.Call({"GetOption", "DirCleanerAppData"}).second;
    const std::string package = data + "\\Quarantine\\nested-" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(TCL_OK, client.Call({"SetOption", "DirCurrentQuarantine", package}).first);
    ASSERT_EQ(TCL_OK, client.Call({"SetOption", "OptScanFiles", "1"}).first);
    CreateDirectoryA(package.c_str(), nullptr);
    const std::string script =
        "proc def {args} {catch {uplevel 1 $args}; return}\n"
        "proc FindGenuine {} {def path GEN-2 {" +
        genuine + "}}\npath GEN-1 {" + genuine + "}\n";
    const std::string file = victims + "\\signed.ref";
    ASSERT_TRUE(qv::database::testing::WriteTestDatabase(file, script,
                                                         qv::database::testing::TestSignature::Publishers));

    // A call whose callbacks (FoundResult) the client answers after calls of its own.
    const std::string v = "{" + victim + "}";
    std::vector<std::pair<int, std::string>> nested;
    const auto callServing = [&](std::initializer_list<std::string> words) -> std::pair<int, std::string> {
        if (!client.Send(Code("CALL"), Words(words))) return {-1, ""};
        for (;;) {
            Frame frame;
            if (client.Receive(frame) != 0) return {-1, ""};
            if (!frame.Is("CALL")) return frame.Result();
            for (const std::string& own :
                 {"path X1 " + v, "def path X2 " + v, "proc Sneak {} {path X3 " + v + "}"})
                nested.push_back(client.Call({"eval", own}));
            const std::vector<std::uint8_t> done = pipe::CallResultPayload{TCL_OK, ""}.Build();
            if (!client.Send(Code("RTRN"), Bytes(done.begin(), done.end()))) return {-1, ""};
        }
    };
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), callServing({"LoadDatabase", file}));
    const std::size_t whileLoading = nested.size();
    EXPECT_EQ(TCL_OK, callServing({"FindGenuine"}).first);
    EXPECT_GT(nested.size(), whileLoading) << "the database's procedure reported nothing";
    // (The database's helper swallows the refusal of what it evaluates: what it found
    // shows below.)
    for (std::size_t i = 0; i < nested.size(); ++i) {
        if (i % 3 == 1) continue;
        EXPECT_EQ(TCL_ERROR, nested[i].first) << i << ": " << nested[i].second;
        EXPECT_NE(std::string::npos, nested[i].second.find("refused")) << i << ": " << nested[i].second;
    }
    EXPECT_EQ(std::make_pair(TCL_OK, std::string()), client.Call({"info", "procs", "Sneak"}));
    EXPECT_EQ(TCL_ERROR, client.Call({"QuarantineFile", victim}).first);
    EXPECT_EQ("the user's own", ReadText(victim));
    EXPECT_EQ(std::make_pair(TCL_OK, std::string("1")), client.Call({"QuarantineFile", genuine}));
    EXPECT_FALSE(FileExists(genuine));
}

}  // namespace
}  // namespace qv::service
