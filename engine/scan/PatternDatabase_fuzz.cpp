// Random definitions and a random file: the parser must set aside what it cannot
// read, and the scanners must stay inside their buffers and agree across buffer
// sizes. The input is definition text, a NUL byte, and the file. The text is used
// as it is, and once more with each line taken as "target:location:pattern" (or as
// a bare pattern) inside a full record, so that mutations reach the pattern syntax.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "IFile.h"
#include "PatternEngine.h"

namespace {

void ScanWith(const std::string& text, const std::uint8_t* file, std::size_t fileLength) {
    try {
        const qv::scan::PatternEngine engine(text);
        std::int64_t first = -2;
        for (std::size_t bufferLength : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            qv::scan::MemoryFile memory("fuzz", file, fileLength);
            const std::int64_t answer = engine.ScanFile(memory, nullptr, bufferLength);
            if (answer < -1 || answer >= static_cast<std::int64_t>(engine.Database().Records().size()))
                std::abort();
            if (first != -2 && answer != first) std::abort();
            first = answer;
        }
    } catch (const std::runtime_error&) {
        // An empty database.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t textLength = nul != nullptr ? static_cast<std::size_t>(nul - data) : size;
    const std::uint8_t* file = nul != nullptr ? nul + 1 : data + size;
    const std::size_t fileLength = static_cast<std::size_t>(data + size - file);
    const std::string text(reinterpret_cast<const char*>(data), textLength);
    ScanWith(text, file, fileLength);

    std::string wrapped;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        const auto colons = std::count(line.begin(), line.end(), ':');
        wrapped += "N:" + std::string(colons >= 2 ? "" : "0:*:") + line + ":c:1:2\n";
        start = end + 1;
    }
    ScanWith(wrapped, file, fileLength);
    return 0;
}
