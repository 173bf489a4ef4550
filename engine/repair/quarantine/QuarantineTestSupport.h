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

#include "bridge/BridgeTestSupport.h"
#include "common/FileIo.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/StringUtil.h"
#include "common/testing/TestFolders.h"
#include "engine/repair/quarantine/FileQuarantine.h"
#include "engine/repair/quarantine/QuarantineStore.h"
#include "engine/repair/quarantine/Restore.h"

namespace qv::engine::test {

class LinesLog : public CLogFile {
  public:
    void Write(const char* text) override { lines.push_back(text); }
    bool Has(const std::string& text) const {
        for (const std::string& line : lines)
            if (line == text) return true;
        return false;
    }
    std::string All() const {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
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
    CopyBlockHook CopyHook() override { return copyHook; }
    std::vector<std::string> ended, unregistered, driverRequests;
    bool driverConnected = false;
    CopyBlockHook copyHook;
};

// A copy that stops once this many bytes are written, as a full disk or a pulled
// cable would stop it.
inline CopyBlockHook FailCopyAfter(uint64_t bytes) {
    return [bytes](uint64_t offset, size_t length) { return offset + length <= bytes; };
}

// Bytes that show a shifted or truncated copy: every block differs.
inline std::string PatternBytes(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return bytes;
}

using qv::bridge::test::TestFolder;

// The small volume that the test run mounts beside the tests (a tmpfs of a few
// megabytes, see SmallVolume.sh); empty when it is not mounted (the run was not
// allowed to mount it).
inline std::string SmallVolume() {
    char full[MAX_PATH] = {};
    GetFullPathNameA((TestFolder() + "\\..\\small-volume").c_str(), MAX_PATH, full, nullptr);
    const std::string volume = full;
    return GetFileAttributesA((volume + "\\.qv-small-volume").c_str()) == INVALID_FILE_ATTRIBUTES
               ? std::string()
               : volume;
}

// A folder on another volume than the temporary folder: the small volume, else the
// machine's shared-memory file system; empty when neither is one.
inline std::string OtherVolumeFolder(const std::string& name) {
    std::vector<std::string> candidates;
    if (!SmallVolume().empty()) candidates.push_back(SmallVolume());
    candidates.push_back("Z:\\dev\\shm");
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string probe = std::string(temp) + "qv-volume-probe-" + std::to_string(GetCurrentProcessId());
    for (const std::string& candidate : candidates) {
        // The shared-memory file system is the host's: other Wine prefixes, whose process
        // ids repeat ours, use it too.
        const std::string folder = candidate + "\\" + name + "-" + std::to_string(GetCurrentProcessId()) +
                                   "-" + std::to_string(GetTickCount64());
        if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) continue;
        WriteTextFile(probe, "probe");
        const bool moved = MoveFileExA(probe.c_str(), (folder + "\\probe").c_str(), 0);
        const bool otherVolume = !moved && GetLastError() == ERROR_NOT_SAME_DEVICE;
        DeleteFileA(probe.c_str());
        DeleteFileA((folder + "\\probe").c_str());
        if (otherVolume) return folder;
        RemoveDirectoryA(folder.c_str());
    }
    return std::string();
}

using qv::testing::MakeFolderLink;
using qv::testing::RemoveFolderLink;
using qv::testing::RemoveTree;

// Compares bytes without printing them all: the sizes and the first difference.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, first different at " << at;
}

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
    const walk::WalkFolder folder = walk::FolderFromItem(root + relative);
    walk::WalkTree(
        folder,
        [&](const walk::WalkEntry& entry) {
            const std::string below = entry.item.substr(folder.item.size());
            const std::string child = relative + "\\" + below.substr(below.find_first_not_of('\\'));
            out[child] = entry.IsFolder() ? "<dir>" : ReadAll(root + child);
            return walk::WalkVisitor::Step::Enter;
        },
        nullptr);
}

inline std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    ListTree(root, "", out);
    return out;
}

// A folder removed with everything in it when it goes out of scope.
struct ScopedTree {
    std::string path;
    ~ScopedTree() { RemoveTree(path); }
};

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
    void TearDown() override {
        store_.reset();  // it holds the package folder open
        RemoveTree(root_);
    }

    std::string Item(int n) const { return package_ + "\\" + std::to_string(n) + ".qit"; }
    std::string Record(int n) const { return package_ + "\\" + std::to_string(n) + ".qnf"; }

    std::string root_, quarantine_, package_, user_;
    std::atomic<int> number_{0};
    LinesLog log_;
    FakeSystem system_;
    std::unique_ptr<QuarantineStore> store_;
};

}  // namespace qv::engine::test
