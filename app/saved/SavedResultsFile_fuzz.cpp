// Any bytes, as a deciphered text and as a whole file: the reader never reads
// out of bounds, and every record it accepts is written back as a record that
// reads the same (so what the program saves again is what it loaded).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/saved/SavedResultsFile.h"

namespace {

bool Same(const qv::app::ScanResult& a, const qv::app::ScanResult& b) {
    return a.removal == b.removal && a.definitionId == b.definitionId && a.category == b.category &&
           a.threatName == b.threatName && a.location == b.location && a.threatLevel == b.threatLevel;
}

void CheckText(const std::string& text) {
    using namespace qv::app::savedresults;
    ReadSavedResults(
        text,
        [](qv::app::ScanResult&& result) {
            if (!IsAcceptedRemovalCommand(result.removal)) std::abort();
            const std::string again = FormatSavedResult(result);
            std::size_t count = 0;
            ReadSavedResults(
                again,
                [&](qv::app::ScanResult&& back) {
                    if (!Same(back, result)) std::abort();
                    ++count;
                },
                [](std::size_t, const std::string&) { std::abort(); });
            if (count != 1) std::abort();
        },
        [](std::size_t line, const std::string& reason) {
            if (line == 0 || reason.empty()) std::abort();
        });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckText(std::string(reinterpret_cast<const char*>(data), size));
    std::string text;
    if (qv::app::savedresults::OpenSavedResults(data, size, text) == qv::app::savedresults::OpenError::None)
        CheckText(text);
    return 0;
}
