// Any file content must be refused or opened without reading outside the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ScriptFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string script;
    qv::scriptfile::OpenScriptFile(data, size, script);
    return 0;
}
