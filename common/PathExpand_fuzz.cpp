// Feeds command lines of startup and uninstall entries (outside input) to the resolver
// and the variable expansion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/PathExpand.h"
#include "common/StringUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    CommandResolverEnv env;
    env.exists = [](const std::string& path) { return path.size() % 7 == 3; };
    env.lower = [](const std::string& s) { return ToLowerAscii(s); };
    env.expandProgramFolders = [](const std::string& s) {
        return ExpandVariables(MapProgramFolderNames(s, true),
                               [](const std::string& name) { return "%" + name + "%"; });
    };
    env.pathVariable = "c:\\windows;c:\\windows\\system32\\;;d:\\tools";
    std::string out;
    ResolveCommandLine(text, env, out);
    ExpandVariables(text, [](const std::string& name) { return name + "%x%"; });
    SplitToList(text, ';');
    ReplaceAllNoCase("%a%", text, "%A%%a%");
    return 0;
}
