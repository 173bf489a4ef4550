// Feeds ini text, sent-list files and device names (all outside text) to the upload
// rules and the hardware report's writer.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tools/upload/HardwareXml.h"
#include "tools/upload/UploadRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    IniWordSplitter splitter;
    for (const std::string& line : ParseSentList(text)) {
        std::string value;
        if (IniLineValue(line, &value))
            splitter.Split(value, [](const std::string& word) { PrepareIniEntry(word); });
        PrepareEntryText(line, EntryKind::RunValue);
        PrepareEntryText(line, EntryKind::Other);
    }
    FormatSentList(ParseSentList(text));
    std::ostringstream out;
    WriteHardwareXml({{"PCI", 1, -1, 2, text}}, out);
    // What the report says is always UTF-8 that XML allows.
    const std::string cleaned = DropNonXmlCharacters(text);
    if (DropNonXmlCharacters(cleaned) != cleaned) __builtin_trap();
    return 0;
}
