// What the bridge tests share: a log that keeps its lines, the stub engine's path
// and record, and scratch folders.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/Handle.h"
#include "common/LogFile.h"

namespace qv::bridge::test {

class RecordingLog : public CLogFile {
  public:
    void Write(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(text);
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

inline std::string TestFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\'));
}

inline std::string StubEnginePath() {
    return TestFolder() + "\\bridge_stub_engine.dll";
}

// Holds the stub engine loaded (so its record survives the bridges that load and
// free it) and reads its record.
class StubRecord {
  public:
    StubRecord() : module_(LoadLibraryA(StubEnginePath().c_str())) {
        take_ = reinterpret_cast<void (*)(char*, unsigned)>(
            GetProcAddress(module_.get(), "StubEngineTakeEvents"));
        Take();
    }
    bool Loaded() const { return module_ && take_; }
    std::string Take() {
        std::vector<char> buffer(1 << 16);
        take_(buffer.data(), static_cast<unsigned>(buffer.size()));
        return buffer.data();
    }

  private:
    Module module_;
    void (*take_)(char*, unsigned) = nullptr;
};

// A new empty folder under the temporary folder, removed with its files.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name) {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + name + "-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~ScratchFolder() {
        for (const std::string& file : files_) DeleteFileA(file.c_str());
        RemoveDirectoryA(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    std::string Add(const std::string& name, const std::string& copyOf = std::string()) {
        const std::string file = path_ + "\\" + name;
        if (copyOf.empty()) {
            FileHandle(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        } else {
            CopyFileA(copyOf.c_str(), file.c_str(), FALSE);
        }
        files_.push_back(file);
        return file;
    }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

}  // namespace qv::bridge::test
