// Helpers shared by the tests and the fuzz target of this folder.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/xml/XmlWriter.h"

namespace qv::xml::test {

// A writer that keeps what it writes in memory, and can be told to fail from a
// given write on (counting from 1) to show what callers make of write errors.
class StringWriter : public XmlWriter {
  public:
    explicit StringWriter(int failAtWrite = 0) : failAtWrite_(failAtWrite) {}

    bool Write(std::string_view bytes) override {
        ++writes_;
        if (failAtWrite_ != 0 && writes_ >= failAtWrite_) {
            SetError("disk full");
            return false;
        }
        text_.append(bytes);
        return true;
    }

    const std::string& Text() const { return text_; }
    int Writes() const { return writes_; }

  private:
    int failAtWrite_;
    int writes_ = 0;
    std::string text_;
};

// A folder of its own below the temporary folder, removed with everything in it
// when the test ends.
class ScratchFolder {
  public:
    ScratchFolder() {
        static std::atomic<int> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("qv_xml_" + std::to_string(stamp) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File(std::string_view name) const { return (path_ / std::string(name)).string(); }

  private:
    std::filesystem::path path_;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qv::xml::test
