// Text files come back from disk: split whatever bytes they hold into lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/repair/quarantine/TextLines.h"

using namespace qv::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    TextFileLines lines = TextFileLines::Parse(text);
    if (lines.Serialize() != text) __builtin_trap();
    // Every file comes back byte for byte after a line was taken out and put back at
    // its index, whatever line ends it mixes.
    if (lines.Count() > 0) {
        const size_t index = size % lines.Count();
        const RemovedLine removed = lines.Remove(index);
        lines.Insert(index, removed);
        if (lines.Serialize() != text) __builtin_trap();
    }
    // Two lines taken one after the other come back byte for byte when put back
    // in the order they were taken (each to its own place).
    if (lines.Count() > 1) {
        std::vector<TakenLine> taken(2);
        for (size_t i = 0; i < 2; ++i) {
            taken[i].index = (size / (i + 1)) % lines.Count();
            taken[i].line = lines.Remove(taken[i].index);
        }
        for (size_t i = 0; i < 2; ++i) {
            if (!lines.PutBack(taken, i)) __builtin_trap();
            taken[i].waiting = false;
        }
        if (lines.Serialize() != text) __builtin_trap();
    }
    return 0;
}
