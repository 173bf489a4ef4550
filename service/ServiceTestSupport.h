// What the service tests share: the service program run in console mode from a
// folder of its own beside a fake engine library, the remote bridge that reaches
// it as the windowed program does, and a raw client with framing of its own that
// plays a hostile one.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/pipe/KYRRemote.h"
#include "bridge/pipe/TwofishStream.h"
#include "common/Handle.h"
#include "common/LogFile.h"
#include "common/testing/Join.h"
#include "common/testing/TestFolders.h"
#include "service/AllowedClient.h"
#include "service/KYRService.h"

namespace qv::service::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::string ModuleFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\'));
}

// build\tests and build\bin.
inline std::string TestsFolder() {
    return ModuleFolder();
}
inline std::string BinFolder() {
    const std::string tests = ModuleFolder();
    return tests.substr(0, tests.find_last_of('\\')) + "\\bin";
}

// A folder of the test's own below the temporary folder, removed at the end.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix) {
        static std::atomic<int> count{0};
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + prefix + std::to_string(GetCurrentProcessId()) + "x" +
                std::to_string(count++);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~ScratchFolder() { qv::testing::RemoveTree(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator+(const std::string& name) const { return path_ + name; }

  private:
    std::string path_;
};

inline bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class RecordingLog : public CLogFile {
  public:
    void Write(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// Quellivarno.Srv.exe and "Engine.dll" (the fake engine) copied to a scratch
// folder of their own, with any further files: {source path, name in the folder}.
// The folder (whose name is the pipe's prefix) is removed again at the end.
class ServiceCopy {
  public:
    ServiceCopy(const std::string& prefix, const std::vector<std::pair<std::string, std::string>>& extra) {
        static std::atomic<int> count{0};
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        name_ = prefix + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(count++);
        folder_ = std::string(temp) + name_;
        CreateDirectoryA(folder_.c_str(), nullptr);
        exe_ = folder_ + "\\Quellivarno.Srv.exe";
        engine_ = folder_ + "\\Engine.dll";
        EXPECT_TRUE(CopyFileA((BinFolder() + "\\Quellivarno.Srv.exe").c_str(), exe_.c_str(), FALSE));
        EXPECT_TRUE(CopyFileA((TestsFolder() + "\\service_fake_engine.dll").c_str(), engine_.c_str(), FALSE));
        for (const auto& [source, file] : extra)
            EXPECT_TRUE(CopyFileA(source.c_str(), (folder_ + "\\" + file).c_str(), FALSE)) << source;
        // The program talks to this copy as to the installed service.
        server_ = std::make_unique<AllowedServer>(exe_);
    }
    ~ServiceCopy() {
        // The program may still be on its way out: try a while to remove its files.
        for (int i = 0; i < 100 && GetFileAttributesA(folder_.c_str()) != INVALID_FILE_ATTRIBUTES;
             ++i, Sleep(50))
            qv::testing::RemoveTree(folder_);
    }
    ServiceCopy(const ServiceCopy&) = delete;
    ServiceCopy& operator=(const ServiceCopy&) = delete;

    const std::string& name() const { return name_; }
    const std::string& folder() const { return folder_; }
    const std::string& exe() const { return exe_; }
    const std::string& engine() const { return engine_; }
    std::string PipeName() const { return "\\\\.\\pipe\\" + name_ + ".service.communication"; }

  private:
    std::string name_, folder_, exe_, engine_;
    std::unique_ptr<AllowedServer> server_;
};

// How long a test waits for something that takes a moment even on a busy machine (a
// program starting, a service answering); far longer than it ever takes, short enough
// to show a hang.
inline constexpr DWORD kPatienceMs = 120000;

// Waits (bounded by kPatienceMs) until `done` answers true; true when it did.
template <class Done>
bool WaitUntil(Done done) {
    for (const ULONGLONG end = GetTickCount64() + kPatienceMs; !done(); Sleep(25))
        if (GetTickCount64() >= end) return false;
    return true;
}

// The service copy run in console mode until the fixture posts WM_QUIT. It serves
// this test program (AllowedClient); it is ready once it says so through an event.
class ConsoleService {
  public:
    explicit ConsoleService(const std::vector<std::pair<std::string, std::string>>& extra = {},
                            const std::string& switches = std::string())
        : copy_("QvSrv", extra), record_(copy_.folder() + "\\record.txt") {
        Start(switches);
    }
    ~ConsoleService() {
        if (!process_.process) return;
        if (!Quit()) {
            ADD_FAILURE() << "the service did not end on WM_QUIT";
            TerminateProcess(process(), 1);
            WaitForSingleObject(process(), 5000);
        }
    }
    ConsoleService(const ConsoleService&) = delete;
    ConsoleService& operator=(const ConsoleService&) = delete;

    const std::string& name() const { return copy_.name(); }
    const std::string& folder() const { return copy_.folder(); }
    const std::string& engine() const { return copy_.engine(); }
    std::string PipeName() const { return copy_.PipeName(); }
    // Starts the service program (again, after Quit: the same program and data).
    void Start(const std::string& switches = std::string()) {
        SetEnvironmentVariableA("QV_FAKE_ENGINE_RECORD", record_.c_str());
        // The copy's name is this process's and the copy's own.
        const std::string ready_name = "QvServiceReady-" + copy_.name();
        const KernelHandle ready(CreateEventA(nullptr, TRUE, FALSE, ready_name.c_str()));
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string command = "\"" + copy_.exe() + "\" -console -ready " + ready_name + " " + switches;
        PROCESS_INFORMATION started{};
        EXPECT_TRUE(CreateProcessA(copy_.exe().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   copy_.folder().c_str(), &startup, &started));
        process_ = ProcessHandles(started);
        threadId_ = started.dwThreadId;
        // Ready once its pipe exists; a program that ends first never is.
        const HANDLE waits[] = {ready.get(), process()};
        EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, waits, FALSE, kPatienceMs))
            << "the service did not get ready";
    }
    void Restart() {
        process_ = ProcessHandles();
        Start();
    }
    // Posts WM_QUIT; true when the program ended (bounded: a test that needs it within
    // a time checks that itself).
    bool Quit() {
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        return WaitForSingleObject(process(), kPatienceMs) == WAIT_OBJECT_0;
    }
    bool Running() const { return WaitForSingleObject(process(), 0) == WAIT_TIMEOUT; }
    HANDLE process() const { return process_.process.get(); }

    // The program's working set now, in MiB.
    double WorkingSetMiB() const {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        EXPECT_TRUE(GetProcessMemoryInfo(process(), &counters, sizeof counters)) << GetLastError();
        return counters.WorkingSetSize / (1024.0 * 1024.0);
    }
    // The most the program's working set has been, in MiB.
    double PeakWorkingSetMiB() const {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        EXPECT_TRUE(GetProcessMemoryInfo(process(), &counters, sizeof counters)) << GetLastError();
        return counters.PeakWorkingSetSize / (1024.0 * 1024.0);
    }

    // What the fake engines in the service have recorded.
    std::string Record() const {
        std::ifstream in(record_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits (bounded) until the record holds `text`.
    bool RecordHas(const std::string& text) const {
        return WaitUntil([&] { return Record().find(text) != std::string::npos; });
    }

  private:
    AllowedClient allowed_;
    ServiceCopy copy_;
    std::string record_;
    ProcessHandles process_;
    DWORD threadId_ = 0;
};

inline std::unique_ptr<bridge::IKYR> Connect(const ConsoleService& service, DWORD* error_out = nullptr,
                                             CLogFile* log = nullptr,
                                             const std::string& engine = std::string(),
                                             const std::string& name = std::string()) {
    std::unique_ptr<bridge::IKYR> bridge;
    const DWORD error = pipe::KYRRemote::Create(log, engine.empty() ? service.engine() : engine,
                                                name.empty() ? service.name() : name, bridge);
    if (error_out) *error_out = error;
    return bridge;
}

// Evaluates `script` on a worker thread of `engine` (a pipe of its own to the service,
// the worker's own interpreter there); its completion code and result.
inline std::pair<int, std::string> EvalOnWorker(bridge::IKYR& engine, const char* script) {
    struct Job {
        bridge::IKYR* engine;
        const char* script;
        int code;
        std::string result;
    } job{&engine, script, -1, {}};
    const KernelHandle worker(engine.StartThread(
        [](void* parameter) -> unsigned {
            auto* job = static_cast<Job*>(parameter);
            job->code = job->engine->Eval(job->script);
            job->result = job->engine->GetResult();
            return 0;
        },
        &job));
    EXPECT_TRUE(worker) << script;
    if (!worker) return {-1, std::string()};
    qv::testing::JoinOrEnd(worker.get(), "the worker");
    return {job.code, job.result};
}

// The codes of the pipe, as the raw client spells them: the four letters read as a
// big-endian number, so CALL is the bytes "LLAC" on the wire.
constexpr std::uint32_t Code(const char (&name)[5]) {
    return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16) |
           (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

// A message as the raw client reads it.
struct Frame {
    std::uint32_t code = 0;
    Bytes payload;

    bool Is(const char (&name)[5]) const { return code == Code(name); }
    // The ERRR code, or ~0u when this is no ERRR.
    std::uint32_t Error() const {
        if (!Is("ERRR") || payload.size() != 4) return ~0u;
        return payload[0] | payload[1] << 8 | payload[2] << 16 | std::uint32_t(payload[3]) << 24;
    }
    // An RTRN's completion code and text; code -1 when this is no proper RTRN.
    std::pair<int, std::string> Result() const {
        if (!Is("RTRN") || payload.size() < 13) return {-1, ""};
        const std::uint32_t n =
            payload[4] | payload[5] << 8 | payload[6] << 16 | std::uint32_t(payload[7]) << 24;
        if (n == 0 || n + 12 != payload.size()) return {-1, ""};
        return {int(payload[0] | payload[1] << 8 | payload[2] << 16 | std::uint32_t(payload[3]) << 24),
                std::string(payload.begin() + 8, payload.begin() + 8 + n - 1)};
    }
};

inline Bytes Text(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// The words of a CALL, each with its NUL.
inline Bytes Words(std::initializer_list<std::string> words) {
    Bytes bytes;
    for (const std::string& word : words) {
        bytes.insert(bytes.end(), word.begin(), word.end());
        bytes.push_back(0);
    }
    return bytes;
}

// A client that speaks the pipe with framing of its own, as a hostile client
// would: any header, any bytes, cut into messages as it likes. It answers the
// service's RGFN announcements while it waits, unless told not to. Every wait is
// bounded.
class RawClient {
  public:
    static constexpr DWORD kWaitMs = kPatienceMs;

    explicit RawClient(const std::string& pipe_name) {
        // Every instance may be taken for a moment (the listener makes the next one
        // after it has handed the last over): wait for one, on a busy machine too.
        for (const ULONGLONG end = GetTickCount64() + kPatienceMs;;) {
            pipe_.reset(CreateFileA(pipe_name.c_str(), GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES,
                                    0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
            if (pipe_ || GetLastError() != ERROR_PIPE_BUSY || GetTickCount64() >= end) break;
            WaitNamedPipeA(pipe_name.c_str(), 500);
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (pipe_ && !SetNamedPipeHandleState(pipe_.get(), &mode, nullptr, nullptr)) Close();
        write_->Start(pipe::kPipeKey, pipe::kPipeIv);
        read_->Start(pipe::kPipeKey, pipe::kPipeIv);
    }
    explicit RawClient(const ConsoleService& service) : RawClient(service.PipeName()) {}

    bool open() const { return static_cast<bool>(pipe_); }
    void Close() { pipe_.reset(); }

    // One frame in one message: the header (code, length) and the payload.
    bool Send(std::uint32_t code, const Bytes& payload = {}) {
        return SendFrame(code, std::uint32_t(payload.size()), payload);
    }
    // Any header with any payload; split: the header and the payload as two messages.
    // A header that ends its message breaks the protocol, and the service may end the
    // session on it before the payload is written (the payload's write then fails):
    // split answers whether the header went.
    bool SendFrame(std::uint32_t code, std::uint32_t length, const Bytes& payload, bool split = false) {
        Bytes wire(8);
        for (int i = 0; i < 4; ++i) {
            wire[i] = std::uint8_t(code >> (8 * i));
            wire[4 + i] = std::uint8_t(length >> (8 * i));
        }
        wire.insert(wire.end(), payload.begin(), payload.end());
        if (!write_->Encrypt(wire.data(), wire.size())) return false;
        if (!split) return WriteMessage(wire.data(), wire.size());
        if (!WriteMessage(wire.data(), 8)) return false;
        if (wire.size() > 8) WriteMessage(wire.data() + 8, wire.size() - 8);
        return true;
    }

    // The next message that is not an announcement; 0, or the failure (the pipe's
    // error, WAIT_TIMEOUT, or ERROR_INVALID_DATA for a message that is no frame).
    std::uint32_t Receive(Frame& frame) {
        for (;;) {
            Bytes wire;
            if (std::uint32_t error = ReadMessage(wire)) return error;
            if (wire.size() < 8 || !read_->Decrypt(wire.data(), wire.size())) return ERROR_INVALID_DATA;
            frame.code = wire[0] | wire[1] << 8 | wire[2] << 16 | std::uint32_t(wire[3]) << 24;
            const std::uint32_t length =
                wire[4] | wire[5] << 8 | wire[6] << 16 | std::uint32_t(wire[7]) << 24;
            if (length != wire.size() - 8) return ERROR_INVALID_DATA;
            frame.payload.assign(wire.begin() + 8, wire.end());
            if (!frame.Is("RGFN") || !answer_announcements) return 0;
            announced.emplace_back(frame.payload.begin(),
                                   frame.payload.end() - (frame.payload.empty() ? 0 : 1));
            if (!Send(Code("RGRN"))) return ERROR_BROKEN_PIPE;
        }
    }

    // Sends and receives; the answer's ERRR code, 0 for anything else, or ~1u when
    // the pipe failed.
    std::uint32_t Ask(std::uint32_t code, const Bytes& payload, Frame& answer) {
        if (!Send(code, payload) || Receive(answer) != 0) return ~1u;
        return answer.Is("ERRR") ? answer.Error() : 0;
    }
    // CONN with the library's path: true once the engine is there (CORN).
    bool Conn(const std::string& library) {
        Frame answer;
        return Ask(Code("CONN"), Text(library), answer) == 0 && answer.Is("CORN");
    }
    // A CALL of the words: its completion code and text ({-1, ""} without RTRN).
    std::pair<int, std::string> Call(std::initializer_list<std::string> words) {
        Frame answer;
        if (Ask(Code("CALL"), Words(words), answer) != 0) return {-1, ""};
        return answer.Result();
    }
    // True once the service has ended this client's session (its pipe fails).
    bool Ended() {
        Frame frame;
        const std::uint32_t error = Receive(frame);
        return error != 0 && error != WAIT_TIMEOUT;
    }

    // The commands the service announced (and this client answered).
    std::vector<std::string> announced;
    // Whether Receive answers announcements itself or hands them over.
    bool answer_announcements = true;

  private:
    bool WriteMessage(const std::uint8_t* data, std::size_t length) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_.get();
        DWORD written = 0;
        if (!WriteFile(pipe_.get(), data, DWORD(length), nullptr, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        if (WaitForSingleObject(event_.get(), kWaitMs) != WAIT_OBJECT_0) {
            CancelIo(pipe_.get());
            GetOverlappedResult(pipe_.get(), &overlapped, &written, TRUE);
            return false;
        }
        return GetOverlappedResult(pipe_.get(), &overlapped, &written, TRUE) && written == length;
    }

    std::uint32_t ReadMessage(Bytes& message) {
        message.clear();
        for (;;) {
            std::uint8_t buffer[64 * 1024];
            OVERLAPPED overlapped{};
            overlapped.hEvent = event_.get();
            DWORD got = 0;
            if (!ReadFile(pipe_.get(), buffer, sizeof buffer, nullptr, &overlapped) &&
                GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA)
                return GetLastError();
            if (WaitForSingleObject(event_.get(), kWaitMs) != WAIT_OBJECT_0) {
                CancelIo(pipe_.get());
                GetOverlappedResult(pipe_.get(), &overlapped, &got, TRUE);
                return WAIT_TIMEOUT;
            }
            const bool done = GetOverlappedResult(pipe_.get(), &overlapped, &got, TRUE);
            const DWORD error = done ? 0 : GetLastError();
            message.insert(message.end(), buffer, buffer + got);
            if (done) return 0;
            if (error != ERROR_MORE_DATA) return error;
        }
    }

    FileHandle pipe_;
    KernelHandle event_{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    std::unique_ptr<pipe::TwofishCfbStream> write_ = std::make_unique<pipe::TwofishCfbStream>();
    std::unique_ptr<pipe::TwofishCfbStream> read_ = std::make_unique<pipe::TwofishCfbStream>();
};

// A raw client of the real engine in the service, calling by words.
class EngineClient {
  public:
    explicit EngineClient(const ConsoleService& service) : client_(service) {
        EXPECT_TRUE(client_.open());
        EXPECT_TRUE(client_.Conn(service.folder() + "\\Dunmareler.dll"));
    }
    std::pair<int, std::string> Call(const std::vector<std::string>& words) {
        Frame answer;
        Bytes payload;
        for (const std::string& word : words) {
            payload.insert(payload.end(), word.begin(), word.end());
            payload.push_back(0);
        }
        if (client_.Ask(Code("CALL"), payload, answer) != 0) return {-1, ""};
        return answer.Result();
    }
    std::string Answer(const std::vector<std::string>& words) {
        const auto [code, text] = Call(words);
        return code == TCL_OK ? text : "error: " + text;
    }

  private:
    RawClient client_;
};

}  // namespace qv::service::testing
