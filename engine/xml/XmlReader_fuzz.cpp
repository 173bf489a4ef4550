// Any bytes must read to a document or a clean error, without reading past the
// input; a document that reads must write and read back to itself. Besides the raw
// bytes, each input is also tried inside a document frame and as a value's text, so
// that the value parsers are reached quickly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/xml/RegistryXml.h"
#include "engine/xml/XmlTestSupport.h"

namespace {

using namespace qv::xml;

void CheckDocument(const std::string& input) {
    XmlReader tokens;
    tokens.SetText(input);
    while (tokens.Read()) {
    }

    XmlReader reader;
    reader.SetText(input);
    RegistryDocument document;
    std::string error;
    if (!ReadRegistryDocument(reader, document, error)) {
        if (error.empty()) std::abort();
        return;
    }
    test::StringWriter writer;
    if (!WriteRegistryDocument(writer, document)) std::abort();
    XmlReader again;
    again.SetText(writer.Text());
    RegistryDocument back;
    if (!ReadRegistryDocument(again, back, error) || !(back == document)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    CheckDocument(input);
    CheckDocument("<registry>\r\n<k name=\"HKLM\">\r\n" + input + "\r\n</k>\r\n</registry>\r\n");
    if (size > 0) {
        const std::string type = RegistryTypeName(data[0] % 13);
        const std::string form = (data[0] & 0x80) != 0 ? "\" form=\"hex" : "";
        CheckDocument("<registry><k name=\"HKCU\"><v name=\"n\" value=\"" + input.substr(1) + "\" type=\"" +
                      type + form + "\"/></k></registry>");
    }
    return 0;
}
