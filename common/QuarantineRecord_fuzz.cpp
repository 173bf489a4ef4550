// Records and origins come back from disk: parse whatever bytes they hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/QuarantineRecord.h"

using namespace qv;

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
    return 0;
}
