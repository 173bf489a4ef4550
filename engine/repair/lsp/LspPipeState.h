// What the engine keeps of its LSP pipe server (LspPipe.h): which identity the running
// listener serves. Free of the Winsock headers, so the engine object can hold one.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace qv::engine {

struct LspPipeState {
    std::mutex lock;  // one StartFirewall at a time
    std::atomic<bool> listening{false};
    std::string appName, appPath;  // of the listener started last
};

}  // namespace qv::engine
