// Records, origins and text files come back from disk: parse whatever bytes they hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/repair/quarantine/QuarantineRecord.h"
#include "engine/repair/quarantine/TextLines.h"

using namespace qv::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    QuarantineRecord record;
    if (ParseQuarantineRecord(text, record)) {
        // What was read writes back as the same text, but for a number's spelling.
        QuarantineRecord again;
        if (!ParseQuarantineRecord(FormatQuarantineRecord(record), again) ||
            again.location != record.location || again.lineText != record.lineText ||
            again.number != record.number)
            __builtin_trap();
    }
    int number = 0;
    ParseQuarantineItemName(text, number);

    QuarantineOrigin origin;
    if (ParseQuarantineOrigin(text, origin)) {
        QuarantineOrigin again;
        if (!ParseQuarantineOrigin(FormatQuarantineOrigin(origin), again) ||
            !SameQuarantineRecord(again.record, origin.record) || again.lineEnd != origin.lineEnd ||
            again.replacement != origin.replacement || again.size != origin.size)
            __builtin_trap();
    }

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
    return 0;
}
