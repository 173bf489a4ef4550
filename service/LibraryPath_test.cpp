#include "service/LibraryPath.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

#include "common/AnsiText.h"
#include "common/Handle.h"
#include "common/PathIdentity.h"
#include "common/testing/TestFolders.h"

namespace qv::service {
namespace {

// A trusted folder with a library in it, and a folder beside it.
class Folders : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        root_ = std::string(temp) + "QvLibraryPath" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(root_.c_str(), nullptr);
        trusted_ = root_ + "\\Trusted";
        other_ = root_ + "\\Other";
        CreateDirectoryA(trusted_.c_str(), nullptr);
        CreateDirectoryA(other_.c_str(), nullptr);
        CreateDirectoryA((trusted_ + "\\Sub.dll").c_str(), nullptr);
        for (const std::string& file : {trusted_ + "\\Engine.dll", other_ + "\\Engine.dll"})
            std::ofstream(file) << "x";
        canonical_trusted_ = CanonicalFolder(trusted_);
    }
    void TearDown() override { qv::testing::RemoveTree(root_); }

    std::string root_, trusted_, other_, canonical_trusted_;
};

TEST_F(Folders, OnlyAFullPathToAFileOfATrustedFolderResolves) {
    ASSERT_FALSE(canonical_trusted_.empty());
    const std::string library = canonical_trusted_ + "\\Engine.dll";
    std::string upper = trusted_ + "\\ENGINE.DLL";
    std::string slashes = trusted_ + "/Engine.dll";
    struct Case {
        const char* what;
        std::string path;
        DWORD error;
    } cases[] = {
        {"the library", trusted_ + "\\Engine.dll", 0},
        {"in other case", upper, 0},
        {"with forward slashes", slashes, 0},
        {"through the folder above", other_ + "\\..\\Trusted\\Engine.dll", 0},
        {"a bare name", "Engine.dll", ERROR_BAD_PATHNAME},
        {"a relative path", ".\\Engine.dll", ERROR_BAD_PATHNAME},
        {"a drive-relative path", trusted_.substr(0, 2) + "Engine.dll", ERROR_BAD_PATHNAME},
        {"a share", "\\\\server\\share\\Engine.dll", ERROR_BAD_PATHNAME},
        {"a device path", "\\\\?\\" + trusted_ + "\\Engine.dll", ERROR_BAD_PATHNAME},
        {"a stream", trusted_ + "\\Engine.dll:evil", ERROR_BAD_PATHNAME},
        {"a trailing separator", trusted_ + "\\Engine.dll\\", ERROR_BAD_PATHNAME},
        {"another folder", other_ + "\\Engine.dll", ERROR_ACCESS_DENIED},
        {"a folder below", trusted_ + "\\Sub.dll\\Engine.dll", ERROR_ACCESS_DENIED},
        {"a folder with a library's name", trusted_ + "\\Sub.dll", ERROR_ACCESS_DENIED},
        {"a missing library", trusted_ + "\\Missing.dll", ERROR_MOD_NOT_FOUND},
        {"an empty text", "", ERROR_BAD_PATHNAME},
        // Device names, which the system reads as the device whatever folder precedes them.
        {"the NUL device", trusted_ + "\\NUL", ERROR_ACCESS_DENIED},
        {"the NUL device with an extension", trusted_ + "\\nul.dll", ERROR_ACCESS_DENIED},
        {"the console", trusted_ + "\\CON", ERROR_ACCESS_DENIED},
        {"a serial port with an extension", trusted_ + "\\COM1.dll", ERROR_ACCESS_DENIED},
        {"the console's input", trusted_ + "\\CONIN$", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        std::string resolved = "untouched";
        EXPECT_EQ(c.error, ResolveTrustedLibrary(c.path, {&canonical_trusted_}, resolved)) << c.what;
        if (c.error == 0) {
            EXPECT_TRUE(SamePathText(WideFromAnsi(library), WideFromAnsi(resolved)))
                << c.what << ": " << resolved;
        } else {
            EXPECT_EQ("untouched", resolved) << c.what;
        }
    }
    // Any one of several trusted folders will do; none at all trusts nothing.
    const std::string canonical_other = CanonicalFolder(other_);
    std::string resolved;
    EXPECT_EQ(0u, ResolveTrustedLibrary(other_ + "\\Engine.dll", {&canonical_trusted_, &canonical_other},
                                        resolved));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), ResolveTrustedLibrary(trusted_ + "\\Engine.dll", {}, resolved));
}

// A trusted folder "Trusted ss ae" beside folders that only look like it, each with a
// library of the same name (the marker library, which leaves "<path>.loaded" when it is
// loaded). Only the trusted folder resolves, always to its own path whatever case or
// short name the client wrote; a look-alike is never taken for it.
class LookAlikeFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        root_ = std::string(temp) + "QvLookAlike" + std::to_string(GetCurrentProcessId());
        qv::testing::RemoveTree(root_);
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
        trusted_ = root_ + "\\Trusted ss ae";
        ASSERT_TRUE(Place(trusted_));
        canonical_trusted_ = CanonicalFolder(trusted_);
    }
    void TearDown() override { qv::testing::RemoveTree(root_); }

    // The folder, with "Engine.dll" in it; false when it cannot be made.
    static bool Place(const std::string& folder) {
        CreateDirectoryA(folder.c_str(), nullptr);
        const std::string tests = [] {
            char path[MAX_PATH] = {};
            GetModuleFileNameA(nullptr, path, MAX_PATH);
            std::string folder = path;
            return folder.substr(0, folder.find_last_of('\\'));
        }();
        return CopyFileA((tests + "\\service_load_marker.dll").c_str(), (folder + "\\Engine.dll").c_str(),
                         FALSE) != FALSE;
    }

    std::string root_, trusted_, canonical_trusted_;
};

TEST_F(LookAlikeFolders, OnlyTheTrustedFoldersOwnFileResolves) {
    ASSERT_FALSE(canonical_trusted_.empty());
    struct Case {
        const char* what;
        std::string folder;  // made with the library in it, unless empty
        std::string path;
        DWORD error;
    };
    std::vector<Case> cases = {
        {"a soft hyphen", root_ + "\\Trus\xADted ss ae", "", ERROR_ACCESS_DENIED},
        {"sharp s for ss", root_ + "\\Trusted \xDF ae", "", ERROR_ACCESS_DENIED},
        {"a ligature for ae", root_ + "\\Trusted ss \xE6", "", ERROR_ACCESS_DENIED},
        {"in upper case, sharp s", root_ + "\\TRUSTED \xDF AE", "", ERROR_ACCESS_DENIED},
        {"a folder below", trusted_ + "\\Below", "", ERROR_ACCESS_DENIED},
        {"a trailing dot on the folder", "", trusted_ + ".\\Engine.dll", ERROR_BAD_PATHNAME},
        {"a trailing blank on the folder", "", trusted_ + " \\Engine.dll", ERROR_BAD_PATHNAME},
        {"a trailing dot on the name", "", trusted_ + "\\Engine.dll.", ERROR_BAD_PATHNAME},
        {"a trailing blank on the name", "", trusted_ + "\\Engine.dll ", ERROR_BAD_PATHNAME},
        {"the file's data stream", "", trusted_ + "\\Engine.dll::$DATA", ERROR_BAD_PATHNAME},
        {"a named stream", "", trusted_ + "\\Engine.dll:evil", ERROR_BAD_PATHNAME},
        {"behind \\\\?\\", "", "\\\\?\\" + trusted_ + "\\Engine.dll", ERROR_BAD_PATHNAME},
        {"behind \\\\.\\", "", "\\\\.\\" + trusted_ + "\\Engine.dll", ERROR_BAD_PATHNAME},
    };
    for (Case& c : cases) {
        if (c.path.empty()) c.path = c.folder + "\\Engine.dll";
        if (!c.folder.empty()) {
            ASSERT_TRUE(Place(c.folder)) << c.what;
        }
    }
    // A look-alike's short name (where the system makes them), and a junction inside
    // the trusted folder to another folder.
    char shorter[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA((root_ + "\\Trus\xADted ss ae").c_str(), shorter, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        cases.push_back(
            {"a look-alike's short name", "", std::string(shorter) + "\\Engine.dll", ERROR_ACCESS_DENIED});
    // (Under Wine the system's own calls make no link: MakeFolderLink makes one Wine
    // follows, by a plain name.)
    ASSERT_TRUE(CreateDirectoryA((root_ + "\\Elsewhere").c_str(), nullptr));
    const qv::testing::ScopedFolderLink junction(trusted_ + "\\Junction", root_ + "\\Elsewhere");
    EXPECT_TRUE(junction.Made());
    cases.push_back({"a junction inside the trusted folder", "", trusted_ + "\\Junction\\Engine.dll",
                     ERROR_ACCESS_DENIED});
    for (const Case& c : cases) {
        std::string resolved = "untouched";
        EXPECT_EQ(c.error, ResolveTrustedLibrary(c.path, {&canonical_trusted_}, resolved)) << c.what;
        EXPECT_EQ("untouched", resolved) << c.what;
    }

    // The trusted folder's own file, however the client spells the folder: what
    // resolves is the trusted folder's path, byte for byte, never the client's text.
    const DWORD own_length = GetShortPathNameA(trusted_.c_str(), shorter, MAX_PATH);
    std::string upper = trusted_;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::pair<const char*, std::string> genuine[] = {
        {"the library", trusted_ + "\\Engine.dll"},
        {"its folder in upper case", upper + "\\Engine.dll"},
        {"its folder's short name", std::string(shorter, own_length) + "\\Engine.dll"},
        {"through a look-alike and back", root_ + "\\Trus\xADted ss ae\\..\\Trusted ss ae\\Engine.dll"},
    };
    for (const auto& [what, path] : genuine) {
        std::string resolved;
        EXPECT_EQ(0u, ResolveTrustedLibrary(path, {&canonical_trusted_}, resolved)) << what;
        EXPECT_EQ(canonical_trusted_ + "\\", resolved.substr(0, canonical_trusted_.size() + 1)) << what;
        EXPECT_TRUE(SamePathText(WideFromAnsi(resolved), WideFromAnsi(canonical_trusted_ + "\\Engine.dll")))
            << what << ": " << resolved;
    }
    // Nothing was loaded while paths were resolved.
    for (const Case& c : cases) {
        if (c.folder.empty()) continue;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((c.folder + "\\Engine.dll.loaded").c_str()))
            << c.what;
    }
}

// The library is loaded by the path that resolved, held against change while it loads:
// a file somebody holds open for writing is not loaded.
TEST_F(LookAlikeFolders, ALibraryIsLoadedOnlyWhileNobodyCanChangeIt) {
    std::string resolved;
    ASSERT_EQ(0u, ResolveTrustedLibrary(trusted_ + "\\Engine.dll", {&canonical_trusted_}, resolved));
    {
        const FileHandle writer(CreateFileA(resolved.c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(writer);
        const Module refused = LoadTrustedLibrary(resolved);
        EXPECT_FALSE(refused);
        EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), GetLastError());
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((resolved + ".loaded").c_str()));
    const Module loaded = LoadTrustedLibrary(resolved);
    ASSERT_TRUE(loaded) << GetLastError();
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((resolved + ".loaded").c_str()));
    EXPECT_FALSE(LoadTrustedLibrary("Engine.dll"));
    EXPECT_FALSE(LoadTrustedLibrary(root_ + "\\Missing\\Engine.dll"));
}

TEST(LibraryPath, TheServiceKnowsItsOwnAndTheSystemFolder) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string own = path;
    own.resize(own.find_last_of('\\'));
    EXPECT_EQ(0, lstrcmpiA(own.c_str(), ServiceFolder().c_str())) << ServiceFolder();
    GetSystemDirectoryA(path, MAX_PATH);
    EXPECT_EQ(0, lstrcmpiA(path, SystemFolder().c_str())) << SystemFolder();
}

}  // namespace
}  // namespace qv::service
