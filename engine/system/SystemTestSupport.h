// Test support of the system operations and their neighbours: the registry fixtures of
// common/testing (a scratch key of the test program's own below HKEY_CURRENT_USER,
// removed with everything below it when the fixture ends), a log that keeps its lines
// and the test program's folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/testing/RegistryFixture.h"

namespace qv::engine::testing {

using qv::testing::GetValue;
using qv::testing::KeyExists;
using qv::testing::PutValue;
using qv::testing::ScratchKey;

// Keeps every line written to it, undecorated.
class RecordingLog : public CLogFile {
  public:
    void Write(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// The folder of the running test program, with a trailing backslash.
inline std::string TestProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

// Where the component fixture library marks that it was registered from this program.
inline std::string ComponentMarkerKey() {
    return "Software\\Quellivarno Tests\\Component\\" + std::to_string(GetCurrentProcessId());
}

}  // namespace qv::engine::testing
