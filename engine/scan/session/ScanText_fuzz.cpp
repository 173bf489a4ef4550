// Random patterns and texts (both come from outside: the database and the ignore
// list) through the wildcard rule and the splitter.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/scan/session/ScanText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\n');
    const std::string_view pattern = input.substr(0, cut);
    const std::string_view text = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
    qv::engine::WildcardMatch(pattern, text);
    qv::engine::WildcardMatch(text, pattern);
    std::vector<std::string> parts;
    qv::engine::SplitString(input, "|", parts);
    qv::engine::TclListElement(input);
    return 0;
}
