#include "service/LibraryPath.h"

#include <gtest/gtest.h>

#include <fstream>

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
    };
    for (const Case& c : cases) {
        std::string resolved = "untouched";
        EXPECT_EQ(c.error, ResolveTrustedLibrary(c.path, {&canonical_trusted_}, resolved)) << c.what;
        if (c.error == 0) {
            EXPECT_EQ(0, lstrcmpiA(library.c_str(), resolved.c_str())) << c.what << ": " << resolved;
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
