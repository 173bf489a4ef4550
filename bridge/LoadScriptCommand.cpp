#include "bridge/LoadScriptCommand.h"

#include <windows.h>

#include <new>
#include <string>
#include <vector>

#include "common/FileIo.h"
#include "database/ScriptFile.h"
#include "tcl/TclAnswer.h"

namespace qv::bridge {

namespace {}  // namespace

int LoadScriptCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return TclError(interp, "LoadScript: only argument is database filename");
    try {
        // Bounded as the engine bounds a database: the largest sealed file.
        std::vector<unsigned char> data;
        switch (ReadFileBytes(argv[1], data, qv::scriptfile::kMaxFileLength)) {
            case ERROR_SUCCESS:
                break;
            case ERROR_NOT_ENOUGH_MEMORY:
                return TclError(interp, "LoadScript: failed to allocate memory");
            default:
                return TclError(interp, "LoadScript: failed to load the script");
        }
        std::string script;
        if (qv::scriptfile::OpenScriptFile(data.data(), data.size(), script) !=
            qv::scriptfile::OpenError::None)
            return TclError(interp, "LoadScript: failed to load the script");
        data = std::vector<unsigned char>();
        // Evaluated up to its first NUL, as the script text has always been read.
        return Tcl_EvalEx(interp, script.c_str(), 0, 0);
    } catch (const std::bad_alloc&) {
        return TclError(interp, "LoadScript: failed to allocate memory");
    } catch (...) {
        return TclError(interp, "LoadScript: failed to load the script");
    }
}

}  // namespace qv::bridge
