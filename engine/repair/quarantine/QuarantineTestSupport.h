// What the quarantine tests share: a scratch tree (quarantine folder, a package in it and
// a "user" folder with the objects to quarantine), a log that keeps its lines, a
// recording stand-in for the system, and file helpers.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "common/LogFile.h"
#include "engine/repair/quarantine/FileQuarantine.h"
#include "engine/repair/quarantine/QuarantineStore.h"
#include "engine/repair/quarantine/Restore.h"
#include "common/testing/TestFolders.h"

namespace qv::engine::test {

class LinesLog : public CLogFile {
  public:
    void Write(const char* text) override { lines.push_back(text); }
    bool Has(const std::string& text) const {
        for (const std::string& line : lines)
            if (line == text) return true;
        return false;
    }
    std::vector<std::string> lines;
};

class FakeSystem : public IQuarantineSystem {
  public:
    void EndProcessesOfImage(const std::string& imagePath) override { ended.push_back(imagePath); }
    void UnregisterLibrary(const std::string& libraryPath) override { unregistered.push_back(libraryPath); }
    bool DriverConnected() override { return driverConnected; }
    void DriverQuarantineFile(const std::string& path, const std::string& itemPath) override {
        driverRequests.push_back(path + " -> " + itemPath);
    }
    std::vector<std::string> ended, unregistered, driverRequests;
    bool driverConnected = false;
};

using qv::testing::RemoveTree;

inline std::string ReadAll(const std::string& path) {
    std::string text;
    if (ReadTextFile(path, text, 1 << 24) != ERROR_SUCCESS) return "<unreadable>";
    return text;
}

inline void WriteAll(const std::string& path, const std::string& text) {
    MakeDirectoryChain(path);
    ASSERT_EQ(WriteTextFile(path, text), static_cast<DWORD>(ERROR_SUCCESS)) << path;
}

// Every file below root as relative path -> bytes, folders as relative path -> "<dir>".
inline void ListTree(const std::string& root, const std::string& relative,
                     std::map<std::string, std::string>& out) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((root + relative + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string child = relative + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[child] = "<dir>";
            ListTree(root, child, out);
        } else {
            out[child] = ReadAll(root + child);
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

inline std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    ListTree(root, "", out);
    return out;
}

class QuarantineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ =
            std::string(temp) + "QvQuarantine-" + std::to_string(GetCurrentProcessId()) + "-" + info->name();
        RemoveTree(root_);
        quarantine_ = root_ + "\\Quarantine";
        package_ = quarantine_ + "\\12-12-2026-10-00-00";
        user_ = root_ + "\\User Files";
        ASSERT_TRUE(CreateDirectoryPath(user_));
        store_ = std::make_unique<QuarantineStore>(package_, number_, &log_);
    }
    void TearDown() override { RemoveTree(root_); }

    std::string Item(int n) const { return package_ + "\\" + std::to_string(n) + ".qit"; }
    std::string Record(int n) const { return package_ + "\\" + std::to_string(n) + ".qnf"; }

    std::string root_, quarantine_, package_, user_;
    std::atomic<int> number_{0};
    LinesLog log_;
    FakeSystem system_;
    std::unique_ptr<QuarantineStore> store_;
};

}  // namespace qv::engine::test
