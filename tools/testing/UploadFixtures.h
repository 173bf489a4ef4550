// Fixtures of the upload tests: scratch folders, and a stand-in machine whose registry
// roots (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_CURRENT_USER) and Windows folder
// (the WINDIR variable, where win.ini and system.ini are looked for) are the test's own
// while it lives.
#pragma once

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/testing/TestFolders.h"
#include "tools/testing/RegistryFixture.h"

namespace qv::tools::testing {

// A folder below the temporary folder, removed with what it holds.
class Scratch {
  public:
    explicit Scratch(const std::string& name) {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        // No "-" in the name: the command-line resolver cuts there.
        path_ = std::string(temp) + "qv_" + name + "_" + std::to_string(GetCurrentProcessId());
        qv::testing::RemoveTree(path_);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Scratch() { qv::testing::RemoveTree(path_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& Path() const { return path_; }
    // Writes a file below the folder and gives its full path.
    std::string File(const std::string& name, const std::string& bytes) const {
        const std::string file = path_ + "\\" + name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(path_ + "\\" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::string path_;
};

class StandInMachine {
  public:
    explicit StandInMachine(const std::string& name)
        : machine(HKEY_LOCAL_MACHINE, name + "Machine"),
          classes(HKEY_CLASSES_ROOT, name + "Classes"),
          user(HKEY_CURRENT_USER, name + "User"),
          windows(name + "Windows") {
        char saved[MAX_PATH] = {};
        GetEnvironmentVariableA("WINDIR", saved, MAX_PATH);
        savedWindir_ = saved;
        SetEnvironmentVariableA("WINDIR", windows.Path().c_str());
    }
    ~StandInMachine() { SetEnvironmentVariableA("WINDIR", savedWindir_.c_str()); }
    StandInMachine(const StandInMachine&) = delete;
    StandInMachine& operator=(const StandInMachine&) = delete;

    bool Ok() const { return machine.Ok() && classes.Ok() && user.Ok(); }

    // HKEY_CURRENT_USER is redirected last and given back first, so the other fixtures
    // make and remove their keys in the real one.
    RootFixture machine;
    RootFixture classes;
    RootFixture user;
    Scratch windows;

  private:
    std::string savedWindir_;
};

}  // namespace qv::tools::testing
