#include "bridge/pipe/EnginePipe.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <deque>
#include <memory>
#include <thread>
#include <utility>

#include "bridge/pipe/TwofishStream.h"
#include "common/Handle.h"

namespace qv::pipe {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

constexpr char kPrefix[] = "QvPipeTest";

std::string SidText(PSID sid) {
    LocalMemory<char*> text;
    if (!ConvertSidToStringSidA(sid, text.Receive())) return "?";
    return text.get();
}

// Both ends of one pipe, each with the streams of its two directions.
struct End {
    FileHandle pipe;
    std::unique_ptr<TwofishCfbStream> write = NewPipeStream();
    std::unique_ptr<TwofishCfbStream> read = NewPipeStream();
};

struct Connected {
    End server, client;
};

Connected Connect(const std::string& suffix) {
    Connected c;
    c.server.pipe.reset(CreateEnginePipe(suffix, kPrefix, false, PipeInstance::kFirst));
    EXPECT_TRUE(c.server.pipe) << GetLastError();
    c.client.pipe.reset(OpenEnginePipe(*MakePipeName(suffix, kPrefix)));
    EXPECT_TRUE(c.client.pipe) << GetLastError();
    EXPECT_EQ(0u, WaitForPipeClient(c.server.pipe.get(), 30000));  // the client is there already
    return c;
}

TEST(MakePipeName, JoinsPrefixAndSuffixOrTakesTheProgramsFolder) {
    EXPECT_EQ("\\\\.\\pipe\\Quellivarno.service.communication", MakePipeName(kMainPipeSuffix, "Quellivarno"));
    EXPECT_EQ("\\\\.\\pipe\\QuellivarnoAbCdEfGh", MakePipeName("AbCdEfGh", "Quellivarno"));
    // The test programs lie in a folder named "tests".
    EXPECT_EQ("\\\\.\\pipe\\tests.service.communication", MakePipeName(kMainPipeSuffix, ""));
}

TEST(CreateEnginePipe, LetsInOnlySystemAdministratorsAndTheInteractiveUser) {
    FileHandle pipe(CreateEnginePipe(".dacl", kPrefix, false));
    ASSERT_TRUE(pipe) << GetLastError();
    PACL dacl = nullptr;
    LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
    ASSERT_EQ(DWORD(ERROR_SUCCESS), GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                                    nullptr, nullptr, &dacl, nullptr, descriptor.Receive()));
    ASSERT_NE(nullptr, dacl);  // a null DACL would let everyone in
    std::vector<std::pair<std::string, DWORD>> aces;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        ASSERT_EQ(ACCESS_ALLOWED_ACE_TYPE, allowed->Header.AceType);
        aces.emplace_back(SidText(&allowed->SidStart), allowed->Mask);
    }
    const std::vector<std::pair<std::string, DWORD>> expected = {
        {"S-1-5-18", FILE_ALL_ACCESS},
        {"S-1-5-32-544", FILE_ALL_ACCESS},
        {"S-1-5-4", kEnginePipeClientAccess},
    };
    EXPECT_EQ(expected, aces);
    // The interactive user may read and write but not add instances of its own.
    EXPECT_EQ(0u, kEnginePipeClientAccess & FILE_CREATE_PIPE_INSTANCE);
}

TEST(CreateEnginePipe, AFirstInstanceRefusesANameThatExists) {
    FileHandle first(CreateEnginePipe(".first", kPrefix, false, PipeInstance::kFirst));
    ASSERT_TRUE(first) << GetLastError();
    FileHandle again(CreateEnginePipe(".first", kPrefix, false, PipeInstance::kFirst));
    EXPECT_FALSE(again);
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    FileHandle another(CreateEnginePipe(".first", kPrefix, false, PipeInstance::kAny));
    EXPECT_TRUE(another) << GetLastError();
}

TEST(CreateEnginePipe, NeverJoinsAPipeThatSomeoneElseCreated) {
    struct Case {
        const char* what;
        const char* security;  // the squatter's, as SDDL; null: the default
    } cases[] = {
        {"open to everyone", "D:(A;;GA;;;WD)"},
        {"without a DACL", "D:NO_ACCESS_CONTROL"},
        {"with the default security", nullptr},
    };
    for (const Case& c : cases) {
        const std::string suffix = std::string(".squatted") + std::to_string(&c - cases);
        LocalMemory<PSECURITY_DESCRIPTOR> descriptor;
        if (c.security) {
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.security, SDDL_REVISION_1,
                                                                             descriptor.Receive(), nullptr));
        }
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
        FileHandle squatter(CreateNamedPipeA(MakePipeName(suffix, kPrefix)->c_str(), PIPE_ACCESS_DUPLEX,
                                             PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                             PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0,
                                             c.security ? &attributes : nullptr));
        ASSERT_TRUE(squatter) << c.what;
        for (PipeInstance instance : {PipeInstance::kAny, PipeInstance::kFirst}) {
            FileHandle joined(CreateEnginePipe(suffix, kPrefix, false, instance));
            EXPECT_FALSE(joined) << c.what;
            EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError()) << c.what;
        }
    }
}

// A random source that hands out the given bytes, then fails.
RandomBytes Scripted(Bytes bytes) {
    auto queue = std::make_shared<std::deque<std::uint8_t>>(bytes.begin(), bytes.end());
    return [queue](std::uint8_t* data, std::size_t length) {
        if (queue->size() < length) return false;
        for (std::size_t i = 0; i < length; ++i, queue->pop_front()) data[i] = queue->front();
        return true;
    };
}

TEST(CreateWorkerPipe, DrawsAnotherSuffixWhenTheNameIsTaken) {
    // Each draw takes 16 bytes; the first suffix is "AAAAAAAA", the second "BBBBBBBB".
    Bytes bytes(16, 0);
    bytes.insert(bytes.end(), 16, 1);
    FileHandle squatter(CreateEnginePipe("AAAAAAAA", kPrefix, false));
    ASSERT_TRUE(squatter);
    char suffix[kPipeSuffixLength] = {};
    FileHandle worker(CreateWorkerPipe(kPrefix, suffix, Scripted(bytes)));
    ASSERT_TRUE(worker) << GetLastError();
    EXPECT_EQ(std::string("BBBBBBBB"), suffix);

    // Every name taken: it gives up after its attempts with the collision's error.
    FileHandle taken(CreateEnginePipe("CCCCCCCC", kPrefix, false));
    ASSERT_TRUE(taken);
    FileHandle none(CreateWorkerPipe(kPrefix, suffix, Scripted(Bytes(16 * kWorkerPipeAttempts, 2))));
    EXPECT_FALSE(none);
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ(std::string("BBBBBBBB"), suffix);
}

TEST(CreateWorkerPipe, SuffixesComeFromTheSystemsRandomSource) {
    char a[kPipeSuffixLength], b[kPipeSuffixLength];
    FileHandle one(CreateWorkerPipe(kPrefix, a));
    FileHandle two(CreateWorkerPipe(kPrefix, b));
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(IsPipeSuffix({reinterpret_cast<std::uint8_t*>(a), sizeof a}));
    EXPECT_NE(std::string(a), std::string(b));
}

TEST(WaitForPipeClient, IsBoundedAndCountsAnEarlyClient) {
    char suffix[kPipeSuffixLength];
    FileHandle worker(CreateWorkerPipe(kPrefix, suffix));
    ASSERT_TRUE(worker);
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForPipeClient(worker.get(), 50));
    // A client that came before the wait began is a connection too.
    FileHandle client(OpenEnginePipe(*MakePipeName(suffix, kPrefix)));
    ASSERT_TRUE(client) << GetLastError();
    EXPECT_EQ(0u, WaitForPipeClient(worker.get(), 50));
    EXPECT_EQ(kErrorInvalidHandle, WaitForPipeClient(INVALID_HANDLE_VALUE, 50));
}

TEST(EnginePipe, TwoThreadsExchangeEncryptedMessages) {
    Connected c = Connect(".exchange");
    const Bytes big(300000, 'z');
    std::thread service([&] {
        PipeMessage message;
        ASSERT_EQ(0u, ReadPipeMessage(message, c.server.pipe.get(), *c.server.read));
        EXPECT_TRUE(message.Is(PipeCode::CONN));
        EXPECT_EQ("C:\\Prog\\Dunmareler.dll", std::string(message.text()));
        ASSERT_EQ(0u, WritePipeMessage(*c.server.write, c.server.pipe.get(), PipeCode::CORN));
        ASSERT_EQ(0u, ReadPipeMessage(message, c.server.pipe.get(), *c.server.read));
        EXPECT_TRUE(message.Is(PipeCode::CALL));
        EXPECT_EQ(big.size() + 1, message.length());
        ASSERT_EQ(0u, WritePipeMessage(*c.server.write, c.server.pipe.get(), PipeCode::RTRN,
                                       CallResultPayload{0, "done"}.Build()));
    });
    ASSERT_EQ(0u, WritePipeMessage(*c.client.write, c.client.pipe.get(), PipeCode::CONN,
                                   BuildTextPayload("C:\\Prog\\Dunmareler.dll")));
    PipeMessage answer;
    ASSERT_EQ(0u, ReadPipeMessage(answer, c.client.pipe.get(), *c.client.read));
    EXPECT_TRUE(answer.Is(PipeCode::CORN));
    EXPECT_EQ(0u, answer.length());
    const std::string_view words[] = {
        std::string_view(reinterpret_cast<const char*>(big.data()), big.size())};
    ASSERT_EQ(
        0u, WritePipeMessage(*c.client.write, c.client.pipe.get(), PipeCode::CALL, BuildCallPayload(words)));
    ASSERT_EQ(0u, ReadPipeMessage(answer, c.client.pipe.get(), *c.client.read));
    ASSERT_TRUE(answer.Is(PipeCode::RTRN));
    const auto result = CallResultPayload::Parse(answer.payload());
    ASSERT_TRUE(result);
    EXPECT_EQ("done", result->text);
    service.join();

    // The peer goes away: the read fails instead of waiting for ever.
    c.client.pipe.reset();
    EXPECT_NE(0u, ReadPipeMessage(answer, c.server.pipe.get(), *c.server.read));
}

TEST(EnginePipe, OnlyCipherTextTravels) {
    Connected c = Connect(".wire");
    // A write returns once the peer has read the message: the writer is a thread.
    std::thread client([&] {
        EXPECT_EQ(0u, WritePipeMessage(*c.client.write, c.client.pipe.get(), PipeCode::CALL,
                                       BuildTextPayload("Echo")));
    });
    std::uint8_t raw[13] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(c.server.pipe.get(), raw, sizeof raw, &got, nullptr));
    client.join();
    ASSERT_EQ(13u, got);
    const Bytes plain = {'L', 'L', 'A', 'C', 5, 0, 0, 0, 'E', 'c', 'h', 'o', 0};
    EXPECT_NE(plain, Bytes(raw, raw + 13));
    // One pass on the sending side, two parts on the receiving side.
    ASSERT_TRUE(c.server.read->Decrypt(raw, 8));
    ASSERT_TRUE(c.server.read->Decrypt(raw + 8, 5));
    EXPECT_EQ(plain, Bytes(raw, raw + 13));
}

// Writes a frame as a hostile peer would: any header, any bytes, one message.
void WriteRawFrame(End& end, std::uint32_t code, std::uint32_t length, const Bytes& payload) {
    std::uint8_t header[kPipeHeaderLength];
    PipeMessageHeader{code, length}.Encode(header);
    Bytes wire(sizeof header + payload.size());
    std::copy(header, header + sizeof header, wire.begin());
    std::copy(payload.begin(), payload.end(), wire.begin() + sizeof header);
    ASSERT_TRUE(end.write->Encrypt(wire.data(), wire.size()));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(end.pipe.get(), wire.data(), DWORD(wire.size()), &written, nullptr));
}

TEST(EnginePipe, HostileFramesEndTheSessionCleanly) {
    struct Case {
        const char* what;
        std::uint32_t length;
        Bytes payload;
        std::uint32_t error;
    } cases[] = {
        {"length 0xFFFFFFFF", 0xFFFFFFFF, B("abc"), kErrorMessageTooLarge},
        {"above the cap", kMaxPipePayloadLength + 1, {}, kErrorMessageTooLarge},
        {"shorter than its header", 100, B("abc"), kErrorInvalidData},
        {"longer than its header", 2, B("abcdef"), kErrorInvalidData},
    };
    for (const Case& c : cases) {
        Connected pipe = Connect(".hostile");
        WriteRawFrame(pipe.client, std::uint32_t(PipeCode::CALL), c.length, c.payload);
        PipeMessage message(std::uint32_t(PipeCode::CALL), B("stale"));
        EXPECT_EQ(c.error, ReadPipeMessage(message, pipe.server.pipe.get(), *pipe.server.read)) << c.what;
        EXPECT_EQ(0u, message.length()) << c.what;
    }
}

TEST(EnginePipe, NoPipeIsError6) {
    auto stream = NewPipeStream();
    PipeMessage message;
    for (HANDLE none : {INVALID_HANDLE_VALUE, HANDLE(nullptr)}) {
        EXPECT_EQ(kErrorInvalidHandle, WritePipeMessage(*stream, none, PipeCode::CORN));
        EXPECT_EQ(kErrorInvalidHandle, ReadPipeMessage(message, none, *stream));
        EXPECT_EQ(kErrorInvalidHandle, SendPipeError(*stream, none, 5));
    }
}

TEST(EnginePipe, SendPipeErrorCarriesTheCode) {
    Connected c = Connect(".errr");
    std::thread service([&] { EXPECT_EQ(0u, SendPipeError(*c.server.write, c.server.pipe.get(), 1229)); });
    PipeMessage message;
    ASSERT_EQ(0u, ReadPipeMessage(message, c.client.pipe.get(), *c.client.read));
    service.join();
    EXPECT_TRUE(message.Is(PipeCode::ERRR));
    EXPECT_EQ(1229u, ParseErrorPayload(message.payload()));
}

TEST(EnginePipe, APendingReadEndsOnItsAbortFlagOrItsIdleTime) {
    char suffix[kPipeSuffixLength];
    End server;
    server.pipe.reset(CreateWorkerPipe(kPrefix, suffix));
    ASSERT_TRUE(server.pipe);
    FileHandle client(OpenEnginePipe(*MakePipeName(suffix, kPrefix)));
    ASSERT_TRUE(client);
    ASSERT_EQ(0u, WaitForPipeClient(server.pipe.get(), 1000));

    std::atomic<bool> abort{false};
    struct Case {
        const char* what;
        ReadLimits limits;
        DWORD abort_after_ms;  // INFINITE: never
        std::uint32_t error;
    } cases[] = {
        {"the abort flag", {&abort}, 600, kErrorOperationAborted},
        {"the idle time", {nullptr, 300}, INFINITE, kErrorTimeout},
        {"the idle time with a flag that stays clear", {&abort, 300}, INFINITE, kErrorTimeout},
    };
    for (const Case& c : cases) {
        abort = false;
        std::uint32_t error = 0;
        std::thread reader([&] {
            PipeMessage message;
            error = ReadPipeMessage(message, server.pipe.get(), *server.read, c.limits);
        });
        // Long enough for the read to be pending, so its cancellation runs.
        if (c.abort_after_ms != INFINITE) {
            Sleep(c.abort_after_ms);
            abort = true;
        }
        reader.join();
        EXPECT_EQ(c.error, error) << c.what;
    }

    // Within its limits the same overlapped pipe reads normally.
    abort = false;
    End peer;
    std::thread writer([&] { EXPECT_EQ(0u, WritePipeMessage(*peer.write, client.get(), PipeCode::THRD)); });
    End fresh;
    PipeMessage message;
    ASSERT_EQ(0u, ReadPipeMessage(message, server.pipe.get(), *fresh.read, {&abort, 10000}));
    writer.join();
    EXPECT_TRUE(message.Is(PipeCode::THRD));
}

}  // namespace
}  // namespace qv::pipe
