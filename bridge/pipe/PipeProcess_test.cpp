// Whom either end takes the other for: a program is known by its program file's volume
// serial and file id and by the folder it was started from, never by its path's text.
// Folders and names that look like the program's (a soft hyphen, full-width letters and
// backslash, sharp s for "ss", a ligature for "ae", trailing dots and blanks, streams,
// device prefixes, a junction inside its folder, a hard link elsewhere) are refused; the
// program's own file under any of its names is accepted. The pipe's server is checked so
// too, with servers run from such folders.
#include "bridge/pipe/PipeProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "bridge/pipe/PipeIdentityTestSupport.h"
#include "common/AnsiText.h"
#include "common/PathIdentity.h"
#include "common/testing/TestFolders.h"

namespace qv::pipe {
namespace {

using testing::NamedServer;

constexpr DWORD kPatienceMs = 120000;

std::wstring ServerFixture() {
    return FolderOfPath(OwnProgramPath()) + L"\\pipe_server_fixture.exe";
}

// The path without the system's reading of it: dots and blanks at the end of a part
// are kept.
std::wstring Verbatim(const std::wstring& path) {
    return L"\\\\?\\" + path;
}

// Removes a tree made by the test; a junction goes without what it leads to.
void RemoveTreeW(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(Verbatim(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found{};
        const FindHandle search(FindFirstFileW(Verbatim(path + L"\\*").c_str(), &found));
        if (search) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") RemoveTreeW(path + L"\\" + name);
            } while (FindNextFileW(search.get(), &found));
        }
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        qv::testing::RemoveFolderLink(path);
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(Verbatim(path).c_str());
    } else {
        SetFileAttributesW(Verbatim(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(Verbatim(path).c_str());
    }
}

// A root of the test's own with the program, `Quellivarno.exe` (a copy of the pipe
// server fixture), in its folder "Program ss ae", and copies of it in look-alikes.
class LookAlikes : public ::testing::Test {
  protected:
    void SetUp() override {
        static std::atomic<int> count{0};
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        root_ = CanonicalPath(temp) + L"\\QvIdentity" + std::to_wstring(GetCurrentProcessId()) + L"x" +
                std::to_wstring(count++);
        ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr)) << GetLastError();
        folder_ = root_ + L"\\Program ss ae";
        program_ = folder_ + L"\\Quellivarno.exe";
        ASSERT_TRUE(Place(program_));
    }
    void TearDown() override { RemoveTreeW(root_); }

    // A copy of the fixture at `path` (its folder made first); false when it cannot be.
    bool Place(const std::wstring& path) {
        CreateDirectoryW(Verbatim(FolderOfPath(path)).c_str(), nullptr);
        return CopyFileW(ServerFixture().c_str(), Verbatim(path).c_str(), FALSE) != FALSE;
    }

    std::wstring root_, folder_, program_;
};

struct Row {
    const char* what;
    std::wstring image;  // the program file's path, as the system would report it
    bool made;           // false: this system could not make it (the row is left out)
};

TEST_F(LookAlikes, OnlyTheProgramsOwnFileInItsOwnFolderIsTheProgram) {
    const std::wstring name = L"\\Quellivarno.exe";
    std::vector<Row> refused = {
        {"a soft hyphen in the folder's name", root_ + L"\\Progr\u00ADam ss ae" + name, false},
        {"a full-width letter in the folder's name", root_ + L"\\\uFF30rogram ss ae" + name, false},
        {"sharp s for ss", root_ + L"\\Program \u00DF ae" + name, false},
        {"a ligature for ae", root_ + L"\\Program ss \u00E6" + name, false},
        {"a full-width backslash in a file's name", root_ + L"\\Program ss ae\uFF3CQuellivarno.exe", false},
        {"a full-width letter in the file's name", folder_ + L"\\\uFF31uellivarno.exe", false},
        {"a folder with a trailing dot", root_ + L"\\Program ss ae." + name, false},
        {"a folder with a trailing blank", root_ + L"\\Program ss ae " + name, false},
        {"another folder", root_ + L"\\Other" + name, false},
    };
    for (Row& row : refused) row.made = Place(row.image);
    // Names the system reads as another file than the text says, or as the program
    // reached some other way than it runs.
    refused.push_back({"a trailing dot on the file's name", program_ + L".", true});
    refused.push_back({"a trailing blank on the file's name", program_ + L" ", true});
    refused.push_back({"a stream of the program", program_ + L":evil", true});
    refused.push_back({"the program behind \\\\?\\", L"\\\\?\\" + program_, true});
    refused.push_back({"the program behind \\\\.\\", L"\\\\.\\" + program_, true});
    // A hard link to the program in another folder runs that folder's libraries.
    CreateDirectoryW((root_ + L"\\Linked").c_str(), nullptr);
    refused.push_back(
        {"a hard link in another folder", root_ + L"\\Linked" + name,
         CreateHardLinkW((root_ + L"\\Linked" + name).c_str(), program_.c_str(), nullptr) != FALSE});
    // A junction inside the program's folder to a folder with a copy.
    // (Under Wine the system's own calls make no link: the test folders make one Wine
    // follows.)
    const qv::testing::ScopedFolderLink junction(folder_ + L"\\Junction", root_ + L"\\Other");
    refused.push_back(
        {"a junction inside the program's folder", folder_ + L"\\Junction" + name, junction.Made()});
    // A link to the program's own folder: the program reached by another path than its
    // own (what a folder swapped for a junction looks like).
    const qv::testing::ScopedFolderLink installed(root_ + L"\\Installed", folder_);
    refused.push_back(
        {"through a link to the program's folder", root_ + L"\\Installed" + name, installed.Made()});
    wchar_t shorter[MAX_PATH] = {};
    const DWORD short_length =
        GetShortPathNameW((root_ + L"\\Progr\u00ADam ss ae").c_str(), shorter, MAX_PATH);
    refused.push_back({"a look-alike's short name", std::wstring(shorter) + name,
                       short_length > 0 && short_length < MAX_PATH});

    for (const Row& row : refused) {
        if (!row.made) {
            std::printf("left out (this system cannot make it): %s\n", row.what);
            continue;
        }
        EXPECT_FALSE(IsProgram(row.image, program_)) << row.what;
    }
    // The hard link is the program's file: only its folder tells it apart.
    if (GetFileAttributesW((root_ + L"\\Linked" + name).c_str()) != INVALID_FILE_ATTRIBUTES) {
        EXPECT_TRUE(SameFile(root_ + L"\\Linked" + name, program_));
    }

    // The program itself, as the system may report it, and as an administrator may name
    // it.
    std::wstring upper = program_;
    CharUpperBuffW(upper.data(), DWORD(upper.size()));
    const DWORD own_short_length = GetShortPathNameW(folder_.c_str(), shorter, MAX_PATH);
    const std::wstring own_short = std::wstring(shorter, own_short_length) + name;
    const struct {
        const char* what;
        std::wstring image, named;
    } accepted[] = {
        {"the program", program_, program_},
        {"in other case", upper, program_},
        {"named in other case", program_, upper},
        {"through its folder's short name", own_short, program_},
        {"named by its folder's short name", program_, own_short},
        {"named behind \\\\?\\", program_, L"\\\\?\\" + program_},
        {"named through the folder above", program_, folder_ + L"\\..\\Program ss ae" + name},
        {"run and named through an administrator's link", root_ + L"\\Installed" + name,
         root_ + L"\\Installed" + name},
    };
    for (const auto& c : accepted) EXPECT_TRUE(IsProgram(c.image, c.named)) << c.what;
}

// Runs the fixture from `program` as a pipe server under `pipe` (claiming `claimed` as
// its program file where a process keeps that for itself, when given); the process.
KernelHandle StartServer(const std::wstring& program, const std::wstring& pipe,
                         const std::wstring& claimed = std::wstring()) {
    std::wstring command = L"\"" + program + L"\" server " + pipe + L" " + std::to_wstring(kPatienceMs);
    if (!claimed.empty()) command += L" \"" + claimed + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return KernelHandle();
    const KernelHandle thread(started.hThread);
    return KernelHandle(started.hProcess);
}

// Opens the pipe once its server has made it (bounded).
FileHandle OpenWhenThere(const std::wstring& pipe, HANDLE server) {
    for (const ULONGLONG end = GetTickCount64() + kPatienceMs; GetTickCount64() < end;) {
        FileHandle opened(
            CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (opened) return opened;
        if (WaitForSingleObject(server, 0) == WAIT_OBJECT_0) break;
        WaitNamedPipeW(pipe.c_str(), 200);
        if (GetLastError() == ERROR_FILE_NOT_FOUND) WaitForSingleObject(server, 50);
    }
    return FileHandle();
}

// The program takes a pipe's server for its service only when the server runs the
// named service program's own file from its own folder: servers run from look-alike
// folders, or from a hard link elsewhere, are refused and named in the log text.
TEST_F(LookAlikes, APipeServerFromALookAlikeFolderIsNotTheService) {
    const NamedServer named(program_);
    const std::wstring name = L"\\Quellivarno.exe";
    std::vector<Row> rows = {
        {"a soft hyphen in the folder's name", root_ + L"\\Progr\u00ADam ss ae" + name, false},
        {"a full-width letter in the folder's name", root_ + L"\\\uFF30rogram ss ae" + name, false},
        {"sharp s for ss", root_ + L"\\Program \u00DF ae" + name, false},
        {"a ligature for ae", root_ + L"\\Program ss \u00E6" + name, false},
    };
    for (Row& row : rows) row.made = Place(row.image);
    CreateDirectoryW((root_ + L"\\Linked").c_str(), nullptr);
    rows.push_back(
        {"a hard link in another folder", root_ + L"\\Linked" + name,
         CreateHardLinkW((root_ + L"\\Linked" + name).c_str(), program_.c_str(), nullptr) != FALSE});
    rows.push_back({"the service program", program_, true});
    static std::atomic<int> count{0};
    for (const Row& row : rows) {
        if (!row.made) {
            std::printf("left out (this system cannot make it): %s\n", row.what);
            continue;
        }
        const bool genuine = row.image == program_;
        const std::wstring pipe = L"\\\\.\\pipe\\QvIdentity" + std::to_wstring(GetCurrentProcessId()) + L"." +
                                  std::to_wstring(count++);
        const KernelHandle server = StartServer(row.image, pipe);
        ASSERT_TRUE(server) << row.what << ": " << GetLastError();
        {
            const FileHandle client = OpenWhenThere(pipe, server.get());
            ASSERT_TRUE(client) << row.what;
            DWORD id = 0;
            std::string seen;
            EXPECT_EQ(genuine ? 0u : DWORD(ERROR_ACCESS_DENIED), CheckPipeServer(client.get(), id, seen))
                << row.what << ": " << seen;
            EXPECT_EQ(GetProcessId(server.get()), id) << row.what;
            if (!genuine) {
                EXPECT_NE(std::string::npos, seen.find("Quellivarno.exe")) << row.what << ": " << seen;
            }
        }
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server.get(), kPatienceMs)) << row.what;
        DWORD code = ~0u;
        GetExitCodeProcess(server.get(), &code);
        EXPECT_EQ(0u, code) << row.what;
    }
}

// A process keeps the path it was started by, while what that path names may change
// under it: a server started from a folder of its own, whose folder is then moved away
// and replaced by a junction to the service program's folder, is still not the service.
// The same holds for a client (IsProgram decides both).
TEST_F(LookAlikes, AServerWhoseFolderBecameAJunctionIsNotTheService) {
    const NamedServer named(program_);
    const std::wstring evil = root_ + L"\\Evil";
    ASSERT_TRUE(Place(evil + L"\\Quellivarno.exe"));
    const std::wstring pipe = L"\\\\.\\pipe\\QvIdentitySwap" + std::to_wstring(GetCurrentProcessId());
    const KernelHandle server = StartServer(evil + L"\\Quellivarno.exe", pipe);
    ASSERT_TRUE(server) << GetLastError();
    {
        const FileHandle client = OpenWhenThere(pipe, server.get());
        ASSERT_TRUE(client);
        DWORD id = 0;
        std::string seen;
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), CheckPipeServer(client.get(), id, seen)) << "before: " << seen;
        if (!MoveFileW(evil.c_str(), (evil + L" gone").c_str())) {
            std::printf("left out (this system cannot move a running program's folder)\n");
        } else {
            const qv::testing::ScopedFolderLink link(evil, folder_);
            ASSERT_TRUE(link.Made());
            ASSERT_TRUE(SameFile(evil + L"\\Quellivarno.exe", program_));
            EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), CheckPipeServer(client.get(), id, seen))
                << "after: " << seen;
        }
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server.get(), kPatienceMs));
}

// What a process writes about itself does not count: a server from a folder of its own
// that claims the service program's path as its own image path is still not the service.
TEST_F(LookAlikes, AServerClaimingTheServicesPathIsNotTheService) {
    const NamedServer named(program_);
    const std::wstring evil = root_ + L"\\Evil\\Quellivarno.exe";
    ASSERT_TRUE(Place(evil));
    const std::wstring pipe = L"\\\\.\\pipe\\QvIdentityClaim" + std::to_wstring(GetCurrentProcessId());
    const KernelHandle server = StartServer(evil, pipe, program_);
    ASSERT_TRUE(server) << GetLastError();
    {
        const FileHandle client = OpenWhenThere(pipe, server.get());
        ASSERT_TRUE(client);
        DWORD id = 0;
        std::string seen;
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), CheckPipeServer(client.get(), id, seen)) << seen;
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(server.get(), kPatienceMs));
}

// Paths are equal by their units, letters folded as file names fold; never by a
// language's rules.
TEST(SamePathText, ComparesOrdinally) {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } cases[] = {
        {L"C:\\Program Files\\Q", L"c:\\PROGRAM FILES\\q", true},
        {L"C:\\Program Files\\Q", L"C:\\Progr\u00ADam Files\\Q", false},
        {L"C:\\Program Files\\Q", L"C:\\\uFF30rogram Files\\Q", false},
        {L"C:\\Program Files\\Q", L"C:\\Program Files\uFF3CQ", false},
        {L"C:\\Strasse", L"C:\\Stra\u00DFe", false},
        {L"C:\\Aether", L"C:\\\u00C6ther", false},
        {L"C:\\Program Files\\Q", L"C:\\Program Files\\Q\\", false},
        {L"C:\\\u00E9t\u00E9", L"C:\\\u00C9T\u00C9", true},
        // Letters a language's rules may take for others: dotless i, long s, the Kelvin
        // and Angstrom signs, a letter and its combining accent.
        {L"C:\\Program Files", L"C:\\Program F\u0131les", false},
        {L"C:\\Program Files", L"C:\\Program File\u017F", false},
        {L"C:\\Kit", L"C:\\\u212Ait", false},
        {L"C:\\\u00C5", L"C:\\\u212B", false},
        {L"C:\\\u00E9", L"C:\\e\u0301", false},
        {L"", L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.same, SamePathText(c.a, c.b)) << AnsiFromWide(c.b);
}

}  // namespace
}  // namespace qv::pipe
