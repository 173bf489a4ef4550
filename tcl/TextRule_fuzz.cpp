// Any byte string must decode without reading past its end, and every byte string
// must survive the round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TextRule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::string ansi;
    qv::tcltext::Utf8ToAnsi(text, size, ansi);
    if (ansi.size() > size) std::abort();
    std::string utf8;
    qv::tcltext::AnsiToUtf8(text, size, utf8);
    std::string back;
    qv::tcltext::Utf8ToAnsi(utf8.data(), utf8.size(), back);
    if (back != std::string(text, size)) std::abort();
    return 0;
}
