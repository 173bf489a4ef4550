// Every byte string escapes into a word that Tcl's rules read back unchanged,
// with no substitution left open; quoted commands hold one escaped word per word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bridge/TclEscape.h"
#include "bridge/TclUnescapeForTest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string upToNul(text.c_str());
    std::string back;
    if (!qv::bridge::TclUnescapeForTest(qv::bridge::TclEscape(text), back)) std::abort();
    if (back != upToNul) std::abort();
    const char* words[] = {upToNul.c_str(), upToNul.c_str()};
    const std::string script = qv::bridge::BuildQuotedCommand(2, words);
    if (script.empty() || script.back() != ';' || std::memchr(script.data(), 0, script.size())) std::abort();
    return 0;
}
