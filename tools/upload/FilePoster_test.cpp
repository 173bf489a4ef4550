// The sample collection against the stand-in server: which files are offered and posted,
// what the posts carry, what is reported missing, and the sent list in fp.dat.
#include "tools/upload/FilePoster.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/MD5Checksum.h"
#include "common/testing/StandInServer.h"
#include "tools/testing/UploadFixtures.h"

namespace {

using namespace std::string_literals;
using qv::testing::Reply;
using qv::testing::StandInServer;
using qv::tools::testing::RootFixture;
using qv::tools::testing::Scratch;
using qv::tools::testing::StandInMachine;

std::string Digest(const std::string& bytes) {
    return qv::CMD5Checksum::DigestBuffer(bytes.data(), bytes.size());
}

std::string Lower(std::string text) {
    CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::string FormBody(const char* field, const std::string& path, const std::string& bytes) {
    return "\r\n-----------------------------7d13a23b368\r\n"
           "Content-Disposition: form-data; name=\"" +
           std::string(field) + "\"; filename=\"" + path +
           "\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           bytes + "\r\n-----------------------------7d13a23b368--\r\n";
}

// What the stand-in was asked, in order: "GET /services/wantfile.php?md5=..." and so on.
std::vector<std::string> Asked(const StandInServer& server) {
    std::vector<std::string> asked;
    for (const auto& request : server.Requests()) asked.push_back(request.method + " " + request.target);
    return asked;
}

class FilePosterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        poster_.SetApplication("Quellivarno", "1.2");
        poster_.SetDataFolder(data_.Path());
    }
    StandInServer server_;
    std::unique_ptr<qv::testing::ServersPointedAt> pointed_ = qv::testing::PointServersAt(server_);
    Scratch data_{"poster"};
    CFilePoster poster_;
};

TEST(FilePosterText, UrlEncode) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    const Case cases[] = {
        {"c:\\program files\\x y.exe", "c%3A%5Cprogram+files%5Cx+y%2Eexe"},
        {"AZaz09", "AZaz09"},
        {"a\tb\r\n", "a+b++"},
        {"caf\xE9&x=1", "caf%E9%26x%3D1"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CFilePoster::UrlEncode(c.text), c.encoded) << c.text;
}

TEST_F(FilePosterTest, SentListFile) {
    data_.File("fp.dat", "0cc175b9c0f1b6a831c399e269772661\r\nd41d8cd98f00b204e9800998ecf8427e\nAA\r\n");
    poster_.LoadSentList();
    EXPECT_EQ(poster_.SentList(), (std::vector<std::string>{"0cc175b9c0f1b6a831c399e269772661",
                                                            "d41d8cd98f00b204e9800998ecf8427e", "AA"}));
    EXPECT_TRUE(poster_.IsAlreadySent("0CC175B9C0F1B6A831C399E269772661"));  // compared lower-cased
    EXPECT_FALSE(poster_.IsAlreadySent("92EB5FFEE6AE2FEC3AD71C777531578F"));
    EXPECT_TRUE(poster_.IsAlreadySent("92eb5ffee6ae2fec3ad71c777531578f"));  // added by the first ask
    ASSERT_TRUE(poster_.SaveSentList());
    EXPECT_EQ(data_.Read("fp.dat"),
              "0cc175b9c0f1b6a831c399e269772661\r\nd41d8cd98f00b204e9800998ecf8427e\r\nAA\r\n"
              "92eb5ffee6ae2fec3ad71c777531578f");

    // Loading starts over; a missing file gives an empty list that may be written.
    DeleteFileA((data_.Path() + "\\fp.dat").c_str());
    poster_.LoadSentList();
    EXPECT_TRUE(poster_.SentList().empty());
    EXPECT_TRUE(poster_.SaveSentList());
    EXPECT_EQ(data_.Read("fp.dat"), "");
}

TEST_F(FilePosterTest, SentListIsNeverLostOrHalfWritten) {
    const std::string path = data_.File("fp.dat", "aaaa\r\nbbbb");

    // Held by someone who lets nobody else in: it cannot be read, so it is not replaced.
    qv::FileHandle held(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    poster_.LoadSentList();
    EXPECT_TRUE(poster_.SentList().empty());
    poster_.IsAlreadySent("cccc");
    EXPECT_FALSE(poster_.SaveSentList());
    held.reset();
    EXPECT_EQ(data_.Read("fp.dat"), "aaaa\r\nbbbb");

    // Readable but held open without delete sharing: the new list cannot take its place,
    // and the old one stays whole beside no temporary file.
    poster_.LoadSentList();
    poster_.IsAlreadySent("cccc");
    held.reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(poster_.SaveSentList());
    held.reset();
    EXPECT_EQ(data_.Read("fp.dat"), "aaaa\r\nbbbb");
    WIN32_FIND_DATAA found;
    int files = 0;
    qv::FindHandle find(FindFirstFileA((data_.Path() + "\\*").c_str(), &found));
    do files += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
    while (FindNextFileA(find.get(), &found));
    find.reset();
    EXPECT_EQ(files, 1);

    EXPECT_TRUE(poster_.SaveSentList());
    EXPECT_EQ(data_.Read("fp.dat"), "aaaa\r\nbbbb\r\ncccc");
}

TEST_F(FilePosterTest, WantFileAsksOnceAndOnlyForFilesUpToFourMebibytes) {
    server_.Script("/services/wantfile.php", {Reply(200, "1")});
    const std::string exact = data_.File("exact.bin", std::string(kMaxSampleBytes, 'e'));
    const std::string over = data_.File("over.bin", std::string(kMaxSampleBytes + 1, 'o'));

    EXPECT_TRUE(poster_.WantFile(exact));
    EXPECT_FALSE(poster_.WantFile(over));
    EXPECT_FALSE(poster_.WantFile(exact));  // offered already
    EXPECT_FALSE(poster_.WantFile(data_.Path() + "\\missing.bin"));
    EXPECT_EQ(Asked(server_), (std::vector<std::string>{"GET /services/wantfile.php?md5=" +
                                                        Digest(std::string(kMaxSampleBytes, 'e'))}));
    EXPECT_EQ(server_.Requests()[0].Header("User-Agent"), "mySession");

    // A digest from fp.dat is never asked about.
    const std::string known = data_.File("known.bin", "known");
    data_.File("fp.dat", Digest("known"));
    poster_.LoadSentList();
    EXPECT_FALSE(poster_.WantFile(known));
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(FilePosterTest, WantFileFollowsTheFirstCharacterOfTheReply) {
    struct Case {
        qv::testing::ScriptedReply reply;
        bool wanted;
    };
    const Case cases[] = {
        {Reply(200, "1"), true},    {Reply(200, "10\r\n"), true},
        {Reply(200, "0"), false},   {Reply(200, ""), false},
        {Reply(200, "yes"), false}, {Reply(200, " 1"), false},
        {Reply(404, "1"), false},   {qv::testing::PatternReply(200, 1 << 20), false},  // over the limit
    };
    int n = 0;
    for (const Case& c : cases) {
        server_.Script("/services/wantfile.php", {c.reply});
        const std::string file = data_.File("f" + std::to_string(n), "content " + std::to_string(n));
        EXPECT_EQ(poster_.WantFile(file), c.wanted) << n;
        ++n;
    }
}

TEST_F(FilePosterTest, PostsExactlyHeaderFileAndTrailer) {
    server_.Script("/services/postfile.php", {Reply(200, "ok")});
    server_.Script("/services/scanresults2.php", {Reply(200, "ok")});
    const std::string bytes = "MZ\0\x01\xFF binary\r\n--not a boundary\r\n"s + std::string(100000, '\x90');
    const std::string sample = data_.File("sample.dll", bytes);
    const std::string results = data_.File("results.txt", "id 17\r\n");

    ASSERT_TRUE(poster_.PostFile("bho", sample));
    ASSERT_TRUE(poster_.PostScanResults(results));
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/services/postfile.php?section=bho");
    EXPECT_EQ(requests[0].body, FormBody("userfile", sample, bytes));
    EXPECT_EQ(requests[0].Header("Content-Type"),
              "multipart/form-data; boundary=---------------------------7d13a23b368");
    EXPECT_EQ(requests[0].Header("Accept"), "text/*");
    std::string agents;
    for (const auto& [name, value] : requests[0].headers)
        if (name == "User-Agent") agents += value + ";";
    EXPECT_EQ(agents, "VCApp;");
    EXPECT_EQ(requests[0].Header("Content-Length"), std::to_string(requests[0].body.size()));
    EXPECT_EQ(requests[1].target, "/services/scanresults2.php");
    EXPECT_EQ(requests[1].body, FormBody("reportfile", results, "id 17\r\n"));
}

TEST_F(FilePosterTest, RefusesToPostWhatItCannotSendWhole) {
    const std::string exact = data_.File("exact.bin", std::string(kMaxSampleBytes, 'x'));
    const std::string over = data_.File("over.bin", std::string(kMaxSampleBytes + 1, 'x'));
    EXPECT_FALSE(poster_.PostFile("o4", over));
    EXPECT_FALSE(poster_.PostScanResults(over));
    EXPECT_FALSE(poster_.PostFile("o4", data_.Path() + "\\missing.bin"));
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(poster_.PostFile("o4", exact));
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].body.size(), FormBody("userfile", exact, "").size() + kMaxSampleBytes);
}

TEST_F(FilePosterTest, ReportsMissingFilesWithTheirTextEncoded) {
    poster_.ReportMissingFile("C:\\Program Files\\Gone Away\\x.exe -s");
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].Path(), "/services/missingfile.php");
    EXPECT_EQ(server_.Requests()[0].target.substr(0, server_.Requests()[0].target.find("&app=")),
              "/services/missingfile.php?path=C%3A%5CProgram+Files%5CGone+Away%5Cx%2Eexe+%2Ds");
    EXPECT_NE(server_.Requests()[0].target.find("&app=Quellivarno&ver="), std::string::npos);
}

// Every walker, from a registry and ini files of the test's own: which files are offered,
// under which section code, and which entries are reported missing.
class Walkers : public FilePosterTest {
  protected:
    void SetUp() override {
        FilePosterTest::SetUp();
        ASSERT_TRUE(stand_.Ok());
        server_.Script("/services/wantfile.php", {Reply(200, "1")});
        server_.Script("/services/postfile.php", {Reply(200, "")});
    }

    // A file of its own content below the scratch folder; its lowered path.
    std::string Sample(const std::string& name) { return Lower(files_.File(name, "sample " + name)); }
    void Class(RootFixture& root, const std::string& prefix, const std::string& clsid,
               const std::string& server) {
        root.Value(prefix + clsid + "\\InProcServer32", nullptr, server);
    }

    // The sections posted, by the posted file name; the texts reported missing.
    std::map<std::string, std::string> Posted() const {
        std::map<std::string, std::string> posted;
        for (const auto& request : server_.Requests()) {
            if (request.Path() != "/services/postfile.php") continue;
            const size_t at = request.body.find("filename=\"") + 10;
            posted[request.body.substr(at, request.body.find('"', at) - at)] =
                request.target.substr(request.target.find("section=") + 8);
        }
        return posted;
    }
    std::vector<std::string> Missing() const {
        std::vector<std::string> missing;
        for (const auto& request : server_.Requests()) {
            if (request.Path() != "/services/missingfile.php") continue;
            const std::string& target = request.target;
            const size_t at = target.find("path=") + 5;
            missing.push_back(target.substr(at, target.find("&app=") - at));
        }
        return missing;
    }

    // Made after the server: the roots are given back before the server goes. The
    // files lie in the stand-in Windows folder, where the ini files are looked for.
    StandInMachine stand_{"Walkers"};
    RootFixture& machine_ = stand_.machine;
    RootFixture& classes_ = stand_.classes;
    RootFixture& user_ = stand_.user;
    const Scratch& files_ = stand_.windows;
};

TEST_F(Walkers, OfferEveryAutostartPlaceUnderItsSection) {
    const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string runOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    const std::string clsid = "SOFTWARE\\Classes\\CLSID\\";
    const std::string winlogon = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
    const std::string dir = files_.Path();

    machine_.Value(run, "Tool", "\"" + files_.File("Tool.exe", "tool") + "\" /min");
    machine_.Value(run, "Loader", "RUNDLL32.EXE " + files_.File("lib.dll", "lib") + ",Entry");
    machine_.Value(run, "", files_.File("unnamed.exe", "unnamed"));  // no name: passed over
    machine_.Value(run, "Gone", "C:\\Gone Away\\x.exe");
    machine_.Value(run, "Long", std::string(300, 'y'));  // does not fit: passed over, the walk goes on
    machine_.Value(run, "After", files_.File("after.exe", "after"));
    machine_.Value(runOnce, "Once", files_.File("once.exe", "once"));
    user_.Value(run, "Mine", files_.File("mine.exe", "mine"));
    machine_.Value("SYSTEM\\CurrentControlSet\\Services\\svc", "ImagePath", files_.File("svc.sys", "svc"));
    machine_.Value("SYSTEM\\CurrentControlSet\\Services\\nopath", "Start", "3");
    machine_.Value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SharedTaskScheduler", "{A}", "x");
    Class(machine_, clsid, "{A}", files_.File("sts.dll", "sts"));
    machine_.Value("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ShellServiceObjectDelayLoad", "Ssodl",
                   "{B}");
    Class(machine_, clsid, "{B}", files_.File("ssodl.dll", "ssodl"));
    machine_.Key("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{C}");
    machine_.Key("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{NoClass}");
    Class(machine_, clsid, "{C}", files_.File("bho.dll", "bho"));
    user_.Value("SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser", "{D}", "");
    Class(classes_, "CLSID\\", "{D}", files_.File("bar.dll", "bar"));
    machine_.Value(winlogon, "Userinit", files_.File("userinit.exe", "userinit"));
    machine_.Value(winlogon, "Shell", files_.File("shell.exe", "shell"));
    machine_.Value(winlogon + "\\Notify\\withdll", "DllName", files_.File("notify.dll", "notify"));
    machine_.Value(winlogon + "\\Notify\\nodll", nullptr, files_.File("notify2.dll", "notify2"));
    files_.File("win.ini", "[windows]\r\nload=ini1.exe\r\nrun=\"" + dir + "\\ini 2.exe\" gone.exe\r\n");
    files_.File("ini1.exe", "ini1");
    files_.File("ini 2.exe", "ini2");
    files_.File("system.ini", "[boot]\r\nshell=" + dir + "\\ini3.exe\r\nShell=ignored.exe\r\n");
    files_.File("ini3.exe", "ini3");

    poster_.CheckStartupLocalMachine();
    poster_.CheckStartupCurrentUser();
    poster_.CheckServices();
    poster_.CheckSharedTaskScheduler();
    poster_.CheckShellServiceObjectDelayLoad();
    poster_.CheckBrowserHelperObjects();
    poster_.CheckIeToolbars();
    poster_.CheckAutoLoadingPrograms();
    poster_.CheckWinlogon();

    const std::string d = Lower(dir);
    EXPECT_EQ(Posted(), (std::map<std::string, std::string>{
                            {d + "\\tool.exe", "o4"},
                            {d + "\\lib.dll", "o4"},
                            {d + "\\after.exe", "o4"},
                            {d + "\\once.exe", "o4"},
                            {d + "\\mine.exe", "o4"},
                            {d + "\\svc.sys", "o23"},
                            {d + "\\sts.dll", "o22"},
                            {d + "\\ssodl.dll", "o21"},
                            {d + "\\bho.dll", "bho"},
                            {d + "\\bar.dll", "IEBar"},
                            {d + "\\userinit.exe", "o20"},
                            {d + "\\shell.exe", "o20"},
                            {d + "\\notify.dll", "bho"},
                            {d + "\\notify2.dll", "o20"},
                            {dir + "\\ini1.exe", "ini"},
                            {d + "\\ini 2.exe", "ini"},
                            {d + "\\ini3.exe", "ini"},
                        }));
    // Registry entries are reported as they were read; ini words as the resolver left them.
    EXPECT_EQ(Missing(), (std::vector<std::string>{"C%3A%5CGone+Away%5Cx%2Eexe",
                                                   CFilePoster::UrlEncode("%windir%\\gone.exe")}));
}

TEST_F(Walkers, ServicesInSystem32AreLookedForUnderTheWindowsFolder) {
    // %systemroot% is the real Windows folder; its notepad stands in for a driver.
    machine_.Value("SYSTEM\\CurrentControlSet\\Services\\pad", "ImagePath", "System32\\notepad.exe");
    char root[MAX_PATH] = {};
    GetEnvironmentVariableA("SystemRoot", root, MAX_PATH);
    poster_.CheckServices();
    EXPECT_EQ(Posted(),
              (std::map<std::string, std::string>{{std::string(root) + "\\system32\\notepad.exe", "o23"}}));
}

TEST_F(Walkers, StopEndsTheWalk) {
    const std::string run = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    for (int i = 0; i < 5; ++i)
        machine_.Value(run, ("v" + std::to_string(i)).c_str(),
                       files_.File(std::to_string(i), std::to_string(i)));
    int asked = 0;
    poster_.SetStopCheck([&] { return ++asked > 3; });
    poster_.CheckStartupLocalMachine();
    EXPECT_LT(server_.Requests().size(), 5u);
}

}  // namespace
