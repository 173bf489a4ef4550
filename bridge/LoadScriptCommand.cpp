#include "bridge/LoadScriptCommand.h"

#include <windows.h>

#include <new>
#include <string>
#include <vector>

#include "database/ScriptFile.h"

namespace qv::bridge {

namespace {

enum class ReadResult { Ok, Failed, NoMemory };

ReadResult ReadWholeFile(const char* path, std::vector<unsigned char>& data) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ReadResult::Failed;
    ReadResult result = ReadResult::Failed;
    LARGE_INTEGER size{};
    // The ciphertext of a script at the cap is at most a little larger than the cap.
    if (GetFileSizeEx(file, &size) && size.QuadPart <= qv::scriptfile::kMaxScriptLength + 4096) {
        try {
            data.resize(static_cast<std::size_t>(size.QuadPart));
            DWORD got = 0;
            if (data.empty() ||
                (ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) &&
                 got == data.size()))
                result = ReadResult::Ok;
        } catch (const std::bad_alloc&) {
            result = ReadResult::NoMemory;
        }
    }
    CloseHandle(file);
    return result;
}

int Fail(Tcl_Interp* interp, const char* message) {
    Tcl_SetResult(interp, const_cast<char*>(message), TCL_STATIC);
    return TCL_ERROR;
}

}  // namespace

int LoadScriptCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    if (argc != 2) return Fail(interp, "LoadScript: only argument is database filename");
    try {
        std::vector<unsigned char> data;
        switch (ReadWholeFile(argv[1], data)) {
            case ReadResult::Ok:
                break;
            case ReadResult::NoMemory:
                return Fail(interp, "LoadScript: failed to allocate memory");
            case ReadResult::Failed:
                return Fail(interp, "LoadScript: failed to load the script");
        }
        std::string script;
        if (qv::scriptfile::OpenScriptFile(data.data(), data.size(), script) !=
            qv::scriptfile::OpenError::None)
            return Fail(interp, "LoadScript: failed to load the script");
        data = std::vector<unsigned char>();
        // Evaluated up to its first NUL, as the script text has always been read.
        return Tcl_EvalEx(interp, script.c_str(), 0, 0);
    } catch (const std::bad_alloc&) {
        return Fail(interp, "LoadScript: failed to allocate memory");
    } catch (...) {
        return Fail(interp, "LoadScript: failed to load the script");
    }
}

}  // namespace qv::bridge
