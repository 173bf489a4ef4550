// Records, line items and text files come back from disk: parse whatever bytes they hold.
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

    std::string removed, replacement;
    bool replaced = false;
    ParseLineItem(text, removed, replaced, replacement);

    TextFileLines lines = TextFileLines::Parse(text);
    if (lines.Serialize() != text) __builtin_trap();
    // Files with one kind of line end come back byte for byte after a line was taken out
    // and put back at its index.
    bool crlf = false, lf = false;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') (i > 0 && text[i - 1] == '\r' ? crlf : lf) = true;
    if (lines.Count() > 0 && !(crlf && lf)) {
        const size_t index = size % lines.Count();
        const std::string line = lines.Line(index);
        lines.Remove(index);
        lines.Insert(index, line);
        if (lines.Serialize() != text) __builtin_trap();
    }
    return 0;
}
