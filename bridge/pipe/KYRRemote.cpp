#include "bridge/pipe/KYRRemote.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "bridge/CommandListing.h"
#include "bridge/CreateKYR.h"
#include "bridge/pipe/EnginePipe.h"
#include "bridge/pipe/PipeProcess.h"
#include "common/LogFile.h"
#include "tcl/TclAnswer.h"

namespace qv::pipe {

namespace {

// The callbacks the engine makes into the program, with the words each takes (the
// command word included): the scan's and the program's utility commands. A command
// the program registers that is not here is admitted with the words it checks itself.
struct Callback {
    const char* name;
    int min_words;
    int max_words;
};
constexpr Callback kCallbacks[] = {
    {"FoundResult", 7, 8},
    {"startProgressAnimation", 1, 1},
    {"stopProgressAnimation", 1, 1},
    {"KYRLog", 2, 2},
    {"ToggleObjectCurrentUser", 4, 4},
    {"CommandInterp", 2, 2},
    {"puts", 2, 4},
    {"exit", 1, 2},
    {"GetSpecialPath", 2, 2},
    {"GetUserSid", 1, 1},
    {"SetDialog", 2, 3},
    {"MessageBox", 2, 4},
};

// What the program's interpreter never does, whatever its server sends or its own
// scripts say: run programs, read, write or list files, load code, open channels or
// sockets, make other interpreters. Whole namespaces go where Tcl keeps an ensemble's
// parts (`file delete` is also `::tcl::file::delete`).
constexpr std::string_view kRefusedCommands[] = {
    "::exec",  "::open",  "::load",   "::unload",   "::socket",     "::file",     "::source",
    "::cd",    "::pwd",   "::glob",   "::interp",   "::package",    "::encoding", "::chan",
    "::close", "::read",  "::gets",   "::puts",     "::fconfigure", "::fcopy",    "::seek",
    "::tell",  "::eof",   "::flush",  "::fblocked", "::fileevent",  "::exit",     "::zlib",
    "::after", "::vwait", "::update", "::pid",      "::clock",
};
constexpr std::string_view kRefusedNamespaces[] = {
    "::tcl::file::",  "::tcl::chan::",        "::tcl::encoding::", "::tcl::zlib::",
    "::tcl::clock::", "::tcl::unsupported::", "::zlib::",
};

bool IsRefused(std::string_view command) {
    for (std::string_view name : kRefusedCommands)
        if (command == name) return true;
    for (std::string_view space : kRefusedNamespaces)
        if (command.substr(0, space.size()) == space) return true;
    return false;
}

using qv::bridge::kListAllCommands;

int RefuseCommand(ClientData, Tcl_Interp* interp, int, const char* argv[]) {
    return TclError(interp, std::string(argv[0]) + ": not available in the program's engine interpreter");
}

// Replaces every refused command of the interpreter by one that answers an error. The
// replacements are recorded, so every clone of the interpreter has them too.
bool RestrictProgramInterp(Tcl_Interp* interp) {
    if (!interp || Tcl_EvalEx(interp, kListAllCommands, 0, 0) != TCL_OK) return false;
    int count = 0;
    const char** words = nullptr;
    if (Tcl_SplitList(interp, Tcl_GetStringResult(interp), &count, &words) != TCL_OK) return false;
    std::vector<std::string> refused;
    for (int i = 0; i < count; ++i)
        if (IsRefused(words[i])) refused.emplace_back(words[i]);
    Tcl_FreeList(words);
    Tcl_EvalEx(interp, "unset -nocomplain all todo ns", 0, 0);
    // An interpreter whose commands were not listed properly is not used.
    if (std::find(refused.begin(), refused.end(), "::exec") == refused.end()) return false;
    for (const std::string& name : refused)
        if (!Tcl_CreateCommand(interp, name.c_str(), &RefuseCommand, nullptr, nullptr)) return false;
    SetTclResult(interp, "");
    return true;
}

}  // namespace

KYRRemote::KYRRemote(CLogFile* log) : KYR(log), peer_(*this, PipePeer::Borrowing::kCreatorsPipe) {
    // From the first message on, the server is answered only the callbacks registered.
    peer_.AdmitOnly();
}

KYRRemote::~KYRRemote() {
    pipe_.reset();
    SetPipe(INVALID_HANDLE_VALUE);
    CloseAndWaitForThreads();
    SetWriteStream(nullptr);
    SetReadStream(nullptr);
}

DWORD KYRRemote::Create(CLogFile* log, const std::string& path, const std::string& name,
                        std::unique_ptr<bridge::IKYR>& bridge) {
    bridge.reset();
    std::unique_ptr<KYRRemote> made(new (std::nothrow) KYRRemote(log));
    if (!made) return ERROR_NOT_ENOUGH_MEMORY;
    made->SetName(name.c_str());
    made->write_ = NewPipeStream();
    made->read_ = NewPipeStream();
    if (!made->write_ || !made->read_) return ERROR_DLL_INIT_FAILED;
    made->SetWriteStream(made->write_.get());
    made->SetReadStream(made->read_.get());
    made->hook_ = &PipePeer::RemoteThreadEntry;
    made->SetInterp(made->CreateInterp());
    if (!made->GetInterp() || !made->InstallBridgeCommands()) return ERROR_DLL_INIT_FAILED;
    if (const DWORD error = made->Connect(path)) return error;
    if (!made->RegisterCommand("KYRLog", &bridge::KYRLogCommand, log)) return ERROR_DLL_INIT_FAILED;
    bridge = std::move(made);
    return ERROR_SUCCESS;
}

void KYRRemote::RegisterWithFactory() {
    bridge::SetRemoteBridgeConstructor(
        [](CLogFile* log, const std::string& path, const std::string& name,
           std::unique_ptr<bridge::IKYR>& bridge) -> DWORD { return Create(log, path, name, bridge); });
}

DWORD KYRRemote::Connect(const std::string& path) {
    const std::optional<std::string> name = MakePipeName(kMainPipeSuffix, GetName());
    if (!name) return GetLastError() ? GetLastError() : ERROR_BAD_PATHNAME;
    if (CLogFile* log = GetLog()) log->Write(("Creating pipe: " + *name).c_str());
    pipe_.reset(OpenEnginePipe(*name));
    if (!pipe_) {
        if (CLogFile* log = GetLog()) log->Write("Unable to connect to service?!?!");
        return ERROR_CONNECTION_INVALID;
    }
    // Nothing goes to a pipe that the engine service does not serve: whoever holds the
    // name before it would receive what the program sends.
    DWORD server = 0;
    std::string seen;
    if (CheckPipeServer(pipe_.get(), server, seen) != ERROR_SUCCESS) {
        if (CLogFile* log = GetLog())
            log->Write(("The engine pipe is not served by the engine service: " + seen).c_str());
        pipe_.reset();
        return ERROR_ACCESS_DENIED;
    }
    peer_.SetPeerProcess(server);
    SetPipe(pipe_.get());
    // While the service loads the engine it announces every engine command; the
    // wait for the answer creates a forwarder for each.
    PipeMessage answer;
    const std::uint32_t error = peer_.Request(PipeCode::CONN, BuildTextPayload(path), answer);
    if (error) {
        pipe_.reset();
        SetPipe(INVALID_HANDLE_VALUE);
        if (CLogFile* log = GetLog()) log->Write("Hello failed");
        return error;
    }
    if (answer.Is(PipeCode::CORN)) return ERROR_SUCCESS;
    // No bridge without engine commands: the service's reason becomes ours.
    const std::uint32_t refused = answer.Is(PipeCode::ERRR)
                                      ? ParseErrorPayload(answer.payload()).value_or(kErrorInvalidData)
                                      : kErrorInvalidData;
    pipe_.reset();
    SetPipe(INVALID_HANDLE_VALUE);
    return refused ? refused : kErrorInvalidData;
}

Tcl_Interp* KYRRemote::CreateInterp() {
    Tcl_Interp* interp = Tcl_CreateInterp();
    if (interp && !RestrictProgramInterp(interp)) {
        Tcl_DeleteInterp(interp);
        return nullptr;
    }
    return interp;
}

Tcl_Interp* KYRRemote::CloneInterp(Tcl_Interp* source) {
    // The clone replays the refusing commands; it is checked as a new one is.
    Tcl_Interp* clone = KYR::CloneInterp(source);
    if (clone && !RestrictProgramInterp(clone)) {
        Tcl_DeleteClone(clone);
        return nullptr;
    }
    return clone;
}

int KYRRemote::RegisterCommand(const char* name, Tcl_CmdProc* procedure, ClientData clientData) {
    const int made = KYR::RegisterCommand(name, procedure, clientData);
    if (!made) return made;
    int min_words = 1, max_words = INT_MAX;
    for (const Callback& callback : kCallbacks)
        if (std::strcmp(callback.name, name) == 0) {
            min_words = callback.min_words;
            max_words = callback.max_words;
        }
    peer_.AdmitCall(name, min_words, max_words);
    return made;
}

bool KYRRemote::AnnounceCommand(const char* name) {
    return peer_.AnnounceCommand(name);
}

KernelHandle KYRRemote::StartThread(bridge::WorkerProcedure procedure, void* parameter) {
    return StartPipeThread(procedure, parameter, [this] { return peer_.OpenWorkerPipe(); });
}

bool KYRRemote::HandleMessage(unsigned code, const char* payload, unsigned length) {
    PipeMessage message(code, {reinterpret_cast<const std::uint8_t*>(payload), payload ? length : 0u});
    return peer_.Serve(message) == ServeResult::kServed;
}

}  // namespace qv::pipe
